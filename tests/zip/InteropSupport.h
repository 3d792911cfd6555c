#pragma once

// Shared pieces of the interoperability tests: a private working directory
// per test, 7-Zip run as a black box, and deterministic sample content.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ZipTestSupport.h"
#include "support/Subprocess.h"

namespace interop {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// Tests run as parallel processes and the archive code works in the current
// directory (staging files, ./temp), so every test gets a directory of its own.
class InteropTest : public ::testing::Test {
protected:
    ziptest::TempCwd FWorkDir;
};

struct RunResult {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};

// The path of an executable found on PATH, or empty when there is none.
inline std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (true) {
        const auto colon = rest.find(':');
        const std::string dir(rest.substr(0, colon));
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

// Runs a peer archiver with the given arguments (no shell involved), stdin
// from /dev/null so that a forgotten password can never hang on a prompt.
inline RunResult RunPeer(const std::string& tool, const std::string& package, const std::vector<std::string>& args,
                         const std::string& input = "/dev/null") {
    RunResult result;
    const std::string exe = FindOnPath(tool);
    if (exe.empty()) {
        ADD_FAILURE() << tool << " was not found on PATH: the interoperability tests need it "
                      << "(Debian package " << package << "), which scripts/setup.sh installs";
        return result;
    }
    testsupport::ProcessOptions options;
    options.mergeOutput = true;
    options.input = input;
    // Peers read names and passwords beyond ASCII from their arguments only in a UTF-8 locale.
    options.setEnvironment = {{"LC_ALL", "C.UTF-8"}};
    try {
        const testsupport::ProcessResult run = testsupport::RunProcess(exe, args, options);
        result.exitCode = run.signal != 0 ? 128 + run.signal : run.exitCode;
        result.output = run.out;
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    return result;
}

inline RunResult Run7zz(std::vector<std::string> args, const std::string& input = "/dev/null") {
    // Quiet about progress, so that its output stays readable in failures.
    args.push_back("-bd");
    return RunPeer("7zz", "7zip", args, input);
}

// libarchive's bsdtar: a second, independent AE-2 reader and writer.
inline RunResult RunBsdtar(const std::vector<std::string>& args) {
    return RunPeer("bsdtar", "libarchive-tools", args);
}

using testsupport::RandomBytes;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Word salad with line breaks: compresses like ordinary prose.
inline Bytes SampleText(std::size_t size, std::uint64_t seed) {
    static constexpr std::string_view words[] = {
        "archive", "member", "salt",  "key",     "cipher", "the",    "of",      "a",
        "deflate", "window", "block", "counter", "header", "record", "central", "and",
        "verify",  "stream", "to",    "data",    "bytes",  "in",     "zip",     "password"};
    std::mt19937_64 gen(seed);
    std::string text;
    text.reserve(size + 16);
    std::size_t column = 0;
    while (text.size() < size) {
        const auto& w = words[gen() % std::size(words)];
        text += w;
        column += w.size() + 1;
        if (column > 70) {
            text += '\n';
            column = 0;
        } else {
            text += ' ';
        }
    }
    text.resize(size);
    return Bytes(text.begin(), text.end());
}

// Where a member's pieces lie, read from its local header; used to damage
// exactly the byte a test means to damage.
struct MemberLayout {
    std::size_t dataStart = 0;  // first byte of the salt
    std::size_t saltLength = 0;
    std::size_t compressedSize = 0;
};

inline MemberLayout LocateMember(const Bytes& archive, std::size_t localHeader) {
    MemberLayout m;
    EXPECT_EQ(ziptest::U32(archive, localHeader), 0x04034B50u) << "no local header at " << localHeader;
    const std::size_t nameLength = ziptest::U16(archive, localHeader + 26);
    const std::size_t extraLength = ziptest::U16(archive, localHeader + 28);
    const std::size_t extraStart = localHeader + 30 + nameLength;
    m.dataStart = extraStart + extraLength;
    m.compressedSize = ziptest::U32(archive, localHeader + 18);
    for (std::size_t p = extraStart; p + 4 <= extraStart + extraLength;) {
        const std::size_t id = ziptest::U16(archive, p);
        const std::size_t size = ziptest::U16(archive, p + 2);
        if (id == 0x9901 && size >= 7) m.saltLength = 4 * (archive.at(p + 8) + 1u);
        p += 4 + size;
    }
    EXPECT_NE(m.saltLength, 0u) << "no AES extra field in the local header at " << localHeader;
    return m;
}

// One property ("Path", "Method", ...) of every member as 7-Zip lists it,
// in archive order.
inline std::vector<std::string> ListProperty(const std::string& archive, const std::string& property) {
    const RunResult listing = Run7zz({"l", "-slt", "-ba", archive});
    EXPECT_EQ(listing.exitCode, 0) << listing.output;
    const std::string key = property + " = ";
    std::vector<std::string> values;
    std::size_t pos = 0;
    while ((pos = listing.output.find(key, pos)) != std::string::npos) {
        if (pos == 0 || listing.output[pos - 1] == '\n') {
            const auto end = listing.output.find('\n', pos);
            values.push_back(listing.output.substr(pos + key.size(), end - pos - key.size()));
        }
        pos += key.size();
    }
    return values;
}

}  // namespace interop
