// The random source's draw is made to fail here by standing in for the
// system call it makes: this test executable's getrandom takes precedence
// over the C library's for the whole process.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "ZipTestSupport.h"
#include "foundation/Exception.h"
#include "zip/TZCClass.h"

namespace {
bool gFailRandom = false;
}

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
    if (gFailRandom) {
        errno = EIO;
        return -1;
    }
    return ::syscall(SYS_getrandom, buffer, length, flags);
}

TEST(ZipWriter, AFailedSaltDrawWritesNoArchive) {
    using namespace ziptest;
    TempCwd cwd;
    WriteFile("a.txt", Text("content"));
    WriteFile("out.zip", Text("previous"));
    sekvora::TZCClass zip(u"out.zip", u"pw");
    zip.FileList() = {u"a.txt"};
    gFailRandom = true;
    std::string message;
    try {
        zip.EncryptZipArchive();
    } catch (const sekvora::Exception& e) {
        message = e.what();
    }
    gFailRandom = false;
    EXPECT_EQ(message.rfind("The random generator failed to draw a salt (error ", 0), 0u) << message;
    EXPECT_EQ(ReadFile("out.zip"), Text("previous"));
    EXPECT_FALSE(std::filesystem::exists("a.zlib"));
}
