/*
 * Wraps POSIX file calls for String paths, which Utf8EncodePath turns into bytes first. The
 * queries share StatPath, which follows symbolic links, so a dangling link counts as missing. A
 * failed call comes back as false or -1 instead of an exception.
 */
#include "Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "Text.h"

namespace sekvora {

namespace {

bool StatPath(const String& path, struct stat& st) {
    const std::string p = Utf8EncodePath(path);
    return !p.empty() && ::stat(p.c_str(), &st) == 0;
}

}  // namespace

bool FileExists(const String& FileName) {
    struct stat st {};
    return StatPath(FileName, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const String& Directory) {
    struct stat st {};
    return StatPath(Directory, st) && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const String& Directory) {
    std::string path = Utf8EncodePath(Directory);
    if (path.empty()) return false;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Makes each prefix in turn, parents first: "/a/b" gives "/a", then "/a/b". Starting at 1
    // skips the empty prefix before a leading slash.
    for (std::size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            const std::string prefix = path.substr(0, i);
            if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
    }
    // EEXIST also comes back when a plain file has the name, so this last check decides.
    return DirectoryExists(Directory);
}

bool DeleteFile(const String& FileName) {
    const std::string p = Utf8EncodePath(FileName);
    return ::unlink(p.c_str()) == 0;
}

bool RenameFile(const String& OldName, const String& NewName) {
    const std::string from = Utf8EncodePath(OldName);
    const std::string to = Utf8EncodePath(NewName);
    return std::rename(from.c_str(), to.c_str()) == 0;
}

Int64 FileSize(const String& FileName) {
    struct stat st {};
    if (!StatPath(FileName, st) || S_ISDIR(st.st_mode)) return -1;
    return static_cast<Int64>(st.st_size);
}

}  // namespace sekvora
