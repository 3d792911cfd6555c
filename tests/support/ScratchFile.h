#pragma once

// Files for the tests of every folder: whole-file reads and writes, and a scratch file in the temporary directory
// that disappears with the object.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/Text.h"
#include "foundation/Types.h"

namespace testsupport {

// The whole content of a file; one that cannot be opened fails the test and reads as empty.
inline sekvora::TBytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    return sekvora::TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole content of a file, creating it where missing; a failed write fails the test.
inline void WriteFile(const std::filesystem::path& path, const sekvora::TBytes& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    EXPECT_TRUE(out.good()) << "cannot write " << path;
}
inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    WriteFile(path, sekvora::TBytes(text.begin(), text.end()));
}

class ScratchFile {
public:
    explicit ScratchFile(const sekvora::TBytes& content) {
        static std::atomic<int> counter{0};
        // The process id keeps test processes running side by side apart, the atomic counter the
        // objects and threads within one.
        FPath = std::filesystem::temp_directory_path() /
                ("sekvora-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".bin");
        Write(content);
    }
    ~ScratchFile() {
        // The overload with an error code doesn't throw for a file that can't be removed, which in
        // a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove(FPath, ignored);
    }
    // A copy would remove the file while the other object still uses it.
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    sekvora::String Path() const { return sekvora::Utf8Decode(FPath.string()); }

    void Write(const sekvora::TBytes& content) const { WriteFile(FPath, content); }
    sekvora::TBytes Read() const { return ReadFile(FPath); }

private:
    std::filesystem::path FPath;
};

}  // namespace testsupport
