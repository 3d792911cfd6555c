// Archives written here must open in 7-Zip, a reader of the AE-1/AE-2
// format that shares no code with ours.

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/Text.h"
#include "support/PythonOracle.h"
#include "zip/InteropSupport.h"
#include "zip/TZCClass.h"

namespace {

using namespace interop;
using sekvora::TEncryptionType;

const std::string kPassword = "Tr0ub4dor & 3 horses";

struct SourceFile {
    std::string name;  // UTF-8, as it lands on disk
    Bytes content;
};

enum class Sample { empty, smallText, random1MiB, text3MiB };

SourceFile MakeSample(Sample s) {
    switch (s) {
        case Sample::empty:
            return {"empty.txt", {}};
        case Sample::smallText:
            return {"notes.txt", SampleText(300, 1)};
        case Sample::random1MiB:
            return {"noise.bin", RandomBytes(1 << 20, 2)};
        case Sample::text3MiB:
            return {"book.txt", SampleText(3 << 20, 3)};
    }
    return {};
}

struct WriteCase {
    const char* label;
    TEncryptionType type;
    std::vector<Sample> samples;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.label;
}

// Writes the sources into ./src and packs them, in order, into name.
void Pack(const std::string& archive, const std::vector<SourceFile>& sources, TEncryptionType type,
          const std::string& password = kPassword, sekvora::Integer threads = 0) {
    fs::create_directory("src");
    sekvora::TZCClass zc(sekvora::Utf8Decode(archive), sekvora::Utf8Decode(password));
    zc.SetEncryptionType(type);
    if (threads > 0) zc.SetThreads(threads);
    for (const auto& s : sources) {
        WriteFile(fs::path("src") / s.name, s.content);
        zc.FileList().push_back(sekvora::Utf8Decode("src/" + s.name));
    }
    zc.EncryptZipArchive();
}

// 7-Zip's view of the archive: it tests cleanly with the password and
// extracts to exactly the files that went in.
void ExpectSevenZipExtracts(const std::string& archive, const std::vector<SourceFile>& sources,
                            const std::string& password = kPassword) {
    const RunResult test = Run7zz({"t", "-p" + password, archive});
    EXPECT_EQ(test.exitCode, 0) << test.output;
    EXPECT_NE(test.output.find("Everything is Ok"), std::string::npos) << test.output;

    const RunResult extract = Run7zz({"x", "-p" + password, "-y", "-oout", archive});
    ASSERT_EQ(extract.exitCode, 0) << extract.output;
    std::set<std::string> expected;
    for (const auto& s : sources) {
        expected.insert(s.name);
        const fs::path target = fs::path("out") / s.name;
        ASSERT_TRUE(fs::is_regular_file(target)) << s.name << " missing after 7zz x:\n" << extract.output;
        EXPECT_TRUE(ReadFile(target) == s.content) << s.name << " differs after 7zz x";
    }
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator("out")) found.insert(entry.path().filename().string());
    EXPECT_EQ(found, expected);
}

class InteropWrite : public InteropTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(InteropWrite, SevenZipTestsAndExtractsByteForByte) {
    std::vector<SourceFile> sources;
    for (Sample s : GetParam().samples) sources.push_back(MakeSample(s));
    Pack("ours.zip", sources, GetParam().type);
    ExpectSevenZipExtracts("ours.zip", sources);

    // 7-Zip must also see what kind of members these are: AES-256 over deflate.
    // (7-Zip adds ":Maximum", its reading of flag bit 1.)
    const std::vector<std::string> methods = ListProperty("ours.zip", "Method");
    EXPECT_EQ(methods.size(), sources.size());
    for (const auto& m : methods) EXPECT_TRUE(m.starts_with("AES-256 Deflate")) << m;
}

const std::vector<Sample> kAllSamples = {Sample::empty, Sample::smallText, Sample::random1MiB, Sample::text3MiB};

INSTANTIATE_TEST_SUITE_P(Archives, InteropWrite,
                         ::testing::Values(WriteCase{"AE2_Empty", TEncryptionType::etae2, {Sample::empty}},
                                           WriteCase{"AE2_SmallText", TEncryptionType::etae2, {Sample::smallText}},
                                           WriteCase{"AE1_SmallText", TEncryptionType::etae1, {Sample::smallText}},
                                           WriteCase{"AE1_Empty", TEncryptionType::etae1, {Sample::empty}},
                                           WriteCase{"AE2_Random1MiB", TEncryptionType::etae2, {Sample::random1MiB}},
                                           WriteCase{"AE1_Text3MiB", TEncryptionType::etae1, {Sample::text3MiB}},
                                           WriteCase{"AE2_Several", TEncryptionType::etae2, kAllSamples},
                                           WriteCase{"AE1_Several", TEncryptionType::etae1, kAllSamples}),
                         [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.label); });

// A name with a character beyond U+00FF travels as UTF-8 (bit 11), so another
// archiver must recreate it exactly, next to a plain ASCII name.
TEST_F(InteropTest, SevenZipRecreatesUtf8Names) {
    const std::vector<SourceFile> sources = {{"zpr\xC3\xA1vy \xE4\xB8\xAD\xE6\x96\x87.txt", SampleText(500, 4)},
                                             {"plain.txt", SampleText(40, 5)}};
    Pack("names.zip", sources, TEncryptionType::etae2);
    ExpectSevenZipExtracts("names.zip", sources);
}

// A password with a character beyond U+00FF is taken as UTF-8, as 7-Zip
// takes it; one byte per character would keep only the low bytes.
TEST_F(InteropTest, SevenZipOpensArchiveUnderPasswordBeyondLatin1) {
    const std::vector<SourceFile> sources = {MakeSample(Sample::smallText)};
    const std::string password = "\xD0\x96\xD1\x83\xD0\xBA \xE5\xAF\x86\xE7\xA0\x81";  // "Жук 密码"
    Pack("beyond.zip", sources, TEncryptionType::etae2, password);
    ExpectSevenZipExtracts("beyond.zip", sources, password);
}

// libarchive, a reader written apart from 7-Zip, extracts our archives of
// both versions byte for byte, under a password beyond Latin-1 too.
TEST_F(InteropTest, LibarchiveExtractsOurArchives) {
    const std::vector<SourceFile> sources = {MakeSample(Sample::empty), MakeSample(Sample::smallText),
                                             MakeSample(Sample::random1MiB)};
    for (const std::string& password : {kPassword, std::string("\xD0\x96\xD1\x83\xD0\xBA")}) {
        for (TEncryptionType type : {TEncryptionType::etae2, TEncryptionType::etae1}) {
            SCOPED_TRACE(password + (type == TEncryptionType::etae1 ? " AE-1" : " AE-2"));
            fs::remove_all("src");
            fs::remove_all("out");
            fs::remove("ours.zip");
            Pack("ours.zip", sources, type, password);
            fs::create_directory("out");
            const RunResult r = RunBsdtar({"-x", "-C", "out", "--passphrase", password, "-f", "ours.zip"});
            ASSERT_EQ(r.exitCode, 0) << r.output;
            for (const auto& s : sources) {
                EXPECT_TRUE(ReadFile(fs::path("out") / s.name) == s.content) << s.name << " differs";
            }
        }
    }
}

// 7-Zip refuses our archive under a wrong password and notices one flipped
// ciphertext bit: the verification value and the authentication code it
// checks are the ones the format defines.
TEST_F(InteropTest, SevenZipRefusesWrongPasswordAndDamage) {
    const std::vector<SourceFile> sources = {MakeSample(Sample::smallText)};
    for (TEncryptionType type : {TEncryptionType::etae2, TEncryptionType::etae1}) {
        SCOPED_TRACE(type == TEncryptionType::etae1 ? "AE-1" : "AE-2");
        fs::remove_all("src");
        fs::remove("ours.zip");
        Pack("ours.zip", sources, type);

        const RunResult wrong = Run7zz({"t", "-pnot the password", "ours.zip"});
        EXPECT_NE(wrong.exitCode, 0) << wrong.output;
        EXPECT_NE(wrong.output.find("Wrong password"), std::string::npos) << wrong.output;

        Bytes archive = ReadFile("ours.zip");
        const MemberLayout m = LocateMember(archive, 0);
        ASSERT_GT(m.compressedSize, m.saltLength + 12);
        archive.at(m.dataStart + m.saltLength + 2 + 3) ^= 0x10;
        WriteFile("damaged.zip", archive);
        const RunResult damaged = Run7zz({"t", "-p" + kPassword, "damaged.zip"});
        EXPECT_NE(damaged.exitCode, 0) << damaged.output;
        EXPECT_EQ(damaged.output.find("Everything is Ok"), std::string::npos) << damaged.output;
    }
}

// Members cut into many deflate blocks, with stored stretches among them, packed on one worker and on many:
// 7-Zip tests and extracts both to the same files, in both versions.
TEST_F(InteropTest, SevenZipExtractsParallelBlocksFromOneThreadOrMany) {
    Bytes mixed;
    for (int i = 0; i < 8; ++i) {
        const Bytes part = i % 3 == 2 ? RandomBytes(700000, 40 + i) : SampleText(900000, 50 + i);
        mixed.insert(mixed.end(), part.begin(), part.end());
    }
    const std::vector<SourceFile> sources = {{"mixed.bin", mixed},
                                             {"book.txt", SampleText(3 << 20, 6)},
                                             MakeSample(Sample::random1MiB),
                                             MakeSample(Sample::empty)};
    for (TEncryptionType type : {TEncryptionType::etae2, TEncryptionType::etae1}) {
        for (sekvora::Integer threads : {1, 8}) {
            SCOPED_TRACE(std::to_string(threads) +
                         (type == TEncryptionType::etae1 ? " threads, AE-1" : " threads, AE-2"));
            fs::remove_all("src");
            fs::remove_all("out");
            fs::remove("ours.zip");
            Pack("ours.zip", sources, type, kPassword, threads);
            ExpectSevenZipExtracts("ours.zip", sources);
        }
    }
}

// 7-Zip's archive of several members in a folder, unpacked on many workers.
TEST_F(InteropTest, SevenZipArchiveUnpacksOnManyThreads) {
    fs::create_directory("src");
    std::vector<std::string> args = {"a", "-tzip", "-mem=AES256", "-p" + kPassword, "-y", "many.zip"};
    std::vector<SourceFile> sources;
    for (int i = 0; i < 12; ++i) {
        std::string name = std::to_string(i);
        name += ".bin";
        sources.push_back({name, i % 2 == 0 ? SampleText(200000 + i, i) : RandomBytes(90000, i)});
        WriteFile(fs::path("src") / sources.back().name, sources.back().content);
        args.push_back("src/" + sources.back().name);
    }
    const RunResult pack = Run7zz(args);
    ASSERT_EQ(pack.exitCode, 0) << pack.output;
    sekvora::TZCClass zc(u"many.zip", sekvora::Utf8Decode(kPassword));
    zc.SetThreads(6);
    zc.SetExtractionFolder(u"out");
    zc.DecryptZipArchive();
    for (const auto& s : sources) EXPECT_TRUE(ReadFile(fs::path("out/src") / s.name) == s.content) << s.name;
}

std::string Sha256Hex(const Bytes& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(data.data(), data.size(), digest);
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (const unsigned char b : digest) hex += {digits[b >> 4], digits[b & 15]};
    return hex;
}

// A member large enough to be written in segments: each peer reads one ordinary deflate stream and passes over the
// index in the central record. Info-ZIP's unzip cannot decrypt AES but must list the member; Python's zipfile
// reads the records, and the member is decrypted and inflated beside it with pycryptodome and zlib.
TEST_F(InteropTest, SegmentedMembersAreOneStreamToEveryPeer) {
    Bytes mixed;
    for (int i = 0; i < 12; ++i) {
        const Bytes part = i % 4 == 3 ? RandomBytes(1 << 20, 60 + i) : SampleText(1 << 20, 70 + i);
        mixed.insert(mixed.end(), part.begin(), part.end());
    }
    const std::vector<SourceFile> sources = {{"mixed.bin", mixed}};
    const std::string script = R"(import sys, zipfile, hashlib, hmac, zlib, struct
from Cryptodome.Cipher import AES
from Cryptodome.Util import Counter
path, password = sys.stdin.read().split('\n')[:2]
archive = zipfile.ZipFile(path)
for info in archive.infolist():
    extra, strength = info.extra, None
    while len(extra) >= 4:
        kind, size = struct.unpack('<HH', extra[:4])
        if kind == 0x9901: strength = extra[8]
        extra = extra[4 + size:]
    with open(path, 'rb') as f:
        f.seek(info.header_offset)
        head = f.read(30)
        f.seek(info.header_offset + 30 + sum(struct.unpack('<HH', head[26:30])))
        data = f.read(info.compress_size)
    key = 8 * strength + 8
    salt = key // 2
    material = hashlib.pbkdf2_hmac('sha1', password.encode(), data[:salt], 1000, 2 * key + 2)
    text = data[salt + 2:-10]
    assert material[2 * key:] == data[salt:salt + 2]
    assert hmac.new(material[key:2 * key], text, 'sha1').digest()[:10] == data[-10:]
    counter = Counter.new(128, initial_value=1, little_endian=True)
    plain = AES.new(material[:key], AES.MODE_CTR, counter=counter).decrypt(text)
    content = zlib.decompress(plain, -15)
    print(info.filename, info.file_size, len(content), hashlib.sha256(content).hexdigest())
)";
    for (TEncryptionType type : {TEncryptionType::etae2, TEncryptionType::etae1}) {
        SCOPED_TRACE(type == TEncryptionType::etae1 ? "AE-1" : "AE-2");
        fs::remove_all("src");
        fs::remove_all("out");
        fs::remove_all("tar");
        fs::remove("ours.zip");
        Pack("ours.zip", sources, type, kPassword, 4);
        ExpectSevenZipExtracts("ours.zip", sources);

        fs::create_directory("tar");
        const RunResult tar = RunBsdtar({"-x", "-C", "tar", "--passphrase", kPassword, "-f", "ours.zip"});
        ASSERT_EQ(tar.exitCode, 0) << tar.output;
        EXPECT_TRUE(ReadFile("tar/mixed.bin") == mixed);

        const RunResult listing = RunPeer("unzip", "unzip", {"-l", "ours.zip"});
        EXPECT_EQ(listing.exitCode, 0) << listing.output;
        EXPECT_NE(listing.output.find(std::to_string(mixed.size()) + "  "), std::string::npos) << listing.output;

        const std::vector<std::string> python =
            testsupport::RunPython(script, {"ours.zip", kPassword}, "Cryptodome");
        const std::string size = std::to_string(mixed.size());
        ASSERT_EQ(python.size(), 1u);
        EXPECT_EQ(python[0], "mixed.bin " + size + " " + size + " " + Sha256Hex(mixed));
    }
}

}  // namespace
