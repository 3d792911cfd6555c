/*
 * Puts bytes into a uniquely named temporary file for as long as an object lives. The constructor
 * chooses the path and stores the first content, Write replaces it, and the destructor removes the
 * file. Nothing is cached: Read goes back to the disk, so it sees what other code has written to
 * Path() in the meantime.
 */
#pragma once

// A file in the temporary directory that disappears with the object, for the tests of every folder that reads or
// writes files.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/Text.h"
#include "foundation/Types.h"

namespace testsupport {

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

    void Write(const sekvora::TBytes& content) const {
        std::ofstream out(FPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    }

    sekvora::TBytes Read() const {
        std::ifstream in(FPath, std::ios::binary);
        // Stream buffer iterators pass on every byte, whitespace included. A file that can't be
        // opened gives an empty result.
        return sekvora::TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path FPath;
};

}  // namespace testsupport
