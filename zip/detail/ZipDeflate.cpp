#include "ZipDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "../../foundation/Exception.h"
#include "Inflater.h"

namespace sekvora::zip::detail {

namespace {

constexpr int kRawWindowBits = -15;
constexpr int kMemoryLevel = 8;
// Pieces judged one at a time; a stored deflate block holds at most 65535 bytes.
constexpr std::size_t kProbeSize = std::size_t(64) << 10;
constexpr std::size_t kStoredBlockMax = 65535;

class Deflater {
public:
    explicit Deflater(int level) {
        if (deflateInit2(&FZ, level, Z_DEFLATED, kRawWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
            throw Exception(u"zlib could not start compressing");
        }
    }
    ~Deflater() { deflateEnd(&FZ); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Compresses `data` as a fresh run primed with `dictionary`, appending to `out`: ended by a sync flush, or by
    // the final block when `finish`.
    void Run(const Byte* dictionary, std::size_t dictionaryLength, const Byte* data, std::size_t length, bool finish,
             TBytes& out) {
        deflateReset(&FZ);
        if (dictionaryLength > 0) deflateSetDictionary(&FZ, dictionary, static_cast<uInt>(dictionaryLength));
        FZ.next_in = const_cast<Byte*>(data);
        FZ.avail_in = static_cast<uInt>(length);
        const int flush = finish ? Z_FINISH : Z_SYNC_FLUSH;
        std::size_t start = out.size();
        out.resize(start + deflateBound(&FZ, static_cast<uLong>(length)) + 16);
        while (true) {
            FZ.next_out = out.data() + start;
            FZ.avail_out = static_cast<uInt>(out.size() - start);
            const int rc = deflate(&FZ, flush);
            start = out.size() - FZ.avail_out;
            if (rc == Z_STREAM_ERROR) throw Exception(u"zlib failed while compressing");
            const bool done = finish ? rc == Z_STREAM_END : (FZ.avail_in == 0 && FZ.avail_out > 0);
            if (done) break;
            out.resize(out.size() + kProbeSize);
        }
        out.resize(start);
    }

private:
    z_stream FZ{};
};

// The bytes of each value in a piece. Four tables, so that a run of one value does not make each count wait for
// the one before.
using ByteCounts = std::array<std::uint32_t, 256>;

ByteCounts CountBytes(const Byte* data, std::size_t length) {
    std::uint32_t tables[4][256] = {};
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        ++tables[0][data[i]];
        ++tables[1][data[i + 1]];
        ++tables[2][data[i + 2]];
        ++tables[3][data[i + 3]];
    }
    for (; i < length; ++i) ++tables[0][data[i]];
    ByteCounts counts{};
    for (std::size_t v = 0; v < 256; ++v) counts[v] = tables[0][v] + tables[1][v] + tables[2][v] + tables[3][v];
    return counts;
}

// Byte entropy in bits per byte: text and most binary formats stay well below 7.5, compressed and encrypted data
// sits just under 8.
double ByteEntropy(const ByteCounts& counts, std::size_t length) {
    double bits = 0;
    for (const std::uint32_t c : counts) {
        if (c == 0) continue;
        const double p = static_cast<double>(c) / static_cast<double>(length);
        bits -= p * std::log2(p);
    }
    return bits;
}

// Whether a random-looking piece holds what deflate would shrink though the whole piece's byte counts hide it:
// runs of one value over 1/64 of the piece (padding between compressed parts, with no anchor for the repeats below),
// counted eight bytes at a time where nine in a row are alike; or 4 KiB in which more than five eighths of the bytes
// are below 0x80 (text, small numbers), where random bytes hold half of them give or take 1.5 %. The 4 KiB windows
// overlap by half, so a stretch of 2 KiB lies whole in one.
bool HasShrinkableStretch(const Byte* data, std::size_t length) {
    constexpr std::size_t kKiB = 1024;
    constexpr std::uint64_t kLanes = 0x0101010101010101ull, kPairs = 0x00FF00FF00FF00FFull;
    std::size_t runs = 0;
    std::array<std::size_t, 4> high{};  // bytes of 0x80 and over in each of the last four KiB
    for (std::size_t k = 0; (k + 1) * kKiB <= length; ++k) {
        std::uint64_t lanes = 0;  // 128 words: at most 128 in each byte lane
        for (std::size_t i = k * kKiB; i < (k + 1) * kKiB; i += 8) {
            std::uint64_t a, b = 0;
            std::memcpy(&a, data + i, 8);
            if (i + 9 <= length) std::memcpy(&b, data + i + 1, 8);
            runs += a == b ? 8 : 0;
            lanes += (a >> 7) & kLanes;
        }
        high[k % 4] =
            static_cast<std::size_t>(((lanes & kPairs) + ((lanes >> 8) & kPairs)) * 0x0001000100010001ull >> 48);
        if (k % 2 == 1 && k >= 3 && (high[0] + high[1] + high[2] + high[3]) * 8 < 4 * kKiB * 3) return true;
    }
    return runs * 64 >= length;
}

// Finds repeated strings in random-looking bytes far more cheaply than deflate would (which spends as long on
// random data at level 1 as at level 9). Anchors are the places of the kRepeatAnchors values, which memchr finds at
// memory speed: one position in 128 of random bytes. The 16 bytes from an anchor are remembered with their place, and
// seen again within deflate's window they are a repeat. Places count in one line over the caller's history and
// data, so that strings of the history are seen from the data.
class RepeatFinder {
public:
    // The anchors of [from, from + length) at `place` onwards, each with 16 bytes inside `room`, are remembered;
    // returns how many of them had been seen before within the window.
    std::size_t Scan(const Byte* from, std::size_t length, std::size_t room, UInt64 place) {
        const std::size_t usable = room < 16 ? 0 : std::min(length, room - 15);
        std::size_t repeats = 0;
        for (const Byte anchor : kRepeatAnchors) {
            const Byte* end = from + usable;
            for (const Byte* p = from; p < end; ++p) {
                p = static_cast<const Byte*>(std::memchr(p, anchor, static_cast<std::size_t>(end - p)));
                if (p == nullptr) break;
                repeats += Seen(p, place + static_cast<UInt64>(p - from)) ? 1 : 0;
            }
        }
        return repeats;
    }

private:
    static constexpr std::size_t kSlots = std::size_t(1) << 12;

    // Whether the string at `p` was last seen at most a window before `place`; either way it is now seen there.
    // Slots keep the latest string of their hash: an older one it pushes out would be the farther match.
    bool Seen(const Byte* p, UInt64 place) {
        std::uint64_t a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 8);
        std::uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b + 0x632BE59BD9B4E019ull);
        h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        Slot& slot = FSlots[static_cast<std::size_t>(h) & (kSlots - 1)];
        const auto tag = static_cast<std::uint32_t>(h >> 32) | 1;  // 0 marks a free slot
        // Places in 32 bits: past 4 GiB in one call a distance could wrap, costing only a misjudged piece.
        const auto at = static_cast<std::uint32_t>(place);
        const bool seen = slot.Tag == tag && at - slot.Place <= kWindowSize;
        slot = Slot{at, tag};
        return seen;
    }

    struct Slot {
        std::uint32_t Place = 0;
        std::uint32_t Tag = 0;
    };
    std::array<Slot, kSlots> FSlots{};
};

void AppendStoredBlocks(const Byte* data, std::size_t length, bool final, TBytes& out) {
    do {
        const std::size_t take = std::min(length, kStoredBlockMax);
        const bool lastPiece = final && take == length;
        out.push_back(lastPiece ? 1 : 0);  // BFINAL and type 00; already on a byte boundary
        out.push_back(static_cast<Byte>(take));
        out.push_back(static_cast<Byte>(take >> 8));
        out.push_back(static_cast<Byte>(~take));
        out.push_back(static_cast<Byte>(~take >> 8));
        out.insert(out.end(), data, data + take);
        data += take;
        length -= take;
    } while (length > 0);
}

// Whether a piece is worth no level-9 time: its bytes look random throughout and hold no repeats either
// (random-looking bytes can still repeat, as in a copied stretch of a compressed file). One anchor in 64 seen again
// stands for some 1.5 % of the piece in repeats. A piece with fewer anchors than four fifths of random bytes' share
// could hide repeats in stretches without them, and is left to deflate. Places count along the history (its last window
// at most) and then the data.
class StoredTest {
public:
    StoredTest(const Byte* history, std::size_t historyLength, const Byte* data, std::size_t length)
        : FHistoryLength(std::min(historyLength, kWindowSize)),
          FHistory(history + historyLength - FHistoryLength),
          FData(data),
          FLength(length) {}

    bool Stores(std::size_t at, std::size_t n) {
        if (n < 1024) return false;
        const ByteCounts counts = CountBytes(FData + at, n);
        if (ByteEntropy(counts, n) < 7.8) return false;
        std::size_t anchors = 0;
        for (const Byte anchor : kRepeatAnchors) anchors += counts[anchor];
        if (anchors < n / 160 || HasShrinkableStretch(FData + at, n)) return false;
        if (!FRepeats) FRepeats = std::make_unique<RepeatFinder>();
        Remember(FHistoryLength + at);
        const std::size_t repeats = FRepeats->Scan(FData + at, n, FLength - at, FHistoryLength + at);
        FScanned = FHistoryLength + at + n;
        return repeats * 64 < anchors;
    }

private:
    // The window before `place` that no scan has covered yet.
    void Remember(UInt64 place) {
        const UInt64 from = std::max<UInt64>(place < kWindowSize ? 0 : place - kWindowSize, FScanned);
        if (from < FHistoryLength) {
            const auto skip = static_cast<std::size_t>(from);
            FRepeats->Scan(FHistory + skip, FHistoryLength - skip, FHistoryLength - skip, from);
        }
        const auto fromData = static_cast<std::size_t>(std::max<UInt64>(from, FHistoryLength) - FHistoryLength);
        const auto toData = static_cast<std::size_t>(place - FHistoryLength);
        if (fromData < toData) {
            FRepeats->Scan(FData + fromData, toData - fromData, FLength - fromData, FHistoryLength + fromData);
        }
    }

    const std::size_t FHistoryLength;
    const Byte* const FHistory;
    const Byte* const FData;
    const std::size_t FLength;
    std::unique_ptr<RepeatFinder> FRepeats;
    UInt64 FScanned = 0;  // the place the scans have reached
};

}  // namespace

void DeflateBlock(const Byte* history, std::size_t historyLength, const Byte* data, std::size_t length, bool last,
                  int level, TBytes& out) {
    out.reserve(out.size() + length + 5 * (length / kStoredBlockMax + 1) + 16);
    std::optional<Deflater> best;
    if (length == 0) {
        best.emplace(std::clamp(level, 1, 9)).Run(history, historyLength, data, 0, last, out);
        return;
    }
    StoredTest test(history, historyLength, data, length);
    std::vector<bool> stored;
    for (std::size_t at = 0; at < length; at += kProbeSize) {
        stored.push_back(test.Stores(at, std::min(kProbeSize, length - at)));
    }
    // The dictionary of a run is the window before it, partly from the caller's history.
    std::vector<Byte> window;
    for (std::size_t first = 0; first < stored.size();) {
        std::size_t end = first + 1;
        while (end < stored.size() && stored[end] == stored[first]) ++end;
        const std::size_t from = first * kProbeSize;
        const std::size_t to = std::min(end * kProbeSize, length);
        const bool final = last && to == length;
        if (stored[first]) {
            AppendStoredBlocks(data + from, to - from, final, out);
        } else {
            const std::size_t fromData = std::min(from, kWindowSize);
            const std::size_t fromHistory = std::min(historyLength, kWindowSize - fromData);
            window.assign(history + historyLength - fromHistory, history + historyLength);
            window.insert(window.end(), data + from - fromData, data + from);
            if (!best) best.emplace(std::clamp(level, 1, 9));
            best->Run(window.data(), window.size(), data + from, to - from, final, out);
        }
        first = end;
    }
}

void AppendEmptyStoredBlock(TBytes& out) {
    AppendStoredBlocks(nullptr, 0, false, out);
}

MemberInflater::MemberInflater(String name) : MemberInflater(std::move(name), InflaterChosen()) {}

MemberInflater::MemberInflater(String name, const InflaterKind& kind)
    : FEngine(kind.run()), FOut(kChunkSize), FName(std::move(name)) {}

MemberInflater::~MemberInflater() = default;

std::size_t MemberInflater::Feed(const Byte* data, std::size_t length, const Output& out) {
    const std::size_t given = length;
    while (!FFinished) {
        Byte* next = FOut.data();
        std::size_t room = FOut.size();
        const InflateStatus status = FEngine->Inflate(data, length, next, room);
        if (room < FOut.size()) out(FOut.data(), FOut.size() - room);
        if (status == InflateStatus::damaged) {
            throw Exception(u"The compressed data of %s is damaged (%s)", {FName, FEngine->Reason()});
        }
        FFinished = status == InflateStatus::finished;
        if (room > 0 && status == InflateStatus::more) break;  // the input is spent
    }
    return given - length;
}

Cardinal Crc32(Cardinal crc, const Byte* data, std::size_t length) {
    while (length > 0) {
        const std::size_t piece = std::min<std::size_t>(length, std::numeric_limits<uInt>::max());
        crc = static_cast<Cardinal>(crc32(crc, data, static_cast<uInt>(piece)));
        data += piece;
        length -= piece;
    }
    return crc;
}

Cardinal Crc32Combine(Cardinal first, Cardinal second, UInt64 secondLength) {
    return static_cast<Cardinal>(crc32_combine(first, second, static_cast<z_off_t>(secondLength)));
}

}  // namespace sekvora::zip::detail
