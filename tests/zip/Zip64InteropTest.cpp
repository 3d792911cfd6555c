// ZIP64 both ways with 7-Zip: a member past 4 GiB (sparse, so it costs no
// disk) and 7-Zip's streamed form, whose local header defers its sizes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <filesystem>
#include <thread>

#include "foundation/Text.h"
#include "zip/InteropSupport.h"
#include "zip/TZCClass.h"

namespace {

using namespace sekvora;
namespace fs = std::filesystem;

// Exchanges archives with 7-Zip in both directions: what TZCClass writes is tested by 7-Zip, and
// what 7-Zip writes is listed, tested or extracted by TZCClass. The cases cross the 32-bit size
// limit and the 16-bit member count, and read a local header written before the size was known.
// Inputs and archives are relative names, so both programs must share one current directory.
const std::string kPassword = "pw";
// 4 GiB plus 1 MiB is 4296015872 bytes, past the 4294967295 that a 32-bit size field can hold.
constexpr std::uint64_t kBigSize = (std::uint64_t{4} << 30) + (std::uint64_t{1} << 20);

// Random bytes at both ends of a sparse file a little over 4 GiB.
void WriteBigSparseFile(const std::string& path) {
    interop::WriteFile(path, interop::RandomBytes(65536, 7));
    // Extending the file leaves a hole after the first 64 KiB. The append below then adds the last
    // 64 KiB behind it, which brings the total to exactly kBigSize.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kBigSize - 65536)), 0);
    std::ofstream tail(path, std::ios::binary | std::ios::app);
    const interop::Bytes end = interop::RandomBytes(65536, 8);
    tail.write(reinterpret_cast<const char*>(end.data()), static_cast<std::streamsize>(end.size()));
}

// Gives 0 unless the archive has exactly one member, so a wrong count also fails the comparison
// with kBigSize.
std::uint64_t ListedSize(const String& archive) {
    TZCClass zip(archive, u"");
    const auto members = zip.ListZipArchive();
    return members.size() == 1 ? members[0].UncompressedSize : 0;
}

class Zip64InteropTest : public interop::InteropTest {};

TEST_F(Zip64InteropTest, AMemberPast4GiBBothWays) {
    if (ziptest::kSanitized) GTEST_SKIP() << "multi-GiB members run in the Release pass only";
    WriteBigSparseFile("big.bin");

    TZCClass ours(u"ours.zip", Utf8Decode(kPassword));
    ours.FileList() = {u"big.bin"};
    ours.EncryptZipArchive();
    const interop::RunResult tested = interop::Run7zz({"t", "-p" + kPassword, "ours.zip"});
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    EXPECT_EQ(interop::ListProperty("ours.zip", "Size"), std::vector<std::string>{std::to_string(kBigSize)});

    const interop::RunResult packed =
        interop::Run7zz({"a", "-tzip", "-mem=AES256", "-mx=1", "-p" + kPassword, "seven.zip", "big.bin"});
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    EXPECT_EQ(ListedSize(u"seven.zip"), kBigSize);
    TZCClass theirs(u"seven.zip", Utf8Decode(kPassword));
    EXPECT_NO_THROW(theirs.TestZipArchive());
}

TEST_F(Zip64InteropTest, MoreThan65535MembersGetTheZip64EndRecord) {
    if (ziptest::kSanitized) GTEST_SKIP() << "65,536 key derivations run in the Release pass only";
    constexpr std::size_t kMembers = 65536;
    fs::create_directories("many");
    for (std::size_t i = 0; i < kMembers; ++i) {
        // The cast keeps the low eight bits, so member 256 holds the byte 0 again.
        interop::WriteFile("many/" + std::to_string(i), interop::Bytes{static_cast<std::uint8_t>(i)});
    }
    TZCClass ours(u"many.zip", Utf8Decode(kPassword));
    ours.FileList() = {u"many"};
    ours.EncryptZipArchive();
    const interop::Bytes archive = interop::ReadFile("many.zip");
    // 22 bytes of classic end record without a comment and 20 of locator; a shorter archive would
    // make the unsigned subtractions below wrap.
    ASSERT_GE(archive.size(), 22u + 20u);
    EXPECT_EQ(ziptest::U16(archive, archive.size() - 22 + 10), 0xFFFFu) << "the classic count holds the marker";
    // The locator stands directly before the classic end record.
    EXPECT_EQ(ziptest::U32(archive, archive.size() - 22 - 20), 0x07064B50u) << "no ZIP64 locator";

    const interop::RunResult tested = interop::Run7zz({"t", "-p" + kPassword, "many.zip"});
    EXPECT_EQ(tested.exitCode, 0) << tested.output.substr(0, 2000);
    TZCClass back(u"many.zip", u"");
    EXPECT_EQ(back.ListZipArchive().size(), kMembers);
}

TEST_F(Zip64InteropTest, SevenZipsStreamedFormOpens) {
    const interop::Bytes content = interop::SampleText(300000, 4);
    // Through a pipe 7-Zip cannot know the size first: its local header gets markers and a ZIP64 field.
    ASSERT_EQ(::mkfifo("input.fifo", 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own
    // thread while 7-Zip reads the other end.
    std::thread feeder([&content] { interop::WriteFile("input.fifo", content); });
    const interop::RunResult packed = interop::Run7zz(
        {"a", "-tzip", "-mem=AES256", "-p" + kPassword, "-sistreamed.txt", "streamed.zip"}, "input.fifo");
    // Joined before the next ASSERT, because returning from the test with a joinable thread would
    // terminate the process.
    feeder.join();
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    const interop::Bytes archive = interop::ReadFile("streamed.zip");
    // Offset 18 is the compressed size in the local header that starts the archive.
    ASSERT_EQ(ziptest::U32(archive, 18), 0xFFFFFFFFu) << "not the streamed form";
    TZCClass zip(u"streamed.zip", Utf8Decode(kPassword));
    zip.SetExtractionFolder(u"out");
    ASSERT_NO_THROW(zip.DecryptZipArchive());
    EXPECT_EQ(interop::ReadFile("out/streamed.txt"), content);
}

}  // namespace
