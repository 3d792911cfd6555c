#include <gtest/gtest.h>
#include <sekvora/sekvora.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/Streams.h"

using namespace sekvora;

namespace {

// A fresh directory per test, removed with everything in it afterwards.
class FilesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array, and FDir
        // can be set only after the call.
        char pattern[] = "/tmp/sekvora-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        FDir = pattern;
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + FDir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    String Path(const std::string& name) const { return Utf8Decode(FDir + "/" + name); }

    std::string FDir;
};

}  // namespace

TEST(MemoryStream, ReadWriteSeekAndSize) {
    TMemoryStream stream;
    const char text[] = "hello";
    EXPECT_EQ(stream.Write(text, 5), 5);
    EXPECT_EQ(stream.Position(), 5);
    // Writing past the end fills the gap with zeros.
    stream.Seek(2, TSeekOrigin::soCurrent);
    stream.WriteBuffer("!", 1);
    EXPECT_EQ(stream.Bytes(), (TBytes{'h', 'e', 'l', 'l', 'o', 0, 0, '!'}));

    char buffer[16] = {};
    stream.Seek(-3, TSeekOrigin::soEnd);
    EXPECT_EQ(stream.Read(buffer, 16), 3);  // short only at the end
    EXPECT_EQ(stream.Read(buffer, 16), 0);
    stream.SetPosition(100);
    EXPECT_EQ(stream.Read(buffer, 1), 0);
    EXPECT_THROW(stream.Seek(-1, TSeekOrigin::soBeginning), Exception);
    // Offsets beyond the Int64 range are refused, not wrapped around.
    EXPECT_THROW(stream.Seek(INT64_MAX, TSeekOrigin::soEnd), Exception);
    stream.SetPosition(INT64_MAX);
    EXPECT_THROW(stream.Write(text, 2), Exception);
    EXPECT_EQ(stream.Size(), 8);

    stream.SetPosition(6);
    stream.SetSize(4);  // the position follows a shrinking stream
    EXPECT_EQ(stream.Position(), 4);
    EXPECT_EQ(stream.Size(), 4);
    stream.SetPosition(0);
    EXPECT_THROW(stream.ReadBuffer(buffer, 5), Exception);
    EXPECT_THROW(stream.SetSize(-1), Exception);
}

// A stream may hand over less than asked before its end: ReadBuffer reads on, and fails only at the real end.
TEST(MemoryStream, ReadBufferReadsOnPastShortReads) {
    testsupport::TrickleStream stream(TBytes{1, 2, 3, 4, 5});
    TBytes got(4);
    stream.ReadBuffer(got.data(), 4);
    EXPECT_EQ(got, (TBytes{1, 2, 3, 4}));
    EXPECT_THROW(stream.ReadBuffer(got.data(), 2), Exception);
}

TEST_F(FilesFixture, FileStreamWritesReadsAndReports) {
    const String name = Path("d\u00E9j\u00E0.bin");  // non-ASCII names reach the system as UTF-8
    {
        TFileStream out(name, TFileMode::fmCreate);
        out.WriteBuffer("0123456789", 10);
        EXPECT_EQ(out.Size(), 10);
    }
    EXPECT_TRUE(FileExists(name));
    EXPECT_EQ(FileSize(name), 10);
    {
        TFileStream in(name, TFileMode::fmOpenRead);
        char buffer[8] = {};
        in.Seek(-4, TSeekOrigin::soEnd);
        EXPECT_EQ(in.Read(buffer, 8), 4);
        EXPECT_EQ(std::string(buffer, 4), "6789");
        EXPECT_EQ(in.Position(), 10);
        EXPECT_THROW(in.WriteBuffer("x", 1), Exception);  // opened for reading only
    }
    {
        TFileStream update(name, TFileMode::fmOpenReadWrite);
        // The content is cut to 012, and the X then replaces index 1 without growing the file, so
        // its size stays 3.
        update.SetSize(3);
        update.SetPosition(1);
        update.WriteBuffer("X", 1);
    }
    EXPECT_EQ(FileSize(name), 3);
    try {
        TFileStream missing(Path("missing"), TFileMode::fmOpenRead);
        ADD_FAILURE() << "opened a missing file";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(u"missing"), String::npos);
    }
    {
        // fmCreate empties a file that already exists; this one held 3 bytes.
        TFileStream truncate(name, TFileMode::fmCreate);
        EXPECT_EQ(truncate.Size(), 0);
    }
}

TEST_F(FilesFixture, FileHelpers) {
    const String nested = Path("a/b/c");
    EXPECT_FALSE(DirectoryExists(nested));
    EXPECT_TRUE(ForceDirectories(nested + u"/"));
    EXPECT_TRUE(DirectoryExists(nested));
    EXPECT_FALSE(FileExists(nested));
    // A directory has no file size and gives -1.
    EXPECT_EQ(FileSize(nested), -1);

    const String file = nested + u"/f.txt";
    { TFileStream(file, TFileMode::fmCreate).WriteBuffer("abc", 3); }
    EXPECT_FALSE(ForceDirectories(file + u"/sub"));  // a file stands in the way
    EXPECT_TRUE(RenameFile(file, Path("g.txt")));
    EXPECT_FALSE(FileExists(file));
    EXPECT_EQ(FileSize(Path("g.txt")), 3);
    EXPECT_TRUE(DeleteFile(Path("g.txt")));
    EXPECT_FALSE(DeleteFile(Path("g.txt")));
    EXPECT_FALSE(FileExists(u""));
}
