// The archive object's operations beyond a plain pack and unpack: selecting members, the overwrite policy,
// compression levels, Unix modes, naming and link rules, reporting every bad member, streaming out, and editing an
// archive in place by copying the members it keeps as raw bytes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "ZipTestSupport.h"
#include "foundation/Exception.h"
#include "foundation/Text.h"
#include "zip/TZCClass.h"

using namespace sekvora;
using namespace ziptest;
namespace fs = std::filesystem;

namespace {

// Pack and Extract use this password; a test that needs a wrong or an empty one builds its own
// TZCClass.
const String kPassword = u"secret";

// Every member's raw bytes (local header to the next member) by name, from the central directory of an archive of
// this writer.
std::map<std::string, Bytes> RawMembers(const Bytes& a) {
    // The end record is 22 bytes long only when the archive has no comment, so this subtraction
    // holds just for archives without one. Within that record, offset 10 holds the member count
    // and offset 16 the start of the central directory.
    const std::size_t e = a.size() - 22;
    const std::size_t directory = U32(a, e + 16);
    std::vector<std::pair<std::size_t, std::string>> offsets;
    // Each central header has 46 fixed bytes, then the name, the extra field and the comment,
    // whose lengths stand at offsets 28, 30 and 32. All three must be added to reach the next
    // header. Offset 42 gives the place of the member's local header.
    for (std::size_t c = directory, k = 0; k < U16(a, e + 10); ++k) {
        const std::size_t n = U16(a, c + 28);
        offsets.emplace_back(U32(a, c + 42), std::string(a.begin() + c + 46, a.begin() + c + 46 + n));
        c += 46 + n + U16(a, c + 30) + U16(a, c + 32);
    }
    // Directory order need not be file order, so the offsets are sorted before each member's end
    // is taken from the start of its neighbour.
    std::sort(offsets.begin(), offsets.end());
    std::map<std::string, Bytes> raw;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // The last member has no neighbour and ends where the directory begins. With offsets 0 and
        // 300 and the directory at 700, the members take 300 and 400 bytes. Were a name to occur
        // twice, the map would keep the one further back in the file.
        const std::size_t end = i + 1 < offsets.size() ? offsets[i + 1].first : directory;
        raw[offsets[i].second] = Bytes(a.begin() + offsets[i].first, a.begin() + end);
    }
    return raw;
}

// The names stay in the order ListZipArchive gives them, so a test that compares this vector
// checks the order of the members too.
std::vector<std::string> NamesOf(TZCClass& archive) {
    std::vector<std::string> names;
    for (const ArchiveMemberInfo& m : archive.ListZipArchive()) names.push_back(Utf8Encode(m.Name));
    return names;
}

class ArchiveOperations : public ::testing::Test {
protected:
    // The test framework constructs the fixture, and with it FCwd, before it calls SetUp, so these
    // relative paths are resolved with FCwd already in place.
    void SetUp() override {
        fs::create_directories("src/docs/deep");
        WriteFile("src/a.txt", std::string("alpha\n"));
        WriteFile("src/b.bin", RandomBytes(5000, 1));
        WriteFile("src/docs/c.txt", std::string(3000, 'c'));
        WriteFile("src/docs/deep/d.txt", std::string("delta\n"));
    }

    // An exception from EncryptZipArchive passes through to the caller, which the destination test
    // relies on when it wraps Pack in ErrorOf.
    static void Pack(const String& archive, const TStringList& sources, Integer level = 9) {
        TZCClass zip(archive, kPassword);
        zip.SetFileList(sources);
        zip.SetCompressionLevel(level);
        zip.EncryptZipArchive();
    }

    // No overwrite policy is set here, so the callers make sure that the folder holds no earlier
    // files.
    static void Extract(const String& archive, const String& folder) {
        TZCClass zip(archive, kPassword);
        zip.SetExtractionFolder(folder);
        zip.DecryptZipArchive();
    }

    // Lives as long as the fixture object, so it outlasts the test body and the TZCClass objects
    // made in it.
    TempCwd FCwd;
};

TEST_F(ArchiveOperations, SelectionTakesNamesPatternsAndFoldersLessExclusions) {
    // Under the default naming rule src/docs/c.txt is stored as docs/c.txt, so the patterns below
    // are matched against names without "src".
    Pack(u"x.zip", {u"src/a.txt", u"src/b.bin", u"src/docs"});
    struct Case {
        TStringList selection, exclusions;
        std::set<std::string> extracted;
    };
    // A folder's name selects what lies below it and, as an exclusion, takes its whole subtree
    // away: docs less docs/deep leaves docs/c.txt. In the last case [ab].* finds a.txt and b.bin,
    // and the exclusion *.bin then removes b.bin.
    const Case cases[] = {
        {{u"a.txt"}, {}, {"a.txt"}},
        {{u"*.t?t"}, {}, {"a.txt", "docs/c.txt", "docs/deep/d.txt"}},  // "*" crosses "/", as zip's patterns do
        {{u"docs"}, {u"docs/deep"}, {"docs/c.txt"}},
        {{u"[ab].*"}, {u"*.bin"}, {"a.txt"}},
    };
    for (const Case& c : cases) {
        // Files left by the case before would otherwise be counted as extracted by this one.
        fs::remove_all("out");
        TZCClass zip(u"x.zip", kPassword);
        zip.SetExtractionFolder(u"out");
        zip.SetSelection(c.selection);
        zip.SetExclusions(c.exclusions);
        zip.DecryptZipArchive();
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator("out")) {
            if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), "out").string());
        }
        EXPECT_EQ(files, c.extracted) << Utf8Encode(c.selection[0]);
    }

    TZCClass zip(u"x.zip", kPassword);
    zip.SetExtractionFolder(u"none");
    // The first pattern does match a member, yet the second one fails the whole run, before even
    // the extraction folder is made.
    zip.SetSelection({u"a.txt", u"nothing*"});
    EXPECT_EQ(ErrorOf([&] { zip.DecryptZipArchive(); }), "No member matches \"nothing*\"");
    EXPECT_FALSE(fs::exists("none")) << "nothing is written when a pattern selects nothing";
}

TEST_F(ArchiveOperations, OverwritePolicyDecidesBeforeAnythingIsWritten) {
    Pack(u"x.zip", {u"src/a.txt", u"src/b.bin", u"src/docs"});
    struct Case {
        const char* what;
        TOverwritePolicy policy;
        // One answer is consumed per question. With yes and no, a.txt is asked about first and
        // replaced, while docs/c.txt is kept and counted as skipped. The answers all and none
        // settle the later conflicts as well, so those cases expect a single question.
        std::vector<TOverwriteChoice> answers;  // for ask, in question order
        std::string error;
        std::string a, c;  // out/a.txt and out/docs/c.txt afterwards
        UInt64 skipped;
    };
    const std::string mineA = "my a\n", mineC = "my c\n", theirA = "alpha\n", theirC(3000, 'c');
    const Case cases[] = {
        {"replace", TOverwritePolicy::replace, {}, "", theirA, theirC, 0},
        {"skip", TOverwritePolicy::skip, {}, "", mineA, mineC, 2},
        {"refuse", TOverwritePolicy::refuse, {}, "out/a.txt already exists", mineA, mineC, 0},
        {"ask yes/no", TOverwritePolicy::ask, {TOverwriteChoice::yes, TOverwriteChoice::no}, "", theirA, mineC, 1},
        {"ask all", TOverwritePolicy::ask, {TOverwriteChoice::all}, "", theirA, theirC, 0},
        {"ask none", TOverwritePolicy::ask, {TOverwriteChoice::none}, "", mineA, mineC, 2},
    };
    for (const Case& c : cases) {
        fs::remove_all("out");
        fs::create_directories("out/docs");
        // Just two of the four members meet an existing file. b.bin and docs/deep/d.txt have
        // nothing in their way, so they raise no question and don't count as skipped.
        WriteFile("out/a.txt", mineA);
        WriteFile("out/docs/c.txt", mineC);
        TZCClass zip(u"x.zip", kPassword);
        zip.SetExtractionFolder(u"out");
        zip.SetOverwritePolicy(c.policy);
        std::size_t asked = 0;
        zip.SetOverwriteQuestion([&](const String&, const String&) {
            // The at() call throws on a question beyond the expected answers, and thus on any
            // question under the policies that must not ask. The count compared after the run also
            // catches a question too few.
            return TOverwriteAnswer{c.answers.at(asked++), {}};
        });
        EXPECT_EQ(ErrorOf([&] { zip.DecryptZipArchive(); }), c.error) << c.what;
        EXPECT_EQ(asked, c.answers.size()) << c.what;
        EXPECT_EQ(ReadFile("out/a.txt"), Text(c.a)) << c.what;
        EXPECT_EQ(ReadFile("out/docs/c.txt"), Text(c.c)) << c.what;
        EXPECT_EQ(zip.Summary().Skipped, c.skipped) << c.what;
        // b.bin has no conflict of its own, so its absence after "refuse" shows that the conflicts
        // were looked for before the first write.
        EXPECT_EQ(fs::exists("out/b.bin"), c.error.empty()) << c.what << ": a refusal writes nothing";
    }

    // A rename writes the member beside the file it would have replaced.
    fs::remove_all("out");
    fs::create_directories("out");
    WriteFile("out/a.txt", mineA);
    TZCClass zip(u"x.zip", kPassword);
    zip.SetExtractionFolder(u"out");
    zip.SetSelection({u"a.txt"});
    zip.SetOverwritePolicy(TOverwritePolicy::ask);
    zip.SetOverwriteQuestion([](const String&, const String&) {
        // The new name is taken relative to the extraction folder: "a-copy.txt" ends up as
        // out/a-copy.txt.
        return TOverwriteAnswer{TOverwriteChoice::rename, u"a-copy.txt"};
    });
    zip.DecryptZipArchive();
    EXPECT_EQ(ReadFile("out/a.txt"), Text(mineA));
    EXPECT_EQ(ReadFile("out/a-copy.txt"), Text(theirA));
}

TEST_F(ArchiveOperations, LevelsRoundTripAndZeroStores) {
    for (const Integer level : {0, 1, 6, 9}) {
        // Each level packs over the x.zip of the level before, so this also runs the replacement
        // of an existing archive.
        Pack(u"x.zip", {u"src/b.bin", u"src/docs"}, level);
        TZCClass zip(u"x.zip", kPassword);
        for (const ArchiveMemberInfo& m : zip.ListZipArchive()) {
            if (!m.IsDirectory) {
                // Method 0 is stored and 8 is deflate. The check covers b.bin, made by
                // RandomBytes, as well as the 3000 equal letters of docs/c.txt, so a fallback to
                // storing at levels 1 to 9 would fail it.
                EXPECT_EQ(m.Method, level == 0 ? 0 : 8) << level;
            }
        }
        // Without this, the files extracted at the previous level could satisfy the comparisons
        // below.
        fs::remove_all("out");
        zip.SetExtractionFolder(u"out");
        zip.DecryptZipArchive();
        EXPECT_EQ(ReadFile("out/b.bin"), ReadFile("src/b.bin")) << level;
        EXPECT_EQ(ReadFile("out/docs/c.txt"), ReadFile("src/docs/c.txt")) << level;
    }
}

TEST_F(ArchiveOperations, ModesAreStoredOnRequestAndRestoredUnderTheUmask) {
    ::chmod("src/a.txt", 0755);
    ::chmod("src/docs/c.txt", 04640);
    // The umask belongs to the whole process, so the old value is kept here and put back at the
    // end for the tests that follow.
    const mode_t old = ::umask(022);
    for (const bool store : {false, true}) {
        TZCClass writer(u"x.zip", kPassword);
        writer.SetFileList({u"src/a.txt", u"src/docs"});
        writer.SetStoreUnixModes(store);
        writer.EncryptZipArchive();
        // Two masks show that the mask is applied at extraction and isn't baked into the archive:
        // both passes read the same x.zip.
        for (const mode_t mask : {mode_t(022), mode_t(077)}) {
            ::umask(mask);
            // The files have to be created anew under the current mask, as a file from the pass
            // before would already carry a mode.
            fs::remove_all("out");
            Extract(u"x.zip", u"out");
            struct stat a {
            }, c{};
            ::stat("out/a.txt", &a);
            ::stat("out/docs/c.txt", &c);
            // With stored modes a.txt gets 0755 & ~022 = 0755 and 0755 & ~077 = 0700. Without them
            // the base is 0666, giving 0644 and 0600. Comparing under 07777 keeps the setuid,
            // setgid and sticky bits in view, so the 04000 set on docs/c.txt must be gone.
            EXPECT_EQ(a.st_mode & 07777, (store ? 0755u : 0666u) & ~mask) << store << " " << mask;
            EXPECT_EQ(c.st_mode & 07777, (store ? 0640u : 0666u) & ~mask) << "never setuid";
        }
    }
    ::umask(old);
}

TEST_F(ArchiveOperations, RelativePathsAndLinksUnderTheirSettings) {
    TZCClass zip(u"x.zip", kPassword);
    // The "." and ".." segments of the second path are dropped, not resolved, which is why it is
    // stored as src/src/a.txt and not as src/a.txt.
    zip.SetFileList({u"src/docs/deep/d.txt", u"./src/../src/a.txt"});
    zip.SetStoredNameRule(TStoredNameRule::relativePath);
    zip.EncryptZipArchive();
    EXPECT_EQ(NamesOf(zip), (std::vector<std::string>{"src/docs/deep/d.txt", "src/src/a.txt"}));
    ASSERT_EQ(zip.Warnings().size(), 1u);

    fs::create_directory("outside");
    WriteFile("outside/e.txt", std::string("echo\n"));
    // A link's target is resolved from the folder that holds the link: "../../outside" seen from
    // src/docs is the folder made above, and "../a.txt" is src/a.txt. The cases thus meet one link
    // to a folder and one to a file.
    fs::create_symlink("../../outside", "src/docs/linked");
    fs::create_symlink("../a.txt", "src/docs/a-link.txt");
    struct Case {
        TLinkPolicy policy;
        std::string error;
        std::size_t members, warnings;
    };
    // src/docs holds two regular files, c.txt and deep/d.txt. Skipping leaves those two and warns
    // once per link; following adds linked/e.txt and a-link.txt, which makes four.
    const Case cases[] = {
        {TLinkPolicy::refuse, "is neither a regular file nor a folder", 0, 0},
        {TLinkPolicy::skip, "", 2, 2},
        {TLinkPolicy::follow, "", 4, 0},
    };
    for (const Case& c : cases) {
        TZCClass links(u"l.zip", kPassword);
        links.SetFileList({u"src/docs"});
        links.SetLinkPolicy(c.policy);
        const std::string error = ErrorOf([&] { links.EncryptZipArchive(); });
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // The member names are read back from l.zip, so they are compared just for the policies
        // that are to produce an archive.
        if (c.error.empty()) {
            EXPECT_EQ(NamesOf(links).size(), c.members);
        }
        EXPECT_EQ(links.Warnings().size(), c.warnings);
        fs::remove("l.zip");
    }
    // A link back into the tree, and a loop, are refused; both are reported in one refusal.
    fs::create_symlink("..", "src/docs/deep/up");
    // "up" leads straight to its ancestor src/docs. "back" gets there by a detour, through
    // src/docs/linked into outside and from there to src/docs again. Followed without a check,
    // either one would make the walk endless.
    fs::create_symlink("../src/docs", "outside/back");
    TZCClass loops(u"l.zip", kPassword);
    loops.SetFileList({u"src/docs"});
    loops.SetLinkPolicy(TLinkPolicy::follow);
    const std::string error = ErrorOf([&] { loops.EncryptZipArchive(); });
    EXPECT_NE(error.find("src/docs/deep/up\" leads back"), std::string::npos) << error;
    EXPECT_NE(error.find("linked/back\" leads back"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists("l.zip"));
}

TEST_F(ArchiveOperations, CheckReportsEveryBadMemberAndStreamingKeepsOrder) {
    Pack(u"x.zip", {u"src/a.txt", u"src/b.bin", u"src/docs"});
    Bytes bytes = ReadFile("x.zip");
    // Taken before the damage, so that each member's intact bytes can serve as the search key
    // below.
    const std::map<std::string, Bytes> raw = RawMembers(bytes);
    // A flipped byte in the ciphertext of three members.
    for (const char* name : {"a.txt", "b.bin", "docs/deep/d.txt"}) {
        // The search yields the member's start in the file. AE encryption ends a member with a
        // 10-byte authentication code, so the byte 12 before the end is the last but one of the
        // ciphertext. The headers stay whole, and only the authentication fails.
        const auto at = std::search(bytes.begin(), bytes.end(), raw.at(name).begin(), raw.at(name).end());
        *(at + static_cast<std::ptrdiff_t>(raw.at(name).size()) - 12) ^= 1;
    }
    WriteFile("bad.zip", bytes);
    TZCClass zip(u"bad.zip", kPassword);
    const std::vector<ArchiveMemberProblem> problems = zip.CheckZipArchive();
    // An assertion that ends the test, since the lines below index into the list. docs/c.txt is
    // undamaged, which makes three problems out of four members, in directory order with b.bin in
    // the middle.
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].Member, u"a.txt");
    EXPECT_EQ(problems[2].Member, u"docs/deep/d.txt");
    EXPECT_NE(Utf8Encode(problems[1].Reason).find("Authentication code"), std::string::npos);
    EXPECT_TRUE(TZCClass(u"x.zip", kPassword).CheckZipArchive().empty());

    TZCClass good(u"x.zip", kPassword);
    good.SetThreads(4);
    // The names are given in the reverse of directory order and four threads are set, so neither
    // the request nor the order in which workers finish may decide the output.
    good.SetSelection({u"docs/deep/d.txt", u"a.txt"});
    Bytes out;
    // The receiver just appends, without a lock or a position, so it depends on the pieces
    // arriving one at a time and in their final order.
    good.ExtractZipArchiveTo([&out](const Byte* data, std::size_t n) { out.insert(out.end(), data, data + n); });
    EXPECT_EQ(out, Text("alpha\ndelta\n")) << "directory order, whatever the order asked";
}

TEST_F(ArchiveOperations, AddAndDeleteCopyKeptMembersByteForByte) {
    Pack(u"x.zip", {u"src/a.txt", u"src/b.bin", u"src/docs"});
    ::chmod("x.zip", 0640);
    const std::map<std::string, Bytes> before = RawMembers(ReadFile("x.zip"));
    // Lying at the top level, this file gets the member name a.txt, the same as the packed
    // src/a.txt, so adding it replaces that member. e.txt is new.
    WriteFile("a.txt", std::string("new alpha\n"));
    WriteFile("e.txt", std::string("echo\n"));

    TZCClass add(u"x.zip", kPassword);
    add.SetFileList({u"a.txt", u"e.txt"});
    // The archive was packed at level 9. Recompressing a kept member at level 0 would change its
    // bytes and fail the comparison with the earlier copy.
    add.SetCompressionLevel(0);
    add.AddToZipArchive();
    const std::map<std::string, Bytes> added = RawMembers(ReadFile("x.zip"));
    // A replaced member doesn't keep its place: a.txt stood first and now follows the kept
    // members, in the order of the file list.
    EXPECT_EQ(NamesOf(add), (std::vector<std::string>{"b.bin", "docs/c.txt", "docs/deep/d.txt", "a.txt", "e.txt"}));
    for (const char* kept : {"b.bin", "docs/c.txt", "docs/deep/d.txt"}) EXPECT_EQ(added.at(kept), before.at(kept));
    struct stat st {};
    ::stat("x.zip", &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced archive's mode is kept";

    // The empty password shows that deleting needs none, as the kept members are copied still
    // encrypted.
    TZCClass del(u"x.zip", u"");
    del.DeleteFromZipArchive({u"docs", u"e.txt"});
    EXPECT_EQ(NamesOf(del), (std::vector<std::string>{"b.bin", "a.txt"}));
    const std::map<std::string, Bytes> after = RawMembers(ReadFile("x.zip"));
    EXPECT_EQ(after.at("b.bin"), before.at("b.bin"));
    // a.txt is compared with the state after the add, because the add had replaced it; b.bin still
    // equals its bytes from the first pack.
    EXPECT_EQ(after.at("a.txt"), added.at("a.txt"));
    // Equal raw bytes say nothing about the offsets in the rewritten directory; extracting checks
    // that the members are found through it.
    Extract(u"x.zip", u"out");
    EXPECT_EQ(ReadFile("out/a.txt"), Text("new alpha\n"));
    EXPECT_EQ(ReadFile("out/b.bin"), ReadFile("src/b.bin"));
}

TEST_F(ArchiveOperations, AFailedEditLeavesTheArchiveAsItWas) {
    Pack(u"x.zip", {u"src/a.txt", u"src/b.bin"});
    const Bytes original = ReadFile("x.zip");
    WriteFile("e.txt", std::string("echo\n"));
    Bytes damaged = original;
    // a.txt comes first, so its raw size is where b.bin's local header begins, and the name length
    // stands at offset 26 of that header. The flip turns 5 into 69, while the central directory
    // still says 5. Deleting a.txt has to copy b.bin and so meets the contradiction.
    damaged[RawMembers(original).at("a.txt").size() + 26] ^= 0x40;  // b.bin's local name length
    WriteFile("damaged.zip", damaged);
    // A nameless member cannot be copied, so deleting the other one must fail, not drop the nameless one instead.
    WriteFile("nameless.zip",
              BuildArchive({Plain("", Text("no name")), Plain("a.txt", Text("named"))}, Utf8Encode(kPassword)).archive);
    struct Case {
        const char* archive;
        String password;
        std::function<void(TZCClass&)> edit;
        std::string error;
    };
    const Case cases[] = {
        {"x.zip", u"other", [](TZCClass& z) { z.SetFileList({u"e.txt"}), z.AddToZipArchive(); },
         "The password does not open this archive"},
        {"x.zip", kPassword,
         [](TZCClass& z) {
             // a.txt exists and could be deleted, but the unmatched "zzz" has to stop the edit
             // before anything changes.
             z.DeleteFromZipArchive({u"a.txt", u"zzz"});
         },
         "No member matches \"zzz\""},
        {"x.zip", kPassword, [](TZCClass& z) { z.SetFileList({u"e.txt"}), z.Cancel(), z.AddToZipArchive(); },
         "The operation was cancelled"},
        {"damaged.zip", kPassword, [](TZCClass& z) { z.DeleteFromZipArchive({u"a.txt"}); }, "b.bin"},
        {"nameless.zip", kPassword, [](TZCClass& z) { z.DeleteFromZipArchive({u"a.txt"}); }, "cannot be copied"},
        {"x.zip", kPassword, [](TZCClass& z) { z.SetFileList({u"e.txt", u"./x.zip"}), z.AddToZipArchive(); },
         "\"./x.zip\" is the archive being written and cannot be packed into it"},
    };
    for (const Case& c : cases) {
        // Read anew for each case, since the cases use three archives. Those on x.zip run one
        // after another and count on the earlier failures having left it whole.
        const Bytes before = ReadFile(c.archive);
        TZCClass zip(Utf8Decode(c.archive), c.password);
        const std::string error = ErrorOf([&] { c.edit(zip); });
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(ReadFile(c.archive), before) << c.error;
    }
    // The listing covers the whole working folder, so a temporary file left by any of the failed
    // edits would show up here.
    EXPECT_EQ(Listing("."), (std::set<std::string>{"damaged.zip", "e.txt", "nameless.zip", "src", "x.zip"}))
        << "no litter";
}

// Extracting an archive into its own folder, where one of its members bears its name: the archive, and with it what
// the run has yet to read, would be gone.
TEST_F(ArchiveOperations, TheArchiveBeingReadIsNeverExtractedOver) {
    fs::create_directories("out");
    // The content differs from the archive's, so extracting this member over out/x.zip couldn't go
    // unnoticed.
    WriteFile("src/x.zip", std::string("not the archive\n"));
    Pack(u"out/x.zip", {u"src/a.txt", u"src/x.zip"});
    // A hard link is the same file under an unrelated path, so comparing names or resolved paths
    // can't discover it; the file's identity has to be compared.
    fs::create_hard_link("out/x.zip", "hard.zip");
    const Bytes archive = ReadFile("out/x.zip");
    const std::string refusal = "The member \"x.zip\" is refused: it would replace the archive being read";
    const std::string renamed = "The member \"a.txt\" is refused: it would replace the archive being read";
    struct Case {
        const char* what;
        String archive;
        TOverwritePolicy policy;
        TStringList selection;
        std::string error;
        UInt64 skipped;
    };
    // Under "skip" both a.txt and x.zip exist in the folder, hence two skipped and no error. In
    // the last case the selection leaves just a.txt, whose rename to x.zip is what gets refused,
    // so the message names a.txt.
    const Case cases[] = {
        {"replace", u"out/x.zip", TOverwritePolicy::replace, {}, refusal, 0},
        {"refuse", u"out/x.zip", TOverwritePolicy::refuse, {}, refusal, 0},
        {"ask, never about the archive", u"out/x.zip", TOverwritePolicy::ask, {}, refusal, 0},
        {"another spelling", u"./out/../out/x.zip", TOverwritePolicy::replace, {}, refusal, 0},
        {"a hard link", u"hard.zip", TOverwritePolicy::replace, {}, refusal, 0},
        {"skip, the archive as any file there", u"out/x.zip", TOverwritePolicy::skip, {}, "", 2},
        {"ask, renamed onto the archive", u"out/x.zip", TOverwritePolicy::ask, {u"a.txt"}, renamed, 0},
    };
    for (const Case& c : cases) {
        fs::remove("out/a.txt");
        WriteFile("out/a.txt", std::string("mine\n"));
        TZCClass zip(c.archive, kPassword);
        zip.SetExtractionFolder(u"out");
        zip.SetThreads(3);
        zip.SetOverwritePolicy(c.policy);
        zip.SetSelection(c.selection);
        std::vector<String> asked;
        zip.SetOverwriteQuestion([&](const String& member, const String&) {
            asked.push_back(member);
            // Every question is answered with the archive's own name. In the "ask" case without a
            // selection the expected message still names x.zip and not a.txt, so the member that
            // collides by itself is refused ahead of this rename.
            return TOverwriteAnswer{TOverwriteChoice::rename, u"x.zip"};
        });
        EXPECT_EQ(ErrorOf([&] { zip.DecryptZipArchive(); }), c.error) << c.what;
        EXPECT_EQ(ReadFile("out/x.zip"), archive) << c.what;
        EXPECT_EQ(ReadFile("out/a.txt"), Text("mine\n")) << c.what << ": nothing is written before a refusal";
        EXPECT_EQ(zip.Summary().Skipped, c.skipped) << c.what;
        // When the archive is skipped, the text that is an error elsewhere becomes the one
        // warning; the skipped a.txt adds none. A refused run reports it just as the error.
        EXPECT_EQ(zip.Warnings(), c.error.empty() ? TStringList{Utf8Decode(refusal)} : TStringList{}) << c.what;
        for (const String& member : asked) EXPECT_NE(member, u"x.zip") << c.what;
    }
}

TEST_F(ArchiveOperations, TheDestinationIsWrittenThroughALinkAndNeverReplacesAnythingElse) {
    WriteFile("real.zip", std::string("old"));
    ::chmod("real.zip", 0600);
    fs::create_symlink("real.zip", "link.zip");
    // Moving a finished file onto the link's own path would turn link.zip into a regular file and
    // leave real.zip with "old". The checks below need the link kept and its target rewritten
    // under the old mode.
    Pack(u"link.zip", {u"src/a.txt"});
    EXPECT_TRUE(fs::is_symlink("link.zip"));
    struct stat st {};
    ::stat("real.zip", &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    TZCClass real(u"real.zip", kPassword);
    EXPECT_EQ(NamesOf(real), (std::vector<std::string>{"a.txt"}));

    fs::create_directory("folder.zip");
    // A device and a folder both exist without being regular files, so neither may be written to
    // or replaced.
    for (const String& target : {String(u"/dev/null"), String(u"folder.zip")}) {
        const std::string error = ErrorOf([&] { Pack(target, {u"src/a.txt"}); });
        EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
    }
}

}  // namespace
