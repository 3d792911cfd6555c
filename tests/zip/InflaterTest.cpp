// Every entry of the inflater seam against zlib called directly, on streams of every block type fed in pieces of
// every size, on damaged streams, and at the block boundaries that segmented members are cut at.

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>

#include "ZipTestSupport.h"
#include "support/KernelTable.h"
#include "zip/detail/Inflater.h"
#include "zip/detail/ZipDeflate.h"

namespace {

using namespace ziptest;
namespace zd = sekvora::zip::detail;

Bytes Deflate(const Bytes& in, int level, int strategy, std::size_t flushEvery = 0) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
    Bytes out(deflateBound(&z, in.size()) * 2 + 4096);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    std::size_t at = 0;
    do {
        const std::size_t n = flushEvery == 0 ? in.size() - at : std::min(flushEvery, in.size() - at);
        z.next_in = const_cast<std::uint8_t*>(in.data() + at);
        z.avail_in = static_cast<uInt>(n);
        at += n;
        deflate(&z, at == in.size() ? Z_FINISH : Z_SYNC_FLUSH);
    } while (at < in.size());
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The seam entry's reading, fed in pieces of `piece` bytes.
std::optional<Bytes> Reading(const zd::InflaterKind& kind, const Bytes& in, std::size_t piece) {
    zd::MemberInflater inflater(u"m", kind);
    Bytes out;
    try {
        for (std::size_t at = 0; at < in.size(); at += piece) {
            inflater.Feed(in.data() + at, std::min(piece, in.size() - at),
                          [&](const std::uint8_t* d, std::size_t n) { out.insert(out.end(), d, d + n); });
        }
    } catch (const sekvora::Exception&) {
        return std::nullopt;
    }
    if (!inflater.Finished()) return std::nullopt;
    return out;
}

Bytes Mixed(std::size_t n) {
    Bytes out;
    const std::string words = "deflate inflate segment window history stored fixed dynamic ";
    for (unsigned seed = 1; out.size() < n; ++seed) {
        for (int i = 0; i < 2000 && out.size() < n; ++i)
            out.push_back(static_cast<std::uint8_t>(words[(i * seed) % words.size()]));
        const Bytes noise = RandomBytes(std::min<std::size_t>(3000, n - out.size()), seed);
        out.insert(out.end(), noise.begin(), noise.end());
    }
    return out;
}

TEST(Inflater, EveryEntryReadsWhatZlibReads) {
    const Bytes mixed = Mixed(3 << 20);
    struct Case {
        const char* what;
        Bytes stream;
    };
    const std::vector<Case> cases = {
        {"empty", Deflate({}, 9, Z_DEFAULT_STRATEGY)},
        {"stored", Deflate(mixed, 0, Z_DEFAULT_STRATEGY)},
        {"fixed codes", Deflate(mixed, 6, Z_FIXED)},
        {"dynamic codes", Deflate(mixed, 9, Z_DEFAULT_STRATEGY)},
        {"long runs", Deflate(Bytes(5 << 20, 'a'), 9, Z_RLE)},
        {"sync flushes", Deflate(mixed, 1, Z_DEFAULT_STRATEGY, 70001)},
        {"parallel blocks",
         [&] {
             const std::size_t half = mixed.size() / 2;
             Bytes s;
             zd::DeflateBlock(nullptr, 0, mixed.data(), half, false, 9, s);
             zd::DeflateBlock(mixed.data(), half, mixed.data() + half, mixed.size() - half, true, 9, s);
             return s;
         }()},
    };
    for (const Case& c : cases) {
        const std::optional<Bytes> expected = ZlibReading(c.stream);
        ASSERT_TRUE(expected) << c.what;
        testsupport::ForEachRunnableKernel(zd::InflaterKernels(), [&](const zd::InflaterKind& kind) {
            for (const std::size_t piece :
                 {std::size_t(1), std::size_t(4093), std::size_t(1) << 20, c.stream.size() + 1}) {
                if (piece == 1 && c.stream.size() > (64 << 10)) continue;  // byte by byte only where it stays quick
                const std::optional<Bytes> got = Reading(kind, c.stream, piece);
                ASSERT_TRUE(got) << c.what << ", " << kind.name << ", pieces of " << piece;
                EXPECT_TRUE(*got == *expected) << c.what << ", " << kind.name << ", pieces of " << piece;
            }
        });
    }
}

TEST(Inflater, SeamShape) {
    testsupport::ExpectSeamShape(zd::InflaterKernels(), zd::InflaterProvider());
}

// The reader refuses bytes after a member's stream, so each entry must find the stream's last byte exactly,
// wherever the pieces fall.
TEST(Inflater, TheStreamEndsWhereItsFinalBlockEnds) {
    for (const Bytes& content : {Text("the content"), Mixed(200000)}) {
        const Bytes stream = Deflate(content, 9, Z_DEFAULT_STRATEGY);
        Bytes padded = stream;
        const Bytes trailer = RandomBytes(100, 3);
        padded.insert(padded.end(), trailer.begin(), trailer.end());
        for (const zd::InflaterKind& kind : zd::InflaterKernels()) {
            for (const std::size_t piece : {std::size_t(1), std::size_t(5), std::size_t(4096), padded.size()}) {
                zd::MemberInflater inflater(u"m", kind);
                Bytes out;
                std::size_t used = 0;
                for (std::size_t at = 0; at < padded.size(); at += piece) {
                    used +=
                        inflater.Feed(padded.data() + at, std::min(piece, padded.size() - at),
                                      [&](const std::uint8_t* d, std::size_t n) { out.insert(out.end(), d, d + n); });
                }
                EXPECT_TRUE(inflater.Finished());
                EXPECT_EQ(used, stream.size()) << kind.name << ", pieces of " << piece;
                EXPECT_TRUE(out == content) << kind.name;
            }
        }
    }
}

// Distances past what was written, on which ISA-L leaves its input count wrapped below zero (found by fuzzing).
constexpr const char* kFarDistances[] = {"a3aa1a05a360148c8251300a46240000", "abaa1afaa360148c8251300a46c128200e0000",
                                         "cac101010000008090dfadef080a000018"};

// However an entry's library leaves its own counts on damaged data, the positions it hands back stay inside the
// buffers it was given: an entry that took its progress from a wrapped count ran them gigabytes outside.
TEST(Inflater, DamageLeavesThePositionsInsideTheBuffers) {
    for (const char* hex : kFarDistances) {
        const Bytes stream = testsupport::HexDecode(hex);
        for (const zd::InflaterKind& kind : zd::InflaterKernels()) {
            const std::unique_ptr<zd::InflateEngine> engine = kind.run();
            Bytes out(4096);
            const std::uint8_t* in = stream.data();
            std::uint8_t* to = out.data();
            std::size_t inLength = stream.size(), outLength = out.size();
            EXPECT_EQ(engine->Inflate(in, inLength, to, outLength), zd::InflateStatus::damaged) << kind.name << hex;
            EXPECT_TRUE(in >= stream.data() && in + inLength == stream.data() + stream.size()) << kind.name << hex;
            EXPECT_TRUE(to >= out.data() && to + outLength == out.data() + out.size()) << kind.name << hex;
        }
    }
}

// Damaged streams: each entry refuses what zlib refuses and reads what zlib reads, to the byte. The cases are
// single-bit changes, cuts and distances reaching before the start of the stream.
TEST(Inflater, DamagedStreamsAsZlibJudgesThem) {
    const Bytes content = Mixed(20000);
    std::vector<Bytes> streams;
    for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
        const Bytes good = Deflate(content, 9, strategy);
        for (std::size_t bit = 0; bit < good.size() * 8; bit += 29) {
            Bytes bad = good;
            bad[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            streams.push_back(std::move(bad));
        }
        for (std::size_t cut = 0; cut < good.size(); cut += 97) streams.emplace_back(good.begin(), good.begin() + cut);
    }
    // A stream primed with a dictionary refers to bytes no fresh inflater has.
    {
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        const Bytes dictionary = Text("a dictionary the stream refers back to");
        deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size()));
        const Bytes tail = Text("a dictionary the stream refers back to, twice");
        Bytes out(256);
        z.next_in = const_cast<std::uint8_t*>(tail.data());
        z.avail_in = static_cast<uInt>(tail.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        out.resize(z.total_out);
        deflateEnd(&z);
        streams.push_back(out);
    }
    for (const char* hex : kFarDistances) streams.push_back(testsupport::HexDecode(hex));
    std::size_t refused = 0;
    for (const Bytes& stream : streams) {
        const std::optional<Bytes> expected = ZlibReading(stream);
        refused += expected ? 0 : 1;
        for (const zd::InflaterKind& kind : zd::InflaterKernels()) {
            const std::optional<Bytes> got = Reading(kind, stream, 512);
            ASSERT_EQ(got.has_value(), expected.has_value()) << kind.name << " on stream " << (&stream - &streams[0]);
            if (got) {
                EXPECT_TRUE(*got == *expected) << kind.name;
            }
        }
    }
    EXPECT_GT(refused, 50u);  // the changes reach headers and codes, not only literals
}

// What a segment's inflater must see at its end: a boundary after a non-final block that ends on a byte, and
// nowhere else.
TEST(Inflater, BlockBoundaries) {
    const Bytes content = Mixed(300000);
    Bytes joined;
    zd::DeflateBlock(nullptr, 0, content.data(), content.size(), false, 9, joined);  // ends 00 00 FF FF
    const Bytes final = Deflate(content, 9, Z_DEFAULT_STRATEGY);
    // zlib's own cut: a full flush after 64 KiB, and nothing more.
    const Bytes flushed = [&] {
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        Bytes out(content.size() * 2);
        z.next_in = const_cast<std::uint8_t*>(content.data());
        z.avail_in = 65536;
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FULL_FLUSH);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    }();
    struct Case {
        const char* what;
        Bytes stream;
        std::size_t cut;
        bool boundary;
    };
    const std::vector<Case> cases = {
        {"after a sync flush", joined, joined.size(), true},
        {"after a full flush", flushed, flushed.size(), true},
        {"inside the empty stored block", joined, joined.size() - 2, false},
        {"inside a coded block", joined, joined.size() / 2, false},
        {"inside the final block", final, final.size() - 3, false},
    };
    for (const zd::InflaterKind& kind : zd::InflaterKernels()) {
        for (const Case& c : cases) {
            std::unique_ptr<zd::InflateEngine> engine = kind.run();
            Bytes out(content.size() + 10);
            const std::uint8_t* in = c.stream.data();
            std::size_t inLength = c.cut, room = out.size();
            std::uint8_t* next = out.data();
            ASSERT_EQ(engine->Inflate(in, inLength, next, room), zd::InflateStatus::more)
                << kind.name << ", " << c.what;
            EXPECT_EQ(inLength, 0u);
            EXPECT_EQ(engine->AtBlockBoundary(), c.boundary) << kind.name << ", " << c.what;
        }
    }
}

}  // namespace

namespace {

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Slice(const Bytes& b, std::size_t from, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// Random bytes drawn from `values` only.
Bytes RandomOver(const std::vector<std::uint8_t>& values, std::size_t n, std::uint64_t seed) {
    Bytes out = RandomBytes(n, seed);
    for (std::uint8_t& b : out) b = values[b % values.size()];
    return out;
}

}  // namespace

// Which 64 KiB pieces of a block go out stored and which are left to deflate: stored only where deflate could not
// shrink them, that is random-looking bytes with nothing repeated within its 32 KiB reach, the block's history
// included. Every output joins its history's into one stream that inflates to both.
TEST(DeflateBlock, StoresOnlyWhatDeflateCannotShrink) {
    constexpr std::size_t K = 1024, piece = 64 * K;
    const Bytes history = RandomBytes(32 * K, 1);
    const Bytes noise = RandomBytes(4 * piece, 2);
    Bytes text;
    for (int line = 0; text.size() < 48 * K; ++line) {
        const Bytes l = Text("line " + std::to_string(line * 7919 % 10007) + " of some text\n");
        text.insert(text.end(), l.begin(), l.end());
    }
    text.resize(48 * K);
    std::vector<std::uint8_t> withoutAnchors, halfTheValues;
    for (int v = 0; v < 256; ++v) {
        if (std::find(zd::kRepeatAnchors.begin(), zd::kRepeatAnchors.end(), v) == zd::kRepeatAnchors.end()) {
            withoutAnchors.push_back(static_cast<std::uint8_t>(v));
        }
        if (v % 2 == 0) halfTheValues.push_back(static_cast<std::uint8_t>(v));
    }
    const Bytes unanchored = RandomOver(withoutAnchors, 16 * K, 3);
    const Bytes fresh = RandomBytes(16 * K, 5);
    // `gain`: what deflating must save at least against `bar`, the block stored (if empty) or the block with the
    // repeated copy made fresh bytes; 0: the block goes out stored.
    const struct {
        const char* what;
        Bytes data;
        std::size_t gain;
        Bytes bar;
    } cases[] = {
        {"random bytes", noise, 0, {}},
        {"a copy of the history's last 16 KiB",
         Join({Slice(history, 16 * K, 16 * K), Slice(noise, 0, 240 * K)}),
         8 * K,
         {}},
        {"a stretch repeated 20 KiB on",
         Join({Slice(noise, 0, 40 * K), Slice(noise, 20 * K, 16 * K), Slice(noise, 0, 200 * K)}),
         8 * K,
         {}},
        {"a piece repeated beyond the window",
         Join({Slice(noise, 0, 2 * piece), Slice(noise, 0, piece), Slice(noise, 0, piece)}),
         0,
         {}},
        {"random bytes behind text repeated after it",
         Join({Slice(noise, 0, piece), text, Slice(noise, 0, 16 * K), Slice(noise, 0, 16 * K),
               Slice(noise, 16 * K, 112 * K)}),
         8 * K, Join({Slice(noise, 0, piece), text, Slice(noise, 0, 16 * K), fresh, Slice(noise, 16 * K, 112 * K)})},
        {"repeats without the anchor values",
         Join({unanchored, unanchored, unanchored, Slice(noise, 0, 208 * K)}),
         8 * K,
         {}},
        {"random bytes of half the values", RandomOver(halfTheValues, 4 * piece, 4), 8 * K, {}},
        {"2 KiB of zeros between random bytes",
         Join({Slice(noise, 0, 30 * K), Bytes(2 * K, 0), Slice(noise, 30 * K, 224 * K)}),
         K,
         {}},
        {"2 KiB of text between random bytes",
         Join({Slice(noise, 0, 99 * K), Slice(text, 0, 2 * K), Slice(noise, 99 * K, 155 * K)}),
         K,
         {}},
    };
    const auto blockSize = [&](const Bytes& data) {
        Bytes out;
        zd::DeflateBlock(history.data(), history.size(), data.data(), data.size(), true, 9, out);
        return out.size();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes stream;
        zd::DeflateBlock(nullptr, 0, history.data(), history.size(), false, 9, stream);
        const std::size_t head = stream.size();
        zd::DeflateBlock(history.data(), history.size(), c.data.data(), c.data.size(), true, 9, stream);
        const std::size_t size = stream.size() - head;
        const std::size_t storedSize = c.data.size() + 5 * ((c.data.size() + 65534) / 65535);
        if (c.gain == 0) {
            EXPECT_EQ(size, storedSize);
        } else {
            EXPECT_LT(size + c.gain, c.bar.empty() ? storedSize : blockSize(c.bar));
        }
        EXPECT_EQ(ZlibReading(stream), Join({history, c.data}));
    }
}
