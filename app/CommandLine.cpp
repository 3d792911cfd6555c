/*
 * Turns command-line arguments into one archive operation and an exit status. RunCommandLine first
 * refuses a first word that is no command, then lets CLI11 fill a Request through the bindings
 * DefineGrammar sets up, and hands it to Execute. Execute obtains the password where one is
 * needed, configures a sekvora::TZCClass from the Request, runs the operation and translates
 * exceptions into statuses: UsageError gives 2, other failures 1, or 130 once an interrupt was
 * raised. Listings, test verdicts and extracted content go to standard output, while errors,
 * progress and the summary go to standard error.
 */
#include "CommandLine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ConsoleIO.h"
#include "Listing.h"
#include "foundation/Exception.h"
#include "foundation/TVQKCryptBase.h"
#include "foundation/Text.h"
#include "zip/TZCClass.h"

namespace zarnovik {

using sekvora::String;

namespace {

// `remove` is typed as "delete" on the command line. Nothing indexes kCommands by this enum: each
// subcommand's callback in DefineGrammar sets the value, so a new command needs an entry in both,
// a callback and a place in Execute or RunOperation.
enum class Command : std::uint8_t { create, add, remove, extract, list, test };

// The commands as they are typed, in the order they are listed.
const char* const kCommands[] = {"create", "add", "delete", "extract", "list", "test"};

// What the arguments asked for. DefineGrammar binds the options to these fields by reference, so
// the object must stay in place until parsing has ended; from Execute on it is only read.
struct Request {
    Command command = Command::list;
    std::string archive;
    std::vector<std::string> sources;  // files and folders to pack, or members and patterns to act on
    std::vector<std::string> exclusions;
    std::string filesFrom;
    bool nullSeparated = false;
    std::string outputFolder;
    std::string passwordFile;
    bool ae1 = false;
    bool force = false;
    bool requireEncryption = false;
    bool overwrite = false;
    bool skipExisting = false;
    bool toStdout = false;
    bool skipLinks = false;
    bool json = false;
    bool quiet = false;
    bool verbose = false;
    // The level used when neither --level nor one of -0 to -9 is given.
    int level = 9;
    // 0 means that --threads was not given, since the option itself accepts only 1 to 4096;
    // Execute then leaves the archive's own setting alone.
    int threads = 0;
};

// The whole message goes through ShownOnTerminal, so a control character in a path or member name
// is spelled out: an escape byte appears as \x1B and a line break as \x0A, which keeps each report
// on one line.
void Report(const std::string& message) {
    std::fprintf(stderr, "zarnovik: %s\n", ShownOnTerminal(message).c_str());
}

// The hint is written apart from the message, because Report would spell out a line break between
// them.
void ReportUsage(const std::string& message) {
    Report(message);
    std::fputs("Run with --help for more information.\n", stderr);
}

// Arguments arrive as the bytes of a UTF-8 locale, or as any bytes a Linux path may hold: those come back byte for
// byte where they reach the file system.
String FromArgument(const std::string& argument) {
    return sekvora::Utf8DecodePath(argument);
}

sekvora::TStringList FromArguments(const std::vector<std::string>& arguments) {
    sekvora::TStringList list;
    for (const auto& argument : arguments) list.push_back(FromArgument(argument));
    return list;
}

// Tries the password file, then the environment variable, then the terminal; the first one present
// decides. A variable that is set but empty counts as present: it yields an empty password, which
// Execute refuses, and no prompt appears. Only `create` asks for the password twice.
Password ObtainPassword(const Request& request) {
    if (!request.passwordFile.empty()) return ReadPasswordFile(request.passwordFile);
    if (const char* fromEnvironment = std::getenv(kPasswordVariable)) {
        // PasswordFromUtf8 wipes the string it is given, so it gets a copy and not the
        // environment's own bytes.
        std::string bytes(fromEnvironment);
        return PasswordFromUtf8(bytes);
    }
    if (auto typed = PromptPassword(request.command == Command::create)) return std::move(*typed);
    // PromptPassword returns nothing both after Ctrl-C and when there is no terminal. The
    // interrupt is tested first so that Ctrl-C ends with status 130; the UsageError below would
    // make it 2.
    if (InterruptRaised()) throw sekvora::Exception(sekvora::kCancelledMessage);
    throw UsageError(std::string("no password: there is no terminal to ask on; give --password-file FILE or set ") +
                     kPasswordVariable);
}

// The paths of a --files-from list: one a line (or NUL-separated), "-" reading standard input; empty entries are
// passed over.
std::vector<std::string> ReadFileList(const std::string& from, bool nullSeparated) {
    std::ifstream file;
    // Reading the list from standard input leaves the password prompt usable, as PromptPassword
    // opens /dev/tty for itself.
    std::istream* in = &std::cin;
    if (from != "-") {
        file.open(from, std::ios::binary);
        if (!file) throw UsageError("cannot read the list of files " + from);
        in = &file;
    }
    std::vector<std::string> paths;
    std::string path;
    while (std::getline(*in, path, nullSeparated ? '\0' : '\n')) {
        // Lists with CRLF line ends work too: "a.txt\r" becomes "a.txt". In a NUL-separated list
        // the carriage return is kept, because there it can only belong to the name.
        if (!nullSeparated && !path.empty() && path.back() == '\r') path.pop_back();
        if (!path.empty()) paths.push_back(path);
    }
    return paths;
}

void PrintListing(sekvora::TZCClass& archive, bool json) {
    ListingWriter listing(stdout, json);
    // Members are handed to the writer one at a time as the archive reports them. Finish follows
    // the last one and is not reached when the listing fails with an exception.
    archive.ListZipArchive([&listing](const sekvora::ArchiveMemberInfo& member) { listing.Add(member); });
    listing.Finish();
}

// unzip's question, with its answers.
sekvora::TOverwriteAnswer AskToReplace(const String& existing) {
    const std::string path = ShownOnTerminal(existing);
    // Asks again after an answer it does not know and after an empty new name. Case matters: "n"
    // declines this file, "N" all of them, and "a" is not an answer.
    for (;;) {
        const std::optional<std::string> answer =
            AskOnTerminal("replace " + path + "? [y]es, [n]o, [A]ll, [N]one, [r]ename: ");
        // Ctrl-C or the end of input is not taken as a "no" for this one file; it raises the
        // cancel message instead.
        if (!answer) throw sekvora::Exception(sekvora::kCancelledMessage);
        using sekvora::TOverwriteChoice;
        if (*answer == "y" || *answer == "yes") return {TOverwriteChoice::yes, {}};
        if (*answer == "n" || *answer == "no") return {TOverwriteChoice::no, {}};
        if (*answer == "A") return {TOverwriteChoice::all, {}};
        if (*answer == "N") return {TOverwriteChoice::none, {}};
        if (*answer == "r" || *answer == "rename") {
            const std::optional<std::string> name = AskOnTerminal("new name: ");
            if (!name) throw sekvora::Exception(sekvora::kCancelledMessage);
            if (!name->empty()) return {TOverwriteChoice::rename, FromArgument(*name)};
        }
    }
}

// Serves both `create` and `add`. The sources are gathered and checked in full before the first
// setting is made, so a bad list ends as a usage error before the archive operation starts.
void ConfigureWriter(const Request& request, sekvora::TZCClass& archive) {
    std::vector<std::string> sources = request.sources;
    if (!request.filesFrom.empty()) {
        const std::vector<std::string> listed = ReadFileList(request.filesFrom, request.nullSeparated);
        sources.insert(sources.end(), listed.begin(), listed.end());
    }
    // The grammar cannot require a source argument, since --files-from may supply them all; the
    // check has to wait until both origins are joined. A list with nothing but empty lines ends
    // here too.
    if (sources.empty()) throw UsageError("nothing to pack: name files or folders, or give --files-from FILE");
    std::string missing;
    // Collects every missing path so that one message names them all, as in "not found: a.txt,
    // b.txt". IsPresent does not follow links, so a link with a missing target passes this check.
    for (const std::string& source : sources) {
        if (!IsPresent(source)) missing += (missing.empty() ? "" : ", ") + source;
    }
    if (!missing.empty()) throw UsageError("nothing is packed: not found: " + missing);
    archive.SetFileList(FromArguments(sources));
    archive.SetEncryptionType(request.ae1 ? sekvora::TEncryptionType::etae1 : sekvora::TEncryptionType::etae2);
    archive.SetCompressionLevel(request.level);
    archive.SetStoredNameRule(sekvora::TStoredNameRule::relativePath);
    archive.SetLinkPolicy(request.skipLinks ? sekvora::TLinkPolicy::skip : sekvora::TLinkPolicy::follow);
    archive.SetStoreUnixModes(true);
    archive.SetExclusions(FromArguments(request.exclusions));
}

// Chooses what happens to files that exist: an explicit flag comes first, then a question if
// standard input is a terminal, and otherwise refusal. The grammar keeps --overwrite and
// --skip-existing from being given together, so their order here decides nothing.
void ConfigureExtraction(const Request& request, sekvora::TZCClass& archive) {
    if (!request.outputFolder.empty()) archive.SetExtractionFolder(FromArgument(request.outputFolder));
    archive.SetSelection(FromArguments(request.sources));
    archive.SetExclusions(FromArguments(request.exclusions));
    if (request.overwrite) {
        archive.SetOverwritePolicy(sekvora::TOverwritePolicy::replace);
    } else if (request.skipExisting) {
        archive.SetOverwritePolicy(sekvora::TOverwritePolicy::skip);
    } else if (::isatty(STDIN_FILENO) == 1) {
        archive.SetOverwritePolicy(sekvora::TOverwritePolicy::ask);
        archive.SetOverwriteQuestion([](const String&, const String& existing) { return AskToReplace(existing); });
    } else {
        archive.SetOverwritePolicy(sekvora::TOverwritePolicy::refuse);
    }
}

// The members' bytes go to standard output unbuffered by stdio, so that a failure leaves nothing held back.
void WriteToStdout(const sekvora::Byte* data, std::size_t length) {
    // write() may take less than it is offered, so the loop moves on by what was taken: if 4096 of
    // 10000 bytes go out, the next call offers the remaining 5904.
    while (length > 0) {
        const ssize_t put = ::write(STDOUT_FILENO, data, length);
        // InterruptGuard installs its handlers without SA_RESTART, so a signal can break off this
        // call before anything is written. The write is simply repeated; stopping the operation is
        // the task of the watcher in Execute.
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) throw sekvora::Exception(u"Cannot write to standard output");
        data += put;
        length -= static_cast<std::size_t>(put);
    }
}

// Recognises a wrong password by how the message begins, as rfind with position 0 matches only at
// the start. The two texts must stay equal to the wording the library uses, or the failure is
// reported without the "Wrong password" line.
bool WrongPassword(const std::string& message) {
    return message.rfind("Code verification FAILED", 0) == 0 ||
           message.rfind("The password does not open this archive", 0) == 0;
}

// Returns the exit status of a test: 0 when every member is intact.
int RunTest(const Request& request, sekvora::TZCClass& archive, ProgressLine& progress) {
    archive.SetSelection(FromArguments(request.sources));
    const std::vector<sekvora::ArchiveMemberProblem> problems = archive.CheckZipArchive();
    // The verdict goes to standard output, which shares the terminal with the progress line.
    progress.Finish();
    // Three outcomes follow. If all problems are password problems, the reason is given once; if
    // only some are, a password line precedes the full list of bad members; if none is, just the
    // list appears.
    const bool wrongPassword = std::any_of(problems.begin(), problems.end(), [](const auto& problem) {
        return WrongPassword(sekvora::Utf8Encode(problem.Reason));
    });
    // all_of is true for an empty list, so the test of wrongPassword is what keeps
    // problems.front() below from being reached without an element.
    const bool onlyPassword = wrongPassword && std::all_of(problems.begin(), problems.end(), [](const auto& problem) {
                                  return WrongPassword(sekvora::Utf8Encode(problem.Reason));
                              });
    if (onlyPassword) {
        // One line says it better than the same reason for every member.
        Report("Wrong password for " + request.archive);
        Report(sekvora::Utf8EncodePath(problems.front().Reason));
        return kExitRefused;
    }
    if (wrongPassword) Report("Wrong password for " + request.archive);
    for (const auto& problem : problems) {
        std::printf("BAD  %s: %s\n", ShownOnTerminal(problem.Member).c_str(),
                    ShownOnTerminal(problem.Reason).c_str());
    }
    if (problems.empty()) {
        std::printf("%s: every member is intact\n", ShownOnTerminal(request.archive).c_str());
        return kExitSuccess;
    }
    std::printf("%s: %zu bad member%s\n", ShownOnTerminal(request.archive).c_str(), problems.size(), problems.size() == 1 ? "" : "s");
    return kExitRefused;
}

void PrintWarnings(const sekvora::TStringList& warnings) {
    for (const String& warning : warnings) Report(sekvora::Utf8EncodePath(warning));
}

// Runs the commands that need a password. Only a test returns a status of its own; the others
// report failure by exception, so reaching the end means success. Execute deals with `remove` and
// `list` itself, and their cases merely complete the switch.
int RunOperation(const Request& request, sekvora::TZCClass& archive, ProgressLine& progress) {
    switch (request.command) {
        case Command::create:
            ConfigureWriter(request, archive);
            archive.EncryptZipArchive();
            break;
        case Command::add:
            ConfigureWriter(request, archive);
            archive.AddToZipArchive();
            break;
        case Command::extract:
            ConfigureExtraction(request, archive);
            // The selection and exclusions set above apply here as well; only the destination
            // differs.
            if (request.toStdout) {
                archive.ExtractZipArchiveTo(WriteToStdout);
            } else {
                archive.DecryptZipArchive();
            }
            break;
        case Command::test:
            return RunTest(request, archive, progress);
        case Command::remove:
        case Command::list:
            break;
    }
    return kExitSuccess;
}

// Gives the library's warnings from the finished operation and one closing line, such as "3
// members packed, 2048 bytes, 1 skipped, 0.4 s". It stays silent for a test, which has printed its
// verdict, and when the members' content went to standard output.
void ReportSummary(const Request& request, const sekvora::TZCClass& archive, double seconds) {
    if (request.quiet || request.command == Command::test || request.command == Command::list || request.toStdout) {
        return;
    }
    for (const String& warning : archive.Warnings()) Report("warning: " + sekvora::Utf8EncodePath(warning));
    const sekvora::ArchiveSummary& s = archive.Summary();
    const char* verb = request.command == Command::extract  ? "extracted"
                       : request.command == Command::remove ? "deleted"
                       : request.command == Command::add    ? "added"
                                                            : "packed";
    std::string line = std::to_string(s.Members) + " member" + (s.Members == 1 ? "" : "s") + " " + verb + ", " +
                       std::to_string(s.Bytes) + " bytes";
    if (s.Skipped > 0) line += ", " + std::to_string(s.Skipped) + " skipped";
    char time[32];
    std::snprintf(time, sizeof time, ", %.1f s", seconds);
    std::fprintf(stderr, "%s%s\n", line.c_str(), time);
}

// Names each member once as its turn comes, above the progress line.
sekvora::ArchiveProgressObserver Observer(const Request& request, ProgressLine& progress) {
    // The last name sits behind a shared pointer so that copies of the observer remember the same
    // one. The progress line is held by reference and must outlive every call of the observer.
    auto last = std::make_shared<String>();
    return [&progress, verbose = request.verbose, last](const sekvora::ArchiveProgress& p) {
        if (verbose && !p.Member.empty() && p.Member != *last) {
            *last = p.Member;
            // Clears the progress line first, so that the name takes its place; the Show below
            // then draws the progress again on the next line.
            progress.Finish();
            std::fprintf(stderr, "  %s\n", ShownOnTerminal(p.Member).c_str());
        }
        progress.Show(p);
    };
}

// Carries out the parsed request and lets none of the standard exceptions raised inside the try
// escape: the catch clauses turn them into a message and a status.
int Execute(const Request& request) {
    // Stands outside the try block so that the handlers cover the password prompt and the whole
    // operation, and are still in place when the catch clauses ask InterruptRaised. Its
    // constructor also clears the flag.
    InterruptGuard interrupts;
    const auto started = std::chrono::steady_clock::now();
    try {
        // Checked before the password is asked for, so that nobody types one twice only to learn
        // that the archive exists.
        if (request.command == Command::create && !request.force && IsPresent(request.archive)) {
            throw UsageError(request.archive + " exists; give --force to replace it");
        }
        // Opened with an empty password, because `list` and `delete` need none; the other commands
        // set theirs below.
        sekvora::TZCClass archive(FromArgument(request.archive), u"");
        if (request.command == Command::list) {
            PrintListing(archive, request.json);
            return kExitSuccess;
        }
        if (request.threads > 0) archive.SetThreads(request.threads);
        ProgressLine progress;
        archive.SetProgressObserver(Observer(request, progress));
        int status = kExitSuccess;
        if (request.command == Command::remove) {
            archive.DeleteFromZipArchive(FromArguments(request.sources));
        } else {
            {
                // The inner block ends the life of this Password, whose destructor wipes its text,
                // before the long operation begins.
                const Password password = ObtainPassword(request);
                // Catches an empty first line in the password file, an empty environment variable
                // and a bare Enter at the prompt.
                if (password.Text().empty()) throw UsageError("A password is required");
                archive.SetPassword(password.Text());
            }
            // Unencrypted members are refused before anything is written when encryption is required; otherwise the
            // user is told of each before it is read.
            archive.SetRequireEncryption(request.requireEncryption);
            archive.SetListExtracted(false);  // nothing here reads the names back
            sekvora::TStringList warnings;
            if (request.command == Command::extract || request.command == Command::test) {
                // Without --require-encryption the warnings are printed now, before any member is
                // read. With it they are held back and appear only after RunOperation has
                // returned, so a refusal is not preceded by warnings about the same members.
                warnings = sekvora::ReadingWarnings(FromArgument(request.archive), archive);
                // std::exchange leaves the list empty, so the second PrintWarnings below does not
                // repeat it.
                if (!request.requireEncryption) PrintWarnings(std::exchange(warnings, {}));
            }
            // Calls Cancel from its own thread within about 50 ms of a signal, and at once if the
            // flag is already up. It starts after the prompt, which watches the flag itself, and
            // its destructor joins the thread before the summary is printed.
            const CancelOnInterrupt watcher([&archive] { archive.Cancel(); });
            status = RunOperation(request, archive, progress);
            PrintWarnings(warnings);
        }
        // Clears the line before the summary. After an exception the destructor of ProgressLine
        // does the same, so the catch clauses also write on an empty line.
        progress.Finish();
        ReportSummary(request, archive,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        return status;
    } catch (const UsageError& e) {
        // A usage error keeps status 2 even if an interrupt was raised; only the general handler
        // below looks at the flag.
        ReportUsage(e.what());
        return kExitUsage;
    } catch (const std::exception& e) {
        if (WrongPassword(e.what())) Report("Wrong password for " + request.archive);
        // The library's own text, whole: what() would end at a NUL inside a member name.
        const auto* own = dynamic_cast<const sekvora::Exception*>(&e);
        // The cast gives null for exceptions from the standard library, which have only what() to
        // offer.
        Report(own != nullptr ? sekvora::Utf8EncodePath(own->Message()) : std::string(e.what()));
        // Once a signal has come, whatever error ended the work counts as the cancellation.
        return InterruptRaised() ? kExitCancelled : kExitRefused;
    }
}

void AddPasswordOption(CLI::App* command, Request& request) {
    command->add_option("--password-file", request.passwordFile, "Read the password from the first line of FILE")
        ->type_name("FILE")
        ->check(CLI::ExistingFile);
}

void AddRequireEncryptionFlag(CLI::App* command, Request& request) {
    command->add_flag("--require-encryption", request.requireEncryption,
                      "Refuse an archive with unencrypted members instead of reading them");
}

void AddThreadsOption(CLI::App* command, Request& request) {
    // The range refuses 0, which leaves that value free to mean "not given" in Request.
    command->add_option("--threads", request.threads, "Worker threads (default: one per hardware thread)")
        ->type_name("N")
        ->check(CLI::Range(1, 4096));
}

// `create` passes false, as its archive normally does not exist yet; Execute weighs an existing
// one against --force. For the other commands a missing archive is already a usage error while
// parsing.
void AddArchiveArgument(CLI::App* command, Request& request, bool mustExist) {
    CLI::Option* option = command->add_option("ARCHIVE", request.archive, "The archive")->required();
    if (mustExist) option->check(CLI::ExistingFile);
}

void AddReportFlags(CLI::App* command, Request& request) {
    CLI::Option* quiet = command->add_flag("-q,--quiet", request.quiet, "No summary line at the end");
    command->add_flag("-v,--verbose", request.verbose, "Name each member as it is worked on")->excludes(quiet);
}

void AddExcludeOption(CLI::App* command, Request& request) {
    // An option bound to a vector would otherwise take several values in a row, and in `-x '*.tmp'
    // photos` the folder would become a second pattern. One -x takes one pattern; more need -x
    // again.
    command->add_option("-x,--exclude", request.exclusions, "Leave out what PATTERN names (repeatable)")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
}

// Options that `create` and `add` share.
void AddPackingOptions(CLI::App* command, Request& request) {
    command->add_option("FILE_OR_FOLDER", request.sources, "What to pack; a file keeps the relative path given");
    command->add_option("-l,--level", request.level, "Compression level: 0 stores, 1 fastest to 9 smallest (default)")
        ->type_name("N")
        ->check(CLI::Range(0, 9));
    // Defines the flags -0 to -9, each setting its own number, so that -6 means --level 6. The
    // lambda copies `level`, because the loop variable is gone when parsing calls it. Only -0 has
    // a description, which speaks for the other nine.
    for (int level = 0; level <= 9; ++level) {
        command->add_flag_callback(
            "-" + std::to_string(level), [&request, level] { request.level = level; },
            level == 0 ? "Store without compression (-1 to -9: the levels of --level)" : "");
    }
    // Has no check for an existing file, since "-" is a valid value; ReadFileList reports a file
    // it cannot open.
    command
        ->add_option("-T,--files-from", request.filesFrom,
                     "Also pack the paths listed in FILE, one a line ('-': "
                     "standard input)")
        ->type_name("FILE");
    command->add_flag("--null", request.nullSeparated, "The --files-from list is separated by NUL characters");
    command->add_flag("--skip-links", request.skipLinks, "Leave out symbolic links below folders (default: follow)");
    command->add_flag("--ae1", request.ae1, "Write AE-1 members (with a CRC) in place of AE-2");
    AddExcludeOption(command, request);
    AddPasswordOption(command, request);
    AddThreadsOption(command, request);
    AddReportFlags(command, request);
}

// The command line's grammar; `request` receives what the arguments say.
void DefineGrammar(CLI::App& app, Request& request) {
    // Exactly one command must be given. The subcommands can therefore share fields such as
    // `sources`: only the chosen one writes to them.
    app.require_subcommand(1);
    app.set_version_flag("--version", "zarnovik " + sekvora::Utf8Encode(sekvora::TVQKCryptBase().Version()));
    app.footer(std::string("The password is read from --password-file FILE, else from the environment variable ") +
               kPasswordVariable + ", else asked for on the terminal; it is never taken from an argument.\n\n" +
               kExitStatusText);
    // CLI11 quotes arguments in its errors, so the text is made fit for the terminal first. The
    // line breaks are added outside that call, which would spell them out.
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return "zarnovik: " + ShownOnTerminal(std::string(e.what())) + "\nRun with --help for more information.\n";
    });

    CLI::App* create = app.add_subcommand("create", "Pack files and folders into a new archive");
    AddArchiveArgument(create, request, false);
    AddPackingOptions(create, request);
    create->add_flag("-f,--force", request.force, "Replace ARCHIVE if it exists");
    create->footer("Example: zarnovik create photos.zip photos/ notes.txt --level 6");
    // Runs when this subcommand has been parsed and records the choice; the other subcommands do
    // the same with their own value.
    create->callback([&request] { request.command = Command::create; });

    CLI::App* add =
        app.add_subcommand("add", "Add files and folders to an archive, replacing members of the same name");
    AddArchiveArgument(add, request, true);
    AddPackingOptions(add, request);
    add->footer("Example: zarnovik add photos.zip photos/2025/");
    add->callback([&request] { request.command = Command::add; });

    CLI::App* remove = app.add_subcommand("delete", "Remove members from an archive (needs no password)");
    AddArchiveArgument(remove, request, true);
    remove->add_option("MEMBER_OR_PATTERN", request.sources, "Members to remove; a folder removes what is below it")
        ->required();
    AddReportFlags(remove, request);
    remove->footer("Example: zarnovik delete photos.zip 'photos/2019/*'");
    remove->callback([&request] { request.command = Command::remove; });

    CLI::App* extract = app.add_subcommand("extract", "Unpack the members of an archive");
    AddArchiveArgument(extract, request, true);
    extract->add_option("MEMBER_OR_PATTERN", request.sources, "Only these members (default: all)");
    // An empty folder (say from an unset shell variable) must not quietly mean ./temp.
    extract->add_option("-o,--output", request.outputFolder, "The folder to unpack into (default: ./temp)")
        ->type_name("FOLDER")
        ->check([](const std::string& folder) { return folder.empty() ? std::string("FOLDER is empty") : ""; });
    CLI::Option* overwrite = extract->add_flag("--overwrite", request.overwrite, "Replace files that exist");
    extract->add_flag("--skip-existing", request.skipExisting, "Keep files that exist and skip their members")
        ->excludes(overwrite);
    extract->add_flag("-c,--stdout", request.toStdout, "Write the members' content to standard output");
    AddExcludeOption(extract, request);
    AddPasswordOption(extract, request);
    AddThreadsOption(extract, request);
    AddRequireEncryptionFlag(extract, request);
    AddReportFlags(extract, request);
    extract->footer(
        "Example: zarnovik extract photos.zip -o restored 'photos/2024/*'\n"
        "An existing file is never replaced silently: on a terminal you are asked, otherwise the "
        "extraction is refused unless --overwrite or --skip-existing is given.");
    extract->callback([&request] { request.command = Command::extract; });

    CLI::App* list = app.add_subcommand("list", "List the members of an archive (needs no password)");
    AddArchiveArgument(list, request, true);
    list->add_flag("--json", request.json, "Print one JSON document in place of the table");
    list->footer("Example: zarnovik list photos.zip --json");
    list->callback([&request] { request.command = Command::list; });

    CLI::App* test = app.add_subcommand("test", "Check every member of an archive without writing anything");
    AddArchiveArgument(test, request, true);
    test->add_option("MEMBER_OR_PATTERN", request.sources, "Only these members (default: all)");
    AddPasswordOption(test, request);
    AddThreadsOption(test, request);
    AddRequireEncryptionFlag(test, request);
    test->footer("Example: zarnovik test photos.zip");
    test->callback([&request] { request.command = Command::test; });
}


std::string CommandNames() {
    std::string names;
    for (const char* command : kCommands) {
        if (!names.empty()) names += ", ";
        names += command;
    }
    return names;
}

}  // namespace

// The whole word must match, including its case: "List" is not a command.
bool IsCommand(const std::string& word) {
    return std::find(std::begin(kCommands), std::end(kCommands), word) != std::end(kCommands);
}

// lstat looks at a link itself and not at its target. Any failure counts as absent, including a
// folder on the way that may not be searched.
bool IsPresent(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// For `zarnovik photos.zip` this returns "photos.zip"; for `--help`, `list` or no argument it
// returns nothing. An empty first argument is left to the parser.
std::optional<std::string> UnknownCommand(int argc, char* argv[]) {
    if (argc < 2) return std::nullopt;
    const std::string first = argv[1];
    if (first.empty() || first[0] == '-' || IsCommand(first)) return std::nullopt;
    return first;
}

int RunCommandLine(int argc, char* argv[]) {
    // A write past the file-size limit then fails with its error (EFBIG), reported and cleaned up, instead of the
    // signal ending the process with its scratch files.
    std::signal(SIGXFSZ, SIG_IGN);
    CLI::App app("Zarnovik packs files into password-protected AES ZIP archives and unpacks them.", "zarnovik");
    // Done before parsing so that the message can name the commands.
    if (const std::optional<std::string> word = UnknownCommand(argc, argv)) {
        // A lone archive is what a file manager hands over; the window is the place to open it.
        ReportUsage("'" + *word + "' is not a command; the commands are " + CommandNames());
        return kExitUsage;
    }
    Request request;
    DefineGrammar(app, request);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help and --version also arrive here as a ParseError; exit() prints their text to
        // standard output and returns 0. The library's various error codes all become kExitUsage.
        return app.exit(e, std::cout, std::cerr) == 0 ? kExitSuccess : kExitUsage;
    }
    return Execute(request);
}

}  // namespace zarnovik
