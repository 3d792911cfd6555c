// The engine's controls: the member list, the dry-run test, the extraction
// folder, progress and cancel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "ZipTestSupport.h"
#include "foundation/Exception.h"
#include "foundation/Text.h"
#include "zip/TZCClass.h"
#include "zip/detail/ZipFiles.h"

using namespace sekvora;
using namespace ziptest;
namespace fs = std::filesystem;

namespace {

using Files = std::vector<std::pair<std::string, Bytes>>;

const Files kSample = {
    {"a.txt", Text(std::string(300000, 'a'))}, {"noise.bin", RandomBytes(200000, 3)}, {"empty", Bytes{}}};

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
    EXPECT_EQ(ErrorOf([&] { wrong.TestZipArchive(); }), "Code verification FAILED in a.txt");

    Bytes damaged = ReadFile("out.zip");
    damaged[30 + 5 + 11 + 18 + 40] ^= 0x04;  // inside the first member's ciphertext
    WriteFile("bad.zip", damaged);
    TZCClass bad(u"bad.zip", u"pw");
    EXPECT_EQ(ErrorOf([&] { bad.TestZipArchive(); }), "Authentication code verification failed in a.txt");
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

// The folder sink is the last step before the file system: a name that climbs out is refused there too, even though
// the reader refuses it long before.
TEST(ZipEngine, TheFolderSinkRefusesANameThatClimbsOut) {
    TempCwd cwd;
    const auto sink = zip::detail::MakeFolderSink(u"out");
    for (const String name : {u"a/../../x", u"../x", u"a/..", u"./../x"}) {
        EXPECT_THROW(sink->Open(0, name), Exception);
        EXPECT_THROW(sink->MakeFolder(0, name + u"/"), Exception);
    }
    EXPECT_FALSE(std::filesystem::exists("x"));
    EXPECT_FALSE(std::filesystem::exists("../x"));
}

// Also at the last step: a name that has come to hold the archive being read since the members were planned is
// refused when a member is opened there and when it is placed.
TEST(ZipEngine, TheFolderSinkNeverReplacesTheArchiveBeingRead) {
    TempCwd cwd;
    fs::create_directories("out");
    WriteFile("out/x.zip", Text("archive"));
    zip::detail::FolderSinkOptions options;
    options.Archive = zip::detail::IdentityOf(u"out/x.zip");
    const auto sink = zip::detail::MakeFolderSink(u"out", options);
    EXPECT_EQ(ErrorOf([&] { sink->Open(0, u"x.zip"); }),
              "The member \"x.zip\" is refused: it would replace the archive being read");
    const auto output = sink->Open(1, u"later.zip");
    output->Write(Text("member").data(), 6);
    fs::create_hard_link("out/x.zip", "out/later.zip");
    EXPECT_EQ(ErrorOf([&] { output->Commit(); }),
              "The member \"later.zip\" is refused: it would replace the archive being read");
    EXPECT_EQ(ReadFile("out/x.zip"), Text("archive"));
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
                const auto it =
                    std::find_if(kSample.begin(), kSample.end(), [&](const auto& f) { return f.first == name; });
                ASSERT_NE(it, kSample.end()) << "litter in temp: " << name;
                EXPECT_EQ(ReadFile(fs::path("temp") / name), it->second) << name;
            }
            fs::remove_all("temp");
        }
    }
}

namespace {

// Writes `mebibytes` MiB of alternating compressible and random stretches without holding them.
void WriteLargeSource(const fs::path& path, std::size_t mebibytes) {
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < mebibytes; ++i) {
        Bytes piece = RandomBytes(1 << 20, static_cast<unsigned>(i));
        if (i % 2 == 0) {
            for (std::size_t k = 0; k < piece.size(); ++k) piece[k] = static_cast<std::uint8_t>('a' + piece[k] % 7);
        }
        out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    }
}

bool SameFiles(const fs::path& a, const fs::path& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 20), q(1 << 20);
    while (x && y) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) return false;
    }
    return x.eof() && y.eof();
}

}  // namespace

// One member of several hundred MiB packs and unpacks with the memory of the process bounded by 64 MiB plus
// 16 MiB per thread, whatever its size: the work runs in a child process whose peak resident size the system
// reports. Under the sanitizers, whose shadow memory inflates every resident size, the member is smaller and only
// the round trip is checked.
TEST(ZipEngine, ALargeMemberRoundTripsInBoundedMemory) {
    TempCwd cwd;
    constexpr Integer kThreads = 4;
    const std::size_t mebibytes = ziptest::kSanitized ? 24 : 384;
    WriteLargeSource("large.bin", mebibytes);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int rc = 0;
        try {
            TZCClass pack(u"large.zip", u"pw");
            pack.SetThreads(kThreads);
            pack.FileList() = {u"large.bin"};
            pack.EncryptZipArchive();
            TZCClass unpack(u"large.zip", u"pw");
            unpack.SetThreads(kThreads);
            unpack.DecryptZipArchive();
        } catch (...) {
            rc = 1;
        }
        ::_exit(rc);
    }
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(SameFiles("large.bin", "temp/large.bin"));
    EXPECT_LT(fs::file_size("large.zip"), mebibytes << 20);
    const double peakMiB = static_cast<double>(usage.ru_maxrss) / 1024;  // KiB on Linux
    if (!ziptest::kSanitized) {
        EXPECT_LT(peakMiB, 64 + 16 * kThreads) << "peak resident size of pack and unpack";
    }
}

// A cancel from another thread in the middle of a large member: the pack stops within a chunk and leaves the
// earlier archive and nothing else. An unpack cancelled as the member starts leaves no part of it, although its
// worker is under way by then.
TEST(ZipEngine, CancelFromAnotherThreadInsideAMember) {
    TempCwd cwd;
    WriteLargeSource("big.bin", 24);
    Pack(u"out.zip", kSample);
    const Bytes before = ReadFile("out.zip");
    const std::string cancelled = Utf8Encode(String(kCancelledMessage));

    TZCClass pack(u"out.zip", u"pw");
    pack.FileList() = {u"big.bin"};
    std::atomic<bool> started{false};
    pack.SetProgressObserver([&](const ArchiveProgress& p) {
        if (p.BytesDone > 0) started = true;
    });
    std::thread canceller([&] {
        while (!started) std::this_thread::yield();
        pack.Cancel();
    });
    EXPECT_EQ(ErrorOf([&] { pack.EncryptZipArchive(); }), cancelled);
    canceller.join();
    EXPECT_EQ(ReadFile("out.zip"), before);
    EXPECT_EQ(Listing("."), (std::set<std::string>{"big.bin", "out.zip", "src"}));

    TZCClass whole(u"big.zip", u"pw");
    whole.FileList() = {u"big.bin"};
    whole.EncryptZipArchive();
    TZCClass unpack(u"big.zip", u"pw");
    unpack.SetProgressObserver([&](const ArchiveProgress&) { unpack.Cancel(); });
    EXPECT_EQ(ErrorOf([&] { unpack.DecryptZipArchive(); }), cancelled);
    EXPECT_TRUE(!fs::exists("temp") || Listing("temp").empty());
}

// Extracted files keep the time their member records: the NTFS field this writer stores, to the 100 ns, and else the
// DOS date and time (local time, 2 s steps), which is all some writers store.
TEST(ZipEngine, ExtractedFilesKeepTheirModificationTime) {
    TempCwd cwd;
    ::setenv("TZ", "UTC", 1);  // the DOS time is local time; each test runs in a process of its own
    ::tzset();
    constexpr std::time_t kWhen = 981173106;  // 2001-02-03 04:05:06 UTC
    const auto modified = [](const char* path) {
        struct stat st {};
        EXPECT_EQ(::stat(path, &st), 0) << path;
        return st.st_mtim;
    };

    fs::create_directories("src");
    WriteFile("src/a.txt", Text("a"));
    const struct timespec times[2] = {{0, UTIME_OMIT}, {kWhen, 700000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "src/a.txt", times, 0), 0);
    TZCClass pack(u"ntfs.zip", u"pw");
    pack.FileList() = {u"src/a.txt"};
    pack.EncryptZipArchive();
    TZCClass unpack(u"ntfs.zip", u"pw");
    unpack.SetExtractionFolder(u"out");
    unpack.DecryptZipArchive();
    EXPECT_EQ(modified("out/a.txt").tv_sec, kWhen);
    EXPECT_EQ(modified("out/a.txt").tv_nsec, 700000000);

    Built dos = BuildArchive({Plain("b.txt", Text("b")), Plain("c.txt", Text("c"))}, "pw");
    Set16(dos.archive, dos.centralOffsets[0] + 12, 4 << 11 | 5 << 5 | 3);             // 04:05:06
    Set16(dos.archive, dos.centralOffsets[0] + 14, (2001 - 1980) << 9 | 2 << 5 | 3);  // 2001-02-03
    WriteFile("dos.zip", dos.archive);
    TZCClass fromDos(u"dos.zip", u"pw");
    fromDos.SetExtractionFolder(u"out");
    fromDos.DecryptZipArchive();
    EXPECT_EQ(modified("out/b.txt").tv_sec, kWhen);
    // A record without any time leaves the file the time of its extraction.
    EXPECT_GT(modified("out/c.txt").tv_sec, kWhen + 10 * 365 * 86400);
}
