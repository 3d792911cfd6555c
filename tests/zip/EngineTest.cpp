// The engine's controls: the member list, the dry-run test, the extraction
// folder, progress and cancel.
#include <gtest/gtest.h>

#include <set>

#include "ZipTestSupport.h"
#include "foundation/Exception.h"
#include "foundation/Text.h"
#include "zip/TZCClass.h"

using namespace sekvora;
using namespace ziptest;
namespace fs = std::filesystem;

namespace {

using Files = std::vector<std::pair<std::string, Bytes>>;

const Files kSample = {{"a.txt", Text(std::string(300000, 'a'))},
                       {"noise.bin", RandomBytes(200000, 3)},
                       {"empty", Bytes{}}};

// Writes the sources into ./src and packs them, in order, into `archive`.
TStringList Sources(const Files& files) {
    fs::create_directories("src");
    TStringList paths;
    for (const auto& [name, content] : files) {
        WriteFile(fs::path("src") / name, content);
        paths.push_back(u"src/" + Utf8Decode(name));
    }
    return paths;
}

void Pack(const String& archive, const Files& files, TEncryptionType type = TEncryptionType::etae2) {
    TZCClass zip(archive, u"pw");
    zip.SetEncryptionType(type);
    zip.FileList() = Sources(files);
    zip.EncryptZipArchive();
}

}  // namespace

TEST(ZipEngine, ListsMembersFromTheCentralDirectoryWithoutAPassword) {
    TempCwd cwd;
    Pack(u"out.zip", kSample, TEncryptionType::etae1);
    TZCClass zip(u"out.zip", u"");
    const std::vector<ArchiveMemberInfo> members = zip.ListZipArchive();
    ASSERT_EQ(members.size(), kSample.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(kSample[i].first);
        EXPECT_EQ(members[i].Name, Utf8Decode(kSample[i].first));
        EXPECT_EQ(members[i].UncompressedSize, kSample[i].second.size());
        EXPECT_EQ(members[i].Method, 8);
        EXPECT_EQ(members[i].KeyStrength, 3);
        EXPECT_EQ(members[i].EncryptionVersion, TEncryptionType::etae1);
        EXPECT_FALSE(members[i].IsDirectory);
        EXPECT_NE(members[i].DosDateTime, 0u);
    }
    EXPECT_GE(members[0].CompressedSize, 28u);
    EXPECT_LT(members[0].CompressedSize, 10000u);
    EXPECT_TRUE(zip.FileList().empty());
    EXPECT_FALSE(fs::exists("temp"));
}

TEST(ZipEngine, TestWritesNothingAndFindsTheBadMember) {
    TempCwd cwd;
    Pack(u"out.zip", kSample);
    TZCClass good(u"out.zip", u"pw");
    EXPECT_EQ(ErrorOf([&] { good.TestZipArchive(); }), "");
    EXPECT_EQ(Listing("."), (std::set<std::string>{"out.zip", "src"}));

    TZCClass wrong(u"out.zip", u"nope");
    EXPECT_EQ(ErrorOf([&] { wrong.TestZipArchive(); }), "Code verification FAILED");

    Bytes damaged = ReadFile("out.zip");
    damaged[30 + 5 + 11 + 18 + 40] ^= 0x04;  // inside the first member's ciphertext
    WriteFile("bad.zip", damaged);
    TZCClass bad(u"bad.zip", u"pw");
    EXPECT_EQ(ErrorOf([&] { bad.TestZipArchive(); }), "Authentication code verification failed");
    EXPECT_EQ(Listing("."), (std::set<std::string>{"bad.zip", "out.zip", "src"}));
}

TEST(ZipEngine, ExtractsIntoTheChosenFolder) {
    TempCwd cwd;
    Pack(u"out.zip", kSample);
    TZCClass zip(u"out.zip", u"pw");
    zip.SetExtractionFolder(u"deep/er/folder");
    EXPECT_EQ(zip.ExtractionFolder(), u"deep/er/folder");
    zip.DecryptZipArchive();
    for (const auto& [name, content] : kSample) EXPECT_EQ(ReadFile(fs::path("deep/er/folder") / name), content);
    EXPECT_FALSE(fs::exists("temp"));
}

TEST(ZipEngine, ThreadsDefaultToTheHardwareAndStayPositive) {
    TZCClass zip(u"x.zip", u"pw");
    EXPECT_GE(zip.Threads(), 1);
    EXPECT_EQ(zip.Threads(), static_cast<Integer>(std::max(1u, std::thread::hardware_concurrency())));
    zip.SetThreads(0);
    EXPECT_EQ(zip.Threads(), 1);
    zip.SetThreads(-5);
    EXPECT_EQ(zip.Threads(), 1);
    zip.SetThreads(7);
    EXPECT_EQ(zip.Threads(), 7);
}

// Progress only grows, names the members and reaches the total: the source
// sizes when packing, the compressed sizes when unpacking and testing.
TEST(ZipEngine, ProgressGrowsAndReachesTheTotal) {
    TempCwd cwd;
    UInt64 sourceBytes = 0;
    for (const auto& f : kSample) sourceBytes += f.second.size();
    std::vector<ArchiveProgress> seen;
    const auto record = [&](const ArchiveProgress& p) { seen.push_back(p); };
    const auto check = [&](UInt64 total) {
        ASSERT_FALSE(seen.empty());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].BytesTotal, total);
            EXPECT_LE(seen[i].BytesDone, total);
            if (i > 0) {
                EXPECT_GE(seen[i].BytesDone, seen[i - 1].BytesDone);
            }
        }
        EXPECT_EQ(seen.back().BytesDone, total);
        std::set<String> members;
        for (const auto& p : seen) members.insert(p.Member);
        EXPECT_TRUE(members.count(u"noise.bin")) << "the members are named";
        seen.clear();
    };

    TZCClass pack(u"out.zip", u"pw");
    pack.FileList() = Sources(kSample);
    pack.SetProgressObserver(record);
    pack.EncryptZipArchive();
    check(sourceBytes);

    TZCClass lister(u"out.zip", u"");
    UInt64 compressedBytes = 0;
    for (const auto& m : lister.ListZipArchive()) compressedBytes += m.CompressedSize;
    for (bool extract : {false, true}) {
        TZCClass unpack(u"out.zip", u"pw");
        unpack.SetProgressObserver(record);
        extract ? unpack.DecryptZipArchive() : unpack.TestZipArchive();
        check(compressedBytes);
    }
}

TEST(ZipEngine, CancelBeforeTheStartStopsAtOnce) {
    TempCwd cwd;
    Pack(u"out.zip", kSample);
    const Bytes before = ReadFile("out.zip");
    const std::string cancelled = Utf8Encode(String(kCancelledMessage));

    TZCClass pack(u"out.zip", u"pw");
    pack.FileList() = Sources(kSample);
    pack.Cancel();
    EXPECT_EQ(ErrorOf([&] { pack.EncryptZipArchive(); }), cancelled);
    EXPECT_EQ(ReadFile("out.zip"), before);

    TZCClass unpack(u"out.zip", u"pw");
    unpack.Cancel();
    EXPECT_EQ(ErrorOf([&] { unpack.DecryptZipArchive(); }), cancelled);
    EXPECT_EQ(Listing("."), (std::set<std::string>{"out.zip", "src"}));
}

// The observer cancels once the operation is under way: the earlier archive
// stays as it was, and an unpack keeps only whole members.
TEST(ZipEngine, CancelDuringTheWorkLeavesNoLitter) {
    TempCwd cwd;
    Pack(u"out.zip", kSample);
    const Bytes before = ReadFile("out.zip");
    const std::string cancelled = Utf8Encode(String(kCancelledMessage));
    for (int calls : {1, 2, 3}) {
        SCOPED_TRACE(calls);
        TZCClass pack(u"out.zip", u"pw");
        pack.FileList() = Sources(kSample);
        int seen = 0;
        pack.SetProgressObserver([&](const ArchiveProgress&) {
            if (++seen == calls) pack.Cancel();
        });
        EXPECT_EQ(ErrorOf([&] { pack.EncryptZipArchive(); }), cancelled);
        EXPECT_EQ(ReadFile("out.zip"), before);
        EXPECT_EQ(Listing("."), (std::set<std::string>{"out.zip", "src"}));

        TZCClass unpack(u"out.zip", u"pw");
        seen = 0;
        unpack.SetProgressObserver([&](const ArchiveProgress&) {
            if (++seen == calls) unpack.Cancel();
        });
        EXPECT_EQ(ErrorOf([&] { unpack.DecryptZipArchive(); }), cancelled);
        if (fs::exists("temp")) {
            for (const std::string& name : Listing("temp")) {
                const auto it = std::find_if(kSample.begin(), kSample.end(), [&](const auto& f) { return f.first == name; });
                ASSERT_NE(it, kSample.end()) << "litter in temp: " << name;
                EXPECT_EQ(ReadFile(fs::path("temp") / name), it->second) << name;
            }
            fs::remove_all("temp");
        }
    }
}
