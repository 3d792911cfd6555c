// Folder trees both ways with 7-Zip and libarchive, and the names beyond
// ASCII that come with them.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "foundation/Exception.h"
#include "foundation/Text.h"
#include "zip/InteropSupport.h"
#include "zip/TZCClass.h"

namespace {

namespace fs = std::filesystem;
using interop::Bytes;
using namespace sekvora;

// Every file (with its content) and every folder (without) below `root`.
using Tree = std::map<std::string, std::optional<Bytes>>;

Tree TreeOf(const fs::path& root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            tree[relative + "/"] = std::nullopt;
        } else {
            tree[relative] = interop::ReadFile(entry.path());
        }
    }
    return tree;
}

// Beyond ASCII: 7-Zip and libarchive derive the key from its UTF-8 bytes.
const std::string kPassword = "p\xC3\xA4ssw\xC3\xB6rd";
const std::string kAsciiPassword = "password";

class FolderInteropTest : public interop::InteropTest {
protected:
    // A tree with nested and empty folders, an empty file and names beyond
    // Latin-1, below ./src/photos.
    void SetUp() override {
        fs::create_directories("src/photos/2024/m\xC3\xA4rz");
        fs::create_directories("src/photos/empty");
        fs::create_directories("src/photos/\xE4\xB8\xAD\xE6\x96\x87/leer");
        interop::WriteFile("src/photos/2024/a.jpg", interop::RandomBytes(30000, 1));
        interop::WriteFile("src/photos/2024/m\xC3\xA4rz/caf\xC3\xA9.txt", interop::SampleText(5000, 2));
        interop::WriteFile("src/photos/\xE4\xB8\xAD\xE6\x96\x87/\xD0\xB6.txt", interop::SampleText(700, 3));
        interop::WriteFile("src/photos/zero.txt", Bytes{});
    }

    // The folder must be set before decryption starts. Exceptions pass through to the caller,
    // which wraps the call in ASSERT_NO_THROW.
    static void Extract(const String& archive, const String& folder, const std::string& password = kPassword) {
        TZCClass zip(archive, Utf8Decode(password));
        zip.SetExtractionFolder(folder);
        zip.DecryptZipArchive();
    }
};

TEST_F(FolderInteropTest, TreesFromPeersExtractAsTheyWere) {
    const Tree expected = TreeOf("src");
    fs::current_path("src");
    // 7-Zip takes no password beyond ASCII for a ZIP archive it writes.
    const interop::RunResult seven =
        interop::Run7zz({"a", "-tzip", "-mem=AES256", "-p" + kAsciiPassword, "../seven.zip", "photos"});
    ASSERT_EQ(seven.exitCode, 0) << seven.output;
    const interop::RunResult bsd = interop::RunBsdtar(
        {"--format", "zip", "--options", "zip:encryption=aes256", "--passphrase", kPassword, "-cf", "../bsd.zip", "photos"});
    ASSERT_EQ(bsd.exitCode, 0) << bsd.output;
    // Written to a pipe, bsdtar pads the archive with zeros to a whole block.
    const interop::RunResult piped = interop::RunBsdtar(
        {"--format", "zip", "--options", "zip:encryption=aes256", "--passphrase", kPassword, "-cf", "-", "photos"});
    ASSERT_EQ(piped.exitCode, 0) << piped.output;
    ASSERT_EQ(piped.output.size() % 10240, 0u);
    interop::WriteFile("../bsd-piped.zip", interop::Bytes(piped.output.begin(), piped.output.end()));
    fs::current_path("..");
    for (const auto& [archive, password] : {std::pair{"seven.zip", kAsciiPassword}, std::pair{"bsd.zip", kPassword},
                                            std::pair{"bsd-piped.zip", kPassword}}) {
        const std::string folder = std::string("out-") + archive;
        ASSERT_NO_THROW(Extract(Utf8Decode(archive), Utf8Decode(folder), password)) << archive;
        EXPECT_EQ(TreeOf(folder), expected) << archive;
    }
}

TEST_F(FolderInteropTest, OurTreesExtractInPeersAsTheyWere) {
    const Tree expected = TreeOf("src");
    TZCClass zip(u"ours.zip", Utf8Decode(kPassword));
    // The comparisons below hold only if members are stored from "photos/" on, without the leading
    // "src/".
    zip.FileList() = {u"src/photos"};
    zip.EncryptZipArchive();

    fs::create_directories("seven");
    const interop::RunResult seven = interop::Run7zz({"x", "-p" + kPassword, "-oseven", "ours.zip"});
    ASSERT_EQ(seven.exitCode, 0) << seven.output;
    EXPECT_EQ(TreeOf("seven"), expected);

    // bsdtar changes into the -C folder before extracting, so it has to exist already.
    fs::create_directories("bsd");
    const interop::RunResult bsd = interop::RunBsdtar({"-xf", "ours.zip", "-C", "bsd", "--passphrase", kPassword});
    ASSERT_EQ(bsd.exitCode, 0) << bsd.output;
    EXPECT_EQ(TreeOf("bsd"), expected);

    ASSERT_NO_THROW(Extract(u"ours.zip", u"back"));
    EXPECT_EQ(TreeOf("back"), expected);
}

}  // namespace
