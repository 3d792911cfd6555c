#include "SourceTree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "../../foundation/Exception.h"
#include "../../foundation/Text.h"
#include "ZipFormat.h"

namespace sekvora::zip::detail {

namespace {

using DirCloser = int (*)(DIR*);

// The names in a folder, "." and ".." left out, in byte order.
std::vector<std::string> FolderNames(const std::string& folder, const String& shown) {
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) throw Exception(u"The folder \"%s\" cannot be read", {shown});
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

String DecodedName(const std::string& name, const String& folder) {
    const String text = Utf8Decode(name);
    if (Utf8Encode(text) != name) throw Exception(u"A name in the folder \"%s\" is not valid UTF-8", {folder});
    return text;
}

void AddFolder(const String& path, const String& name, std::vector<SourceEntry>& out) {
    const std::vector<std::string> children = FolderNames(Utf8Encode(path), path);
    if (children.empty() && !name.empty()) out.push_back({path, name, true});
    for (const std::string& child : children) {
        const String text = DecodedName(child, path);
        const String childPath = path + u"/" + text;
        struct stat st {};
        if (::lstat(Utf8Encode(childPath).c_str(), &st) != 0)
            throw Exception(u"\"%s\" cannot be examined", {childPath});
        if (S_ISDIR(st.st_mode)) {
            AddFolder(childPath, name + text + u"/", out);
        } else if (S_ISREG(st.st_mode)) {
            out.push_back({childPath, name + text, false});
        } else {
            throw Exception(u"\"%s\" is neither a regular file nor a folder and cannot be packed", {childPath});
        }
    }
}

// The name a listed folder gives its members: its own last component, found
// from the resolved path where the listed one ends in "." or "..".
String FolderMemberPrefix(String path) {
    while (path.size() > 1 && path.back() == u'/') path.pop_back();
    String base = BaseName(path);
    if (base == u"." || base == u".." || base.empty()) {
        const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(Utf8Encode(path).c_str(), nullptr),
                                                                    &std::free);
        base = resolved ? BaseName(Utf8Decode(std::string(resolved.get()))) : String();
    }
    return base.empty() ? base : base + u"/";
}

}  // namespace

std::vector<SourceEntry> ExpandSources(const TStringList& sources) {
    std::vector<SourceEntry> out;
    for (const String& source : sources) {
        struct stat st {};
        if (!source.empty() && ::stat(Utf8Encode(source).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            String folder = source;
            while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
            AddFolder(folder, FolderMemberPrefix(source), out);
        } else {
            // Files keep the checks and messages of the writer itself.
            out.push_back({source, BaseName(source), false});
        }
    }
    return out;
}

}  // namespace sekvora::zip::detail
