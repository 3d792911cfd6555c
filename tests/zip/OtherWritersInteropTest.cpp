// Archives as users receive them, made here by the peers themselves: 7-Zip's BZip2, LZMA and XZ members under AES
// and without encryption, Info-ZIP's plain and password-protected ones, 7-Zip's and libarchive's ZipCrypto,
// libarchive's streamed plain members, and mixed archives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/Text.h"
#include "zip/InteropSupport.h"
#include "zip/TZCClass.h"
#include "zip/detail/TraditionalCipher.h"

namespace {

using namespace interop;
using sekvora::Utf8Decode;
using sekvora::Utf8Encode;

const std::string kPassword = "horse battery 7";

struct SourceFile {
    std::string name;
    Bytes content;
};

std::vector<SourceFile> WriteSamples() {
    const std::vector<SourceFile> sources = {{"empty.txt", {}},
                                             {"notes.txt", SampleText(3000, 31)},
                                             {"photo.jpg", RandomBytes(300000, 32)},
                                             {"book.txt", SampleText(2 << 20, 33)}};
    for (const auto& s : sources) WriteFile(s.name, s.content);
    return sources;
}

RunResult RunZip(const std::vector<std::string>& args) {
    return RunPeer("zip", "zip", args);
}

// Extracts into ./out, or only tests; the message of the refusal, or "".
std::string Extract(const std::string& archive, const std::string& password, bool requireEncryption = false,
                    bool testOnly = false) {
    sekvora::TZCClass zc(Utf8Decode(archive), Utf8Decode(password));
    zc.SetRequireEncryption(requireEncryption);
    zc.SetExtractionFolder(u"out");
    sekvora::ArchiveProgress last;
    zc.SetProgressObserver([&last](const sekvora::ArchiveProgress& p) { last = p; });
    const std::string error = ziptest::ErrorOf([&] { testOnly ? zc.TestZipArchive() : zc.DecryptZipArchive(); });
    // Progress ends at the total for every scheme, however much of a member's data is header or trailer.
    if (error.empty()) {
        EXPECT_EQ(last.BytesDone, last.BytesTotal) << archive;
    }
    return error;
}

void ExpectExtracted(const std::vector<SourceFile>& sources) {
    for (const auto& s : sources) {
        const fs::path target = fs::path("out") / s.name;
        ASSERT_TRUE(fs::is_regular_file(target)) << s.name << " was not extracted";
        EXPECT_TRUE(ReadFile(target) == s.content) << s.name << " differs after extraction";
    }
}

// What the listing says of each member, as "name method encryption".
std::vector<std::string> Described(const std::string& archive) {
    sekvora::TZCClass zc(Utf8Decode(archive), u"");
    std::vector<std::string> lines;
    for (const auto& m : zc.ListZipArchive()) {
        lines.push_back(Utf8Encode(m.Name + u" " + sekvora::MethodName(m.Method) + u" " + sekvora::EncryptionName(m)));
    }
    return lines;
}

bool Lists(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct MethodCase {
    const char* option;  // 7-Zip's name of the method
    const char* name;    // ours
};

}  // namespace

TEST_F(InteropTest, SevenZipMethodsUnderAesAndWithoutEncryption) {
    const std::vector<SourceFile> sources = WriteSamples();
    // LZMA with and without the end marker: without it the stream ends at the declared size.
    for (const MethodCase c : {MethodCase{"BZip2", "BZip2"}, MethodCase{"LZMA", "LZMA"},
                               MethodCase{"LZMA:eos=off", "LZMA"}, MethodCase{"XZ", "XZ"}}) {
        for (const bool encrypted : {true, false}) {
            SCOPED_TRACE(std::string(c.option) + (encrypted ? " AES-256" : " plain"));
            fs::remove("theirs.zip");
            fs::remove_all("out");
            std::vector<std::string> args = {"a", "-tzip", std::string("-mm=") + c.option};
            if (encrypted) args.insert(args.end(), {"-mem=AES256", "-p" + kPassword});
            args.push_back("theirs.zip");
            for (const auto& s : sources) args.push_back(s.name);
            const RunResult r = Run7zz(args);
            ASSERT_EQ(r.exitCode, 0) << r.output;
            const std::vector<std::string> listed = Described("theirs.zip");
            const std::string encryption = encrypted ? "AES-256 AE-2" : "none";
            EXPECT_TRUE(Lists(listed, std::string("book.txt ") + c.name + " " + encryption)) << listed[0];
            ASSERT_EQ(Extract("theirs.zip", kPassword), "");
            ExpectExtracted(sources);
        }
    }
}

TEST_F(InteropTest, ZipCryptoOfInfoZipSevenZipAndLibarchive) {
    const std::vector<SourceFile> sources = WriteSamples();
    enum class Tool { zip, sevenZip, bsdtar };
    struct Case {
        const char* label;
        Tool tool;
        std::vector<std::string> options;
        const char* method;
    };
    const Case cases[] = {
        {"zip -e", Tool::zip, {}, "deflate"},
        {"zip -e -0", Tool::zip, {"-0"}, "stored"},
        {"zip -e with data descriptors", Tool::zip, {"-fd"}, "deflate"},  // the check byte comes from the time
        {"7zz -mem=ZipCrypto", Tool::sevenZip, {"-mm=Deflate"}, "deflate"},
        {"bsdtar zip:encryption=zipcrypt", Tool::bsdtar, {}, "deflate"},  // streamed: data descriptors
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove("theirs.zip");
        fs::remove_all("out");
        std::vector<std::string> args;
        if (c.tool == Tool::sevenZip) {
            args = {"a", "-tzip", "-mem=ZipCrypto", "-p" + kPassword};
        } else if (c.tool == Tool::zip) {
            args = {"-q", "-e", "-P", kPassword};
        } else {
            args = {"-c", "--format", "zip", "--options", "zip:encryption=zipcrypt", "--passphrase", kPassword, "-f"};
        }
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("theirs.zip");
        for (const auto& s : sources) args.push_back(s.name);
        const RunResult r =
            c.tool == Tool::sevenZip ? Run7zz(args) : c.tool == Tool::zip ? RunZip(args) : RunBsdtar(args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_TRUE(Lists(Described("theirs.zip"), std::string("book.txt ") + c.method + " ZipCrypto (weak)"));
        // ZipCrypto is encryption, weak as it is: required encryption reads it.
        ASSERT_EQ(Extract("theirs.zip", kPassword, true), "");
        ExpectExtracted(sources);
        sekvora::TZCClass zc(u"theirs.zip", u"");
        const sekvora::TStringList warnings = sekvora::ReadingWarnings(u"theirs.zip", zc.ListZipArchive());
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(Utf8Encode(warnings[0]),
                  "theirs.zip uses ZipCrypto, a password scheme that protects little: re-pack it with AES "
                  "(zarnovik create)");
        EXPECT_EQ(sekvora::ReadingWarnings(u"theirs.zip", zc), warnings);
    }
}

namespace {

// The first of a run of wrong passwords whose decrypted header does or does not end in the check byte of the
// member at `local` (Info-ZIP sets the data descriptor flag, so the byte comes from the time).
std::string WrongPassword(const Bytes& archive, std::size_t local, bool passesHeader) {
    const std::size_t data = local + 30 + ziptest::U16(archive, local + 26) + ziptest::U16(archive, local + 28);
    const auto check = sekvora::zip::detail::TraditionalCheckByte(
        ziptest::U16(archive, local + 6), ziptest::U32(archive, local + 14), ziptest::U16(archive, local + 10));
    for (int i = 0; i < 100000; ++i) {
        const std::string candidate = "wrong " + std::to_string(i);
        sekvora::zip::detail::TraditionalDecryptor d(Utf8Decode(candidate));
        if (d.AcceptHeader(archive.data() + data, check) == passesHeader) return candidate;
    }
    ADD_FAILURE() << "no such password";
    return {};
}

}  // namespace

TEST_F(InteropTest, WrongZipCryptoPasswordsAreRefusedAlsoWhenTheHeaderByteMatches) {
    const std::vector<SourceFile> sources = {{"notes.txt", SampleText(5000, 41)}};
    for (const auto& s : sources) WriteFile(s.name, s.content);
    for (const char* level : {"-0", "-9"}) {
        SCOPED_TRACE(level);
        fs::remove("theirs.zip");
        const RunResult r = RunZip({"-q", "-e", "-P", kPassword, level, "theirs.zip", "notes.txt"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const Bytes archive = ReadFile("theirs.zip");
        EXPECT_EQ(Extract("theirs.zip", WrongPassword(archive, 0, false)), "Code verification FAILED in notes.txt");
        // One wrong password in 256 passes the header; the content then fails its CRC or its decompression.
        const std::string error = Extract("theirs.zip", WrongPassword(archive, 0, true));
        if (std::string(level) == "-0") {
            EXPECT_EQ(error,
                      "The CRC of notes.txt does not match its content: the password is wrong or the member was "
                      "changed");
        } else {
            EXPECT_NE(error, "");
        }
        EXPECT_FALSE(fs::exists("out/notes.txt"));
    }
}

TEST_F(InteropTest, PlainAndMixedArchivesAreRefusedWhenEncryptionIsRequired) {
    const std::vector<SourceFile> sources = WriteSamples();
    // A plain archive by Info-ZIP, and an AES archive of 7-Zip's to which an unencrypted member was added.
    RunResult r = RunZip({"-q", "plain.zip", "empty.txt", "notes.txt", "photo.jpg", "book.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = Run7zz({"a", "-tzip", "-mem=AES256", "-p" + kPassword, "mixed.zip", "notes.txt", "book.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = Run7zz({"a", "-tzip", "mixed.zip", "photo.jpg"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(Lists(Described("mixed.zip"), "photo.jpg stored none"));

    // Nothing at all is written, not even the members that are encrypted, and the empty file is no reason to refuse.
    EXPECT_EQ(Extract("plain.zip", kPassword, true),
              "Unknown ZIP encryption version or not an encrypted ZIP file in notes.txt, photo.jpg, book.txt");
    EXPECT_EQ(Extract("mixed.zip", kPassword, true),
              "Unknown ZIP encryption version or not an encrypted ZIP file in photo.jpg");
    EXPECT_TRUE(!fs::exists("out") || fs::is_empty("out"));
    EXPECT_EQ(Extract("mixed.zip", kPassword, true, true),
              "Unknown ZIP encryption version or not an encrypted ZIP file in photo.jpg");

    ASSERT_EQ(Extract("plain.zip", ""), "");
    ExpectExtracted(sources);
    fs::remove_all("out");
    // libarchive streams its members: the sizes and CRC follow the data in descriptors.
    r = RunBsdtar({"-c", "--format", "zip", "-f", "streamed.zip", "empty.txt", "notes.txt", "photo.jpg", "book.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_EQ(Extract("streamed.zip", ""), "");
    ExpectExtracted(sources);
    fs::remove_all("out");
    ASSERT_EQ(Extract("mixed.zip", kPassword), "");
    ExpectExtracted({sources[1], sources[2], sources[3]});
    sekvora::TZCClass zc(u"mixed.zip", u"");
    const sekvora::TStringList warnings = sekvora::ReadingWarnings(u"mixed.zip", zc.ListZipArchive());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(Utf8Encode(warnings[0]), "photo.jpg is not encrypted: anyone could have changed it");
    EXPECT_EQ(sekvora::ReadingWarnings(u"mixed.zip", zc), warnings) << "visiting the members, as the command line does";
}
