#include "ZipDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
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

// Byte entropy in bits per byte: text and most binary formats stay well below 7.5, compressed and encrypted data
// sits just under 8.
double ByteEntropy(const Byte* data, std::size_t length) {
    std::size_t counts[256] = {};
    for (std::size_t i = 0; i < length; ++i) ++counts[data[i]];
    double bits = 0;
    for (std::size_t c : counts) {
        if (c == 0) continue;
        const double p = static_cast<double>(c) / static_cast<double>(length);
        bits -= p * std::log2(p);
    }
    return bits;
}

bool LooksRandom(const Byte* data, std::size_t length) {
    return length >= 1024 && ByteEntropy(data, length) >= 7.8;
}

// Finds repeated strings in random-looking bytes far more cheaply than deflate would (which spends as long on
// random data at level 1 as at level 9): 16-byte strings at content-chosen anchors, about one position in 32,
// are remembered; a string seen again is a repeat. Strings from up to a window before the piece count as seen.
class RepeatFinder {
public:
    // Anchors of `data` are remembered without being counted.
    void Remember(const Byte* data, std::size_t length) { Scan(data, length, false); }
    // The number of anchored strings of `data` seen before.
    std::size_t Repeats(const Byte* data, std::size_t length) { return Scan(data, length, true); }
    void Clear() { FSlots.fill(0); }

private:
    static constexpr std::size_t kSlots = std::size_t(1) << 13;

    std::size_t Scan(const Byte* data, std::size_t length, bool count) {
        std::size_t repeats = 0;
        for (std::size_t i = 0; i + 16 <= length; ++i) {
            std::uint32_t word;
            std::memcpy(&word, data + i, 4);
            if ((word * 0x9E3779B1u) >> 27 != 0) continue;
            std::uint64_t a, b;
            std::memcpy(&a, data + i, 8);
            std::memcpy(&b, data + i + 8, 8);
            const std::uint64_t key = ((a * 0x9E3779B97F4A7C15ull) ^ (b + 0x632BE59BD9B4E019ull)) | 1;
            repeats += Find(key, count) ? 1 : 0;
        }
        return repeats;
    }

    // True when `key` was there; otherwise it is added (a full table forgets nothing and adds nothing).
    bool Find(std::uint64_t key, bool count) {
        std::size_t slot = static_cast<std::size_t>(key >> 51) & (kSlots - 1);
        for (std::size_t probes = 0; probes < 16; ++probes, slot = (slot + 1) & (kSlots - 1)) {
            if (FSlots[slot] == key) return count;
            if (FSlots[slot] == 0) {
                FSlots[slot] = key;
                return false;
            }
        }
        return false;
    }

    std::array<std::uint64_t, kSlots> FSlots{};
};

void AppendStored(const Byte* data, std::size_t length, bool final, TBytes& out) {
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

}  // namespace

TBytes DeflateBlock(const Byte* history, std::size_t historyLength, const Byte* data, std::size_t length, bool last,
                    int level) {
    Deflater best(std::clamp(level, 1, 9));
    TBytes out;
    if (length == 0) {
        best.Run(history, historyLength, data, 0, last, out);
        return out;
    }
    std::unique_ptr<RepeatFinder> repeats;
    std::vector<bool> stored;
    for (std::size_t at = 0; at < length; at += kProbeSize) {
        const std::size_t n = std::min(kProbeSize, length - at);
        // A piece worth no level-9 time: its bytes look random and hold no repeats either (random-looking bytes
        // can still repeat, as in a copied stretch of a compressed file). One anchor in 64 seen again stands for
        // some 1.5 % of the piece in repeats.
        bool random = LooksRandom(data + at, n);
        if (random) {
            if (!repeats) repeats = std::make_unique<RepeatFinder>();
            repeats->Clear();
            const std::size_t fromData = std::min(at, kWindowSize);
            const std::size_t fromHistory = std::min(historyLength, kWindowSize - fromData);
            repeats->Remember(history + historyLength - fromHistory, fromHistory);
            repeats->Remember(data + at - fromData, fromData);
            random = repeats->Repeats(data + at, n) * 64 < n / 32;
        }
        stored.push_back(random);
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
            AppendStored(data + from, to - from, final, out);
        } else {
            const std::size_t fromData = std::min(from, kWindowSize);
            const std::size_t fromHistory = std::min(historyLength, kWindowSize - fromData);
            window.assign(history + historyLength - fromHistory, history + historyLength);
            window.insert(window.end(), data + from - fromData, data + from);
            best.Run(window.data(), window.size(), data + from, to - from, final, out);
        }
        first = end;
    }
    return out;
}

void AppendEmptyStoredBlock(TBytes& out) {
    AppendStored(nullptr, 0, false, out);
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
