// What the writer makes of folders in its list: the members and their names,
// and the refusals that come before anything is read.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ZipTestSupport.h"
#include "foundation/Exception.h"
#include "foundation/Text.h"
#include "zip/detail/SourceTree.h"

namespace {

namespace fs = std::filesystem;
using namespace sekvora;
using namespace sekvora::zip::detail;

// Builds one small tree under home/me for each test, including an empty folder and one whose only
// content is nested folders. Tests compare the flat entry list that ExpandSources returns, or the
// message it throws.
class SourceTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories("home/me/photos/2024");
        fs::create_directories("home/me/photos/empty");
        fs::create_directories("home/me/photos/deep/er/est");
        // Written before a.jpg, so the a-then-b order the tests expect cannot come from creation
        // order.
        ziptest::WriteFile("home/me/photos/2024/b.jpg", "b");
        ziptest::WriteFile("home/me/photos/2024/a.jpg", "a");
        ziptest::WriteFile("home/me/photos/z.txt", "z");
        ziptest::WriteFile("home/me/photos/caf\xC3\xA9.txt", "c");
        ziptest::WriteFile("home/me/notes.txt", "n");
    }

    // The suffix comes from the IsDirectory flag, not from the name's trailing slash, so
    // "photos/empty/ (dir)" checks both at once.
    static std::vector<std::string> Names(const std::vector<SourceEntry>& entries) {
        std::vector<std::string> names;
        for (const auto& e : entries) names.push_back(Utf8Encode(e.Name) + (e.IsDirectory ? " (dir)" : ""));
        return names;
    }

    static std::string RefusalOf(const TStringList& sources) {
        try {
            ExpandSources(sources);
        } catch (const Exception& e) {
            return Utf8Encode(e.Message());
        }
        // Contains none of the texts the tests search for, so a list that is wrongly accepted
        // fails their find checks.
        return "accepted";
    }

    // Constructed before SetUp runs, which the relative paths there rely on.
    ziptest::TempCwd FDir;
};

TEST_F(SourceTreeTest, AFolderGivesItsTreeNamedFromItsParent) {
    // Only folders without content get an entry of their own: deep and deep/er appear just as part
    // of "photos/deep/er/est/".
    const std::vector<std::string> expected = {
        "notes.txt",        "photos/2024/a.jpg",         "photos/2024/b.jpg",  "photos/caf\xC3\xA9.txt",
        "photos/deep/er/est/ (dir)", "photos/empty/ (dir)", "photos/z.txt"};
    const String absolute = Utf8Decode((FDir.Dir() / "home/me/photos").string());
    for (const String& folder : {String(u"home/me/photos"), String(u"home/me/photos/"), absolute}) {
        const auto entries = ExpandSources({u"home/me/notes.txt", folder});
        EXPECT_EQ(Names(entries), expected) << Utf8Encode(folder);
        // Entry 0 is notes.txt, so 1 is the folder's first file. Trailing slashes are cut before
        // joining: "home/me/photos/" has its last other character at 13, so 14 characters stay.
        EXPECT_EQ(entries[1].Path, folder.substr(0, folder.find_last_not_of(u'/') + 1) + u"/2024/a.jpg");
        EXPECT_EQ(ziptest::ReadFile(Utf8Encode(entries[1].Path)), ziptest::Text("a"));
    }
    // Has to follow the loop, whose relative paths start from the old directory. "." and ".." hold
    // no usable name, so the stored prefix must come from the real folder.
    fs::current_path("home/me/photos/2024");
    EXPECT_EQ(Names(ExpandSources({u"."})), (std::vector<std::string>{"2024/a.jpg", "2024/b.jpg"}));
    EXPECT_EQ(Names(ExpandSources({u".."}))[0], "photos/2024/a.jpg");
}

TEST_F(SourceTreeTest, AnEmptyListedFolderIsOneDirectoryEntry) {
    const auto entries = ExpandSources({u"home/me/photos/empty"});
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"empty/ (dir)"}));
}

// A missing file and an empty name pass through expansion without an exception.
TEST_F(SourceTreeTest, PlainFilesKeepTheirBaseNameAndTheWritersOwnChecks) {
    const auto entries = ExpandSources({u"home/me/notes.txt", u"missing/file.txt", u""});
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"notes.txt", "file.txt", ""}));
    EXPECT_EQ(entries[1].Path, u"missing/file.txt");
}

TEST_F(SourceTreeTest, SpecialFilesBelowAFolderAreRefusedByName) {
    fs::create_symlink("../notes.txt", "home/me/photos/2024/link.txt");
    EXPECT_NE(RefusalOf({u"home/me/photos"}).find("home/me/photos/2024/link.txt\" is neither"), std::string::npos)
        << RefusalOf({u"home/me/photos"});
    // Each offending entry is removed before the next, so that every refusal has a single cause.
    fs::remove("home/me/photos/2024/link.txt");

    ASSERT_EQ(::mkfifo("home/me/photos/empty/pipe", 0600), 0);
    EXPECT_NE(RefusalOf({u"home/me/photos"}).find("home/me/photos/empty/pipe\" is neither"), std::string::npos);
    fs::remove("home/me/photos/empty/pipe");

    // The byte FF never occurs in UTF-8; as this is a regular file, only its name can cause the
    // refusal.
    ziptest::WriteFile("home/me/photos/bad\xFF.txt", "x");
    EXPECT_NE(RefusalOf({u"home/me/photos"}).find("not valid UTF-8"), std::string::npos);
}

}  // namespace
