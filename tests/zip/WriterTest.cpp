#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "ZipTestSupport.h"
#include "foundation/Exception.h"
#include "zip/TZCClass.h"

using namespace sekvora;
using namespace ziptest;
namespace fs = std::filesystem;

namespace {

// One member as raw bytes. The flags are kept from both headers so that a test can compare them;
// the CRC is the one in the local header.
struct Parsed {
    Bytes name;
    std::uint32_t flags = 0, crc = 0;
    Bytes salt, verifier, cipher, code;
    std::uint32_t centralFlags = 0;
};

// Walks an archive of this writer through its central directory.
std::vector<Parsed> Parse(const Bytes& a) {
    std::vector<Parsed> out;
    // The end record has its bare 22 bytes because the writer adds no archive comment; with one,
    // this offset would miss it.
    const std::size_t e = a.size() - 22;
    std::size_t c = U32(a, e + 16);
    for (std::uint32_t k = 0; k < U16(a, e + 10); ++k) {
        Parsed p;
        const std::size_t n = U16(a, c + 28), local = U32(a, c + 42);
        p.centralFlags = U16(a, c + 8);
        p.flags = U16(a, local + 6);
        p.crc = U32(a, local + 14);
        p.name.assign(a.begin() + local + 30, a.begin() + local + 30 + n);
        // The extra field length must come from the local header, as the central one is longer.
        // The data then holds 16 bytes of salt, 2 of verifier, the ciphertext and 10 of code, so a
        // size of 30 leaves 2 bytes of ciphertext.
        const std::size_t d = local + 30 + n + U16(a, local + 28), size = U32(a, local + 18);
        p.salt.assign(a.begin() + d, a.begin() + d + 16);
        p.verifier.assign(a.begin() + d + 16, a.begin() + d + 18);
        p.cipher.assign(a.begin() + d + 18, a.begin() + d + size - 10);
        p.code.assign(a.begin() + d + size - 10, a.begin() + d + size);
        out.push_back(p);
        c += 46 + n + U16(a, c + 30);
    }
    return out;
}

// Decodes one of our members with OpenSSL and zlib alone.
Bytes OracleDecode(const Parsed& p, const std::string& password) {
    // 66 bytes: cipher key, authentication key, then the verifier. The checks are EXPECT because
    // ASSERT cannot be used in a function that returns a value; after a mismatch the decoding
    // still runs and the caller's comparison reports as well.
    const Bytes material = KeyMaterial(password, p.salt, 32);
    EXPECT_EQ(p.verifier, Bytes(material.end() - 2, material.end()));
    EXPECT_EQ(p.code, HmacSha1_10(Bytes(material.begin() + 32, material.begin() + 64), p.cipher));
    return RawInflate(AesCtrLE(Bytes(material.begin(), material.begin() + 32), p.cipher));
}

}  // namespace

TEST(ZipWriter, RoundTripOfSeveralMembersInEachVersion) {
    TempCwd cwd;
    fs::create_directory("src");
    std::string text;
    // Grows past 2 MiB, with a running number that makes each line different.
    for (int i = 0; text.size() < (2u << 20); ++i) text += "line " + std::to_string(i) + " of a longer text file\n";
    const std::vector<std::pair<std::string, Bytes>> files = {{"empty.txt", Bytes{}},
                                                              {"small.txt", Text("hello, archive")},
                                                              {"random.bin", RandomBytes(200000, 11)},
                                                              {"big.txt", Text(text)}};
    for (const auto& [name, content] : files) WriteFile("src/" + name, content);

    for (TEncryptionType type : {TEncryptionType::etae2, TEncryptionType::etae1, TEncryptionType::etnone}) {
        SCOPED_TRACE(static_cast<int>(type));
        // Clears what the previous round extracted, so its files cannot pass for this round's and
        // the listing below holds just the archive and the sources.
        fs::remove_all("temp");
        TZCClass writer(u"out.zip", u"p\u00E4ssword");
        writer.SetEncryptionType(type);
        for (const auto& file : files) writer.FileList().push_back(u"src/" + Utf8Decode(file.first));
        writer.EncryptZipArchive();
        EXPECT_EQ(Listing("."), (std::set<std::string>{"out.zip", "src"}));  // no staging file left

        const Bytes archive = ReadFile("out.zip");
        const std::vector<Parsed> parsed = Parse(archive);
        ASSERT_EQ(parsed.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(parsed[i].name, Text(files[i].first));
            EXPECT_EQ(parsed[i].flags, 3u);
            const Bytes& content = files[i].second;
            // AE-1 keeps the CRC of the plain content. AE-2 stores 0, and etnone is written as
            // AE-2.
            EXPECT_EQ(parsed[i].crc, type == TEncryptionType::etae1
                                         ? crc32(0, content.data(), static_cast<uInt>(content.size()))
                                         : 0u);
            EXPECT_TRUE(OracleDecode(parsed[i], "p\xC3\xA4ssword") == content) << files[i].first;
        }

        // The reader is not told the version or the names; both are filled in from the archive.
        TZCClass reader(u"out.zip", u"p\u00E4ssword");
        reader.DecryptZipArchive();
        EXPECT_EQ(reader.FileList(), (TStringList{u"empty.txt", u"small.txt", u"random.bin", u"big.txt"}));
        EXPECT_EQ(reader.EncryptionType(),
                  type == TEncryptionType::etae1 ? TEncryptionType::etae1 : TEncryptionType::etae2);
        for (const auto& [name, content] : files) EXPECT_TRUE(ReadFile("temp/" + name) == content) << name;
    }
}

TEST(ZipWriter, EveryRunDrawsNewSalts) {
    TempCwd cwd;
    WriteFile("same.txt", Text("the same content"));
    std::vector<Parsed> runs;
    // Name, content and password stay the same in both runs, so a difference can come from the
    // salt alone. A new salt means new keys, and with them a new ciphertext and a new code.
    for (int run = 0; run < 2; ++run) {
        TZCClass zip(u"", u"pw");
        zip.FileList() = {u"same.txt"};
        zip.EncryptZipArchive();  // empty Destination: the default archive
        runs.push_back(Parse(ReadFile("vqkzipfile.zip")).at(0));
    }
    EXPECT_NE(runs[0].salt, runs[1].salt);
    EXPECT_NE(runs[0].cipher, runs[1].cipher);
    EXPECT_NE(runs[0].code, runs[1].code);
    for (const Parsed& p : runs) EXPECT_EQ(OracleDecode(p, "pw"), Text("the same content"));
}

// An empty list is no error: the call returns normally and not even an empty archive appears.
TEST(ZipWriter, EmptyFileListCreatesNothing) {
    TempCwd cwd;
    TZCClass zip(u"out.zip", u"pw");
    zip.EncryptZipArchive();
    EXPECT_TRUE(Listing(".").empty());
}

TEST(ZipWriter, FailureLeavesAnEarlierArchiveAndNoLitter) {
    TempCwd cwd;
    fs::create_directory("out");
    WriteFile("good.txt", Text("good"));
    WriteFile("out/archive.zip", Text("OLD ARCHIVE"));
    fs::create_directory("special");
    ASSERT_EQ(::mkfifo("special/pipe", 0600), 0);
    struct Case {
        TStringList files;
        String password;
        std::string message;
    };
    const Case cases[] = {
        {{u"good.txt", u"missing.txt"}, u"pw", "The file \"missing.txt\" does not exist"},
        {{u"good.txt", u"nodir/a.txt"}, u"pw", "The directory of \"nodir/a.txt\" does not exist"},
        {{u"good.txt", u"/dev/null"}, u"pw", "\"/dev/null\" is not a regular file"},
        {{u"good.txt", u"special"},
         u"pw",
         "\"special/pipe\" is neither a regular file nor a folder and cannot be packed"},
        {{u"good.txt", u""}, u"pw", "The file name is empty"},
        {{u"good.txt"}, u"", "A password is required"},
    };
    for (const Case& c : cases) {
        TZCClass zip(u"out/archive.zip", c.password);
        zip.SetFileList(c.files);
        EXPECT_EQ(ErrorOf([&] { zip.EncryptZipArchive(); }), c.message);
        EXPECT_EQ(ReadFile("out/archive.zip"), Text("OLD ARCHIVE")) << c.message;
        EXPECT_EQ(Listing("out"), std::set<std::string>{"archive.zip"}) << c.message;
        EXPECT_EQ(Listing("."), (std::set<std::string>{"good.txt", "out", "special"})) << c.message;
    }
    TZCClass lost(u"nofolder/archive.zip", u"pw");
    lost.FileList() = {u"good.txt"};
    EXPECT_EQ(ErrorOf([&] { lost.EncryptZipArchive(); }),
              "Cannot create the archive \"nofolder/archive.zip\": No such file or directory");

    TZCClass zip(u"out/archive.zip", u"pw");
    zip.FileList() = {u"good.txt"};
    zip.EncryptZipArchive();
    EXPECT_EQ(OracleDecode(Parse(ReadFile("out/archive.zip")).at(0), "pw"), Text("good"));
    EXPECT_EQ(Listing("out"), std::set<std::string>{"archive.zip"});
}

// Nothing is staged: packing works where the current directory cannot be
// written to, and the archive has no name in its folder until it is complete.
TEST(ZipWriter, NoStagingAndAnUnnamedTemporaryArchive) {
    TempCwd cwd;
    fs::create_directories("locked");
    fs::create_directories("out");
    WriteFile("a.txt", Text(std::string(100000, 'x')));
    const fs::path source = fs::absolute("a.txt"), archive = fs::absolute("out/a.zip");
    fs::current_path("locked");
    fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec);
    TZCClass zip(Utf8Decode(archive.string()), u"pw");
    zip.FileList() = {Utf8Decode(source.string())};
    int reports = 0;
    std::set<std::string> seen;
    zip.SetProgressObserver([&](const ArchiveProgress&) {
        ++reports;
        for (const auto& entry : fs::directory_iterator(archive.parent_path())) seen.insert(entry.path().string());
    });
    zip.EncryptZipArchive();
    fs::permissions(".", fs::perms::owner_all);
    fs::current_path(cwd.Dir());
    EXPECT_TRUE(Listing("locked").empty());
    EXPECT_EQ(Listing("out"), std::set<std::string>{"a.zip"});
    EXPECT_GT(reports, 0);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(OracleDecode(Parse(ReadFile("out/a.zip")).at(0), "pw"), Text(std::string(100000, 'x')));
}

// Names that would collide or be refused on extraction are refused before
// anything is written, naming the sources.
TEST(ZipWriter, RefusesDuplicateAndUnreadableNames) {
    TempCwd cwd;
    fs::create_directories("x");
    fs::create_directories("y");
    WriteFile("x/same.txt", Text("from x"));
    WriteFile("y/same.txt", Text("from y"));
    WriteFile("C:notes.txt", Text("drive"));
    WriteFile("y/x", Text("a file named as the folder x"));
    fs::create_directories("e");
    WriteFile("y/e", Text("a file named as the empty folder e"));
    WriteFile("out.zip", Text("OLD"));
    const struct {
        TStringList files;
        std::string message;
    } cases[] = {
        {{u"x/same.txt", u"y/same.txt"},
         "Two files would be stored under the name \"same.txt\": \"x/same.txt\" and \"y/same.txt\""},
        {{u"x/same.txt", u"./x/same.txt"},
         "Two files would be stored under the name \"same.txt\": \"x/same.txt\" and \"./x/same.txt\""},
        {{u"x/same.txt", u"C:notes.txt"},
         "The name \"C:notes.txt\" of \"C:notes.txt\" would be refused when the archive is extracted"},
        {{u"y/x", u"x"}, "\"y/x\" would be stored under the name \"x\", which \"x/same.txt\" needs as a folder"},
        {{u"e", u"y/e"}, "\"y/e\" would be stored under the name \"e\", which \"e\" needs as a folder"},
    };
    // A backslash is part of a Linux file name, not a separator.
    WriteFile("y/a\\b.txt", Text("backslash"));
    {
        TZCClass zip(u"slash.zip", u"pw");
        zip.FileList() = {u"y/a\\b.txt"};
        zip.EncryptZipArchive();
        EXPECT_EQ(Parse(ReadFile("slash.zip")).at(0).name, Text("a\\b.txt"));
        fs::remove("slash.zip");
        fs::remove("y/a\\b.txt");
    }
    for (const auto& c : cases) {
        TZCClass zip(u"out.zip", u"pw");
        zip.FileList() = c.files;
        EXPECT_EQ(ErrorOf([&] { zip.EncryptZipArchive(); }), c.message);
        EXPECT_EQ(ReadFile("out.zip"), Text("OLD"));
        EXPECT_EQ(Listing("."), (std::set<std::string>{"C:notes.txt", "e", "out.zip", "x", "y"}));
    }
}

// Linux paths may hold any bytes: the archive, its sources and the extraction folder are found and made byte for
// byte, while a member name stays UTF-8 and a source that would give it other bytes is refused by its path.
TEST(ZipWriter, PathsThatAreNotUtf8ArriveAsTheyAre) {
    TempCwd cwd;
    fs::create_directories("plain/sub\xFE");
    fs::create_directories("src\xFF");
    WriteFile("src\xFF/a.txt", Text("in a folder whose name is not UTF-8"));
    WriteFile("plain/ok.txt", Text("ok"));
    WriteFile("plain/b\xE9.txt", Text("Latin-1 name"));
    WriteFile("plain/sub\xFE/c.txt", Text("below a folder whose name is not UTF-8"));
    {
        TZCClass zip(Utf8DecodePath("out\xFF.zip"), u"pw");
        zip.FileList() = {Utf8DecodePath("src\xFF/a.txt"), u"plain/ok.txt"};
        zip.EncryptZipArchive();
    }
    EXPECT_EQ(Listing("."), (std::set<std::string>{"out\xFF.zip", "plain", "src\xFF"}));
    {
        TZCClass zip(Utf8DecodePath("out\xFF.zip"), u"pw");
        zip.SetExtractionFolder(Utf8DecodePath("dest\xFD/x\xC3"));
        zip.DecryptZipArchive();
        EXPECT_EQ(zip.FileList(), (TStringList{u"a.txt", u"ok.txt"}));
    }
    EXPECT_EQ(ReadFile("dest\xFD/x\xC3/a.txt"), Text("in a folder whose name is not UTF-8"));

    const struct {
        TStringList files;
        TStoredNameRule rule;
        std::string message;
    } refused[] = {
        {{u"src\xDCFF/a.txt"}, TStoredNameRule::relativePath,
         "The name \"src\xFF/a.txt\" of \"src\xFF/a.txt\" is not valid UTF-8"},
        // One refusal for a folder, whose content is not walked.
        {{u"plain"}, TStoredNameRule::baseName,
         "The name \"plain/b\xE9.txt\" of \"plain/b\xE9.txt\" is not valid UTF-8\n"
         "The name \"plain/sub\xFE/\" of \"plain/sub\xFE\" is not valid UTF-8"},
        {{u"src\xDCFF/"}, TStoredNameRule::baseName, "The name \"src\xFF/\" of \"src\xFF/\" is not valid UTF-8"},
    };
    for (const auto& c : refused) {
        TZCClass zip(u"refused.zip", u"pw");
        zip.FileList() = c.files;
        zip.SetStoredNameRule(c.rule);
        EXPECT_EQ(Utf8EncodePath(testsupport::MessageOf([&] { zip.EncryptZipArchive(); })), c.message);
        EXPECT_FALSE(fs::exists("refused.zip"));
    }
}

// The key derivation takes a password's UTF-8. One that has none is refused where keys would come from it, never
// spelt U+FFFD: otherwise "inf\xDCFFected" and "inf\xDCFEected" would open what "inf\uFFFDected" sealed.
TEST(ZipWriter, APasswordWithoutUtf8IsRefusedByWriterAndReader) {
    TempCwd cwd;
    WriteFile("a.txt", Text("content"));
    {
        TZCClass zip(u"sealed.zip", u"inf\uFFFDected");
        zip.FileList() = {u"a.txt"};
        zip.EncryptZipArchive();
    }
    const String lone[] = {u"inf\xDCFF" u"ected", u"inf\xDCFE" u"ected", u"inf\xD800" u"ected", u"infected\xD83D"};
    for (const String& password : lone) {
        SCOPED_TRACE(Utf8EncodePath(password));
        TZCClass writer(u"new.zip", password);
        writer.FileList() = {u"a.txt"};
        EXPECT_EQ(testsupport::MessageOf([&] { writer.EncryptZipArchive(); }), kPasswordNotUtf8Message);
        EXPECT_FALSE(fs::exists("new.zip"));
        TZCClass reader(u"sealed.zip", password);
        reader.SetExtractionFolder(u"out");
        EXPECT_EQ(testsupport::MessageOf([&] { reader.DecryptZipArchive(); }), kPasswordNotUtf8Message);
        EXPECT_FALSE(fs::exists("out/a.txt"));
    }
}

// Packing a folder into an archive that lies inside it, twice: the second pack does not take the first archive along.
// A file named on its own is packed as asked, even when it is the archive being replaced.
// A folder that holds the archive means the rest of its files; a file named on its own that is the archive, however
// it is reached, cannot be packed into its successor, which would replace the only copy of what it holds.
TEST(ZipWriter, TheArchiveBeingReplacedIsLeftOutOfAFolderAndRefusedByName) {
    TempCwd cwd;
    fs::create_directories("photos");
    WriteFile("photos/a.txt", Text("a"));
    const auto names = [] {
        std::set<std::string> found;
        for (const ArchiveMemberInfo& m : TZCClass(u"photos/p.zip", u"").ListZipArchive())
            found.insert(Utf8Encode(m.Name));
        return found;
    };
    for (int run = 0; run < 2; ++run) {
        TZCClass zip(u"photos/p.zip", u"pw");
        zip.FileList() = {u"photos"};
        zip.EncryptZipArchive();
        EXPECT_EQ(names(), (std::set<std::string>{"photos/a.txt"})) << "run " << run;
        // The second run meets the archive under another name, which the folder leaves out all the same.
        if (run == 0) fs::create_hard_link("photos/p.zip", "photos/copy.zip");
    }
    fs::remove("photos/copy.zip");

    fs::create_symlink("photos/p.zip", "link.zip");
    fs::create_hard_link("photos/p.zip", "hard.zip");
    const Bytes before = ReadFile("photos/p.zip");
    struct Case {
        String destination, source;
        TStoredNameRule rule;
    };
    const Case cases[] = {
        {u"photos/p.zip", u"photos/p.zip", TStoredNameRule::baseName},
        {u"photos/p.zip", u"photos/p.zip", TStoredNameRule::relativePath},  // a stored name that keeps its folder
        {u"photos/p.zip", u"./photos/../photos/p.zip", TStoredNameRule::baseName},
        {u"photos/p.zip", u"link.zip", TStoredNameRule::baseName},
        {u"link.zip", u"photos/p.zip", TStoredNameRule::baseName},
        {u"photos/p.zip", u"hard.zip", TStoredNameRule::baseName},
    };
    for (const Case& c : cases) {
        TZCClass zip(c.destination, u"pw");
        zip.FileList() = {u"photos/a.txt", c.source};
        zip.SetStoredNameRule(c.rule);
        EXPECT_EQ(ErrorOf([&] { zip.EncryptZipArchive(); }),
                  "\"" + Utf8Encode(c.source) + "\" is the archive being written and cannot be packed into it");
        EXPECT_EQ(ReadFile("photos/p.zip"), before) << Utf8Encode(c.source);
    }
    EXPECT_EQ(Listing("photos"), (std::set<std::string>{"a.txt", "p.zip"})) << "no litter";
}

TEST(ZipWriter, NamesBeyondAsciiAreStoredAsUtf8WithTheFlag) {
    TempCwd cwd;
    fs::create_directory("src");
    // U+4E2D and U+5E2D share their low byte: stored one byte each they would collapse.
    const std::vector<std::string> names = {"\xE4\xB8\xAD.txt", "\xE5\xB8\xAD.txt", "caf\xC3\xA9.txt"};
    // Each file holds its own name as content, so two mixed-up members would show after
    // extraction.
    for (std::size_t i = 0; i < names.size(); ++i) WriteFile("src/" + names[i], Text(names[i]));
    TZCClass zip(u"out.zip", u"pw");
    for (const std::string& name : names) zip.FileList().push_back(u"src/" + Utf8Decode(name));
    zip.EncryptZipArchive();
    const std::vector<Parsed> p = Parse(ReadFile("out.zip"));
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].name, Text(names[0]));
    // 0x0800 says that the name is UTF-8; the 3 is what members with ASCII names carry too.
    EXPECT_EQ(p[0].flags, 0x0803u);
    EXPECT_EQ(p[0].centralFlags, 0x0803u);
    EXPECT_EQ(p[1].flags, 0x0803u);
    EXPECT_EQ(p[2].name, Text(names[2]));
    EXPECT_EQ(p[2].flags, 0x0803u);
    EXPECT_EQ(p[2].centralFlags, 0x0803u);

    TZCClass reader(u"out.zip", u"pw");
    reader.DecryptZipArchive();
    EXPECT_EQ(reader.FileList(), (TStringList{u"\u4E2D.txt", u"\u5E2D.txt", u"caf\u00E9.txt"}));
    for (const std::string& name : names) EXPECT_EQ(ReadFile("temp/" + name), Text(name));
}

// A password beyond ASCII reaches the key derivation as UTF-8, the bytes
// 7-Zip and libarchive derive from the same typed password.
TEST(ZipWriter, PasswordBytesBeyondAsciiAreUtf8) {
    TempCwd cwd;
    WriteFile("a.txt", Text("content"));
    // U+00E4 would fit in one byte but must go in as C3 A4; the Cyrillic letters take two bytes
    // each.
    const struct {
        String password;
        std::string bytes;
    } cases[] = {
        {u"pass", "pass"},
        {u"p\u00E4ss", "p\xC3\xA4ss"},
        {u"\u0416\u0443\u043A", "\xD0\x96\xD1\x83\xD0\xBA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        TZCClass zip(u"out.zip", c.password);
        zip.FileList().push_back(u"a.txt");
        zip.EncryptZipArchive();
        const std::vector<Parsed> p = Parse(ReadFile("out.zip"));
        ASSERT_EQ(p.size(), 1u);
        // Decoding starts from the expected bytes, so another encoding of the password would
        // already fail on the verifier.
        EXPECT_EQ(OracleDecode(p[0], c.bytes), Text("content"));
    }
}

// Random bytes go out as stored deflate blocks (method 8 still, a few bytes per 64 KiB), while random-looking
// bytes that repeat, and text between random stretches, are still compressed; every form reads back.
TEST(ZipWriter, IncompressibleStretchesAreStoredAndRepeatsFound) {
    TempCwd cwd;
    const Bytes noise = RandomBytes(1 << 20, 21);
    Bytes repeated;
    // Repeats within deflate's 32 KiB window, as in a copied stretch of a compressed file.
    for (int i = 0; i < 64; ++i) repeated.insert(repeated.end(), noise.begin(), noise.begin() + 16384);
    Bytes mixed;
    // Random and uniform parts take turns, three of each, so the writer has to change between
    // storing and compressing within one member.
    for (int i = 0; i < 6; ++i) {
        const Bytes part = i % 2 == 0 ? RandomBytes(300000, 30 + i) : Text(std::string(300000, 'm'));
        mixed.insert(mixed.end(), part.begin(), part.end());
    }
    WriteFile("noise.bin", noise);
    WriteFile("repeated.bin", repeated);
    WriteFile("mixed.bin", mixed);
    TZCClass zip(u"out.zip", u"pw");
    zip.FileList() = {u"noise.bin", u"repeated.bin", u"mixed.bin"};
    zip.EncryptZipArchive();
    const std::vector<ArchiveMemberInfo> members = TZCClass(u"out.zip", u"").ListZipArchive();
    ASSERT_EQ(members.size(), 3u);
    for (const auto& m : members) EXPECT_EQ(m.Method, 8) << Utf8Encode(m.Name);
    // Salt 16, verifier 2 and code 10, which count towards the compressed size.
    const UInt64 overhead = 28;
    // A stored block holds at most 65535 bytes behind a 5-byte header. For 1048576 bytes that is
    // 16 + 2 blocks, 90 bytes of headers, and with 28 and the spare 16 a limit of 134 bytes above
    // the input.
    EXPECT_LE(members[0].CompressedSize, noise.size() + overhead + 5 * (noise.size() / 65535 + 2) + 16);
    // The first 16384 bytes are random and stay about that size; the 63 copies shrink to short
    // references, well below the limit of 131072.
    EXPECT_LT(members[1].CompressedSize, repeated.size() / 8);
    // The three random parts keep their 900000 bytes, and the 900000 bytes of text may add no more
    // than 9000.
    EXPECT_LT(members[2].CompressedSize, 3 * 300000 + 3 * 300000 / 100);
    const std::vector<Parsed> p = Parse(ReadFile("out.zip"));
    EXPECT_TRUE(OracleDecode(p.at(0), "pw") == noise);
    EXPECT_TRUE(OracleDecode(p.at(1), "pw") == repeated);
    EXPECT_TRUE(OracleDecode(p.at(2), "pw") == mixed);
}
