// Archives that 7-Zip writes, with every AES key strength, stored and
// deflated, must extract here byte for byte.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/Text.h"
#include "zip/InteropSupport.h"
#include "zip/TZCClass.h"

namespace {

using namespace interop;

const std::string kPassword = "Tr0ub4dor & 3 horses";

struct SourceFile {
    std::string name;
    Bytes content;
};

// The samples are written in the working directory and packed under their
// bare names, so that 7-Zip stores no directory part.
std::vector<SourceFile> WriteSamples() {
    std::vector<SourceFile> sources = {{"empty.txt", {}},
                                       {"notes.txt", SampleText(300, 11)},
                                       {"noise.bin", RandomBytes(1 << 20, 12)},
                                       {"book.txt", SampleText(3 << 20, 13)},
                                       {"one.txt", {'x'}},
                                       // 7-Zip stores non-ASCII names as UTF-8 with bit 11, the
                                       // Latin-1-only one included: read byte by byte it would
                                       // come out as "cafÃ©.txt".
                                       {"caf\xC3\xA9.txt", SampleText(40, 14)},
                                       {"p\xC5\x99" "ehled \xE4\xB8\xAD\xE6\x96\x87.txt", SampleText(60, 15)}};
    for (const auto& s : sources) WriteFile(s.name, s.content);
    return sources;
}

void SevenZipPack(const std::string& archive, const std::vector<SourceFile>& sources,
                  const std::vector<std::string>& options) {
    std::vector<std::string> args = {"a", "-tzip", "-p" + kPassword};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(archive);
    for (const auto& s : sources) args.push_back(s.name);
    const RunResult r = Run7zz(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// Runs our reader; returns the message of the exception it raised, or ""
// when it finished.
std::string Decrypt(const std::string& archive, const std::string& password,
                    std::vector<std::string>* names = nullptr) {
    sekvora::TZCClass zc(sekvora::Utf8Decode(archive), sekvora::Utf8Decode(password));
    std::string message;
    try {
        zc.DecryptZipArchive();
    } catch (const sekvora::Exception& e) {
        message = e.what();
        if (message.empty()) message = "(empty message)";
    }
    if (names != nullptr) {
        names->clear();
        for (const auto& n : zc.FileList()) names->push_back(sekvora::Utf8Encode(n));
    }
    return message;
}

struct SevenZipCase {
    const char* label;
    std::vector<std::string> options;
    bool deflated;
};

void PrintTo(const SevenZipCase& c, std::ostream* os) { *os << c.label; }

class InteropRead : public InteropTest, public ::testing::WithParamInterface<SevenZipCase> {};

TEST_P(InteropRead, ExtractsSevenZipArchiveByteForByte) {
    const std::vector<SourceFile> sources = WriteSamples();
    SevenZipPack("theirs.zip", sources, GetParam().options);
    // The member order is 7-Zip's own (it sorts); it tells us which it is.
    const std::vector<std::string> listed = ListProperty("theirs.zip", "Path");
    ASSERT_EQ(listed.size(), sources.size());
    // Both member forms must really be there: -mx=0 stores every member, and
    // -mx=9 deflates the text (7-Zip still stores what does not shrink).
    const std::vector<std::string> methods = ListProperty("theirs.zip", "Method");
    const auto deflated = std::count_if(methods.begin(), methods.end(),
                                        [](const std::string& m) { return m.find(" Deflate") != std::string::npos; });
    if (GetParam().deflated) {
        EXPECT_GT(deflated, 0) << "7-Zip stored every member";
    } else {
        EXPECT_EQ(deflated, 0) << "7-Zip deflated a member under -mx=0";
    }

    std::vector<std::string> names;
    ASSERT_EQ(Decrypt("theirs.zip", kPassword, &names), "");
    EXPECT_EQ(names, listed);
    for (const auto& s : sources) {
        const fs::path target = fs::path("temp") / s.name;
        ASSERT_TRUE(fs::is_regular_file(target)) << s.name << " was not extracted";
        EXPECT_TRUE(ReadFile(target) == s.content) << s.name << " differs after extraction";
    }
    EXPECT_FALSE(fs::exists("temp/tmp.txt")) << "the inflation staging file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    SevenZip, InteropRead,
    ::testing::Values(SevenZipCase{"AES128_Stored", {"-mem=AES128", "-mx=0"}, false},
                      SevenZipCase{"AES192_Stored", {"-mem=AES192", "-mx=0"}, false},
                      SevenZipCase{"AES256_Stored", {"-mem=AES256", "-mx=0"}, false},
                      SevenZipCase{"AES128_Deflate", {"-mem=AES128", "-mx=9"}, true},
                      SevenZipCase{"AES192_Deflate", {"-mem=AES192", "-mx=9"}, true},
                      SevenZipCase{"AES256_Deflate", {"-mem=AES256", "-mx=9"}, true},
                      // -mtp=1 puts a Unix timestamp field ahead of the AES field
                      // in every local header: the data starts after both.
                      SevenZipCase{"AES256_Deflate_TimestampFirst", {"-mem=AES256", "-mx=9", "-mtp=1"}, true}),
    [](const ::testing::TestParamInfo<SevenZipCase>& info) { return std::string(info.param.label); });

// A password other than the archive's, chosen so that its verification value
// differs from the stored one (one wrong password in 65536 shares it, and a
// test must not fail by that chance). OpenSSL derives the keys independently.
std::string WrongPasswordFor(const Bytes& archive, const MemberLayout& m) {
    const std::size_t keyLength = 2 * m.saltLength;
    for (int i = 0;; ++i) {
        const std::string candidate = "wrong password " + std::to_string(i);
        std::vector<unsigned char> derived(2 * keyLength + 2);
        EXPECT_EQ(PKCS5_PBKDF2_HMAC_SHA1(candidate.data(), static_cast<int>(candidate.size()),
                                         archive.data() + m.dataStart, static_cast<int>(m.saltLength), 1000,
                                         static_cast<int>(derived.size()), derived.data()),
                  1);
        const std::size_t v = m.dataStart + m.saltLength;
        if (derived[2 * keyLength] != archive.at(v) || derived[2 * keyLength + 1] != archive.at(v + 1)) {
            return candidate;
        }
    }
}

// The two checks of a member, on an archive that another writer made:
// a wrong password stops at the verification value, and one flipped bit of
// ciphertext at the authentication code, before anything is written for it.
TEST_F(InteropTest, SevenZipArchiveWrongPasswordAndFlippedBit) {
    const std::vector<SourceFile> sources = {{"notes.txt", SampleText(2000, 21)}};
    for (const char* strength : {"-mem=AES128", "-mem=AES256"}) {
        for (const char* level : {"-mx=0", "-mx=9"}) {
            SCOPED_TRACE(std::string(strength) + " " + level);
            fs::remove("theirs.zip");
            fs::remove_all("temp");
            for (const auto& s : sources) WriteFile(s.name, s.content);
            SevenZipPack("theirs.zip", sources, {strength, level});
            Bytes archive = ReadFile("theirs.zip");
            const MemberLayout m = LocateMember(archive, 0);

            EXPECT_EQ(Decrypt("theirs.zip", WrongPasswordFor(archive, m)), "Code verification FAILED in notes.txt");
            EXPECT_FALSE(fs::exists("temp/notes.txt"));

            ASSERT_GT(m.compressedSize, m.saltLength + 12 + 100);
            archive.at(m.dataStart + m.saltLength + 2 + 100) ^= 0x04;
            WriteFile("flipped.zip", archive);
            EXPECT_EQ(Decrypt("flipped.zip", kPassword), "Authentication code verification failed in notes.txt");
            EXPECT_FALSE(fs::exists("temp/notes.txt"));
        }
    }
}

}  // namespace
