// The zarnovik program run as a user or a script runs it: a child process
// with arguments, an environment, no terminal (or a pseudo-terminal where
// the prompt is the point), and its exit status and output looked at.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/TVQKCryptBase.h"
#include "foundation/Text.h"
#include "support/Subprocess.h"
#include "zip/InteropSupport.h"

namespace {

namespace fs = std::filesystem;
using interop::Bytes;
using testsupport::ProcessOptions;
using testsupport::ProcessResult;

// The macro ZARNOVIK_PROGRAM has to be defined for the compiler and give the path of the built
// program. The path is used as it stands for the child processes and the pseudo-terminal runs, and
// between single quotes in the shell command of LimitedZarnovik, so it must not contain a single
// quote.
const std::string kProgram = ZARNOVIK_PROGRAM;
// The space inside is useful: the password has to travel as one argument to 7zz, as one
// environment value and as one whole line of a password file.
const std::string kPassword = "correct horse";

// Each test gets a new fixture object, as GoogleTest always does it, and SetUp writes both input
// files afresh. A test may therefore overwrite notes.txt or data.bin without touching what the
// next one sees.
class CommandLineTest : public interop::InteropTest {
protected:
    // The sizes matter to later tests. The listing is searched for 70000, and the file-size limit
    // test needs 40000 bytes to fit below 51200 and 70000 bytes not to.
    void SetUp() override {
        FText = interop::SampleText(40000, 1);
        FBinary = interop::RandomBytes(70000, 2);
        interop::WriteFile("notes.txt", FText);
        interop::WriteFile("data.bin", FBinary);
    }

    // Runs zarnovik without a terminal, with the password in the environment
    // when one is given.
    static ProcessResult Zarnovik(const std::vector<std::string>& args,
                                  const std::optional<std::string>& password = std::nullopt) {
        ProcessOptions options;
        // A new session has no controlling terminal, so the program cannot reach the terminal the
        // tests were started from and wait there for a password.
        options.newSession = true;
        // A password variable inherited from the shell that runs the tests would hide a missing
        // password. When a password is given, the variable is in both lists, and the tests count
        // on the value set here being the one the child sees.
        options.unsetEnvironment = {"ZARNOVIK_PASSWORD"};
        if (password) options.setEnvironment = {{"ZARNOVIK_PASSWORD", *password}};
        return testsupport::RunProcess(kProgram, args, options);
    }

    // The content is written byte for byte and no line end is added. Callers spell out "\n" or
    // "\r\n" themselves, because the line end is part of what they test.
    static void WritePasswordFile(const std::string& path, const std::string& content) {
        interop::WriteFile(path, Bytes(content.begin(), content.end()));
    }

    // Packs notes.txt first and data.bin second, an order that the limit test below builds on.
    // ASSERT_EQ needs a function returning void and leaves just this helper on failure, so the
    // calling test still runs on, already marked as failed.
    void CreateSample(const std::string& archive, const std::string& password = kPassword) {
        const ProcessResult created = Zarnovik({"create", archive, "notes.txt", "data.bin"}, password);
        ASSERT_EQ(created.exitCode, 0) << created.err;
    }

    // The expected contents, kept in memory so that extracted files are compared with them and not
    // with the files on disk, which some tests change.
    Bytes FText, FBinary;
};

TEST_F(CommandLineTest, CreatesListsTestsAndExtractsWithAPasswordFile) {
    // Only the first line is the password; the rest of the file is not.
    WritePasswordFile("pw.txt", kPassword + "\nnot the password\n");
    // The file in docs/sub shows that folders are walked to the bottom. Nothing lies inside
    // docs/empty, so it can come back after extraction only if the archive holds an entry for the
    // folder itself.
    fs::create_directories("docs/sub");
    fs::create_directories("docs/empty");
    interop::WriteFile("docs/sub/x.txt", FText);
    const ProcessResult created =
        Zarnovik({"create", "out.zip", "notes.txt", "data.bin", "docs", "--password-file", "pw.txt"});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    EXPECT_EQ(created.out, "");
    // The comparison starts at the first byte of standard error and ends before the first comma,
    // so a progress line printed ahead of the summary would make it fail.
    EXPECT_EQ(created.err.substr(0, created.err.find(',')), "3 members packed") << "no progress line off a terminal";

    // No password is passed here: names, sizes and methods are read without one.
    const ProcessResult listed = Zarnovik({"list", "out.zip"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("notes.txt"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("docs/sub/x.txt"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("docs/empty/"), std::string::npos) << listed.out;
    // The blanks on both sides pin the whole number, so that 170000 or 700001 would not pass for
    // it.
    EXPECT_NE(listed.out.find(" 70000 "), std::string::npos) << listed.out;
    // Without --ae1 the archive is expected to use AE-2; the test of --ae1 further down checks the
    // other case.
    EXPECT_NE(listed.out.find("AES-256 AE-2"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("deflate"), std::string::npos) << listed.out;

    const ProcessResult tested = Zarnovik({"test", "out.zip", "--password-file", "pw.txt"});
    ASSERT_EQ(tested.exitCode, 0) << tested.err;
    EXPECT_NE(tested.out.find("intact"), std::string::npos) << tested.out;

    // Neither unpacked nor unpacked/here exists yet, so the program has to create both levels of
    // the path.
    const ProcessResult extracted =
        Zarnovik({"extract", "out.zip", "-o", "unpacked/here", "--password-file", "pw.txt"});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(interop::ReadFile("unpacked/here/notes.txt"), FText);
    EXPECT_EQ(interop::ReadFile("unpacked/here/data.bin"), FBinary);
    EXPECT_EQ(interop::ReadFile("unpacked/here/docs/sub/x.txt"), FText);
    EXPECT_TRUE(fs::is_directory("unpacked/here/docs/empty"));
    EXPECT_FALSE(fs::exists("temp")) << "-o replaces ./temp";

    // An independent reader checks the archive as well. A mistake made alike in packing and
    // unpacking would pass the round trip above but not this.
    const interop::RunResult peer = interop::Run7zz({"t", "-p" + kPassword, "out.zip"});
    EXPECT_EQ(peer.exitCode, 0) << peer.output;
}

TEST_F(CommandLineTest, PasswordFromTheEnvironmentAndTheFileFirst) {
    // The bytes C3 A4 are one character outside ASCII in UTF-8, so the password also shows that
    // such characters pass through the environment and the file unchanged.
    CreateSample("out.zip", "p\xC3\xA4ssword");
    // Without -o the members land in the folder temp under the current directory, which is where
    // the next check looks.
    const ProcessResult extracted = Zarnovik({"extract", "out.zip"}, "p\xC3\xA4ssword");
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(interop::ReadFile("temp/data.bin"), FBinary);

    // A file given on the command line wins over the environment.
    WritePasswordFile("pw.txt", "p\xC3\xA4ssword\r\n");
    // The environment holds a wrong password, so an exit status of 0 proves that the file was
    // used. It also proves that "\r\n" was taken off as a whole: a carriage return left on the
    // password would make it a different one.
    const ProcessResult tested = Zarnovik({"test", "out.zip", "--password-file", "pw.txt"}, "something else");
    EXPECT_EQ(tested.exitCode, 0) << tested.err;
}

// Bytes that are not UTF-8 would decode as U+FFFD, and "inf\xFFected" would open what "inf\xFEected" sealed: such a
// password is refused wherever it comes from, before anything is read or written.
TEST_F(CommandLineTest, APasswordThatIsNotUtf8IsRefused) {
    // The archive is sealed with U+FFFD itself, the character a lenient decoder puts in place of a
    // bad byte. If the program decoded that way, the first two cases below would open the archive
    // and exit with 0. The literal is split because a hex escape takes in all hex digits that
    // follow, and the "ec" of "ected" are hex digits.
    CreateSample("out.zip", "inf\xEF\xBF\xBD" "ected");
    WritePasswordFile("pw.txt", "inf\xFE" "ected\n");
    // The bad bytes come from the environment and from a file, and they are wrong in different
    // ways: FF and FE never occur in UTF-8, a lone C3 lacks its second byte, and ED A0 80 would be
    // the surrogate U+D800, which UTF-8 excludes.
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> environment;
    } cases[] = {
        {{"test", "out.zip"}, "inf\xFF" "ected"},
        {{"test", "out.zip", "--password-file", "pw.txt"}, std::nullopt},
        {{"extract", "out.zip", "-o", "dest"}, "\xC3"},
        {{"create", "new.zip", "notes.txt"}, "inf\xED\xA0\x80" "ected"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = Zarnovik(c.args, c.environment);
        EXPECT_EQ(r.exitCode, 2) << c.args[0] << ": " << r.err;
        // The first line of standard error is compared as a whole, and what follows it is left
        // open.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "zarnovik: The password is not valid UTF-8") << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
    }
    // Neither the target folder nor the archive may exist, which shows that the password is
    // checked before any output is created.
    EXPECT_FALSE(fs::exists("dest"));
    EXPECT_FALSE(fs::exists("new.zip"));
}

// Any bytes a Linux path holds reach the file system as they are and are spelt out where a message shows them.
TEST_F(CommandLineTest, PathsThatAreNotUtf8ArriveAsTheyAre) {
    fs::create_directories("in\xFF");
    interop::WriteFile("in\xFF/a.txt", FText);
    const ProcessResult created = Zarnovik({"create", "out\xFF.zip", "notes.txt"}, kPassword);
    ASSERT_EQ(created.exitCode, 0) << created.err;
    EXPECT_TRUE(fs::exists("out\xFF.zip"));
    // A file of this name would appear if the path had been decoded to text and encoded again on
    // its way to the file system.
    EXPECT_FALSE(fs::exists("out\xEF\xBF\xBD.zip"));
    const ProcessResult tested = Zarnovik({"test", "out\xFF.zip"}, kPassword);
    // In the message the single byte FF is spelt out as the four characters \xFF, while the file
    // opened is still the one with the raw byte in its name.
    EXPECT_EQ(tested.out, "out\\xFF.zip: every member is intact\n") << tested.err;
    ASSERT_EQ(Zarnovik({"extract", "out\xFF.zip", "-o", "dest\xFE"}, kPassword).exitCode, 0);
    EXPECT_EQ(interop::ReadFile("dest\xFE/notes.txt"), FText);

    // The archive name is fine here; it is the member name, taken from the path as typed, that
    // cannot be stored. This ends with status 1 and not 2, as the arguments themselves are well
    // formed.
    const ProcessResult refused = Zarnovik({"create", "new.zip", "in\xFF/a.txt"}, kPassword);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "zarnovik: The name \"in\\xFF/a.txt\" of \"in\\xFF/a.txt\" is not valid UTF-8\n");
    EXPECT_FALSE(fs::exists("new.zip"));
    // Only the member name must be UTF-8: from inside the folder the file packs.
    fs::current_path("in\xFF");
    // The child inherits the directory changed above. The member is now just a.txt, and the folder
    // with the odd byte is no longer part of its name.
    const ProcessResult inside = Zarnovik({"create", "../in.zip", "a.txt"}, kPassword);
    EXPECT_EQ(inside.exitCode, 0) << inside.err;
}

TEST_F(CommandLineTest, RefusalsExitWithOneAndSayWhyOnStandardError) {
    CreateSample("out.zip");
    interop::WriteFile("plain.zip", interop::SampleText(300, 3));
    WritePasswordFile("empty.txt", "\n");
    struct Case {
        std::vector<std::string> args;
        std::string password;
        std::string message;
    };
    // These are well-formed commands that fail in their work, so they end with status 1, where the
    // usage errors of the next test end with 2. The messages are searched for and not compared
    // whole, since the text around them names the member or the archive.
    const Case cases[] = {
        {{"test", "out.zip"}, "wrong", "Code verification FAILED"},
        {{"extract", "out.zip", "-o", "dest"}, "wrong", "Code verification FAILED"},
        {{"list", "plain.zip"}, "", "is not a ZIP archive"},
    };
    for (const Case& c : cases) {
        const ProcessResult r = Zarnovik(c.args, c.password);
        EXPECT_EQ(r.exitCode, 1) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Failures leave standard output empty, so a script reading it never takes an error for a
        // result.
        EXPECT_EQ(r.out, "") << c.args[0];
    }
    EXPECT_FALSE(fs::exists("dest/notes.txt")) << "a wrong password writes nothing";
    EXPECT_FALSE(fs::exists("new.zip"));
}

TEST_F(CommandLineTest, UsageErrorsExitWithTwoAndDoNothing) {
    CreateSample("out.zip");
    WritePasswordFile("empty.txt", "\n");
    // All of these run with a valid password in the environment, so status 2 cannot come from a
    // missing password. Where a file is the problem, it is one that can be judged before the work
    // starts: a missing source, a missing archive, or an existing out.zip given to create without
    // --force.
    const std::vector<std::vector<std::string>> cases = {
        {"bogus"},
        {"--threads", "2"},
        {"create", "new.zip"},
        {"create", "new.zip", "missing.txt"},
        {"create", "new.zip", "notes.txt", "--threads", "0"},
        {"create", "new.zip", "notes.txt", "--threads", "many"},
        {"create", "new.zip", "notes.txt", "--password", kPassword},
        {"create", "new.zip", "notes.txt", "--password-file", "missing.txt"},
        {"create", "new.zip", "notes.txt", "--password-file", "empty.txt"},
        {"create", "out.zip", "notes.txt"},
        {"extract", "out.zip", "--overwrite", "--skip-existing"},
        {"frobnicate", "out.zip"},
        {"missing.zip"},  // an existing path alone opens the window instead
        {"extract", "out.zip", "-o"},
        {"extract", "out.zip", "-o", ""},
        {"extract", "missing.zip"},
        {"list"},
        {"list", "out.zip", "--ae1"},
    };
    for (const auto& args : cases) {
        const ProcessResult r = Zarnovik(args, kPassword);
        // The second argument is shown only where there is one, because some cases consist of a
        // single word.
        EXPECT_EQ(r.exitCode, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "") << ": " << r.err;
        EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // A password file whose first line never ends is refused, not read until memory runs out.
    const ProcessResult endless = Zarnovik({"create", "new.zip", "notes.txt", "--password-file", "/dev/zero"});
    EXPECT_EQ(endless.exitCode, 2) << endless.err;
    EXPECT_NE(endless.err.find("cannot read the password file /dev/zero"), std::string::npos) << endless.err;
    EXPECT_FALSE(fs::exists("new.zip"));
    // An extract without -o would have created temp, so its absence shows that none of the refused
    // extract commands got as far as writing.
    EXPECT_FALSE(fs::exists("temp"));
}

TEST_F(CommandLineTest, WithoutATerminalOrAnotherSourceThePasswordIsRefused) {
    CreateSample("out.zip");
    // The element type is written out because a braced list of braced lists gives a range-based
    // for nothing to deduce its type from.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"create", "new.zip", "notes.txt"}, std::vector<std::string>{"extract", "out.zip"}}) {
        const ProcessResult r = Zarnovik(args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        // The message must name both other ways to give a password, because a script that runs
        // into this has no terminal to be asked on.
        EXPECT_NE(r.err.find("ZARNOVIK_PASSWORD"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--password-file"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists("new.zip"));
    EXPECT_FALSE(fs::exists("temp"));
    // Listing needs no password at all.
    EXPECT_EQ(Zarnovik({"list", "out.zip"}).exitCode, 0);
}

TEST_F(CommandLineTest, HelpAndVersion) {
    const ProcessResult help = Zarnovik({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* word : {"create", "extract", "list", "test", "--version", "ZARNOVIK_PASSWORD"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word << " in\n" << help.out;
    const ProcessResult createHelp = Zarnovik({"create", "--help"});
    EXPECT_EQ(createHelp.exitCode, 0);
    for (const char* word : {"--ae1", "--threads", "--password-file", "FILE_OR_FOLDER"})
        EXPECT_NE(createHelp.out.find(word), std::string::npos) << word << " in\n" << createHelp.out;

    const ProcessResult version = Zarnovik({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The expected number comes from the library the program is built on, so the test needs no
    // change when the version does.
    EXPECT_EQ(version.out, "zarnovik " + sekvora::Utf8Encode(sekvora::TVQKCryptBase().Version()) + "\n");
}

TEST_F(CommandLineTest, Ae1AndThreadsReachTheArchive) {
    const ProcessResult created =
        Zarnovik({"create", "--ae1", "--threads", "2", "out.zip", "notes.txt", "data.bin"}, kPassword);
    ASSERT_EQ(created.exitCode, 0) << created.err;
    const ProcessResult listed = Zarnovik({"list", "out.zip"});
    EXPECT_NE(listed.out.find("AES-256 AE-1"), std::string::npos) << listed.out;
    // Both members are listed, so the absence of AE-2 shows that the option reached the second
    // file as well as the first. The number of threads cannot be seen in a listing; for it the
    // test checks that the option is accepted and the archive is intact.
    EXPECT_EQ(listed.out.find("AE-2"), std::string::npos) << listed.out;
    EXPECT_EQ(Zarnovik({"test", "out.zip", "--threads", "3"}, kPassword).exitCode, 0);
}

TEST_F(CommandLineTest, ControlCharactersOfMemberNamesNeverReachTheTerminal) {
    // ESC ] ... BEL retitles a terminal, ESC [ 2J clears it; U+009B is the
    // one-character form of ESC [.
    const std::string name =
        "t\x1B]0;owned\x07\x1B[2J\xC2\x9B"
        "31m.txt";
    // In the literal above, the escape for U+009B ends before "31m" because the digits 3 and 1
    // would otherwise be read as part of it.
    interop::WriteFile(name, FText);
    ASSERT_EQ(Zarnovik({"create", "out.zip", name}, kPassword).exitCode, 0);
    const ProcessResult listed = Zarnovik({"list", "out.zip"});
    // The wrong password is deliberate: it brings the member name into an error message, so that
    // both standard output and standard error are checked.
    const ProcessResult refused = Zarnovik({"test", "out.zip"}, "wrong");
    const std::string shown = "t\\x1B]0;owned\\x07\\x1B[2J\\u009B31m.txt";
    EXPECT_NE(listed.out.find(shown), std::string::npos) << listed.out;
    EXPECT_NE(refused.err.find(shown), std::string::npos) << refused.err;
    for (const std::string& text : {listed.out, refused.err}) {
        EXPECT_EQ(text.find('\x1B'), std::string::npos) << text;
        EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
        EXPECT_EQ(text.find("\xC2\x9B"), std::string::npos) << text;
    }
}

TEST_F(CommandLineTest, OpensWhat7ZipWrites) {
    // AES-128 and -mx=0, which stores without compressing, differ from what zarnovik writes by
    // default, so this reads a key size and a method that the round trip of the first test does
    // not reach.
    const interop::RunResult packed =
        interop::Run7zz({"a", "-tzip", "-mem=AES128", "-mx=0", "-p" + kPassword, "peer.zip", "notes.txt", "data.bin"});
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    const ProcessResult listed = Zarnovik({"list", "peer.zip"});
    EXPECT_NE(listed.out.find("AES-128"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("stored"), std::string::npos) << listed.out;
    const ProcessResult extracted = Zarnovik({"extract", "peer.zip", "-o", "out"}, kPassword);
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(interop::ReadFile("out/notes.txt"), FText);
    EXPECT_EQ(interop::ReadFile("out/data.bin"), FBinary);
}

TEST_F(CommandLineTest, ListingTellsMembersOfAnotherEncryptionFromPlainOnes) {
    const interop::RunResult packed =
        interop::Run7zz({"a", "-tzip", "-mem=ZipCrypto", "-p" + kPassword, "legacy.zip", "notes.txt"});
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    const ProcessResult listed = Zarnovik({"list", "legacy.zip"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("ZipCrypto (weak)"), std::string::npos) << listed.out;
    // A ZipCrypto member must not be listed as "none", since that word stands for members without
    // any encryption.
    EXPECT_EQ(listed.out.find("none"), std::string::npos) << listed.out;
    // Extracting it says once that the scheme protects little.
    const ProcessResult extracted = Zarnovik({"extract", "legacy.zip", "-o", "out"}, kPassword);
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(interop::ReadFile("out/notes.txt"), FText);
    // The warning, once, before the summary line.
    EXPECT_EQ(extracted.err.substr(0, extracted.err.find('\n') + 1),
              "zarnovik: legacy.zip uses ZipCrypto, a password scheme that protects little: re-pack it with AES "
              "(zarnovik create)\n");
    // The search starts at the end of the first line, so it passes over the warning just compared
    // and finds a second one if there is any.
    EXPECT_EQ(extracted.err.find("ZipCrypto", extracted.err.find('\n')), std::string::npos) << extracted.err;
}

TEST_F(CommandLineTest, UnencryptedMembersAreWarnedOfOrRefusedWithRequireEncryption) {
    // An AES archive of 7-Zip's to which a member was added without a password.
    interop::RunResult packed = interop::Run7zz({"a", "-tzip", "-mem=AES256", "-p" + kPassword, "mixed.zip", "notes.txt"});
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    packed = interop::Run7zz({"a", "-tzip", "mixed.zip", "data.bin"});
    ASSERT_EQ(packed.exitCode, 0) << packed.output;
    const ProcessResult listed = Zarnovik({"list", "mixed.zip"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    // The padding after the word ties the match to a table cell, so a chance "none" elsewhere does
    // not count.
    EXPECT_NE(listed.out.find("none              "), std::string::npos) << listed.out;

    const std::string refusal =
        "zarnovik: Unknown ZIP encryption version or not an encrypted ZIP file in data.bin\n";
    const ProcessResult refused = Zarnovik({"extract", "mixed.zip", "--require-encryption", "-o", "out"}, kPassword);
    // Standard error is compared whole below, so with --require-encryption the refusal stands
    // alone, without the softer warning used further down.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, refusal);
    // notes.txt is encrypted and could have been extracted, yet it must not be there: one
    // unencrypted member stops the run before any member is written.
    EXPECT_FALSE(fs::exists("out/notes.txt"));
    const ProcessResult testRefused = Zarnovik({"test", "mixed.zip", "--require-encryption"}, kPassword);
    EXPECT_EQ(testRefused.exitCode, 1);
    EXPECT_EQ(testRefused.err, refusal);

    const std::string warning = "zarnovik: data.bin is not encrypted: anyone could have changed it\n";
    // Without the option the same archive is accepted with status 0, and the warning has to be the
    // very first thing on standard error.
    const ProcessResult tested = Zarnovik({"test", "mixed.zip"}, kPassword);
    EXPECT_EQ(tested.exitCode, 0) << tested.err;
    EXPECT_EQ(tested.err.substr(0, warning.size()), warning) << tested.err;
    const ProcessResult extracted = Zarnovik({"extract", "mixed.zip", "-o", "out"}, kPassword);
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(extracted.err.substr(0, warning.size()), warning);
    // The search begins right behind the first warning, so it fails on a repeated one.
    EXPECT_EQ(extracted.err.find("not encrypted", warning.size()), std::string::npos) << extracted.err;
    EXPECT_EQ(interop::ReadFile("out/notes.txt"), FText);
    EXPECT_EQ(interop::ReadFile("out/data.bin"), FBinary);
}

// Runs zarnovik on a pseudo-terminal, answering each prompt in turn; returns
// the exit status and everything the terminal showed.
struct TerminalRun {
    // Stays at -1 when the fork fails, and is also set to -1 when the child is ended by a signal.
    // An exec that fails shows up as 127.
    int exitCode = -1;
    std::string screen;
};

// Arguments and environment are built in full before the fork, so the child has nothing left to do
// but call execve. The parent then reads the screen, answers prompts as they appear and collects
// the exit status.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& answers) {
    std::vector<std::string> argvStorage{kProgram};
    argvStorage.insert(argvStorage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of argvStorage, which must not grow or change from here
    // until the exec. The same holds for envStorage below.
    for (auto& a : argvStorage) argv.push_back(a.data());
    argv.push_back(nullptr);
    ProcessOptions options;
    // A password in the environment would keep the program from asking, and the prompt is what
    // these runs are about.
    options.unsetEnvironment = {"ZARNOVIK_PASSWORD"};
    std::vector<std::string> envStorage = testsupport::ChildEnvironment(options);
    std::vector<char*> envp;
    for (auto& e : envStorage) envp.push_back(e.data());
    envp.push_back(nullptr);

    int master = -1;
    // The child gets the new pseudo-terminal as its controlling terminal and as its standard
    // input, output and error; the parent holds the other end. The null pointers leave the
    // terminal at its defaults, with echo on, so a password stays off the screen only if the
    // program turns echo off itself.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::execve(kProgram.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    TerminalRun run;
    if (pid < 0) return run;
    std::size_t answered = 0;
    // The limit keeps a child that waits for an answer not provided from holding up the loop for
    // good. After it, closing the master hangs up the child's terminal before its status is
    // collected.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd{master, POLLIN, 0};
        // With no output for a second, the loop goes round to look at the deadline again.
        if (::poll(&fd, 1, 1000) <= 0) continue;
        char buffer[1024];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO once the child has closed the terminal
        run.screen.append(buffer, static_cast<std::size_t>(got));
        // The prompts are counted anew over the whole screen after every read, so one that arrives
        // split over two reads is counted as soon as it is complete. "assword: " leaves out the
        // first letter to match it in either case. After "Repeat password: " the count goes from 1
        // to 2, and the second answer is sent.
        std::size_t prompts = 0;
        for (const std::string prompt : {"assword: ", "[r]ename: ", "new name: "}) {
            for (std::size_t p = 0; (p = run.screen.find(prompt, p)) != std::string::npos; p += prompt.size())
                ++prompts;
        }
        // An answer is sent once its prompt has been shown. One sent earlier could be echoed while
        // echo is still on, and the check for the password on the screen would fail. When the
        // answers run out, later prompts get none.
        while (answered < prompts && answered < answers.size()) {
            const std::string line = answers[answered++] + "\n";
            EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        }
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST_F(CommandLineTest, PromptsOnTheTerminalWithoutEcho) {
    // Creating asks twice, since a typing mistake would seal the archive with a password nobody
    // knows. Two different answers end the run as a usage error, before the archive exists.
    const TerminalRun mismatch = RunOnTerminal({"create", "out.zip", "notes.txt"}, {"one secret", "another secret"});
    EXPECT_EQ(mismatch.exitCode, 2) << mismatch.screen;
    EXPECT_NE(mismatch.screen.find("do not match"), std::string::npos) << mismatch.screen;
    EXPECT_FALSE(fs::exists("out.zip"));

    const TerminalRun created = RunOnTerminal({"create", "out.zip", "notes.txt", "data.bin"}, {kPassword, kPassword});
    ASSERT_EQ(created.exitCode, 0) << created.screen;
    EXPECT_NE(created.screen.find("Repeat password: "), std::string::npos) << created.screen;
    EXPECT_EQ(created.screen.find(kPassword), std::string::npos) << "echoed: " << created.screen;

    // Opening an archive takes one answer: a wrong password shows itself there, so there is no
    // repeat.
    const TerminalRun tested = RunOnTerminal({"test", "out.zip"}, {kPassword});
    EXPECT_EQ(tested.exitCode, 0) << tested.screen;
    EXPECT_EQ(tested.screen.find(kPassword), std::string::npos) << "echoed: " << tested.screen;
    // The verdict starts a line of its own, the progress line cleared before it.
    const std::size_t verdict = tested.screen.find("out.zip: every member is intact");
    ASSERT_NE(verdict, std::string::npos) << tested.screen;
    // A terminal turns "\n" into "\r\n", hence the two characters of the first form. The second
    // form is four characters: a carriage return, then ESC [ K, which clears the line. The
    // password prompt comes before the verdict, so stepping back four characters stays inside the
    // text.
    EXPECT_TRUE(tested.screen.compare(verdict - 2, 2, "\r\n") == 0 ||
                tested.screen.compare(verdict - 4, 4, "\r\033[K") == 0)
        << testing::PrintToString(tested.screen);

    // F6 followed by a plain letter is not valid UTF-8, so the rule for the environment and the
    // password file holds for typed passwords too.
    const TerminalRun notUtf8 = RunOnTerminal({"test", "out.zip"}, {"correct h\xF6rse"});
    EXPECT_EQ(notUtf8.exitCode, 2) << notUtf8.screen;
    EXPECT_NE(notUtf8.screen.find("The password is not valid UTF-8"), std::string::npos) << notUtf8.screen;
}

TEST_F(CommandLineTest, CtrlCCancelsAPackAndLeavesNothingBehind) {
    // Sparse, so that it costs no disk, and large enough that one thread is
    // still compressing it when the interrupt comes, a second after the start.
    {
        std::ofstream big("big.bin", std::ios::binary);
        // Seeking to 3 x 2^30 - 1 and writing one byte gives a file of exactly 3 GiB, nearly all
        // of it a hole that reads as zeros. The shift is done in streamoff because 3 << 30 does
        // not fit into an int of 32 bits. The block around it closes the file before the directory
        // is listed.
        big.seekp((std::streamoff{3} << 30) - 1);
        big.put('\0');
    }
    const std::vector<std::string> args = {"create", "--threads", "1", "out.zip", "big.bin"};
    const auto before = fs::directory_iterator(".");
    // The listing is taken after big.bin is written and before the child starts, so what differs
    // at the end was made by the child.
    std::vector<fs::path> present(fs::begin(before), fs::end(before));
    ProcessOptions options;
    options.newSession = true;
    options.setEnvironment = {{"ZARNOVIK_PASSWORD", kPassword}};
    testsupport::ChildProcess child(kProgram, args, options);
    // The wait lets the child install its handler and get into the compression. A signal sent at
    // once could hit it before that and kill it the default way.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto interrupted = std::chrono::steady_clock::now();
    child.Signal(SIGINT);
    const ProcessResult r = child.Wait();
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(5)) << "cancelling took too long";
    EXPECT_EQ(r.signal, 0) << "the interrupt must be handled, not kill the process";
    // 130 is 128 + 2, the shell's way of reporting SIGINT, here returned by the program itself as
    // a normal exit.
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
    const auto after = fs::directory_iterator(".");
    std::vector<fs::path> left(fs::begin(after), fs::end(after));
    // A directory is listed in no particular order, so both lists are sorted before they are
    // compared.
    std::sort(present.begin(), present.end());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, present) << "no archive, no litter";
}

// Turns file contents into a string that can be compared with captured output. The length comes
// from the range, so NUL bytes in the binary data are kept.
std::string Text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(CommandLineTest, AnExistingFileIsReplacedOnlyWhenAskedTo) {
    CreateSample("out.zip");
    // With the password in a file, the questions about existing files are the only prompts on the
    // terminal, and no answer is used up by a password prompt.
    WritePasswordFile("pw.txt", kPassword + "\n");
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        std::optional<std::vector<std::string>> answers;  // on a terminal when given
        int exitCode;
        std::string notes, data;  // out/notes.txt and out/data.bin afterwards: "mine" or "theirs"
    };
    // The answers are used in member order, notes.txt before data.bin. "y", "n" replaces the first
    // and keeps the second, while one "A" or "N" settles both. In the rename case "r" brings up
    // the question for a name, "renamed.txt" answers it, and "n" goes to data.bin, so both old
    // files stay as they were.
    const Case cases[] = {
        {"no terminal", {}, std::nullopt, 1, "mine", "mine"},
        {"--overwrite", {"--overwrite"}, std::nullopt, 0, "theirs", "theirs"},
        {"--skip-existing", {"--skip-existing"}, std::nullopt, 0, "mine", "mine"},
        {"yes, no", {}, std::vector<std::string>{"y", "n"}, 0, "theirs", "mine"},
        {"All", {}, std::vector<std::string>{"A"}, 0, "theirs", "theirs"},
        {"None", {}, std::vector<std::string>{"N"}, 0, "mine", "mine"},
        {"rename", {}, std::vector<std::string>{"r", "renamed.txt", "n"}, 0, "mine", "mine"},
    };
    const Bytes mine = {'m', 'i', 'n', 'e'};
    for (const Case& c : cases) {
        // Each case starts from the same two small files, whatever the case before it replaced or
        // renamed.
        fs::remove_all("out");
        fs::create_directories("out");
        interop::WriteFile("out/notes.txt", mine);
        interop::WriteFile("out/data.bin", mine);
        std::vector<std::string> args = {"extract", "out.zip", "-o", "out", "--password-file", "pw.txt"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        int exitCode = -1;
        std::string shown;
        if (c.answers) {
            const TerminalRun run = RunOnTerminal(args, *c.answers);
            exitCode = run.exitCode;
            shown = run.screen;
            EXPECT_NE(shown.find("replace out/notes.txt? [y]es, [n]o, [A]ll, [N]one, [r]ename: "), std::string::npos)
                << c.what << ": " << shown;
        } else {
            const ProcessResult run = Zarnovik(args);
            exitCode = run.exitCode;
            shown = run.err;
        }
        EXPECT_EQ(exitCode, c.exitCode) << c.what << ": " << shown;
        // A word other than "mine" means the content from the archive, so a misspelt entry in the
        // table would count as "theirs".
        EXPECT_EQ(interop::ReadFile("out/notes.txt"), c.notes == "mine" ? mine : FText) << c.what;
        EXPECT_EQ(interop::ReadFile("out/data.bin"), c.data == "mine" ? mine : FBinary) << c.what;
        if (std::string(c.what) == "rename") {
            EXPECT_EQ(interop::ReadFile("out/renamed.txt"), FText);
        }
        // Only the case without flags and without a terminal expects status 1: with nobody to ask,
        // the run fails and names the first file in the way.
        if (c.exitCode == 1) {
            EXPECT_NE(shown.find("out/notes.txt already exists"), std::string::npos) << shown;
        }
    }
}

TEST_F(CommandLineTest, CreateNeverReplacesWhatIsNotAnArchiveUnasked) {
    interop::WriteFile("report.txt", FText);
    const ProcessResult refused = Zarnovik({"create", "report.txt", "notes.txt"}, kPassword);
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(interop::ReadFile("report.txt"), FText);

    // Through a link with --force: the link stays, its target becomes the archive and keeps its mode.
    interop::WriteFile("real.zip", FText);
    ::chmod("real.zip", 0600);
    fs::create_symlink("real.zip", "link.zip");
    const ProcessResult forced = Zarnovik({"create", "--force", "link.zip", "notes.txt"}, kPassword);
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_TRUE(fs::is_symlink("link.zip"));
    // Renaming a new file over link.zip would have removed the link, and a freshly created target
    // would have the default mode. The 0600 set before, that is read and write for the owner,
    // shows that neither happened.
    EXPECT_EQ(fs::status("real.zip").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(interop::Run7zz({"t", "-p" + kPassword, "real.zip"}).exitCode, 0);

    // Standard output here is a pipe: never replaced by a file, whoever runs it.
    const ProcessResult device = Zarnovik({"create", "--force", "/dev/stdout", "notes.txt"}, kPassword);
    EXPECT_EQ(device.exitCode, 1) << device.err;
    EXPECT_NE(device.err.find("is not a regular file"), std::string::npos) << device.err;
    EXPECT_EQ(device.out, "");
    // Run with enough rights, a program that replaces its target by a new file would have removed
    // this link for the whole system.
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}

TEST_F(CommandLineTest, AnArchiveIsNeverItsOwnSourceNorExtractedOver) {
    // With --force the existing file no longer stops the command, so it is the check of source
    // against target that has to refuse it.
    const ProcessResult packed = Zarnovik({"create", "--force", "notes.txt", "notes.txt"}, kPassword);
    EXPECT_EQ(packed.exitCode, 1) << packed.err;
    EXPECT_NE(packed.err.find("\"notes.txt\" is the archive being written and cannot be packed into it"),
              std::string::npos)
        << packed.err;
    EXPECT_EQ(interop::ReadFile("notes.txt"), FText) << "the only copy";

    // An archive at mail/photos.zip holding a member of that path.
    fs::create_directories("mail");
    // For now this is an ordinary file that gets packed under its path. The rename below then puts
    // the finished archive in its place, so extracting into "." would write that member over the
    // archive it is being read from.
    interop::WriteFile("mail/photos.zip", FBinary);
    ASSERT_EQ(Zarnovik({"create", "box.zip", "notes.txt", "mail/photos.zip"}, kPassword).exitCode, 0);
    fs::rename("box.zip", "mail/photos.zip");
    const Bytes archive = interop::ReadFile("mail/photos.zip");
    // --overwrite rules out the question about an existing file, so the refusal must come from the
    // check on the archive itself.
    const ProcessResult extracted = Zarnovik({"extract", "mail/photos.zip", "-o", ".", "--overwrite"}, kPassword);
    EXPECT_EQ(extracted.exitCode, 1) << extracted.err;
    EXPECT_NE(
        extracted.err.find("The member \"mail/photos.zip\" is refused: it would replace the archive being read"),
        std::string::npos)
        << extracted.err;
    EXPECT_EQ(interop::ReadFile("mail/photos.zip"), archive);
}

TEST_F(CommandLineTest, MembersAreSelectedByNameOrPatternAndStreamed) {
    fs::create_directories("docs/sub");
    interop::WriteFile("docs/sub/x.txt", FText);
    interop::WriteFile("docs/y.log", FBinary);
    ASSERT_EQ(Zarnovik({"create", "out.zip", "notes.txt", "data.bin", "docs"}, kPassword).exitCode, 0);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> present, absent;
    };
    // The name of a folder selects what lies beneath it. The star also matches across "/", so
    // "*.txt" finds docs/sub/x.txt, and --exclude takes members out of what the other names
    // selected.
    const Case cases[] = {
        {{"notes.txt"}, {"notes.txt"}, {"data.bin", "docs"}},
        {{"docs"}, {"docs/sub/x.txt", "docs/y.log"}, {"notes.txt"}},
        {{"*.txt"}, {"notes.txt", "docs/sub/x.txt"}, {"data.bin", "docs/y.log"}},
        {{"docs", "--exclude", "*.log"}, {"docs/sub/x.txt"}, {"docs/y.log"}},
    };
    for (const Case& c : cases) {
        fs::remove_all("sel");
        std::vector<std::string> args = {"extract", "out.zip", "-o", "sel"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = Zarnovik(args, kPassword);
        ASSERT_EQ(r.exitCode, 0) << c.args[0] << ": " << r.err;
        for (const auto& name : c.present) EXPECT_TRUE(fs::exists("sel/" + name)) << c.args[0] << ": " << name;
        for (const auto& name : c.absent) EXPECT_FALSE(fs::exists("sel/" + name)) << c.args[0] << ": " << name;
    }
    fs::remove_all("sel");
    // notes.txt does match, but "*.jpg" does not. One pattern without a match fails the whole
    // command before the output folder is made, so a typing mistake does not pass for a partial
    // success.
    const ProcessResult none = Zarnovik({"extract", "out.zip", "-o", "sel", "notes.txt", "*.jpg"}, kPassword);
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("No member matches \"*.jpg\""), std::string::npos) << none.err;
    EXPECT_FALSE(fs::exists("sel"));

    // The names are given in the reverse of the archive's order. The output still has the 40000
    // bytes of notes.txt first and the 70000 of data.bin after them.
    const ProcessResult streamed = Zarnovik({"extract", "out.zip", "data.bin", "notes.txt", "--stdout"}, kPassword);
    ASSERT_EQ(streamed.exitCode, 0) << streamed.err;
    EXPECT_EQ(streamed.out, Text(FText) + Text(FBinary)) << "archive order";
    EXPECT_EQ(streamed.err, "");
}

TEST_F(CommandLineTest, LevelsRoundTripThroughBothPeers) {
    for (const std::string level : {"-0", "-1", "--level=6", "-9"}) {
        // out.zip itself stays from one level to the next, which is why create is run with
        // --force.
        fs::remove_all("peer");
        const ProcessResult created =
            Zarnovik({"create", "--force", level, "out.zip", "notes.txt", "data.bin"}, kPassword);
        ASSERT_EQ(created.exitCode, 0) << created.err;
        const ProcessResult listed = Zarnovik({"list", "out.zip"});
        // Both sides are booleans: the word must be missing at level 0 and present at the others.
        // For "-0" this compares true with true, for "-9" false with false.
        EXPECT_EQ(listed.out.find("deflate") == std::string::npos, level == "-0") << level << listed.out;
        EXPECT_EQ(interop::Run7zz({"x", "-p" + kPassword, "-opeer/7zz", "out.zip"}).exitCode, 0) << level;
        EXPECT_EQ(interop::ReadFile("peer/7zz/notes.txt"), FText) << level;
        // 7zz creates its output folder itself, while bsdtar changes into the folder given with
        // -C, which must exist already. Between them the two peers check both members.
        fs::create_directories("peer/bsdtar");
        EXPECT_EQ(interop::RunBsdtar({"-x", "--passphrase", kPassword, "-C", "peer/bsdtar", "-f", "out.zip"}).exitCode,
                  0);
        EXPECT_EQ(interop::ReadFile("peer/bsdtar/data.bin"), FBinary) << level;
    }
}

TEST_F(CommandLineTest, AddAndDeleteKeepTheOtherMembersAndPeersReadTheResult) {
    CreateSample("out.zip");
    interop::WriteFile("extra.txt", FBinary);
    // notes.txt now differs from the copy in the archive, so reading the new bytes back at the end
    // proves that the member was replaced and not kept or skipped.
    interop::WriteFile("notes.txt", FBinary);
    const ProcessResult added = Zarnovik({"add", "out.zip", "extra.txt", "notes.txt"}, kPassword);
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_NE(added.err.find("2 members added"), std::string::npos) << added.err;
    // Adding under a second password is refused, which keeps the archive readable with a single
    // one, as the extraction by 7zz below needs it.
    const ProcessResult wrong = Zarnovik({"add", "out.zip", "extra.txt"}, "not it");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("Wrong password for out.zip"), std::string::npos) << wrong.err;
    // Deleting is run without a password, so it has to manage without decrypting the members that
    // stay.
    ASSERT_EQ(Zarnovik({"delete", "out.zip", "data.bin"}).exitCode, 0);
    const interop::RunResult peer = interop::Run7zz({"x", "-p" + kPassword, "-opeer", "out.zip"});
    ASSERT_EQ(peer.exitCode, 0) << peer.output;
    EXPECT_EQ(interop::ReadFile("peer/notes.txt"), FBinary) << "replaced";
    EXPECT_EQ(interop::ReadFile("peer/extra.txt"), FBinary);
    EXPECT_FALSE(fs::exists("peer/data.bin"));
    const ProcessResult missing = Zarnovik({"delete", "out.zip", "nothing"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("No member matches"), std::string::npos) << missing.err;
}

TEST_F(CommandLineTest, JsonListingAgreesWithTheTable) {
    fs::create_directories("docs/empty");
    ASSERT_EQ(Zarnovik({"create", "out.zip", "notes.txt", "data.bin", "docs", "-0"}, kPassword).exitCode, 0);
    const ProcessResult json = Zarnovik({"list", "--json", "out.zip"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    interop::WriteFile("listing.json", Bytes(json.out.begin(), json.out.end()));
    ProcessOptions options;
    // Python reduces each entry to name:size:method:encryption:folder:time, the form that is built
    // from the table below. An entry without encryption prints as None, and the time is cut to 16
    // characters, which is down to the minute, with a blank for the T.
    const ProcessResult parsed = testsupport::RunProcess(
        "/usr/bin/python3",
        {"-c",
         "import json; m = json.load(open('listing.json'));"
         "print(' '.join('%s:%d:%s:%s:%s:%s' % (e['name'], e['size'], e['method'], e['encryption'] and "
         "'AES-%d %s' % (e['encryption']['aes'], e['encryption']['version']), e['folder'], "
         "e['modified'][:16].replace('T', ' ')) for e in m))"},
        options);
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
    const ProcessResult table = Zarnovik({"list", "out.zip"});
    std::string fromTable;
    std::istringstream lines(table.out);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        std::istringstream row(line);
        // Splitting at white space works because none of the names packed here contains a blank.
        std::vector<std::string> t{std::istream_iterator<std::string>(row), std::istream_iterator<std::string>()};
        if (t.size() < 7 || t[2] == "members,") break;  // the totals
        const std::size_t n = t.size();
        std::string encryption = t[3];
        // Encryption may take one word or two, so the columns after it are counted from the end:
        // date, time, name. A row of 8 words with "AES-256 AE-2" adds t[4] and stops, as 5 + 3 is
        // not below 8. A row of 7 words with "none" adds nothing.
        for (std::size_t i = 4; i + 3 < n; ++i) encryption += " " + t[i];
        const bool folder = t[n - 1].back() == '/';
        // "none" and the trailing slash are turned into Python's None and True or False, so that
        // both strings can be compared whole.
        fromTable += (fromTable.empty() ? "" : " ") + t[n - 1] + ":" + t[0] + ":" + t[2] + ":" +
                     (encryption == "none" ? "None" : encryption) + ":" + (folder ? "True" : "False") + ":" + t[n - 3] +
                     " " + t[n - 2];
    }
    EXPECT_EQ(parsed.out, fromTable + "\n") << table.out;
}

TEST_F(CommandLineTest, ModesComeBackUnderTheUmaskFromOursAnd7Zips) {
    interop::WriteFile("script.sh", FText);
    ::chmod("script.sh", 0755);
    ASSERT_EQ(Zarnovik({"create", "ours.zip", "script.sh", "notes.txt"}, kPassword).exitCode, 0);
    ASSERT_EQ(interop::Run7zz({"a", "-tzip", "-mem=AES256", "-p" + kPassword, "7z.zip", "script.sh"}).exitCode, 0);
    for (const mode_t mask : {mode_t(022), mode_t(027)}) {
        // The mask belongs to the test process and is inherited by the child, so it is put back
        // once both archives have been extracted.
        const mode_t old = ::umask(mask);
        for (const char* archive : {"ours.zip", "7z.zip"}) {
            // The folder must be gone first: a file left from the previous round would still have
            // the mode of that round.
            fs::remove_all("m");
            const ProcessResult r = Zarnovik({"extract", archive, "-o", "m"}, kPassword);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            struct stat st {};
            ::stat("m/script.sh", &st);
            // The mask 07777 drops the file type from st_mode and keeps the permission and special
            // bits. Under 022 the script stays 0755; under 027 it becomes 0750.
            EXPECT_EQ(st.st_mode & 07777, 0755u & ~mask) << archive << " " << mask;
            // The archive made by 7zz holds the script alone, so this part runs for ours.zip.
            // Under 027 the expected 0644 becomes 0640.
            if (fs::exists("m/notes.txt")) {
                ::stat("m/notes.txt", &st);
                EXPECT_EQ(st.st_mode & 07777, 0644u & ~mask) << mask;
            }
        }
        ::umask(old);
    }
}

TEST_F(CommandLineTest, RelativePathsListsAndLinksAsPeersTakeThem) {
    fs::create_directories("include/CLI");
    fs::create_directories("include/other");
    interop::WriteFile("include/CLI/App.hpp", FText);
    interop::WriteFile("include/other/App.hpp", FBinary);
    // Two names, each ended by a zero byte, as --null expects them. Both files are called App.hpp,
    // so they stay apart in the archive only if the folders in front are kept.
    interop::WriteFile("list.txt", Bytes{'i', 'n', 'c', 'l', 'u', 'd', 'e', '/', 'C', 'L', 'I', '/', 'A', 'p',
                                              'p', '.', 'h', 'p', 'p', 0,   'i', 'n', 'c', 'l', 'u', 'd', 'e', '/',
                                              'o', 't', 'h', 'e', 'r', '/', 'A', 'p', 'p', '.', 'h', 'p', 'p', 0});
    const ProcessResult listed = Zarnovik({"create", "h.zip", "--files-from", "list.txt", "--null"}, kPassword);
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    const interop::RunResult peer = interop::Run7zz({"x", "-p" + kPassword, "-opeer", "h.zip"});
    ASSERT_EQ(peer.exitCode, 0) << peer.output;
    EXPECT_EQ(interop::ReadFile("peer/include/other/App.hpp"), FBinary);

    const ProcessResult absolute = Zarnovik({"create", "a.zip", fs::absolute("notes.txt").string()}, kPassword);
    ASSERT_EQ(absolute.exitCode, 0) << absolute.err;
    EXPECT_NE(absolute.err.find("warning: Leading \"/\""), std::string::npos) << absolute.err;

    // A link target is resolved from the folder the link is in: one step up from include, two from
    // include/CLI. Both lead to the files SetUp wrote.
    fs::create_symlink("../notes.txt", "include/notes-link.txt");
    fs::create_symlink("../../data.bin", "include/CLI/data-link.bin");
    const ProcessResult followed = Zarnovik({"create", "f.zip", "include"}, kPassword);
    ASSERT_EQ(followed.exitCode, 0) << followed.err;
    EXPECT_NE(Zarnovik({"list", "f.zip"}).out.find("include/notes-link.txt"), std::string::npos);
    const ProcessResult skipped = Zarnovik({"create", "s.zip", "include", "--skip-links"}, kPassword);
    ASSERT_EQ(skipped.exitCode, 0) << skipped.err;
    EXPECT_NE(skipped.err.find("include/notes-link.txt\" is left out"), std::string::npos) << skipped.err;
    EXPECT_NE(skipped.err.find("include/CLI/data-link.bin\" is left out"), std::string::npos) << skipped.err;
    // These two come last because they would make the packs above fail. "up" leads from
    // include/CLI back to include, and "here" to its own folder, so following either would never
    // end.
    fs::create_symlink("..", "include/CLI/up");
    fs::create_symlink(".", "include/other/here");
    const ProcessResult looping = Zarnovik({"create", "l.zip", "include"}, kPassword);
    EXPECT_EQ(looping.exitCode, 1);
    EXPECT_NE(looping.err.find("include/CLI/up\" leads back"), std::string::npos) << looping.err;
    // Both links are named in one run, so the walk goes on after the first loop it finds, and
    // still no archive is written.
    EXPECT_NE(looping.err.find("include/other/here\" leads back"), std::string::npos) << looping.err;
    EXPECT_FALSE(fs::exists("l.zip"));
}

TEST_F(CommandLineTest, TestNamesEveryBadMember) {
    interop::WriteFile("third.txt", FText);
    ASSERT_EQ(Zarnovik({"create", "-0", "out.zip", "notes.txt", "data.bin", "third.txt"}, kPassword).exitCode, 0);
    Bytes archive = interop::ReadFile("out.zip");
    // Stored members: their plaintext length is known, so one byte inside each ciphertext is flipped.
    const std::size_t header = 30 + 47 - 36 + 18;  // local header, AES field, salt and verifier
    std::size_t at = 0;
    for (const std::size_t size : {FText.size(), FBinary.size(), FText.size()}) {
        // In a ZIP local header the length of the name is at offset 26, low byte first. The names
        // here are far shorter than 256 characters, so the low byte is the whole length.
        const std::size_t name = archive[at + 26];
        // The header part adds up to 59 bytes. With the 9 letters of notes.txt, the byte changed
        // is at 59 + 9 + 20000 = 20068, in the middle of the encrypted data.
        archive[at + header + name + size / 2] ^= 1;
        // The 10 bytes are the authentication code behind the data. The second member thus starts
        // at 59 + 9 + 40000 + 10 = 40078, and the third at 110155.
        at += header + name + size + 10;
    }
    interop::WriteFile("out.zip", archive);
    const ProcessResult tested = Zarnovik({"test", "out.zip"}, kPassword);
    EXPECT_EQ(tested.exitCode, 1);
    // The damaged members are reported on standard output as results of the test, and the run goes
    // on after the first to reach the total of 3.
    for (const char* name : {"BAD  notes.txt", "BAD  data.bin", "BAD  third.txt", "3 bad members"}) {
        EXPECT_NE(tested.out.find(name), std::string::npos) << tested.out;
    }
    const ProcessResult wrong = Zarnovik({"test", "out.zip"}, "not it");
    // rfind with position 0 can match only at the very start, so the message about the password
    // has to come first, ahead of complaints about single members.
    EXPECT_EQ(wrong.err.rfind("zarnovik: Wrong password for out.zip\n", 0), 0u) << wrong.err;
}

TEST_F(CommandLineTest, ManualPageRendersAndCompletionOffersTheCommands) {
    ProcessOptions options;
    // A fixed width keeps the rendering the same wherever the tests run. With --warnings,
    // formatting problems are reported on standard error, which has to stay empty.
    options.setEnvironment = {{"MANWIDTH", "80"}};
    const ProcessResult man =
        testsupport::RunProcess("/usr/bin/man", {"--warnings", "-l", ZARNOVIK_SOURCE_DIR "/zarnovik.1"}, options);
    EXPECT_EQ(man.exitCode, 0) << man.err;
    EXPECT_EQ(man.err, "");
    for (const char* command : {"create", "add", "delete", "extract", "list", "test", "EXIT STATUS"}) {
        EXPECT_NE(man.out.find(command), std::string::npos) << command;
    }
    // The script sets COMP_WORDS and COMP_CWORD by hand, as bash does when Tab is pressed, and
    // calls the completion function directly. An empty first word must offer all commands and the
    // two general options, and "--ov" after extract just one option.
    const ProcessResult completion = testsupport::RunProcess(
        "/bin/bash",
        {"-c", "source " ZARNOVIK_SOURCE_DIR "/zarnovik.bash-completion; COMP_WORDS=(zarnovik ''); COMP_CWORD=1; "
               "_zarnovik; echo \"${COMPREPLY[*]}\"; COMP_WORDS=(zarnovik extract --ov); COMP_CWORD=2; _zarnovik; "
               "echo \"${COMPREPLY[*]}\""},
        options);
    EXPECT_EQ(completion.out, "create add delete extract list test --help --version\n--overwrite\n") << completion.err;
}

}  // namespace

namespace {

// Zarnovik under a file-size limit of `blocks` 512-byte blocks, the password in the environment.
ProcessResult LimitedZarnovik(int blocks, const std::string& arguments) {
    ProcessOptions options;
    options.newSession = true;
    options.setEnvironment = {{"ZARNOVIK_PASSWORD", kPassword}};
    // exec replaces the shell, which keeps the limit and makes the exit status or signal the
    // program's own. The arguments are put into the command unquoted, so the shell splits them at
    // blanks.
    return testsupport::RunProcess(
        "/bin/sh", {"-c", "ulimit -f " + std::to_string(blocks) + " && exec '" + kProgram + "' " + arguments}, options);
}

}  // namespace

// A write past the file-size limit is an error like any other: a message with the system's reason, exit 1, and
// nothing left behind, where the signal used to end the process (status 153) beside its scratch files.
TEST_F(CommandLineTest, TheFileSizeLimitEndsARunWithAMessage) {
    CreateSample("out.zip");
    // Random bytes do not compress, so the archive would need about 3 MiB, while 2048 blocks of
    // 512 bytes allow 1 MiB. The write is sure to hit the limit.
    interop::WriteFile("big.bin", interop::RandomBytes(3 << 20, 4));
    // The archive goes into a folder of its own, so that a scratch file left beside it would be
    // noticed.
    fs::create_directories("made");
    const ProcessResult created = LimitedZarnovik(2048, "create made/big.zip big.bin");
    // By default the system ends a process that writes past the limit with a signal. A value of 0
    // shows that the program got the error back and exited by itself.
    EXPECT_EQ(created.signal, 0);
    EXPECT_EQ(created.exitCode, 1) << created.err;
    EXPECT_NE(created.err.find("Cannot write the archive: File too large"), std::string::npos) << created.err;
    EXPECT_TRUE(fs::is_empty("made"));

    const ProcessResult extracted = LimitedZarnovik(100, "extract out.zip -o dest");  // 50 KiB: notes.txt fits
    EXPECT_EQ(extracted.signal, 0);
    EXPECT_EQ(extracted.exitCode, 1) << extracted.err;
    EXPECT_NE(extracted.err.find("Saving data.bin data failed: File too large"), std::string::npos) << extracted.err;
    EXPECT_FALSE(fs::exists("dest/data.bin"));
    // notes.txt may remain, as it was complete before data.bin failed. Any other name would be an
    // unfinished file left behind.
    for (const auto& entry : fs::directory_iterator("dest")) EXPECT_EQ(entry.path().filename(), "notes.txt");
}

// Names are shown as stored: a NUL does not cut a message short, and controls that reorder text are spelt out.
TEST_F(CommandLineTest, ControlsInNamesAreSpeltOutInListingsAndMessages) {
    // The bytes E2 80 AE are U+202E, which makes a terminal show the text after it from right to
    // left, so that the name would seem to end differently from how it does.
    interop::WriteFile("evil\xE2\x80\xAEtxt.exe", interop::SampleText(100, 5));
    ASSERT_EQ(Zarnovik({"create", "bidi.zip", "evil\xE2\x80\xAEtxt.exe"}, kPassword).exitCode, 0);
    const ProcessResult listed = Zarnovik({"list", "bidi.zip"});
    EXPECT_NE(listed.out.find("evil\\u202Etxt.exe"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("\xE2\x80\xAE"), std::string::npos);

    CreateSample("nul.zip");
    Bytes archive = interop::ReadFile("nul.zip");
    const std::string name = "notes.txt";
    // The search goes on one byte after each hit, so it moves forward until no copy of the name is
    // left.
    for (auto at = std::search(archive.begin(), archive.end(), name.begin(), name.end()); at != archive.end();
         at = std::search(at + 1, archive.end(), name.begin(), name.end())) {
        // The name keeps its length of 9, so the lengths and offsets in the archive stay right and
        // the changed name is the only thing wrong with it.
        at[1] = 0;  // "n\0tes.txt", in the local and the central record alike
    }
    interop::WriteFile("nul.zip", archive);
    const ProcessResult r = Zarnovik({"extract", "nul.zip", "-o", "dest"}, kPassword);
    EXPECT_EQ(r.exitCode, 1);
    // The part after the NUL must appear too, which it would not if the name had been handled as a
    // C string.
    EXPECT_NE(r.err.find("n\\x00tes.txt"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is refused"), std::string::npos) << r.err;
}
