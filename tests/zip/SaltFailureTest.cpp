/*
 * Makes the random generator fail while an archive is packed, and checks that the error surfaces
 * and the earlier archive survives.
 */
#include <gtest/gtest.h>

#include "ZipTestSupport.h"
#include "foundation/Exception.h"
#include "support/FailingRandom.h"
#include "zip/TZCClass.h"

using testsupport::gFailRandom;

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
    // The switch is global, so it is reset before the checks and later tests.
    gFailRandom = false;
    EXPECT_EQ(message.rfind("The random generator failed to draw a salt (error ", 0), 0u) << message;
    EXPECT_EQ(ReadFile("out.zip"), Text("previous"));
    EXPECT_FALSE(std::filesystem::exists("a.zlib"));
}
