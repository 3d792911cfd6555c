#include <gtest/gtest.h>

#include <algorithm>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include "ZipTestSupport.h"
#include "foundation/Exception.h"
#include "zip/TZCClass.h"
#include "zip/detail/ZipReader.h"

using namespace sekvora;
using namespace ziptest;
namespace zd = sekvora::zip::detail;
namespace fs = std::filesystem;

namespace {

// A failed read can still carry data: names may be filled by the directory pass and members may
// hold what was delivered before the failure. A test for a refusal therefore checks error and
// members separately.
struct ReadResult {
    std::string error;  // empty on success
    std::vector<std::pair<String, TBytes>> members;
    TStringList names;
    TEncryptionType type = TEncryptionType::etnone;
};

ReadResult ReadInMemory(const Bytes& archive, const String& password = u"pw") {
    ReadResult r;
    zd::MemorySink sink;
    try {
        r.type = zd::ReadArchiveFromMemory(archive, u"mem.zip", password, sink, r.names);
    } catch (const Exception& e) {
        r.error = e.what();
    }
    r.members = std::move(sink.Members);
    return r;
}

// Extracts every member of `source` into `sink` on `threads` workers; the message of the failure, or "".
std::string ExtractFrom(const zd::ArchiveSource& source, zd::ExtractSink& sink, unsigned threads) {
    try {
        zd::ArchiveReader reader(source, u"mem.zip", u"pw");
        TStringList names;
        reader.ReadCentralDirectory(names);
        zd::EngineControl control;
        control.Threads = threads;
        zd::ExtractMembers(reader, control, [&](std::size_t k, std::atomic<UInt64>& done) {
            return reader.ExtractMember(k, sink, control, done);
        });
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

// Local header offsets of a one-member archive named "a.txt" without other extra fields.
constexpr std::size_t kAES = 30 + 5;  // the AES extra field
// The AES extra field takes 11 bytes: 2 for its id, 2 for its data size and 7 of data. Member data
// thus starts at 30 + 5 + 11 = 46, salt first. Both offsets count from the start of the archive,
// so they hold only for its first member and only with a five-byte name.
constexpr std::size_t kData = kAES + 11;

}  // namespace

TEST(ZipReader, MembersOfOtherWritersInEveryStrengthMethodAndVersion) {
    // Stored, 70000 bytes make 4375 AES blocks, so the block counter has to carry out of its
    // lowest byte. Random content also keeps the deflated form about as long.
    const Bytes content = RandomBytes(70000, 9);  // several counter blocks past 2^16 bytes
    for (int strength : {1, 2, 3}) {
        for (int method : {0, 8}) {
            for (int vendor : {1, 2}) {
                Member m = Plain("a.txt", content);
                m.strength = strength;
                m.realMethod = method;
                m.vendorVersion = vendor;
                const ReadResult r = ReadInMemory(BuildArchive({m}, "pw").archive);
                SCOPED_TRACE(testing::Message() << "strength " << strength << " method " << method << " AE-" << vendor);
                // A fatal assertion leaves the whole test, so the first failing combination hides
                // the ones after it; the trace message names which one it was.
                ASSERT_EQ(r.error, "");
                ASSERT_EQ(r.members.size(), 1u);
                EXPECT_EQ(r.members[0].first, u"a.txt");
                EXPECT_TRUE(r.members[0].second == content);
                // The reported type follows the vendor version in the AES field: 1 gives etae1 and
                // 2 gives etae2, whatever the strength and method.
                EXPECT_EQ(r.type, vendor == 1 ? TEncryptionType::etae1 : TEncryptionType::etae2);
            }
        }
    }
}

// A password beyond ASCII reaches the key derivation as UTF-8 (7-Zip's way,
// and this writer's above U+00FF) or one byte per character (older writers');
// the reader opens both forms and still refuses a wrong password.
TEST(ZipReader, PasswordBeyondAsciiInEitherByteForm) {
    const Bytes content = Text("secret content");
    // Each row pairs the password a caller types with the exact bytes the archive was encrypted
    // under. U+0416, for example, is D0 96 in UTF-8, while keeping only the low byte of the
    // character gives 16; the reader has to open both archives from the same typed password.
    const struct {
        String password;
        std::string bytes;
    } cases[] = {
        {u"p\u00E4ss", "p\xE4ss"},                            // Latin-1, one byte per character
        {u"p\u00E4ss", "p\xC3\xA4ss"},                        // the same as UTF-8
        {u"\u0416\u0443\u043A", "\xD0\x96\xD1\x83\xD0\xBA"},  // UTF-8
        {u"\u0416\u0443\u043A", "\x16\x43\x3A"},              // low bytes only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The raw bytes go to the builder as the password, so the archive depends on no conversion
        // made by the reader under test.
        const Bytes archive = BuildArchive({Plain("a.txt", content)}, c.bytes).archive;
        const ReadResult r = ReadInMemory(archive, c.password);
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.members.size(), 1u);
        EXPECT_TRUE(r.members[0].second == content);
        // One extra character makes every byte form wrong. This guards against a fallback that
        // ends up accepting a password because the first form failed.
        EXPECT_EQ(ReadInMemory(archive, c.password + u"x").error, "Code verification FAILED in a.txt");
    }
}

TEST(ZipReader, FindsTheAESFieldBehindATimestampField) {
    Member m = Plain("stamped.txt", Text("data after a longer extra field"));
    // With another field in front, the AES field no longer starts right after the name, so the
    // reader has to step through the extra data field by field, using each one's size, rather than
    // look at a fixed position.
    m.timestampFirst = true;
    const ReadResult r = ReadInMemory(BuildArchive({m}, "pw").archive);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.members.size(), 1u);
    EXPECT_EQ(r.members[0].second, m.content);
}

TEST(ZipReader, SeveralMembersInDirectoryOrderWithUtf8Names) {
    Member first = Plain("one.txt", Text("1"));
    // The three bytes are U+4E2D in UTF-8, and the flag declares them as such. The member is also
    // empty, which shows that an empty member between two others is still delivered and keeps its
    // place.
    Member second = Plain("\xE4\xB8\xAD.txt", Bytes{});
    second.utf8Flag = true;
    // A lone E9 at the end of a name is not valid UTF-8, so without the flag it has to be read as
    // Latin-1, giving U+00E9.
    Member third = Plain("caf\xE9", Text("latin-1 name"));
    const ReadResult r = ReadInMemory(BuildArchive({first, second, third}, "pw").archive);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.names, (TStringList{u"one.txt", u"\u4E2D.txt", u"caf\u00E9"}));
    ASSERT_EQ(r.members.size(), 3u);
    EXPECT_EQ(r.members[1].first, u"\u4E2D.txt");
    EXPECT_TRUE(r.members[1].second.empty());
    EXPECT_EQ(r.members[2].second, third.content);
}

TEST(ZipReader, ChecksOfEachMemberWithTheirMessages) {
    const Member base = Plain("a.txt", Text("some member content"));
    struct Case {
        const char* what;
        std::function<void(Member&)> member;
        std::function<void(Built&)> mutate;
        String password;
        std::string message;
    };
    const auto none = [](Member&) {};
    const auto keep = [](Built&) {};
    const Case cases[] = {
        {"wrong password", none, keep, u"wrong", "Code verification FAILED in a.txt"},
        {"empty password", none, keep, u"", "A password is required"},
        {"flipped ciphertext bit", none, [](Built& b) { b.archive[kData + 16 + 2 + 3] ^= 0x10; }, u"pw",
         "Authentication code verification failed in a.txt"},
        {"flipped code bit", none, [](Built& b) { b.archive[b.centralOffsets[0] - 1] ^= 0x01; }, u"pw",
         "Authentication code verification failed in a.txt"},
        {"vendor version 3", none, [](Built& b) { b.archive[kAES + 4] = 3; }, u"pw",
         "Unsupported encryption version in a.txt"},
        {"vendor id", none, [](Built& b) { b.archive[kAES + 7] = 'F'; }, u"pw",
         "Unsupported encryption version in a.txt"},
        {"AE-1 with CRC 0", [](Member& m) { m.vendorVersion = 1; }, [](Built& b) { Set32(b.archive, 14, 0); }, u"pw",
         "Inconsistent encryption attributes (CRC) in a.txt"},
        {"local method 98 (PPMd)", none, [](Built& b) { Set16(b.archive, 8, 98); }, u"pw",
         "Compression type not supported: 98 in a.txt"},
        {"real method 98 (PPMd)", [](Member& m) { m.realMethod = 0; }, [](Built& b) { b.archive[kAES + 9] = 98; },
         u"pw", "Type of compression not supported in a.txt"},
        {"local sizes zero without a data descriptor", none, [](Built& b) { Set32(b.archive, 18, 0); }, u"pw",
         "mem.zip is damaged: the local and central records of a.txt disagree on its sizes"},
        {"local compressed size too large", none, [](Built& b) { Set32(b.archive, 18, 0x7FFFFFFF); }, u"pw",
         "mem.zip is damaged: the local and central records of a.txt disagree on its sizes"},
        {"local uncompressed size one more", none, [](Built& b) { Set32(b.archive, 22, U32(b.archive, 22) + 1); },
         u"pw", "mem.zip is damaged: the local and central records of a.txt disagree on its sizes"},
        {"AE-1 CRC that differs", [](Member& m) { m.vendorVersion = 1; },
         [](Built& b) { Set32(b.archive, 14, U32(b.archive, 14) ^ 1); }, u"pw",
         "mem.zip is damaged: the local and central records of a.txt disagree on its CRC"},
        {"local strength 1, central 3", none, [](Built& b) { b.archive[kAES + 8] = 1; }, u"pw",
         "mem.zip is damaged: the local and central records of a.txt disagree on its AES field"},
        {"local AE-2, central AE-1", [](Member& m) { m.vendorVersion = 1; }, [](Built& b) { b.archive[kAES + 4] = 2; },
         u"pw",
         "mem.zip is damaged: the local and central records of a.txt disagree on its AES field"},
        {"local real method stored, central deflate", none, [](Built& b) { b.archive[kAES + 9] = 0; }, u"pw",
         "mem.zip is damaged: the local and central records of a.txt disagree on its AES field"},
        {"local and central method 8 with an AES field", none,
         [](Built& b) { Set16(b.archive, 8, 8), Set16(b.archive, b.centralOffsets[0] + 10, 8); }, u"pw",
         "mem.zip is damaged: a.txt has an AES field but compression method 8"},
        {"local method 8, central 99", none, [](Built& b) { Set16(b.archive, 8, 8); }, u"pw",
         "mem.zip is damaged: the local and central records of a.txt disagree on its compression method"},
        {"authenticated bytes after the deflate stream",
         [](Member& m) {
             m.compressedOverride = RawDeflate(m.content);
             m.compressedOverride.push_back(0);
         },
         keep, u"pw", "The compressed data of a.txt holds data after the end of the member"},
        {"AES data size 8", none, [](Built& b) { b.archive[kAES + 2] = 8; }, u"pw",
         "Unknown ZIP encryption version or not an encrypted ZIP file in a.txt"},
        {"no AES field", none, [](Built& b) { b.archive[kAES + 1] = 0x98; }, u"pw",
         "Unknown ZIP encryption version or not an encrypted ZIP file in a.txt"},
        {"key strength 0", none, [](Built& b) { b.archive[kAES + 8] = 0; }, u"pw",
         "Unsupported AES key strength 0 in a.txt (1, 2 or 3 expected)"},
        {"key strength 4", none, [](Built& b) { b.archive[kAES + 8] = 4; }, u"pw",
         "Unsupported AES key strength 4 in a.txt (1, 2 or 3 expected)"},
    };
    for (const Case& c : cases) {
        Member m = base;
        c.member(m);
        Built b = BuildArchive({m}, "pw");
        c.mutate(b);
        const ReadResult r = ReadInMemory(b.archive, c.password);
        EXPECT_EQ(r.error, c.message) << c.what;
        EXPECT_TRUE(r.members.empty()) << c.what;
        EXPECT_EQ(r.names, TStringList{u"a.txt"}) << c.what;
    }
}

// The CRC-32 of no bytes is 0. The check that refuses an AE-1 member with CRC 0 must therefore let
// an empty one through, or a correct archive would be rejected.
TEST(ZipReader, AnEmptyAE1MemberCarriesCRCZeroRightly) {
    Member m = Plain("empty", Bytes{});
    m.vendorVersion = 1;
    const ReadResult r = ReadInMemory(BuildArchive({m}, "pw").archive);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.members.size(), 1u);
    EXPECT_TRUE(r.members[0].second.empty());
}

TEST(ZipReader, DamagedStructureEndsWithAMessage) {
    const Built good = BuildArchive({Plain("a.txt", Text("x")), Plain("b.txt", Text("yy"))}, "pw");
    struct Case {
        const char* what;
        std::function<Bytes()> archive;
        std::string message;
    };
    const Case cases[] = {
        {"no end record", [] { return RandomBytes(300, 1); }, "mem.zip is not a ZIP archive"},
        {"empty file", [] { return Bytes{}; }, "mem.zip is not a ZIP archive"},
        {"end record at position 0 only",
         [] {
             Bytes a(22, 0);
             Set32(a, 0, 0x06054B50);
             return a;
         },
         "mem.zip is not a ZIP archive"},
        {"end record cut short", [&] { return Bytes(good.archive.begin(), good.archive.end() - 3); },
         "mem.zip is truncated: its end of central directory record is incomplete"},
        {"directory size beyond the start",
         [&] {
             Bytes a = good.archive;
             Set32(a, good.endRecord + 12, static_cast<std::uint32_t>(good.endRecord + 1));
             return a;
         },
         "mem.zip is damaged: its central directory would begin before the start of the file"},
        {"name length past the end",
         [&] {
             Bytes a = good.archive;
             Set16(a, good.centralOffsets[1] + 28, 0xFFFF);
             return a;
         },
         "mem.zip is truncated: central directory record 2 is incomplete"},
        {"local header offset past the end",
         [&] {
             Bytes a = good.archive;
             Set32(a, good.centralOffsets[1] + 42, 0xFFFFFF00u);
             return a;
         },
         "mem.zip is damaged: the local header of b.txt lies outside the file"},
        {"local extra field past the end",
         [&] {
             Bytes a = good.archive;
             Set16(a, 28, 0xFFFF);
             return a;
         },
         "mem.zip is truncated: the extra field of a.txt is incomplete"},
        {"a comment length that hides the next record",
         [&] {
             Bytes a = good.archive;
             Set16(a, good.centralOffsets[0] + 32, 1);
             return a;
         },
         "mem.zip is damaged: central directory record 2 is not where the one before it ends"},
        {"member data holding the next member",
         [&] {
             Bytes a = good.archive;
             const auto size = static_cast<std::uint32_t>(good.centralOffsets[0] - good.dataOffsets[0]);
             Set32(a, 18, size);
             Set32(a, good.centralOffsets[0] + 20, size);
             return a;
         },
         "mem.zip is damaged: the data of a.txt runs into the next member"},
        {"an offset into the data of the member before",
         [&] {
             Bytes a = good.archive;
             Set32(a, good.centralOffsets[1] + 42, static_cast<std::uint32_t>(good.dataOffsets[0] + 4));
             return a;
         },
         "mem.zip is damaged: there is no local header where the central directory puts b.txt"},
        {"one name twice",
         [] {
             return BuildArchive({Plain("a.txt", Text("x")), Plain("a.txt", Text("yy"))}, "pw").archive;
         },
         "mem.zip holds two members that extract to one file: a.txt and a.txt"},
        {"two names of one path",
         [] {
             return BuildArchive({Plain("d//a.txt", Text("x")), Plain("./d/a.txt", Text("yy"))}, "pw").archive;
         },
         "mem.zip holds two members that extract to one file: d//a.txt and ./d/a.txt"},
    };
    for (const Case& c : cases) {
        const ReadResult r = ReadInMemory(c.archive());
        EXPECT_EQ(r.error, c.message) << c.what;
    }
}

TEST(ZipReader, ArchiveCommentAndMisplacedDirectory) {
    Built b = BuildArchive({Plain("a.txt", Text("x"))}, "pw");
    Bytes commented = b.archive;
    // The text contains the first two bytes of a record signature without the other two, so the
    // search has to compare all four.
    const std::string comment = "an archive comment PK after the end record";
    // Offset 20 is the comment length; it has to match the bytes appended below, or the record
    // would not end where the file does.
    Set16(commented, b.endRecord + 20, static_cast<std::uint32_t>(comment.size()));
    commented.insert(commented.end(), comment.begin(), comment.end());
    ReadResult r = ReadInMemory(commented);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.members.size(), 1u);

    // The directory is not where the end record's size puts it: refused, never read as an archive of no members.
    Bytes misplaced = b.archive;
    // The end record's position minus the directory's is the true size. Two less puts the computed
    // start two bytes into the first central record, where no signature begins.
    Set32(misplaced, b.endRecord + 12, static_cast<std::uint32_t>(b.endRecord - b.centralOffsets[0] - 2));
    r = ReadInMemory(misplaced);
    EXPECT_EQ(r.error, "mem.zip is damaged: its central directory is not where its end record puts it");
    EXPECT_TRUE(r.members.empty());
    EXPECT_TRUE(r.names.empty());
}

// A file packed with end record signatures, each putting its directory far below, costs one pass of reading to
// search, not a window's worth for each of them.
TEST(ZipReader, EndRecordSearchReadsAFilePackedWithSignaturesOnce) {
    struct TCountingSource : zd::MemorySource {
        using zd::MemorySource::MemorySource;
        void ReadAt(UInt64 offset, Byte* buffer, std::size_t length) const override {
            read += length;
            zd::MemorySource::ReadAt(offset, buffer, length);
        }
        mutable UInt64 read = 0;
    };
    Bytes file(200000, 'x');
    Bytes record(22, 0);
    Set32(record, 0, 0x06054B50);
    Set32(record, 12, 150000);
    while (file.size() < (std::size_t(1) << 20)) file.insert(file.end(), record.begin(), record.end());
    const TCountingSource source(file);
    zd::ArchiveReader reader(source, u"mem.zip", u"pw");
    TStringList names;
    EXPECT_THROW(reader.ReadCentralDirectory(names), Exception);  // none of them finds its directory
    EXPECT_TRUE(names.empty());
    EXPECT_LT(source.read, 3 * file.size());
}

// A raw deflate stream may begin with the bytes of a zlib header: here a stored block of 0x009C bytes (78 = not
// final, stored; 9C 00 its length; 63 FF the length's complement), then an empty final block. It inflates as the raw
// stream it is, never as a zlib stream after its first two bytes.
TEST(ZipReader, DeflatedDataThatBeginsLikeAZlibHeaderIsRawDeflate) {
    const Bytes literal = RandomBytes(0x9C, 4);
    Bytes stream = {0x78, 0x9C, 0x00, 0x63, 0xFF};
    stream.insert(stream.end(), literal.begin(), literal.end());
    stream.insert(stream.end(), {0x03, 0x00});
    ASSERT_EQ(RawInflate(stream), literal);
    Member m = Plain("z.bin", literal);
    m.compressedOverride = stream;
    const ReadResult r = ReadInMemory(BuildArchive({m}, "pw").archive);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.members.size(), 1u);
    EXPECT_EQ(r.members[0].second, literal);
}

TEST(ZipReader, DeflateDataThatZlibRejects) {
    Member bad = Plain("bad.txt", Text("x"));
    // Deflate reads bits from the low end: in 0xFF the first is the final-block flag, and the next
    // two are 11, the reserved type.
    bad.compressedOverride = {0xFF, 0xFF, 0xFF, 0xFF};  // reserved block type
    // rfind with position 0 returns 0 only if the text begins with this phrase, so whatever
    // follows in the message is left open.
    EXPECT_EQ(
        ReadInMemory(BuildArchive({bad}, "pw").archive).error.rfind("The compressed data of bad.txt is damaged", 0),
        0u);

    Member cut = Plain("cut.txt", RandomBytes(3000, 5));
    const Bytes full = RawDeflate(cut.content);
    // Random content does not shrink, so the full stream has around 3000 bytes and cutting at 100
    // leaves it far from its end. The data up to there is valid, so zlib merely waits for more
    // input, and the reader itself has to notice that none is coming.
    cut.compressedOverride = Bytes(full.begin(), full.begin() + 100);
    EXPECT_EQ(ReadInMemory(BuildArchive({cut}, "pw").archive).error,
              "The compressed data of cut.txt ends before the end of its stream");
}

// Every truncation and every single-byte change outside the encrypted data
// ends either in success or in a library exception, never in a crash (the
// sanitizer build watches the memory accesses).
TEST(ZipReader, TruncationsAndByteChangesNeverCrash) {
    Member stamped = Plain("b.txt", Text("second"));
    stamped.timestampFirst = true;
    // Strength 1 uses an 8-byte salt, which together with the additional extra field gives the
    // second member a layout different from the first.
    stamped.strength = 1;
    const Built b = BuildArchive({Plain("a.txt", Text("first")), stamped}, "pw");
    // Runs from an empty file up to one byte short of the whole archive. The end record comes
    // last, so every cut damages it and has to yield an error.
    for (std::size_t cut = 0; cut < b.archive.size(); ++cut) {
        const ReadResult r =
            ReadInMemory(Bytes(b.archive.begin(), b.archive.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_NE(r.error, "") << "cut at " << cut;
    }
    // Each position, the encrypted bytes included, is set to both extremes. The outcome is not
    // checked, because some changes do no harm, such as a new timestamp or a byte that already
    // held the value. An exception of another type would escape ReadInMemory and fail the test.
    for (std::size_t p = 0; p < b.archive.size(); ++p) {
        for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
            Bytes a = b.archive;
            a[p] = value;
            ReadInMemory(a);
        }
    }
}

TEST(ZipReader, ExtractsIntoTempAndRefusesEscapingNames) {
    TempCwd cwd;
    Member stored = Plain("stored.bin", RandomBytes(1000, 4));
    stored.realMethod = 0;
    const Member deflated = Plain("text.txt", Text(std::string(20000, 'q')));
    WriteFile("in.zip", BuildArchive({stored, deflated}, "pw").archive);
    for (int run = 1; run <= 3; ++run) {  // later runs replace the files
        TZCClass zip(u"in.zip", u"pw");
        if (run >= 2) zip.FileList() = {u"kept"};
        zip.SetListExtracted(run != 3);
        zip.DecryptZipArchive();
        EXPECT_EQ(ReadFile("temp/stored.bin"), stored.content);
        EXPECT_EQ(ReadFile("temp/text.txt"), deflated.content);
        EXPECT_FALSE(std::filesystem::exists("temp/tmp.txt"));
        // Names are appended, unless the caller asked for none.
        EXPECT_EQ(zip.FileList(), run == 1   ? (TStringList{u"stored.bin", u"text.txt"})
                                  : run == 2 ? (TStringList{u"kept", u"stored.bin", u"text.txt"})
                                             : TStringList{u"kept"});
    }

    for (const char* name : {"../evil.txt", "sub/../../evil.txt", "..\\evil.txt", "/tmp/evil.txt"}) {
        TempCwd inner;
        WriteFile("in.zip", BuildArchive({Plain(name, Text("owned"))}, "pw").archive);
        TZCClass zip(u"in.zip", u"pw");
        try {
            zip.DecryptZipArchive();
            ADD_FAILURE() << name << " was accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), std::string("The member name \"") + name +
                                                 "\" is refused: it would be written outside the extraction folder");
        }
        EXPECT_FALSE(std::filesystem::exists("temp")) << name;
        EXPECT_FALSE(std::filesystem::exists("evil.txt")) << name;
    }
}

// What another reader would trust too readily: each is refused, naming the member, and nothing of it is kept.
TEST(ZipReader, RefusesMembersItCannotTrust) {
    const Member text = Plain("a.txt", Text(std::string(5000, 'a')));
    Member stored = text;
    stored.realMethod = 0;
    Member ae1 = text;
    ae1.vendorVersion = 1;
    struct Case {
        const char* what;
        Member member;
        std::function<void(Built&)> mutate;
        std::string message;
    };
    const auto central = [](Built& b) { return b.centralOffsets[0]; };
    // Both records tell the same lie: the member's content must still be checked against it.
    const auto both = [](Built& b, std::size_t localField, std::uint32_t value) {
        Set32(b.archive, localField, value);
        Set32(b.archive, b.centralOffsets[0] + localField + 2, value);
    };
    const Case cases[] = {
        {"inflates past its size", text, [&](Built& b) { both(b, 22, 1024); },
         "a.txt inflates beyond its declared size"},
        {"stored past its size", stored, [&](Built& b) { both(b, 22, 4999); }, "a.txt inflates beyond its declared size"},
        {"shorter than its size", text, [&](Built& b) { both(b, 22, 5001); },
         "a.txt holds fewer bytes than its declared size"},
        {"no local header at the offset", text, [&](Built& b) { Set32(b.archive, central(b) + 42, 1); },
         "mem.zip is damaged: there is no local header where the central directory puts a.txt"},
        {"names differ", text, [&](Built& b) { b.archive[central(b) + 46] = 'b'; },
         "mem.zip is damaged: the central directory names a member \"b.txt\", its local header \"a.txt\""},
        {"AE-1 CRC wrong", ae1, [&](Built& b) { both(b, 14, U32(b.archive, 14) ^ 1); },
         "The CRC of a.txt does not match its content"},
    };
    for (const Case& c : cases) {
        Built b = BuildArchive({c.member}, "pw");
        c.mutate(b);
        const ReadResult r = ReadInMemory(b.archive);
        EXPECT_EQ(r.error, c.message) << c.what;
        EXPECT_TRUE(r.members.empty()) << c.what;
    }
}

// A second central record on the first one's local header, under the same name or another: refused before the
// first member is written, so that nothing stays of a refused archive.
TEST(ZipReader, TwoCentralRecordsOnOneLocalHeader) {
    Built b = BuildArchive({Plain("a.txt", Text("once"))}, "pw");
    const Bytes record(b.archive.begin() + static_cast<std::ptrdiff_t>(b.centralOffsets[0]),
                       b.archive.begin() + static_cast<std::ptrdiff_t>(b.endRecord));
    const struct {
        char secondName;
        std::string message;
    } cases[] = {
        {'a', "mem.zip holds two members that extract to one file: a.txt and a.txt"},
        {'b', "mem.zip is damaged: a.txt and b.txt share one local header"},
    };
    for (const auto& c : cases) {
        Bytes twice(b.archive.begin(), b.archive.begin() + static_cast<std::ptrdiff_t>(b.endRecord));
        twice.insert(twice.end(), record.begin(), record.end());
        twice[b.endRecord + 46] = static_cast<std::uint8_t>(c.secondName);
        twice.insert(twice.end(), b.archive.begin() + static_cast<std::ptrdiff_t>(b.endRecord), b.archive.end());
        const std::size_t end = twice.size() - 22;
        Set16(twice, end + 8, 2);
        Set16(twice, end + 10, 2);
        Set32(twice, end + 12, static_cast<std::uint32_t>(2 * record.size()));
        const ReadResult r = ReadInMemory(twice);
        EXPECT_EQ(r.error, c.message);
        EXPECT_EQ(r.names.size(), 2u);
        EXPECT_EQ(r.members.size(), 0u) << c.secondName;  // refused before the first is written
    }
}

// Every name is checked before the first member is written: paths that clash, in either order, and names that
// cannot be a file, each with a message that says what is wrong with it.
TEST(ZipReader, EveryNameBeforeAnyWrite) {
    TempCwd cwd;
    const struct {
        std::vector<std::string> names;
        std::string message;
    } cases[] = {
        {{"x", "x/y"}, "in.zip holds x as a file and as a folder of x/y"},
        {{"x/y", "x"}, "in.zip holds x as a file and as a folder of x/y"},
        {{"x", "x/"}, "in.zip holds x as a file and as a folder of x/"},
        {{"a/b.txt", "a//b.txt"}, "in.zip holds two members that extract to one file: a/b.txt and a//b.txt"},
        // The clash named is the one whose second member comes first; the folder named, the first that needs it.
        {{"b", "a", "a", "b"}, "in.zip holds two members that extract to one file: a and a"},
        {{"x/b", "x-a", "x", "x/a"}, "in.zip holds x as a file and as a folder of x/b"},
        {{"d/e/f/g", "d/e"}, "in.zip holds d/e as a file and as a folder of d/e/f/g"},
        {{"ok.txt", ""}, "The member name is empty"},
        {{"ok.txt", std::string("n") + '\0' + "l.txt"},
         std::string("The member name \"n") + '\0' + "l.txt\" is refused: it holds a NUL character"},
        {{"ok.txt", "../up.txt"}, "The member name \"../up.txt\" is refused: it would be written outside the extraction folder"},
        {{"ok.txt", "."}, "The member name \".\" is refused: it names the extraction folder itself"},
        {{"./", "ok.txt", "a/.."}, "The member name \"a/..\" is refused: it would be written outside the extraction folder"},
    };
    for (const auto& c : cases) {
        std::vector<Member> members;
        for (const std::string& name : c.names) {
            Member m = Plain(name, Text("content of " + name));
            if (!name.empty() && name.back() == '/') m = Plain(name, {}), m.directory = true;
            members.push_back(m);
        }
        WriteFile("in.zip", BuildArchive(members, "pw").archive);
        TZCClass zip(u"in.zip", u"pw");
        zip.SetExtractionFolder(u"out");
        EXPECT_EQ(ErrorOf([&] { zip.DecryptZipArchive(); }), c.message) << c.names[0];
        EXPECT_TRUE(!fs::exists("out") || fs::is_empty("out")) << c.names[0];
        fs::remove_all("out");
    }
}

// A member too short for its salt, verifier and code is refused for what it is before any key is derived, not
// taken for a wrong password with the next record's bytes as its salt.
TEST(ZipReader, SizesAreCheckedBeforeTheKeyIsDerived) {
    const Built b = BuildArchive({Plain("a.txt", Text("content"))}, "pw");
    Bytes a(b.archive.begin(), b.archive.begin() + static_cast<std::ptrdiff_t>(kData + 8));
    Set32(a, 18, 8);
    const std::size_t directory = a.size();
    a.insert(a.end(), b.archive.begin() + static_cast<std::ptrdiff_t>(b.centralOffsets[0]), b.archive.end());
    Set32(a, directory + 20, 8);
    Set32(a, a.size() - 22 + 16, static_cast<std::uint32_t>(directory));
    EXPECT_EQ(ReadInMemory(a).error, "The compressed size of a.txt is too small for an encrypted member");
}

// Bytes before the archive shift every offset alike and are corrected for; an end record signature inside the
// archive comment is passed over for the real end record.
TEST(ZipReader, PrefixBeforeTheArchiveAndASignatureInTheComment) {
    const Member a = Plain("a.txt", Text("first member")), b = Plain("b.txt", RandomBytes(3000, 8));
    const Built built = BuildArchive({a, b}, "pw");
    Bytes prefixed = RandomBytes(150, 2);
    prefixed.insert(prefixed.end(), built.archive.begin(), built.archive.end());
    Bytes commented = built.archive;
    Bytes comment = {'n', 'o', 't', 'e', 0x50, 0x4B, 0x05, 0x06};
    comment.resize(comment.size() + 18, 0x11);
    Set16(commented, built.endRecord + 20, static_cast<std::uint32_t>(comment.size()));
    commented.insert(commented.end(), comment.begin(), comment.end());
    for (const Bytes& archive : {prefixed, commented}) {
        const ReadResult r = ReadInMemory(archive);
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.members.size(), 2u);
        EXPECT_EQ(r.members[0].second, a.content);
        EXPECT_EQ(r.members[1].second, b.content);
    }
}

// The end record is the last one whose comment ends the file. An outer archive whose stored member's ciphertext is a
// whole inner archive shows the outer member; spoiled by one byte, it is refused, never read as the inner archive
// that lies below its end record. A signature with zeros inside the real comment is such a last record too. Zeros
// after the end record are padding.
TEST(ZipReader, OneReadingOfAnArchiveHoldingAnother) {
    const Bytes inner = BuildArchive({Plain("payload.sh", Text("#!/bin/sh\necho owned\n"))}, "pw").archive;
    const Bytes salt = RandomBytes(16, 77);  // the builder's salt of its first member
    const Bytes material = KeyMaterial("pw", salt, 32);
    Member cover = Plain("cover.pdf", AesCtrLE(Bytes(material.begin(), material.begin() + 32), inner));
    cover.realMethod = 0;
    cover.compressedOverride = cover.content;
    const Built outer = BuildArchive({cover}, "pw");
    ASSERT_NE(std::search(outer.archive.begin(), outer.archive.end(), inner.begin(), inner.end()), outer.archive.end());
    const ReadResult intact = ReadInMemory(outer.archive);
    ASSERT_EQ(intact.error, "");
    EXPECT_EQ(intact.names, TStringList{u"cover.pdf"});

    const std::size_t sizeField = outer.endRecord + 12;
    const std::uint32_t directorySize = U32(outer.archive, sizeField);
    const struct {
        const char* what;
        std::function<void(Bytes&)> spoil;
        std::string message;
    } cases[] = {
        {"directory one byte larger", [&](Bytes& a) { Set32(a, sizeField, directorySize + 1); },
         "mem.zip is damaged: its central directory is not where its end record puts it"},
        {"directory one byte smaller", [&](Bytes& a) { Set32(a, sizeField, directorySize - 1); },
         "mem.zip is damaged: its central directory is not where its end record puts it"},
        {"a one-byte comment that is missing", [&](Bytes& a) { Set16(a, outer.endRecord + 20, 1); },
         "mem.zip is truncated: its end of central directory record is incomplete"},
        {"a byte after the end record", [](Bytes& a) { a.push_back(1); },
         "mem.zip is damaged: its end of central directory record does not end the file"},
        {"a byte after zeros that pad the end record",
         [](Bytes& a) {
             a.resize(a.size() + 512, 0);
             a.push_back(1);
         },
         "mem.zip is damaged: its end of central directory record does not end the file"},
        {"a signature and zeros in the comment",
         [&](Bytes& a) {
             Bytes empty = {0x50, 0x4B, 0x05, 0x06};
             empty.resize(22, 0);
             Set16(a, outer.endRecord + 20, static_cast<std::uint32_t>(empty.size()));
             a.insert(a.end(), empty.begin(), empty.end());
         },
         "mem.zip is damaged: its central directory is not where its end record puts it"},
    };
    for (const auto& c : cases) {
        Bytes spoiled = outer.archive;
        c.spoil(spoiled);
        const ReadResult r = ReadInMemory(spoiled);
        EXPECT_EQ(r.error, c.message) << c.what;
        EXPECT_TRUE(r.names.empty()) << c.what;
        EXPECT_TRUE(r.members.empty()) << c.what;
    }
    // Zeros padding the file to a block (bsdtar writing to a pipe) are read past, as every peer reads them, and lead
    // nowhere else: still the outer archive, the comment included.
    for (const std::size_t zeros : {std::size_t{1}, std::size_t{10239}}) {
        Bytes padded = outer.archive;
        padded.resize(padded.size() + zeros, 0);
        const ReadResult r = ReadInMemory(padded);
        EXPECT_EQ(r.error, "") << zeros;
        EXPECT_EQ(r.names, TStringList{u"cover.pdf"}) << zeros;
    }
}

// Archives whose every key and code is right but whose structure lets readers that go by different fields read
// different members: a comment that holds another usable end record (readers that take the last signature read it),
// a ZIP64 locator that points to another ZIP64 end record than the one before it, classic and ZIP64 end records
// that disagree, a directory offset beyond the directory (readers that correct offsets by the difference read other
// local records), and AES fields that disagree (readers that take the first and those that take the last would use
// other keys or methods). Each is refused and nothing is delivered, as is a member whose local record lies in the
// comment (refused once cover.pdf had been written); the forms that every reader reads alike are read.
// A Unicode Path field names the member, as 7-Zip and libarchive read it, and must do so in both records, since each
// of those two goes by another record.
TEST(ZipReader, StructureThatReadersWouldReadTwoWaysIsRefused) {
    const Member cover = Plain("cover.pdf", Text("the cover document")), payload = Plain("payload.sh", Text("#!/bin/sh"));
    const Built two = BuildArchive({cover, payload}, "pw"), wide = BuildArchive({cover, payload}, "pw", true);
    // cover.pdf alone in the directory; payload.sh's record and an end record for it in the comment, and after them
    // `tail`.
    const auto commentWithAnotherEnd = [&](const std::string& tail) {
        const Bytes second(two.archive.begin() + static_cast<std::ptrdiff_t>(two.centralOffsets[1]),
                           two.archive.begin() + static_cast<std::ptrdiff_t>(two.endRecord));
        Bytes a(two.archive.begin(), two.archive.begin() + static_cast<std::ptrdiff_t>(two.centralOffsets[1]));
        const std::size_t end = a.size();
        a.insert(a.end(), two.archive.begin() + static_cast<std::ptrdiff_t>(two.endRecord), two.archive.end());
        Set16(a, end + 8, 1), Set16(a, end + 10, 1);
        Set32(a, end + 12, static_cast<std::uint32_t>(two.centralOffsets[1] - two.centralOffsets[0]));
        const std::size_t secondAt = a.size();
        a.insert(a.end(), second.begin(), second.end());
        const std::size_t innerEnd = a.size();
        a.insert(a.end(), two.archive.end() - 22, two.archive.end());
        Set16(a, innerEnd + 8, 1), Set16(a, innerEnd + 10, 1);
        Set32(a, innerEnd + 12, static_cast<std::uint32_t>(second.size()));
        Set32(a, innerEnd + 16, static_cast<std::uint32_t>(secondAt));
        a.insert(a.end(), tail.begin(), tail.end());
        Set16(a, end + 20, static_cast<std::uint32_t>(a.size() - end - 22));
        return a;
    };
    // A copy of the ZIP64 end record ahead of the archive, and the locator sent to it (`decoy`) or left as written.
    const auto zip64EndAhead = [&](bool decoy) {
        const std::size_t record = wide.endRecord - 20 - 56;
        Bytes a(wide.archive.begin() + static_cast<std::ptrdiff_t>(record),
                wide.archive.begin() + static_cast<std::ptrdiff_t>(record + 56));
        a.insert(a.end(), wide.archive.begin(), wide.archive.end());
        if (decoy) Set32(a, 56 + wide.endRecord - 20 + 8, 0);
        return a;
    };
    // The classic end record with the real values and the ZIP64 one naming the last record alone.
    const auto zip64NamingTheLastAlone = [&] {
        Bytes a = wide.archive;
        const std::size_t record = wide.endRecord - 20 - 56, classic = wide.endRecord;
        const auto last = static_cast<std::uint32_t>(wide.centralOffsets[1]);
        const auto all = static_cast<std::uint32_t>(record - wide.centralOffsets[0]);
        Set16(a, classic + 8, 2), Set16(a, classic + 10, 2), Set32(a, classic + 12, all);
        Set32(a, classic + 16, static_cast<std::uint32_t>(wide.centralOffsets[0]));
        Set32(a, record + 24, 1), Set32(a, record + 32, 1);
        Set32(a, record + 40, static_cast<std::uint32_t>(record - last)), Set32(a, record + 48, last);
        return a;
    };
    // The end record's directory offset a few bytes beyond where the directory lies.
    const auto offsetBeyondTheDirectory = [&] {
        Bytes a = two.archive;
        Set32(a, two.endRecord + 16, U32(a, two.endRecord + 16) + 40);
        return a;
    };
    // An Info-ZIP Unicode Path field naming cover.pdf `name`, in both records or the central one alone.
    const auto unicodePath = [&](const std::string& name, bool bothRecords) {
        Member m = cover;
        Bytes field = {0x75, 0x70, 0, 0, 1};
        Set16(field, 2, static_cast<std::uint32_t>(5 + name.size()));
        Put32(field, static_cast<std::uint32_t>(crc32(0, m.name.data(), static_cast<uInt>(m.name.size()))));
        field.insert(field.end(), name.begin(), name.end());
        (bothRecords ? m.junkExtra : m.centralExtraFields) = field;
        return BuildArchive({m}, "pw").archive;
    };
    // payload.sh's local record moved into the archive comment, cover.pdf's left in place.
    const auto localRecordInTheComment = [&] {
        const auto at = [&](std::size_t p) { return two.archive.begin() + static_cast<std::ptrdiff_t>(p); };
        Bytes a(at(0), at(two.localOffsets[1]));
        const std::size_t directory = a.size();
        a.insert(a.end(), at(two.centralOffsets[0]), at(two.endRecord));
        const std::size_t end = a.size();
        a.insert(a.end(), at(two.endRecord), two.archive.end());
        a.insert(a.end(), at(two.localOffsets[1]), at(two.centralOffsets[0]));
        Set32(a, directory + (two.centralOffsets[1] - two.centralOffsets[0]) + 42, static_cast<std::uint32_t>(end + 22));
        Set32(a, end + 16, static_cast<std::uint32_t>(directory));
        Set16(a, end + 20, static_cast<std::uint32_t>(a.size() - end - 22));
        return a;
    };
    const auto withSecondAESField = [&](int strength) {
        Member m = cover;
        m.junkExtra = {0x01, 0x99, 7, 0, 2, 0, 'A', 'E', static_cast<std::uint8_t>(strength), 8, 0};
        return BuildArchive({m}, "pw").archive;
    };
    const struct {
        const char* what;
        Bytes archive;
        std::string message;  // empty: read, showing `names`
        TStringList names;
    } cases[] = {
        {"another end record inside the comment", commentWithAnotherEnd("and some words"),
         "mem.zip is damaged: the comment of its end of central directory record holds another one", {}},
        {"the comment's end record ends the file", commentWithAnotherEnd(""), "", {u"payload.sh"}},
        {"a ZIP64 locator sent to another record", zip64EndAhead(true),
         "mem.zip is damaged: its ZIP64 end locator points to another ZIP64 end record than the one before it", {}},
        {"a ZIP64 record ahead, the locator as written", zip64EndAhead(false), "", {u"cover.pdf", u"payload.sh"}},
        {"a ZIP64 record that names fewer records than the classic one", zip64NamingTheLastAlone(),
         "mem.zip is damaged: its end of central directory record and its ZIP64 one disagree", {}},
        {"a directory offset beyond the directory", offsetBeyondTheDirectory(),
         "mem.zip is damaged: its central directory is not where its end record puts it", {}},
        {"a Unicode Path field in both records", unicodePath("payload.sh", true), "", {u"payload.sh"}},
        {"a Unicode Path field in the central record alone", unicodePath("payload.sh", false),
         "mem.zip is damaged: the central directory names a member \"payload.sh\", its local header \"cover.pdf\"", {}},
        {"a Unicode Path field that leaves the folder", unicodePath("../evil.sh", true),
         "The member name \"../evil.sh\" is refused: it would be written outside the extraction folder", {}},
        {"a local record in the archive comment", localRecordInTheComment(),
         "mem.zip is damaged: the local header of payload.sh lies in or after its central directory", {}},
        {"a second AES field of another strength", withSecondAESField(1),
         "mem.zip is damaged: cover.pdf has AES fields that disagree", {}},
        {"a second AES field the same as the first", withSecondAESField(3), "", {u"cover.pdf"}},
    };
    for (const auto& c : cases) {
        const ReadResult r = ReadInMemory(c.archive);
        EXPECT_EQ(r.error, c.message) << c.what;
        if (!c.message.empty()) {
            EXPECT_TRUE(r.members.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(r.members.size(), c.names.size()) << c.what;
        for (std::size_t k = 0; k < c.names.size(); ++k) EXPECT_EQ(r.members[k].first, c.names[k]) << c.what;
    }
}

// An end record further from the end than the longest comment reaches is not looked for.
TEST(ZipReader, EndRecordOnlyWithinTheReachOfTheLongestComment) {
    Built b = BuildArchive({Plain("a.txt", Text("x"))}, "pw");
    for (const std::size_t comment : {std::size_t(0xFFFF), std::size_t(0x10000)}) {
        Bytes a = b.archive;
        Set16(a, b.endRecord + 20, static_cast<std::uint32_t>(std::min<std::size_t>(comment, 0xFFFF)));
        a.resize(a.size() + comment, 'c');
        const ReadResult r = ReadInMemory(a);
        EXPECT_EQ(r.error, comment == 0xFFFF ? "" : "mem.zip is not a ZIP archive") << comment;
    }
}

// The directory is read by its size and must hold as many records as its end record counts, in either form.
TEST(ZipReader, DirectoryAndCountAgree) {
    const std::vector<Member> two = {Plain("a.txt", Text("x")), Plain("b.txt", Text("yy"))};
    const Built classic = BuildArchive(two, "pw"), wide = BuildArchive(two, "pw", true);
    const std::size_t wideRecord = wide.endRecord - 20 - 56;
    const struct {
        const char* what;
        const Built& built;
        std::function<void(Bytes&)> spoil;
        std::string message;
    } cases[] = {
        {"count 0", classic, [&](Bytes& a) { Set16(a, classic.endRecord + 8, 0), Set16(a, classic.endRecord + 10, 0); },
         "The central directory holds 2 records where its end record counts 0"},
        {"count 1 of 2", classic,
         [&](Bytes& a) { Set16(a, classic.endRecord + 8, 1), Set16(a, classic.endRecord + 10, 1); },
         "The central directory holds 2 records where its end record counts 1"},
        {"count 3 of 2", classic,
         [&](Bytes& a) { Set16(a, classic.endRecord + 8, 3), Set16(a, classic.endRecord + 10, 3); },
         "The central directory holds 2 records where its end record counts 3"},
        {"0xFFFF without a ZIP64 record", classic,
         [&](Bytes& a) { Set16(a, classic.endRecord + 8, 0xFFFF), Set16(a, classic.endRecord + 10, 0xFFFF); },
         "The central directory holds 2 records where its end record counts 65535"},
        {"ZIP64 count 1 of 2", wide, [&](Bytes& a) { Set32(a, wideRecord + 24, 1), Set32(a, wideRecord + 32, 1); },
         "The central directory holds 2 records where its end record counts 1"},
        {"a directory one record short", classic,
         [&](Bytes& a) {
             const std::uint32_t size = static_cast<std::uint32_t>(classic.endRecord - classic.centralOffsets[1]);
             Set32(a, classic.endRecord + 12, U32(a, classic.endRecord + 12) - size);
         },
         "The central directory holds 1 records where its end record counts 2"},
    };
    for (const auto& c : cases) {
        Bytes a = c.built.archive;
        c.spoil(a);
        const ReadResult r = ReadInMemory(a);
        EXPECT_EQ(r.error, c.message) << c.what;
        EXPECT_TRUE(r.members.empty()) << c.what;
    }
}

// No scratch name is fixed: members called tmp.txt extract like any other, stored or deflated, next to others.
TEST(ZipReader, MembersNamedLikeScratchFiles) {
    TempCwd cwd;
    Member stored = Plain("tmp.txt", Text("stored tmp"));
    stored.realMethod = 0;
    const Member deflated = Plain("other.txt", Text(std::string(3000, 'd')));
    const Member tmp = Plain("tmp.txt", Text(std::string(4000, 't')));
    WriteFile("one.zip", BuildArchive({stored, deflated}, "pw").archive);
    WriteFile("two.zip", BuildArchive({tmp}, "pw").archive);
    TZCClass first(u"one.zip", u"pw");
    first.DecryptZipArchive();
    EXPECT_EQ(ReadFile("temp/tmp.txt"), stored.content);
    EXPECT_EQ(ReadFile("temp/other.txt"), deflated.content);
    TZCClass second(u"two.zip", u"pw");
    second.DecryptZipArchive();
    EXPECT_EQ(ReadFile("temp/tmp.txt"), tmp.content);
    EXPECT_EQ(Listing("temp"), (std::set<std::string>{"other.txt", "tmp.txt"}));

    // Names that scratch files of this process were once given, beside other members on several threads: each
    // member keeps its own content.
    const std::string pid = std::to_string(::getpid());
    std::vector<Member> members;
    for (int k = 0; k < 6; ++k) {
        const std::string name = k % 2 == 0 ? ".sekvora-" + pid + "-" + std::to_string(k) + ".part" : "m" + std::to_string(k);
        members.push_back(Plain(name, RandomBytes(200000, static_cast<unsigned>(k))));
    }
    WriteFile("three.zip", BuildArchive(members, "pw").archive);
    for (int run = 0; run < 5; ++run) {
        fs::remove_all("temp");
        TZCClass third(u"three.zip", u"pw");
        third.SetThreads(4);
        third.DecryptZipArchive();
        for (const Member& m : members) {
            EXPECT_EQ(ReadFile("temp/" + std::string(m.name.begin(), m.name.end())), m.content) << run;
        }
        EXPECT_EQ(Listing("temp").size(), members.size());
    }
}

// On several threads, members after a failing one may finish first; they are committed in directory order, so
// none of them is left once the one before fails.
TEST(ZipReader, NothingAfterAFailingMemberIsCommittedOnSeveralThreads) {
    TempCwd cwd;
    Member bad = Plain("bad.bin", RandomBytes(4u << 20, 7));
    bad.vendorVersion = 1;
    std::vector<Member> members = {Plain("first.txt", Text("first")), bad};
    for (int k = 0; k < 3; ++k) members.push_back(Plain("late" + std::to_string(k) + ".txt", Text("small")));
    Built b = BuildArchive(members, "pw");
    b.archive[b.localOffsets[1] + 14] ^= 0x01;  // a CRC that only the whole content shows wrong, in both records
    b.archive[b.centralOffsets[1] + 16] ^= 0x01;
    WriteFile("in.zip", b.archive);
    TZCClass zip(u"in.zip", u"pw");
    zip.SetThreads(4);
    EXPECT_EQ(ErrorOf([&] { zip.DecryptZipArchive(); }), "The CRC of bad.bin does not match its content");
    EXPECT_EQ(Listing("temp"), std::set<std::string>{"first.txt"});
}

// A run killed in the middle leaves nothing: no part of a member being extracted, no part of an archive being made.
// The file-size limit kills the process (its signal's default) at a known point: once 4 MiB of one file are written.
TEST(ZipReader, AKilledRunLeavesNothing) {
    TempCwd cwd;
    const Member big = Plain("big.bin", RandomBytes(12u << 20, 3));
    WriteFile("in.zip", BuildArchive({Plain("small.txt", Text("first")), big}, "pw").archive);
    WriteFile("source.bin", big.content);
    fs::create_directories("out");
    const auto killedWhile = [](const std::function<void(TZCClass&)>& run, const String& archive) {
        const pid_t child = ::fork();
        if (child == 0) {
            const struct rlimit limit = {4u << 20, 4u << 20};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            TZCClass zip(archive, u"pw");
            run(zip);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
    };
    ASSERT_TRUE(killedWhile([](TZCClass& zip) { zip.DecryptZipArchive(); }, u"in.zip"));
    for (const auto& entry : fs::recursive_directory_iterator("temp")) {
        EXPECT_EQ(entry.path().filename(), "small.txt");  // committed before the kill
    }
    ASSERT_TRUE(killedWhile(
        [](TZCClass& zip) {
            zip.FileList() = {u"source.bin"};
            zip.EncryptZipArchive();
        },
        u"out/made.zip"));
    EXPECT_TRUE(Listing("out").empty());
}

// A link planted in the extraction folder is never written through, dangling or not, as the file itself or as a
// folder on the member's path; a member that fails leaves nothing under its name.
TEST(ZipReader, LinksInTheFolderAndFailedMembersLeaveNoTrace) {
    TempCwd cwd;
    WriteFile("target.txt", Text("precious"));
    fs::create_directories("temp");
    fs::create_directories("elsewhere");
    fs::create_symlink("../target.txt", "temp/a.txt");
    fs::create_symlink("../missing.txt", "temp/dangling.txt");
    fs::create_symlink("../elsewhere", "temp/sub");
    const struct {
        const char* name;
        const char* link;
    } cases[] = {{"a.txt", "a.txt"}, {"dangling.txt", "dangling.txt"}, {"sub/x.txt", "sub"}};
    for (const auto& c : cases) {
        WriteFile("in.zip", BuildArchive({Plain(c.name, Text("attacker"))}, "pw").archive);
        TZCClass zip(u"in.zip", u"pw");
        EXPECT_EQ(
            ErrorOf([&] { zip.DecryptZipArchive(); }),
            std::string("The member \"") + c.name + "\" is refused: \"" + c.link + "\" in its path is a symbolic link");
    }
    EXPECT_EQ(ReadFile("target.txt"), Text("precious"));
    EXPECT_FALSE(fs::exists("missing.txt"));
    EXPECT_TRUE(Listing("elsewhere").empty());

    Member bad = Plain("bad.txt", Text(std::string(2000000, 'b')));
    bad.vendorVersion = 1;
    Built b = BuildArchive({Plain("good.txt", Text("good")), bad}, "pw");
    b.archive[b.localOffsets[1] + 14] ^= 0x01;  // the CRC in both records: found only once the member is inflated
    b.archive[b.centralOffsets[1] + 16] ^= 0x01;
    WriteFile("in.zip", b.archive);
    TZCClass zip(u"in.zip", u"pw");
    EXPECT_EQ(ErrorOf([&] { zip.DecryptZipArchive(); }), "The CRC of bad.txt does not match its content");
    EXPECT_EQ(Listing("temp"), (std::set<std::string>{"a.txt", "dangling.txt", "good.txt", "sub"}));
}

// Two extractions into one folder at once: each file is whole, from one archive or the other.
TEST(ZipReader, ConcurrentExtractionsIntoOneFolder) {
    TempCwd cwd;
    const Member a = Plain("x.bin", RandomBytes(300000, 1)), b = Plain("x.bin", RandomBytes(300000, 2));
    WriteFile("a.zip", BuildArchive({a}, "pw").archive);
    WriteFile("b.zip", BuildArchive({b}, "pw").archive);
    for (int round = 0; round < 4; ++round) {
        // Neither extraction may fail here, because an exception leaving the thread function ends
        // the whole test program.
        std::thread other([] { TZCClass(u"b.zip", u"pw").DecryptZipArchive(); });
        TZCClass(u"a.zip", u"pw").DecryptZipArchive();
        other.join();
        const Bytes found = ReadFile("temp/x.bin");
        // The two contents are random and of equal length, so a file mixed from both would have
        // the right size but equal neither.
        EXPECT_TRUE(found == a.content || found == b.content);
        EXPECT_EQ(Listing("temp"), std::set<std::string>{"x.bin"});
    }
}

namespace {

Member Folder(const std::string& name) {
    Member m = Plain(name, {});
    // Callers give the name with its trailing slash, which is how a ZIP archive marks a folder.
    m.directory = true;
    return m;
}

}  // namespace

TEST(ZipReader, FoldersOfOtherWritersExtractInsideTheExtractionFolder) {
    TempCwd cwd;
    Member bare = Plain("docs/empty-aes/", {});  // a folder entry with the AES field
    // This entry has no data at all, not even a salt, unlike the sealed entries below, which are
    // encrypted around empty content.
    bare.emptyWithoutHeader = true;
    // Folder entries encrypted around nothing: salt, verifier, no text (or an empty deflate stream) and the code.
    Member sealedStored = Plain("sealed-stored/", {});
    sealedStored.realMethod = 0;
    const Member sealedDeflated = Plain("sealed-deflated/", {});
    // No entry exists for docs/sub/deeper, so the reader has to create that folder for the file's
    // sake.
    const Member deep = Plain("docs/sub/deeper/a.txt", Text("deep content"));
    // "./" names the extraction folder itself, as bsdtar writes it for the folder it was given.
    WriteFile("in.zip", BuildArchive({Folder("./"), Folder("docs/"), Folder("docs/sub/"), deep, bare, Folder("empty/"),
                                      sealedStored, sealedDeflated},
                                     "pw")
                            .archive);
    TZCClass zip(u"in.zip", u"pw");
    zip.SetExtractionFolder(u"out");
    zip.DecryptZipArchive();
    EXPECT_EQ(ReadFile("out/docs/sub/deeper/a.txt"), deep.content);
    EXPECT_TRUE(std::filesystem::is_directory("out/docs/empty-aes"));
    EXPECT_TRUE(std::filesystem::is_directory("out/empty"));
    EXPECT_TRUE(std::filesystem::is_directory("out/sealed-stored"));
    EXPECT_TRUE(std::filesystem::is_directory("out/sealed-deflated"));
    // Folders are listed too, in archive order and spelled as stored, including "./", which
    // creates nothing of its own.
    EXPECT_EQ(zip.FileList(), (TStringList{u"./", u"docs/", u"docs/sub/", u"docs/sub/deeper/a.txt", u"docs/empty-aes/",
                                           u"empty/", u"sealed-stored/", u"sealed-deflated/"}));
}

// A folder entry sealed around its (empty) text is checked as any member before the folder is made: the password,
// the code and the stream, which must be whole and give nothing.
TEST(ZipReader, SealedFolderEntriesAreChecked) {
    const struct {
        const char* what;
        Bytes stream;
        bool flip;
        String password;
        std::string message;
    } cases[] = {
        {"wrong password", {0x03, 0x00}, false, u"other", "Code verification FAILED in d/"},
        {"changed ciphertext", {0x03, 0x00}, true, u"pw", "Authentication code verification failed in d/"},
        {"a stream that is no deflate", {0xFF}, false, u"pw", "The compressed data of d/ is damaged"},
        {"a stream cut short", {0x03}, false, u"pw", "The compressed data of d/ ends before the end of its stream"},
        {"a stream with content", {0x4B, 0x04, 0x00}, false, u"pw", "The folder entry d/ holds data"},
    };
    for (const auto& c : cases) {
        Member folder = Plain("d/", {});
        folder.compressedOverride = c.stream;
        Built b = BuildArchive({folder}, "pw");
        if (c.flip) b.archive[b.dataOffsets[0] + 16 + 2] ^= 1;
        const ReadResult r = ReadInMemory(b.archive, c.password);
        EXPECT_EQ(r.error.substr(0, c.message.size()), c.message) << c.what;  // the inflater adds its reason
        EXPECT_FALSE(r.error.empty()) << c.what;
    }
}

TEST(ZipReader, SizesFromTheCentralRecordWhenADataDescriptorFollows) {
    for (const bool signature : {true, false}) {
        for (const bool zip64 : {false, true}) {
            for (const int version : {1, 2}) {
                Member deflated = Plain("a.txt", Text(std::string(5000, 'x') + "tail"));
                deflated.vendorVersion = version;
                Member stored = Plain("dir/b.bin", RandomBytes(3000, 9));
                stored.realMethod = 0;
                stored.vendorVersion = version;
                // Both members get a descriptor, so the reader has to step over the first one's to
                // accept where the second begins.
                for (Member* m : {&deflated, &stored}) {
                    m->dataDescriptor = true;
                    m->descriptorSignature = signature;
                    m->zip64 = zip64;
                }
                // A descriptor has no fixed length: 12 bytes with 4-byte sizes or 20 with 8-byte
                // ones, and 4 more if it opens with the optional signature. The loops build all
                // four lengths, each with AE-1 and AE-2.
                const ReadResult r = ReadInMemory(BuildArchive({deflated, stored}, "pw", zip64).archive);
                const std::string what = std::string(signature ? "signed" : "unsigned") + (zip64 ? " zip64" : "") +
                                         " AE-" + std::to_string(version);
                ASSERT_EQ(r.error, "") << what;
                ASSERT_EQ(r.members.size(), 2u) << what;
                EXPECT_EQ(r.members[0].second, deflated.content) << what;
                EXPECT_EQ(r.members[1].second, stored.content) << what;
            }
        }
    }
}

// A descriptor that disagrees with the central record, and local values beside a descriptor that do (where the
// local header holds values rather than zeros, libarchive reads by them), are refused naming the member. Local
// values equal to the central ones are read.
TEST(ZipReader, ADataDescriptorThatDisagreesIsRefusedNamingTheMember) {
    Member m = Plain("sub/a.txt", Text("some member content"));
    m.vendorVersion = 1;
    m.dataDescriptor = true;
    const Built b = BuildArchive({m}, "pw");
    const std::size_t descriptor = b.centralOffsets[0] - 16, local = b.localOffsets[0];
    const struct {
        const char* what;
        std::function<void(Bytes&)> change;
        std::string message;
    } cases[] = {
        {"the descriptor's uncompressed size", [&](Bytes& a) { a[descriptor + 12] ^= 1; },
         "The data descriptor of sub/a.txt does not agree with the central directory"},
        {"other local sizes", [&](Bytes& a) { Set32(a, local + 18, U32(a, descriptor + 8) + 5), Set32(a, local + 22, 7); },
         "mem.zip is damaged: the local and central records of sub/a.txt disagree on its sizes"},
        {"another local CRC", [&](Bytes& a) { Set32(a, local + 14, U32(a, descriptor + 4) ^ 1); },
         "mem.zip is damaged: the local and central records of sub/a.txt disagree on its CRC"},
        {"the same values in the local header",
         [&](Bytes& a) {
             for (std::size_t i = 0; i < 12; ++i) a[local + 14 + i] = a[descriptor + 4 + i];
         },
         ""},
    };
    for (const auto& c : cases) {
        Bytes a = b.archive;
        c.change(a);
        const ReadResult r = ReadInMemory(a);
        EXPECT_EQ(r.error, c.message) << c.what;
        EXPECT_EQ(r.members.size(), c.message.empty() ? 1u : 0u) << c.what;
    }
}

TEST(ZipReader, AnEmptyMemberWithoutEncryptionHeaderIsAnEmptyFile) {
    for (const int version : {1, 2}) {
        Member empty = Plain("empty.txt", {});
        empty.emptyWithoutHeader = true;
        empty.vendorVersion = version;
        // A second member follows so that the test also shows the reader moving on correctly from
        // a member without any data.
        const Member after = Plain("after.txt", Text("after"));
        const ReadResult r = ReadInMemory(BuildArchive({empty, after}, "pw").archive);
        ASSERT_EQ(r.error, "") << version;
        ASSERT_EQ(r.members.size(), 2u);
        EXPECT_EQ(r.members[0].first, u"empty.txt");
        EXPECT_TRUE(r.members[0].second.empty());
    }
    // Some bytes but fewer than a salt, verifier and code take stay refused.
    Member shortOne = Plain("short.txt", Text("abc"));
    shortOne.compressedOverride = Text("x");
    Built b = BuildArchive({shortOne}, "pw");
    // 28 bytes are the minimum (16 + 2 + 10), so 27 is the largest size that is still too small
    // and 1 the smallest that is not empty.
    for (const std::size_t size : {1u, 27u}) {
        Built c = b;
        // Both headers get the same size, so that they agree with each other and the shortness
        // itself is what has to be refused.
        Set32(c.archive, 18, static_cast<std::uint32_t>(size));
        Set32(c.archive, c.centralOffsets[0] + 20, static_cast<std::uint32_t>(size));
        EXPECT_NE(ReadInMemory(c.archive).error, "") << size;
    }
    // Zeroing the local sizes of a real member does not pass it off as empty while its central record says otherwise.
    Built zeroed = BuildArchive({Plain("real.txt", Text("real content"))}, "pw");
    Set32(zeroed.archive, 18, 0);
    Set32(zeroed.archive, 22, 0);
    const ReadResult r = ReadInMemory(zeroed.archive);
    EXPECT_NE(r.error.find("real.txt"), std::string::npos) << r.error;
    EXPECT_TRUE(r.members.empty());
}

// An empty file or folder without encryption (as libarchive writes them) may carry the empty deflate stream; what it
// carries is read as any member's data is, so a cut stream or a stray byte is refused as every peer's decoder
// refuses it, by `test` too.
TEST(ZipReader, TheBytesOfAnEmptyMemberWithoutEncryptionAreRead) {
    const struct {
        const char* name;
        int method;
        Bytes data;
        std::string message;
    } cases[] = {
        {"e.txt", 8, {0x03, 0x00}, ""},
        {"e.txt", 8, {0x03, 0xFC}, ""},  // the bits after the end of the block are padding
        {"d/", 8, {0x03, 0x00}, ""},
        {"e.txt", 8, {0x03}, "The compressed data of e.txt ends before the end of its stream"},
        {"d/", 8, {0x03}, "The compressed data of d/ ends before the end of its stream"},
        {"e.txt", 8, {0x03, 0x2A}, "The compressed data of e.txt ends before the end of its stream"},
        {"e.txt", 0, {0x78}, "e.txt inflates beyond its declared size"},
    };
    for (const auto& c : cases) {
        Member m = Plain(c.name, {});
        m.unencrypted = true;
        m.realMethod = c.method;
        m.compressedOverride = c.data;
        const ReadResult r = ReadInMemory(BuildArchive({m}, "pw").archive);
        EXPECT_EQ(r.error, c.message) << c.name << " " << testsupport::HexEncode(c.data);
        const bool delivered = c.message.empty() && std::string(c.name).back() != '/';  // folders are made, not sunk
        EXPECT_EQ(r.members.size(), delivered ? 1u : 0u) << c.name << " " << testsupport::HexEncode(c.data);
    }
}

// Some writers (libarchive with its zip64 option, zip4j) add the ZIP64 end record and locator but keep the real
// values in the classic end record too: the directory ends at the ZIP64 record all the same.
TEST(ZipReader, Zip64EndRecordBesideRealClassicValues) {
    const Member a = Plain("a.txt", Text("first")), b = Plain("sub/b.txt", Text("second"));
    Built built = BuildArchive({a, b}, "pw", true);
    const std::size_t zip64End = built.endRecord - 20 - 56;  // locator and ZIP64 end record before the end record
    Set16(built.archive, built.endRecord + 8, 2);
    Set16(built.archive, built.endRecord + 10, 2);
    // The size counts up to the ZIP64 record, not to the classic end record. Subtracting it from
    // the classic record's position would put the directory 76 bytes too late, the 56 of the ZIP64
    // record plus the 20 of the locator.
    Set32(built.archive, built.endRecord + 12, static_cast<std::uint32_t>(zip64End - built.centralOffsets[0]));
    Set32(built.archive, built.endRecord + 16, static_cast<std::uint32_t>(built.centralOffsets[0]));
    const ReadResult r = ReadInMemory(built.archive);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.members.size(), 2u);
    EXPECT_EQ(r.members[1].second, b.content);
}

TEST(ZipReader, Zip64RecordsAndExtraFields) {
    Member a = Plain("a.txt", Text(std::string(7000, 'z')));
    // Only this member asks for ZIP64 fields while the next has none, so one archive with a ZIP64
    // end record holds both kinds of header.
    a.zip64 = true;
    Member b = Plain("b.bin", RandomBytes(2000, 5));
    b.realMethod = 0;
    const Built built = BuildArchive({a, b}, "pw", true);
    const ReadResult r = ReadInMemory(built.archive);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.members.size(), 2u);
    EXPECT_EQ(r.members[0].second, a.content);
    EXPECT_EQ(r.members[1].second, b.content);

    // A marker in a header with no ZIP64 field to resolve it is refused, naming the member.
    Member bad = Plain("c.txt", Text("c"));
    Built c = BuildArchive({bad}, "pw");
    Set32(c.archive, c.centralOffsets[0] + 24, 0xFFFFFFFF);
    EXPECT_NE(ReadInMemory(c.archive).error.find("c.txt"), std::string::npos);
}

TEST(ZipReader, NamesBeyondAsciiWithAndWithoutTheFlag) {
    struct Case {
        Bytes stored;
        bool flag;
        String expected;
    };
    // The last row shows that the choice is made for the whole name: C3 A9 alone would be a valid
    // pair, but the single E9 before the dot is not, so every byte is read as Latin-1 and the pair
    // becomes two characters.
    const Case cases[] = {
        {Text("caf\xC3\xA9.txt"), true, u"caf\u00E9.txt"},
        {Text("caf\xC3\xA9.txt"), false, u"caf\u00E9.txt"},  // UTF-8 without the flag, as Linux tools write it
        {Text("caf\xE9.txt"), false, u"caf\u00E9.txt"},      // one byte per character, as this tool wrote it
        {Text("\xC3\xA9t\xE9.txt"), false, u"\u00C3\u00A9t\u00E9.txt"},  // not valid UTF-8: Latin-1
    };
    for (const Case& c : cases) {
        Member m = Plain("", Text("x"));
        // The name is set as raw bytes after Plain, since each case holds its stored form as
        // Bytes.
        m.name = c.stored;
        m.utf8Flag = c.flag;
        const ReadResult r = ReadInMemory(BuildArchive({m}, "pw").archive);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.names, TStringList{c.expected});
    }
}

TEST(ZipReader, EscapingNamesAreRefusedBeforeAnythingIsWritten) {
    // The last name is the odd one: with both slashes taken as separators it reduces to x, inside
    // the folder, and still has to be refused. The drive letter and the leading slash stand for
    // paths that ignore the folder altogether.
    const char* names[] = {"../evil.txt", "docs/../../evil.txt",    "/abs/evil.txt",
                           "C:/evil.txt", "docs\\..\\..\\evil.txt", "../evil/",
                           "/abs/",       "docs/\\..\\x/"};
    for (const char* name : names) {
        TempCwd cwd;
        const std::string n = name;
        const Member bad = n.back() == '/' ? Folder(n) : Plain(n, Text("owned"));
        // The bad entry comes last on purpose. If names were checked one by one during extraction,
        // docs/ok.txt would already have been written by the time it is reached.
        WriteFile("in.zip", BuildArchive({Folder("docs/"), Plain("docs/ok.txt", Text("ok")), bad}, "pw").archive);
        TZCClass zip(u"in.zip", u"pw");
        // Two levels deep, so that one step up from the extraction folder lands in out, where the
        // checks below look for a stray file.
        zip.SetExtractionFolder(u"out/x");
        const std::string error = ErrorOf([&] { zip.DecryptZipArchive(); });
        EXPECT_NE(error.find(name), std::string::npos) << name << ": " << error;
        EXPECT_FALSE(std::filesystem::exists("out/x/docs/ok.txt")) << name << ": refused before anything is written";
        EXPECT_FALSE(std::filesystem::exists("out/evil.txt") || std::filesystem::exists("evil.txt") ||
                     std::filesystem::exists("out/evil") || std::filesystem::exists("/abs"))
            << name;
    }
}

namespace {

// An archive whose bytes someone changes while it is being read: one ciphertext byte flips right after the
// ciphertext was first read from its start, that is while the member is authenticated and before it is decrypted.
class ChangingSource : public zd::ArchiveSource {
public:
    // A trigger equal to the size matches no read of actual data, which turns the change off and
    // makes the object an ordinary source.
    ChangingSource(Bytes bytes, std::size_t trigger, std::size_t flip)
        : FBytes(std::move(bytes)), FTrigger(trigger), FFlip(flip) {}
    UInt64 Size() const override { return FBytes.size(); }
    void ReadAt(UInt64 offset, Byte* buffer, std::size_t length) const override {
        // Reads may come from several threads, and a read can change the bytes, so the copy, the
        // test and the flip have to happen as one step.
        std::lock_guard<std::mutex> lock(FLock);
        // The copy comes before the flip, so the read that sets off the change still delivers the
        // original byte; only later reads see the new one.
        std::memcpy(buffer, FBytes.data() + offset, length);
        // The flip must happen once: a second one would restore the byte and hide the change. The
        // offset has to match exactly, so the test depends on the reader starting a read at the
        // first ciphertext byte.
        if (!FChanged && offset == FTrigger) {
            FBytes[FFlip] ^= 1;
            FChanged = true;
        }
    }

private:
    mutable std::mutex FLock;
    mutable Bytes FBytes;
    mutable bool FChanged = false;
    std::size_t FTrigger, FFlip;
};

}  // namespace

// Small and large members, whose second authentication runs inline and on a thread of its own.
TEST(ZipReader, CiphertextChangedAfterAuthenticationIsNotDelivered) {
    for (const std::size_t size : {std::size_t(300000), std::size_t(5) << 20})
        for (const bool change : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (change ? " changed" : " unchanged"));
            Member m = Plain("a.bin", RandomBytes(size, 4));
            m.realMethod = 0;  // stored: counter mode alone would carry the flipped bit into the output
            const Built b = BuildArchive({m}, "pw");
            const std::size_t cipherAt = 30 + 5 + 11 + 16 + 2;  // header, name, AES field, salt, verifier
            const ChangingSource source(b.archive, change ? cipherAt : b.archive.size(), cipherAt + 10);
            zd::MemorySink sink;
            const std::string error = ExtractFrom(source, sink, 1);
            if (!change) {
                ASSERT_EQ(error, "");
                ASSERT_EQ(sink.Members.size(), 1u);
                EXPECT_EQ(sink.Members[0].second, m.content);
            } else {
                EXPECT_EQ(error, "Authentication code verification failed in a.bin");
                EXPECT_TRUE(sink.Members.empty());
            }
        }
}

namespace {

// An archive of which one byte cannot be read, as a file on a failing disk.
class FailingSource : public zd::ArchiveSource {
public:
    FailingSource(Bytes bytes, std::size_t bad) : FBytes(std::move(bytes)), FBad(bad) {}
    UInt64 Size() const override { return FBytes.size(); }
    void ReadAt(UInt64 offset, Byte* buffer, std::size_t length) const override {
        if (offset <= FBad && FBad - offset < length) {
            throw Exception(u"Cannot read the archive \"mem.zip\". Input/output error");
        }
        std::memcpy(buffer, FBytes.data() + offset, length);
    }

private:
    Bytes FBytes;
    std::size_t FBad;
};

}  // namespace

// Small and large members, whose first authentication reads inline and ahead on a thread of its own.
TEST(ZipReader, AFailingReadInsideTheCiphertextEndsTheMemberWithItsReason) {
    for (const std::size_t size : {std::size_t(300000), std::size_t(9) << 20}) {
        SCOPED_TRACE(size);
        const Built b = BuildArchive({Plain("a.bin", RandomBytes(size, 5))}, "pw");
        const FailingSource source(b.archive, size / 2);
        zd::MemorySink sink;
        EXPECT_EQ(ExtractFrom(source, sink, 2), "Cannot read the archive \"mem.zip\". Input/output error");
        EXPECT_TRUE(sink.Members.empty());
    }
}

namespace {

// Outputs that fail once `limit` bytes have been written, as a file on a full disk.
class FullDiskSink : public zd::ExtractSink {
public:
    explicit FullDiskSink(std::size_t limit) : FLimit(limit) {}
    std::unique_ptr<zd::MemberOutput> Open(std::size_t, const String&) override {
        struct Output : zd::MemberOutput {
            explicit Output(FullDiskSink& sink) : FSink(sink) {}
            void Write(const Byte*, std::size_t length) override {
                FWritten += length;
                if (FWritten > FSink.FLimit) throw Exception(u"Saving a.bin data failed: No space left on device");
            }
            void Commit() override { ++FSink.Committed; }
            FullDiskSink& FSink;
            std::size_t FWritten = 0;
        };
        return std::make_unique<Output>(*this);
    }
    std::atomic<int> Committed{0};

private:
    std::size_t FLimit;
};

}  // namespace

// Small and large members, whose content is written inline and on a thread of its own.
TEST(ZipReader, AFailingWriteEndsTheMemberWithItsReason) {
    for (const std::size_t size : {std::size_t(300000), std::size_t(9) << 20}) {
        Bytes content;  // text that deflate shrinks, as the members whose writes have a thread of their own
        for (std::size_t i = 0; content.size() < size; ++i) {
            const std::string line = "line " + std::to_string(i * 7919 % 100003) + "\n";
            content.insert(content.end(), line.begin(), line.end());
        }
        content.resize(size);
        for (const std::size_t limit : {size / 2, size - 1}) {
            SCOPED_TRACE(std::to_string(size) + ", failing after " + std::to_string(limit));
            const Built b = BuildArchive({Plain("a.bin", content)}, "pw");
            const zd::MemorySource source(b.archive);
            FullDiskSink sink(limit);
            EXPECT_EQ(ExtractFrom(source, sink, 1), "Saving a.bin data failed: No space left on device");
            EXPECT_EQ(sink.Committed.load(), 0);
        }
    }
}
