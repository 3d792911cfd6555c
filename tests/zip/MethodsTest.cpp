// The compression methods of other writers and the members without AES: each method's decoder on its own, then
// through the reader, encrypted and not, with the size bound, the CRC and the refusal of unencrypted members.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZipTestSupport.h"
#include "foundation/Exception.h"
#include "zip/detail/MethodDecoder.h"
#include "zip/detail/ZipReader.h"

using namespace sekvora;
using namespace ziptest;
namespace zd = sekvora::zip::detail;

namespace {

const std::vector<int> kMethods = {0, 8, 12, 14, 93, 95};

// Prose and noise: a stretch that compresses and one that does not, longer than one output piece.
Bytes Sample() {
    Bytes content(1500000, 0);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>("zarnovik "[i % 9]);
    const Bytes noise = RandomBytes(300000, 5);
    std::copy(noise.begin(), noise.end(), content.begin() + 400000);
    return content;
}

struct Decoded {
    Bytes content;
    std::size_t largestPiece = 0;
    bool finished = false;
};

// Feeds the data in uneven pieces, the first ones a byte or two, so that every header spans pieces.
Decoded Decode(int method, const Bytes& data, Cardinal flags, UInt64 declared) {
    const auto decoder = zd::MakeMethodDecoder(static_cast<Cardinal>(method), flags, declared, u"a.txt");
    Decoded d;
    const zd::Output out = [&](const Byte* p, std::size_t n) {
        d.largestPiece = std::max(d.largestPiece, n);
        d.content.insert(d.content.end(), p, p + n);
    };
    const std::size_t first[] = {1, 2, 3, 5};
    for (std::size_t at = 0, k = 0; at < data.size(); ++k) {
        const std::size_t n = std::min(k < std::size(first) ? first[k] : 70000, data.size() - at);
        decoder->Feed(data.data() + at, n, out);
        at += n;
    }
    d.finished = decoder->Finished();
    return d;
}

Cardinal FlagsFor(int method) {
    return method == 14 ? 2 : 0;  // MethodEncode's LZMA streams end with the end marker
}

}  // namespace

TEST(MethodDecoder, EveryMethodDecodesInPiecesOfBoundedSize) {
    const Bytes content = Sample();
    for (const int method : kMethods) {
        SCOPED_TRACE(method);
        const Bytes data = MethodEncode(method, content);
        const Decoded d = Decode(method, data, FlagsFor(method), content.size());
        EXPECT_TRUE(d.finished);
        EXPECT_TRUE(d.content == content);
        EXPECT_LE(d.largestPiece, zd::kChunkSize);
        if (method == 0) continue;
        // Cut short, a stream is never taken for complete.
        const Bytes cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2));
        EXPECT_FALSE(Decode(method, cut, FlagsFor(method), content.size()).finished);
    }
}

TEST(MethodDecoder, LzmaWithoutTheEndMarkerFlagEndsAtTheDeclaredSize) {
    // Without flag bit 1 the stream ends where the declared size says; an end marker there is taken all the same.
    const Bytes content = Sample();
    const Bytes data = MethodEncode(14, content);
    const Decoded d = Decode(14, data, 0, content.size());
    EXPECT_TRUE(d.finished);
    EXPECT_TRUE(d.content == content);
}

TEST(MethodDecoder, DamagedStreamsAndUnknownMethodsAreRefused) {
    const Bytes content = Sample();
    // The methods whose streams carry a check of their own; for the others the member's CRC catches damage.
    for (const int method : {12, 95}) {
        SCOPED_TRACE(method);
        Bytes data = MethodEncode(method, content);
        for (std::size_t i = data.size() / 3; i < data.size() / 3 + 16; ++i) data[i] ^= 0x5A;
        EXPECT_THROW(Decode(method, data, 0, content.size()), Exception);
    }
    // A Zstandard frame header with its reserved bit set.
    EXPECT_THROW(Decode(93, Bytes{0x28, 0xB5, 0x2F, 0xFD, 0x08, 0x00, 0x01, 0x00, 0x00}, 0, 1), Exception);
    EXPECT_THROW(zd::MakeMethodDecoder(98, 0, 1, u"a.txt"), Exception);
    EXPECT_FALSE(zd::IsReadableMethod(98));
}

TEST(MethodDecoder, StreamsThatClaimTooMuchMemoryAreRefused) {
    // A Zstandard frame declaring a 1 GiB window, then an empty last raw block.
    const Bytes zstd = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 20 << 3, 0x01, 0x00, 0x00};
    EXPECT_EQ(ErrorOf([&] { Decode(93, zstd, 0, 1); }), "a.txt needs more memory to decompress than the reader allows");
    // An LZMA header claiming a 4 GiB dictionary: harmless for a small member, whose own size bounds the
    // dictionary, refused for a member that large.
    Bytes lzma = MethodEncode(14, Text("small"));
    Set32(lzma, 4 + 1, 0xFFFFFFFF);
    const Decoded small = Decode(14, lzma, 2, 5);
    EXPECT_TRUE(small.finished);
    EXPECT_TRUE(small.content == Text("small"));
    EXPECT_EQ(ErrorOf([&] { Decode(14, lzma, 2, UInt64(4) << 30); }),
              "a.txt needs more memory to decompress than the reader allows");
}

namespace {

struct ReadResult {
    std::string error;
    std::vector<std::pair<String, TBytes>> members;
};

ReadResult Read(const Bytes& archive, bool requireEncryption, const String& password = u"pw") {
    ReadResult r;
    zd::MemorySink sink;
    TStringList names;
    try {
        zd::ReadArchiveFromMemory(archive, u"mem.zip", password, sink, names, 2, requireEncryption);
    } catch (const Exception& e) {
        r.error = e.what();
    }
    r.members = std::move(sink.Members);
    return r;
}

enum class Kind { ae1, ae2, none };

Member MemberOf(const std::string& name, const Bytes& content, int method, Kind kind) {
    Member m = Plain(name, content);
    m.realMethod = method;
    m.vendorVersion = kind == Kind::ae1 ? 1 : 2;
    m.unencrypted = kind == Kind::none;
    return m;
}

}  // namespace

TEST(MethodsInArchives, EveryMethodUnderAesAndWithoutEncryption) {
    const Bytes content = Sample();
    for (const int method : kMethods) {
        for (const Kind kind : {Kind::ae1, Kind::ae2, Kind::none}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " kind " << int(kind));
            const ReadResult r = Read(BuildArchive({MemberOf("a.txt", content, method, kind)}, "pw").archive, false);
            ASSERT_EQ(r.error, "");
            ASSERT_EQ(r.members.size(), 1u);
            EXPECT_TRUE(r.members[0].second == content);
        }
    }
}

TEST(MethodsInArchives, ABombInEveryMethodEndsAtItsDeclaredSize) {
    const Bytes zeros(std::size_t(16) << 20, 0);
    for (const int method : kMethods) {
        if (method == 0) continue;
        const Bytes bomb = MethodEncode(method, zeros);
        for (const Kind kind : {Kind::ae1, Kind::none}) {
            SCOPED_TRACE(testing::Message() << "method " << method << " kind " << int(kind));
            Member m = MemberOf("a.txt", Bytes(1000, 0), method, kind);
            m.compressedOverride = bomb;
            const ReadResult r = Read(BuildArchive({m}, "pw").archive, false);
            EXPECT_EQ(r.error, "a.txt inflates beyond its declared size");
            EXPECT_TRUE(r.members.empty());
        }
    }
}

TEST(MethodsInArchives, AChangedUnencryptedMemberIsCaughtByItsCrc) {
    for (const int method : {0, 93}) {  // one without a check of its own, one with a frame check left out
        SCOPED_TRACE(method);
        const Bytes content = Sample();
        Built b = BuildArchive({MemberOf("a.txt", content, method, Kind::none)}, "pw");
        if (method == 0) {
            b.archive[b.dataOffsets[0] + 1000] ^= 1;
        } else {
            Member m = MemberOf("a.txt", content, method, Kind::none);
            Bytes other = content;
            other[1000] ^= 1;
            m.compressedOverride = MethodEncode(93, other);
            b = BuildArchive({m}, "pw");
            // The CRC is the one of the original content.
            const Built original = BuildArchive({MemberOf("a.txt", content, method, Kind::none)}, "pw");
            Set32(b.archive, 14, U32(original.archive, 14));
            Set32(b.archive, b.centralOffsets[0] + 16, U32(original.archive, 14));
        }
        const ReadResult r = Read(b.archive, false);
        EXPECT_EQ(r.error, "The CRC of a.txt does not match its content");
        EXPECT_TRUE(r.members.empty());
    }
}

TEST(MethodsInArchives, RequiredEncryptionRefusesAMixedArchiveBeforeDeliveringAnything) {
    const Bytes content = Sample();
    const Built b = BuildArchive({MemberOf("sealed.txt", content, 8, Kind::ae2),
                                  MemberOf("photo.jpg", content, 0, Kind::none),
                                  MemberOf("notes.txt", content, 93, Kind::none),
                                  MemberOf("empty.txt", {}, 0, Kind::none)},
                                 "pw");
    const ReadResult strict = Read(b.archive, true);
    EXPECT_EQ(strict.error, "Unknown ZIP encryption version or not an encrypted ZIP file in photo.jpg, notes.txt");
    EXPECT_TRUE(strict.members.empty());
    const ReadResult open = Read(b.archive, false);
    ASSERT_EQ(open.error, "");
    ASSERT_EQ(open.members.size(), 4u);
    EXPECT_TRUE(open.members[1].second == content);
    // The central record alone does not decide: a local header without encryption behind a central record that
    // claims it is refused when the member is read.
    Built lying = BuildArchive({MemberOf("photo.jpg", content, 0, Kind::none)}, "pw");
    Set16(lying.archive, lying.centralOffsets[0] + 8, 1);
    EXPECT_EQ(Read(lying.archive, true).error,
              "Unknown ZIP encryption version or not an encrypted ZIP file in photo.jpg");
}
