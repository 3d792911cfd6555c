/*
 * Parses the command line into a Request, carries it out on one archive and turns the outcome into
 * an exit code. The grammar's callbacks record the chosen command while parsing; Execute then
 * opens the archive and, for anything but a listing, obtains the password before RunOperation
 * starts the work. Errors after parsing end in the handlers of Execute, which report them on
 * stderr and choose the code.
 */
#include "CommandLine.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "ConsoleIO.h"
#include "foundation/Exception.h"
#include "foundation/TVQKCryptBase.h"
#include "foundation/Text.h"
#include "zip/TZCClass.h"

namespace zarnovik {

using sekvora::String;

namespace {

enum class Command : std::uint8_t { create, extract, list, test };

// The defaults stand for options not given: an empty passwordFile leads on to the environment and
// the terminal, an empty outputFolder and zero threads leave the archive's own settings alone.
struct Request {
    Command command = Command::list;
    std::string archive;
    std::vector<std::string> sources;
    std::string outputFolder;
    std::string passwordFile;
    bool ae1 = false;
    int threads = 0;
};

void Report(const std::string& message) {
    std::fprintf(stderr, "zarnovik: %s\n", ShownOnTerminal(message).c_str());
}

// Arguments arrive as the bytes of a UTF-8 locale.
String FromArgument(const std::string& argument) {
    return sekvora::Utf8Decode(argument);
}

Password ObtainPassword(const Request& request) {
    if (!request.passwordFile.empty()) return ReadPasswordFile(request.passwordFile);
    // A variable that is set but empty still counts as found, so the terminal is not asked.
    if (const char* fromEnvironment = std::getenv(kPasswordVariable)) {
        std::string bytes(fromEnvironment);
        return PasswordFromUtf8(bytes);
    }
    if (auto typed = PromptPassword(request.command == Command::create)) return std::move(*typed);
    // An interrupt at the prompt also leaves no password, so it is ruled out before a missing
    // terminal is blamed.
    if (InterruptRaised()) throw sekvora::Exception(sekvora::kCancelledMessage);
    throw UsageError(std::string("no password: there is no terminal to ask on; give --password-file FILE or set ") +
                     kPasswordVariable);
}

// The date sits in the upper 16 bits and the time in the lower: 0x58CF6DA0 gives 2024-06-15 13:45.
// The low five bits of the time, which count seconds in steps of two, are not shown. A zero date
// would name month 0 and day 0, hence the dash.
std::string DosDateTimeText(sekvora::Cardinal dosDateTime) {
    const unsigned date = dosDateTime >> 16, time = dosDateTime & 0xFFFFu;
    if (date == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", 1980 + (date >> 9), (date >> 5) & 15u, date & 31u,
                  time >> 11, (time >> 5) & 63u);
    return text;
}

std::string MethodText(sekvora::Integer method) {
    if (method == 0) return "stored";
    if (method == 8) return "deflate";
    return std::to_string(method);
}

// Strengths 1, 2 and 3 give 128, 192 and 256 bits, as in 64 + 64 * 3 = 256. With strength 0 the
// Encrypted flag alone separates another cipher from none.
std::string EncryptionText(const sekvora::ArchiveMemberInfo& member) {
    if (member.KeyStrength == 0) return member.Encrypted ? "not AES" : "none";
    const char* version = member.EncryptionVersion == sekvora::TEncryptionType::etae1 ? "AE-1" : "AE-2";
    return "AES-" + std::to_string(64 + 64 * member.KeyStrength) + " " + version;
}

void PrintListing(const std::vector<sekvora::ArchiveMemberInfo>& members) {
    // One format serves the headings and the members, which is why the sizes are passed as text.
    // The name comes last and without a width, so a long one cannot push other columns out of
    // line.
    const char* row = "%12s  %12s  %-7s  %-12s  %-16s  %s\n";
    std::printf(row, "Size", "Compressed", "Method", "Encryption", "Modified", "Name");
    for (const auto& m : members) {
        std::printf(row, std::to_string(m.UncompressedSize).c_str(), std::to_string(m.CompressedSize).c_str(),
                    MethodText(m.Method).c_str(), EncryptionText(m).c_str(), DosDateTimeText(m.DosDateTime).c_str(),
                    ShownOnTerminal(sekvora::Utf8Encode(m.Name)).c_str());
    }
}

void RunOperation(const Request& request, sekvora::TZCClass& archive) {
    switch (request.command) {
        case Command::create: {
            sekvora::TStringList sources;
            for (const auto& source : request.sources) sources.push_back(FromArgument(source));
            archive.SetFileList(sources);
            archive.SetEncryptionType(request.ae1 ? sekvora::TEncryptionType::etae1 : sekvora::TEncryptionType::etae2);
            archive.EncryptZipArchive();
            break;
        }
        case Command::extract:
            if (!request.outputFolder.empty()) archive.SetExtractionFolder(FromArgument(request.outputFolder));
            archive.DecryptZipArchive();
            break;
        case Command::test:
            archive.TestZipArchive();
            break;
        // Execute has answered a listing before it gets here; the case keeps the switch complete.
        case Command::list:
            break;
    }
}

int Execute(const Request& request) {
    // Stands outside the try block so that it covers the password prompt as well and is still in
    // place when the handlers ask InterruptRaised.
    InterruptGuard interrupts;
    try {
        sekvora::TZCClass archive(FromArgument(request.archive), u"");
        if (request.command == Command::list) {
            PrintListing(archive.ListZipArchive());
            return kExitSuccess;
        }
        {
            // The inner scope ends the life of this password object before the long operation
            // begins.
            const Password password = ObtainPassword(request);
            archive.SetPassword(password.Text());
        }
        if (request.threads > 0) archive.SetThreads(request.threads);
        ProgressLine progress;
        archive.SetProgressObserver([&progress](const sekvora::ArchiveProgress& p) { progress.Show(p); });
        // Declared after the archive and therefore destroyed before it, since the callback refers
        // to it.
        const CancelOnInterrupt watcher([&archive] { archive.Cancel(); });
        RunOperation(request, archive);
        progress.Finish();
        if (request.command == Command::test) {
            std::printf("%s: every member is intact\n", request.archive.c_str());
        }
        return kExitSuccess;
    } catch (const UsageError& e) {
        Report(e.what());
        return kExitUsage;
    } catch (const std::exception& e) {
        Report(e.what());
        // The code depends on whether an interrupt was raised, not on the error's text, so any
        // error that follows an interrupt counts as a cancel.
        return InterruptRaised() ? kExitCancelled : kExitRefused;
    }
}

void AddPasswordOption(CLI::App* command, Request& request) {
    command->add_option("--password-file", request.passwordFile, "Read the password from the first line of FILE")
        ->type_name("FILE")
        ->check(CLI::ExistingFile);
}

void AddThreadsOption(CLI::App* command, Request& request) {
    // The range excludes 0, which leaves that value free to mean that the option was not given.
    command->add_option("--threads", request.threads, "Worker threads (default: one per hardware thread)")
        ->type_name("N")
        ->check(CLI::Range(1, 4096));
}

// Only create passes false for mustExist, since its archive is yet to be written; the others fail
// during parsing when the file is missing.
void AddArchiveArgument(CLI::App* command, Request& request, bool mustExist) {
    CLI::Option* option = command->add_option("ARCHIVE", request.archive, "The archive")->required();
    if (mustExist) option->check(CLI::ExistingFile);
}

// The command line's grammar; `request` receives what the arguments say.
void DefineGrammar(CLI::App& app, Request& request) {
    // Exactly one subcommand is required, so the default command in Request never stands in for a
    // forgotten one.
    app.require_subcommand(1);
    app.set_version_flag("--version", "zarnovik " + sekvora::Utf8Encode(sekvora::TVQKCryptBase().Version()));
    app.footer(std::string("The password is read from --password-file FILE, else from the environment variable ") +
               kPasswordVariable + ", else asked for on the terminal; it is never taken from an argument.");
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
        return "zarnovik: " + std::string(e.what()) + "\nRun with --help for more information.\n";
    });

    CLI::App* create = app.add_subcommand("create", "Pack files and folders into a new archive");
    // Positionals fill in the order they are added: in "create out.zip a b" the archive is out.zip
    // and the sources are a and b.
    AddArchiveArgument(create, request, false);
    create->add_option("FILE_OR_FOLDER", request.sources, "What to pack")->required()->check(CLI::ExistingPath);
    create->add_flag("--ae1", request.ae1, "Write AE-1 members (with a CRC) in place of AE-2");
    AddPasswordOption(create, request);
    AddThreadsOption(create, request);
    create->callback([&request] { request.command = Command::create; });

    CLI::App* extract = app.add_subcommand("extract", "Unpack every member of an archive");
    AddArchiveArgument(extract, request, true);
    // An empty folder (say from an unset shell variable) must not quietly mean ./temp.
    extract->add_option("-o,--output", request.outputFolder, "The folder to unpack into (default: ./temp)")
        ->type_name("FOLDER")
        ->check([](const std::string& folder) { return folder.empty() ? std::string("FOLDER is empty") : ""; });
    AddPasswordOption(extract, request);
    AddThreadsOption(extract, request);
    extract->callback([&request] { request.command = Command::extract; });

    CLI::App* list = app.add_subcommand("list", "List the members of an archive (needs no password)");
    AddArchiveArgument(list, request, true);
    // No password or thread option is offered here, because Execute returns from a listing before
    // it would use either.
    list->callback([&request] { request.command = Command::list; });

    CLI::App* test = app.add_subcommand("test", "Check every member of an archive without writing anything");
    AddArchiveArgument(test, request, true);
    AddPasswordOption(test, request);
    AddThreadsOption(test, request);
    test->callback([&request] { request.command = Command::test; });
}

}  // namespace

int RunCommandLine(int argc, char* argv[]) {
    CLI::App app("Zarnovik packs files into password-protected AES ZIP archives and unpacks them.", "zarnovik");
    // The options and callbacks hold references to this object, so it has to live until parsing is
    // over.
    Request request;
    DefineGrammar(app, request);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Requests for help or the version also arrive as a ParseError, but exit returns 0 for
        // them and they count as success. The library's other codes are merged into kExitUsage.
        return app.exit(e, std::cout, std::cerr) == 0 ? kExitSuccess : kExitUsage;
    }
    return Execute(request);
}

}  // namespace zarnovik
