// Segmented members: what the writer makes of a large member, and the reader's parallel way against its serial one.
// The hostile cases are members built independently (zlib and OpenSSL) whose index lies in some way; each must read
// exactly as the same member without its index reads, content or message.

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <fstream>
#include <memory>

#include "ZipTestSupport.h"
#include "support/KernelTable.h"
#include "zip/detail/Inflater.h"
#include "zip/detail/SegmentIndex.h"
#include "zip/detail/ZipReader.h"
#include "zip/detail/ZipWriter.h"

namespace {

using namespace ziptest;
using sekvora::String;
using sekvora::TStringList;
namespace zd = sekvora::zip::detail;

// Text with repeats a few KiB apart, so that a primed stream refers back across any boundary.
Bytes Repetitive(std::size_t n, unsigned seed) {
    Bytes out;
    const Bytes noise = RandomBytes(5000, seed);
    for (std::size_t i = 0; out.size() < n; ++i) {
        const std::string line = "line " + std::to_string(i % 700) + " of the segmented member\n";
        out.insert(out.end(), line.begin(), line.end());
        if (i % 97 == 0) out.insert(out.end(), noise.begin(), noise.begin() + 300 + i % 200);
    }
    out.resize(n);
    return out;
}

struct Stream {
    Bytes data;
    std::vector<std::uint64_t> lengths;  // compressed, per interval of content
};

// Raw deflate of `content` cut at every `interval`: with a full flush there, each piece inflates on its own; with a
// sync flush it refers back into the piece before.
Stream Deflate(const Bytes& content, std::size_t interval, int flush) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Stream s;
    s.data.resize(deflateBound(&z, content.size()) + 64 * (content.size() / interval + 1));
    z.next_out = s.data.data();
    z.avail_out = static_cast<uInt>(s.data.size());
    for (std::size_t at = 0; at < content.size(); at += interval) {
        const std::size_t n = std::min(interval, content.size() - at);
        const uLong before = z.total_out;
        z.next_in = const_cast<std::uint8_t*>(content.data() + at);
        z.avail_in = static_cast<uInt>(n);
        deflate(&z, at + n == content.size() ? Z_FINISH : flush);
        s.lengths.push_back(z.total_out - before);
    }
    s.data.resize(z.total_out);
    deflateEnd(&z);
    return s;
}

Bytes IndexField(std::uint64_t interval, const std::vector<std::uint64_t>& lengths) {
    Bytes f;
    Put16(f, 0x6B53);
    Put16(f, static_cast<std::uint32_t>(9 + 4 * lengths.size()));
    f.push_back(1);
    Put64(f, interval);
    for (const std::uint64_t l : lengths) Put32(f, static_cast<std::uint32_t>(l));
    return f;
}

struct Reading {
    std::string error;
    Bytes content;
    std::size_t inSegments = 0;
};

Reading Read(const Bytes& archive, unsigned threads, const zd::InflaterKind& inflater = zd::InflaterChosen()) {
    Reading r;
    const zd::MemorySource source(archive);
    zd::ArchiveReader reader(source, u"mem.zip", u"pw");
    reader.SetSegmentInflater(inflater);
    zd::MemorySink sink;
    try {
        TStringList names;
        reader.ReadCentralDirectory(names);
        zd::EngineControl control;
        control.Threads = threads;
        zd::ExtractMembers(reader, control, [&](std::size_t k, std::atomic<sekvora::UInt64>& done) {
            return reader.ExtractMember(k, sink, control, done);
        });
    } catch (const sekvora::Exception& e) {
        r.error = e.what();
    }
    if (!sink.Members.empty()) r.content = sink.Members[0].second;
    r.inSegments = reader.DeliveredInSegments();
    return r;
}

Member SegmentedMember(const Bytes& content, const Bytes& data, const Bytes& index, int vendorVersion = 2) {
    Member m;
    const std::string name = "big.bin";
    m.name.assign(name.begin(), name.end());
    m.content = content;
    m.compressedOverride = data;
    m.vendorVersion = vendorVersion;
    m.centralExtraFields = index;
    return m;
}

// Small segments, and segments longer than a participant reads before it inflates (random bytes, stored).
TEST(SegmentedRead, ATrueIndexIsReadInParallelOnAnyThreadCount) {
    for (const auto& [interval, content] : {std::pair{std::size_t(64) << 10, Repetitive((5 << 16) + 1234, 1)},
                                            std::pair{std::size_t(9) << 20, RandomBytes((18 << 20) + 77, 6)}}) {
        const Stream s = Deflate(content, interval, Z_FULL_FLUSH);
        for (const int vendor : {1, 2}) {
            const Bytes archive =
                BuildArchive({SegmentedMember(content, s.data, IndexField(interval, s.lengths), vendor)}, "pw").archive;
            for (const unsigned threads : {1u, 3u, 8u}) {
                const Reading r = Read(archive, threads);
                ASSERT_EQ(r.error, "") << interval << ", AE-" << vendor << ", " << threads << " threads";
                EXPECT_TRUE(r.content == content);
                EXPECT_EQ(r.inSegments, 1u);
            }
        }
    }
}

TEST(SegmentedRead, AnIndexThatLiesReadsAsTheSerialReaderReadsIt) {
    const std::size_t interval = 64 << 10;
    const Bytes content = Repetitive(4 * interval + 999, 2);
    const Stream good = Deflate(content, interval, Z_FULL_FLUSH);
    const Stream primed = Deflate(content, interval, Z_SYNC_FLUSH);
    const auto with = [](std::vector<std::uint64_t> l, std::size_t i, std::int64_t by) {
        l[i] = static_cast<std::uint64_t>(static_cast<std::int64_t>(l[i]) + by);
        return l;
    };
    const std::vector<std::uint64_t>& l = good.lengths;
    // Segment 1 ends early: the final block comes inside the first segment's reach.
    Stream early = Deflate(Bytes(content.begin(), content.begin() + interval), interval, Z_FULL_FLUSH);
    const Stream rest = Deflate(Bytes(content.begin() + interval, content.end()), interval, Z_FULL_FLUSH);
    early.data.insert(early.data.end(), rest.data.begin(), rest.data.end());
    early.lengths.insert(early.lengths.end(), rest.lengths.begin(), rest.lengths.end());
    // Damaged data inside the third segment, under a true index.
    Bytes damaged = good.data;
    damaged[l[0] + l[1] + l[2] / 2] ^= 0x5A;

    struct Case {
        const char* what;
        Bytes data;
        Bytes index;
    };
    const std::vector<Case> cases = {
        {"segments that overlap", good.data, IndexField(interval, with(with(l, 0, 7), 1, -7))},
        {"a gap between segments", good.data, IndexField(interval, with(with(l, 1, -7), 2, 7))},
        {"a boundary inside a block", good.data, IndexField(interval, with(with(l, 1, l[2] / 2), 2, -std::int64_t(l[2] / 2)))},
        {"past the member", good.data, IndexField(interval, with(l, l.size() - 1, 5))},
        {"short of the member", good.data, IndexField(interval, with(l, l.size() - 1, -5))},
        {"a segment too few", good.data, IndexField(interval, {l[0] + l[1], l[2], l[3], l[4]})},
        {"the wrong interval", good.data, IndexField(interval / 2, l)},
        {"no interval", good.data, IndexField(0, l)},
        {"references before a segment's start", primed.data, IndexField(interval, primed.lengths)},
        {"a final block in the first segment", early.data, IndexField(interval, early.lengths)},
        {"damaged data", damaged, IndexField(interval, l)},
        {"an index of another version", good.data, [&] { Bytes f = IndexField(interval, l); f[4] = 2; return f; }()},
    };
    for (const Case& c : cases) {
        const Reading serial = Read(BuildArchive({SegmentedMember(content, c.data, {})}, "pw").archive, 4);
        const Reading parallel = Read(BuildArchive({SegmentedMember(content, c.data, c.index)}, "pw").archive, 4);
        EXPECT_EQ(parallel.error, serial.error) << c.what;
        EXPECT_TRUE(parallel.content == serial.content) << c.what;
        EXPECT_EQ(parallel.inSegments, 0u) << c.what;
    }
}

class SegmentedWrite : public ::testing::Test {
protected:
    // Our writer's archive of one member of `size` bytes.
    Bytes Pack(std::size_t size, bool random = false) {
        const Bytes content = random ? RandomBytes(size, 4) : Repetitive(size, 3);
        std::ofstream("member.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        const String password = u"pw";
        const zd::WriteSettings settings{.Target = u"a.zip", .Password = password, .Sources = {}};
        zd::EngineControl control;
        control.Threads = 4;
        control.ThrowIfCancelled = [] {};
        zd::WriteArchive({u"member.bin"}, settings, control);
        FContent = content;
        return ReadFile("a.zip");
    }

    TempCwd FDir;
    Bytes FContent;
};

// Members of 8 MiB or less are one stream as before; above, the index is there, tiles the member, and every
// segment inflates on its own.
TEST_F(SegmentedWrite, MembersOverTheThresholdCarryATrueIndex) {
    for (const std::size_t size : {std::size_t(8) << 20, (std::size_t(8) << 20) + 1}) {
        const Bytes archive = Pack(size);
        const zd::MemorySource source(archive);
        zd::ArchiveReader reader(source, u"a.zip", u"pw");
        TStringList names;
        reader.ReadCentralDirectory(names);
        const std::optional<zd::SegmentIndex> index = zd::FindSegmentIndex(reader.Member(0).Record);
        const Reading r = Read(archive, 4);
        ASSERT_EQ(r.error, "") << size;
        EXPECT_TRUE(r.content == FContent) << size;
        if (size <= (std::size_t(8) << 20)) {
            EXPECT_FALSE(index) << size;
            EXPECT_EQ(r.inSegments, 0u);
            continue;
        }
        ASSERT_TRUE(index) << size;
        EXPECT_EQ(index->Interval, std::uint64_t(4) << 20);
        EXPECT_EQ(index->Lengths.size(), 3u);
        EXPECT_EQ(r.inSegments, 1u);
    }
    // Bytes deflate cannot shrink are read faster the serial way: no index for them.
    const Bytes archive = Pack((std::size_t(8) << 20) + 1, true);
    const Reading r = Read(archive, 4);
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.content == FContent);
    EXPECT_EQ(r.inSegments, 0u);
}

// Each inflater entry must see the end of every segment as the block boundary it is, in our writer's members and in
// zlib's full flushes alike; one that does not sends every member the serial way, which reads right but on one core.
TEST_F(SegmentedWrite, EveryInflaterTakesTheParallelWay) {
    const std::size_t interval = 64 << 10;
    const Bytes small = Repetitive(3 * interval + 77, 5);
    const Stream s = Deflate(small, interval, Z_FULL_FLUSH);
    struct Case {
        const char* what;
        Bytes archive;
        Bytes content;
    };
    const Bytes ours = Pack((std::size_t(8) << 20) + 1);
    const std::vector<Case> cases = {
        {"our writer", ours, FContent},
        {"zlib's full flushes",
         BuildArchive({SegmentedMember(small, s.data, IndexField(interval, s.lengths))}, "pw").archive, small},
    };
    testsupport::ForEachRunnableKernel(zd::InflaterKernels(), [&](const zd::InflaterKind& kind) {
        for (const Case& c : cases) {
            const Reading r = Read(c.archive, 3, kind);
            ASSERT_EQ(r.error, "") << c.what;
            EXPECT_TRUE(r.content == c.content) << c.what;
            EXPECT_EQ(r.inSegments, 1u) << c.what;
        }
    });
}

// An output that asks for a cancel at its first piece, which comes from inside the segments.
class TCancellingSink : public zd::ExtractSink {
public:
    explicit TCancellingSink(std::atomic<bool>& cancel) : FCancel(cancel) {}
    std::unique_ptr<zd::MemberOutput> Open(std::size_t, const String&) override {
        struct Output : zd::MemberOutput {
            explicit Output(TCancellingSink& sink) : FSink(sink) {}
            void Write(const sekvora::Byte*, std::size_t) override { FSink.FCancel = true; }
            bool WritesAt() const override { return true; }
            void WriteAt(sekvora::UInt64, const sekvora::Byte*, std::size_t) override { FSink.FCancel = true; }
            void Commit() override { ++FSink.Committed; }
            TCancellingSink& FSink;
        };
        return std::make_unique<Output>(*this);
    }
    std::atomic<int> Committed{0};

private:
    std::atomic<bool>& FCancel;
};

TEST_F(SegmentedWrite, ACancelInsideASegmentedMemberCommitsNothing) {
    const Bytes archive = Pack(std::size_t(24) << 20);
    const zd::MemorySource source(archive);
    zd::ArchiveReader reader(source, u"a.zip", u"pw");
    TStringList names;
    reader.ReadCentralDirectory(names);
    std::atomic<bool> cancel{false};
    TCancellingSink sink(cancel);
    zd::EngineControl control;
    control.Threads = 4;
    control.CancelRequested = &cancel;
    std::atomic<sekvora::UInt64> done{0};
    EXPECT_THROW(reader.ExtractMember(0, sink, control, done), zd::Cancelled);
    EXPECT_EQ(sink.Committed.load(), 0);
}

}  // namespace
