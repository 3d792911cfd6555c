/*
 * Turns the listed files and folders into one flat list of entries to pack, walking folders depth
 * first. AddFolder lists a folder and hands each name to AddChild, which applies the exclusions,
 * the name check and the link policy and calls AddFolder again for a subfolder; one Walk carries
 * the state through the recursion. Problems are gathered there instead of ending the walk, and
 * ExpandSources raises them together at the end, so a caller gets either the complete list or
 * none. Warnings go straight into the caller's list and stop nothing.
 */
#include "SourceTree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "../../foundation/Exception.h"
#include "../../foundation/Text.h"
#include "MemberPatterns.h"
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
    // readdir promises no order; sorting makes the same tree give the same sequence of members.
    std::sort(names.begin(), names.end());
    return names;
}

// One walk over the sources: what it found, what went wrong, what it warns of.
struct Walk {
    const SourceOptions& Options;
    std::vector<SourceEntry>& Out;
    TStringList& Warnings;
    TStringList Problems;
    std::string Root;                                // the resolved folder being packed, for links leading back in
    std::vector<std::pair<dev_t, ino_t>> Ancestors;  // the folders above the one being read, for loops
};

bool Excluded(const Walk& walk, const String& name) {
    return AnyPatternNamesMember(walk.Options.Exclusions, name);
}

String ResolvedPath(const String& path) {
    // Given a null buffer, realpath allocates the result with malloc, hence the free. A path that
    // cannot be resolved comes back as an empty string.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(Utf8EncodePath(path).c_str(), nullptr),
                                                               &std::free);
    return resolved ? Utf8DecodePath(std::string(resolved.get())) : String();
}

void AddFolder(Walk& walk, const String& path, const String& name);

// A symbolic link below a folder, under the link policy: false when it is left out.
bool AdmitLink(Walk& walk, const String& childPath, struct stat& st) {
    switch (walk.Options.Links) {
        case TLinkPolicy::refuse:
            walk.Problems.push_back(
                Format(u"\"%s\" is neither a regular file nor a folder and cannot be packed", {childPath}));
            return false;
        case TLinkPolicy::skip:
            walk.Warnings.push_back(Format(u"The symbolic link \"%s\" is left out", {childPath}));
            return false;
        case TLinkPolicy::follow:
            break;
    }
    // Overwrites the caller's `st`, which described the link itself, with what the link leads to,
    // so AddChild goes on to treat it as a plain folder or file.
    if (::stat(Utf8EncodePath(childPath).c_str(), &st) != 0) {
        walk.Problems.push_back(Format(u"The symbolic link \"%s\" leads nowhere", {childPath}));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        const std::string target = Utf8EncodePath(ResolvedPath(childPath));
        // The added slash keeps siblings apart: with root /a/b, the target /a/b/c is inside but
        // /a/bc is not. An empty root has to be ruled out first, or every absolute target would
        // match.
        const bool inside = !walk.Root.empty() && (target == walk.Root || target.rfind(walk.Root + "/", 0) == 0);
        // Catches loops outside the root, which the path test misses: a link to /x is followed,
        // and a link within /x back to /x is then found here by device and inode.
        const bool loop = std::find(walk.Ancestors.begin(), walk.Ancestors.end(),
                                    std::make_pair(st.st_dev, st.st_ino)) != walk.Ancestors.end();
        if (inside || loop) {
            walk.Problems.push_back(
                Format(u"The symbolic link \"%s\" leads back into the folder being packed", {childPath}));
            return false;
        }
    }
    return true;
}

// A name that is not UTF-8 is kept byte for byte in the path, so that an exclusion can name it and the refusal can
// show it; it is refused once, its folder's content not walked.
void AddChild(Walk& walk, const String& path, const String& name, const std::string& child) {
    const String text = Utf8DecodePath(child);
    const String childPath = path + u"/" + text;
    struct stat st {};
    // lstat, not stat, so that a link is seen as a link and reaches the policy in AdmitLink.
    if (::lstat(Utf8EncodePath(childPath).c_str(), &st) != 0) {
        walk.Problems.push_back(Format(u"\"%s\" cannot be examined", {childPath}));
        return;
    }
    const bool isDir = S_ISDIR(st.st_mode);
    // Folders are matched with a trailing slash, as in "docs/old/", and an excluded one is not
    // entered at all. A link to a folder is matched without the slash, since `isDir` describes the
    // link itself. Being tested this early, an excluded name can cause no later problem.
    if (Excluded(walk, name + text + (isDir ? u"/" : u""))) return;
    if (!IsValidUtf16(text)) {
        walk.Problems.push_back(NameNotUtf8(name + text + (isDir ? u"/" : u""), childPath));
        return;
    }
    if (S_ISLNK(st.st_mode) && !AdmitLink(walk, childPath, st)) return;
    if (S_ISDIR(st.st_mode)) {
        // Only the chain of folders now being read is kept. Two sibling links to the same outside
        // folder are therefore no loop, and its content is packed under both names.
        walk.Ancestors.emplace_back(st.st_dev, st.st_ino);
        AddFolder(walk, childPath, name + text + u"/");
        walk.Ancestors.pop_back();
    } else if (S_ISREG(st.st_mode)) {
        walk.Out.push_back({childPath, name + text, false, true});
    } else {
        walk.Problems.push_back(
            Format(u"\"%s\" is neither a regular file nor a folder and cannot be packed", {childPath}));
    }
}

void AddFolder(Walk& walk, const String& path, const String& name) {
    std::vector<std::string> children;
    try {
        children = FolderNames(Utf8EncodePath(path), path);
    } catch (const Exception& e) {
        // An unreadable folder becomes one more problem, and the walk goes on with its siblings.
        walk.Problems.push_back(e.Message());
        return;
    }
    // Only an empty folder gets an entry of its own; otherwise the names of its members imply it.
    // Emptiness is judged before exclusions, so a folder whose children are all excluded leaves no
    // entry.
    if (children.empty() && !name.empty()) walk.Out.push_back({path, name, true});
    for (const std::string& child : children) AddChild(walk, path, name, child);
}

// The name a listed folder gives its members: its own last component, found
// from the resolved path where the listed one ends in "." or "..".
String FolderMemberPrefix(String path) {
    while (path.size() > 1 && path.back() == u'/') path.pop_back();
    String base = BaseName(path);
    if (base == u"." || base == u".." || base.empty()) {
        const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(Utf8EncodePath(path).c_str(), nullptr),
                                                                   &std::free);
        base = resolved ? BaseName(Utf8DecodePath(std::string(resolved.get()))) : String();
    }
    // With no name to be found, the prefix stays empty and the folder's members sit at the top
    // level.
    return base.empty() ? base : base + u"/";
}

}  // namespace

String JoinLines(const TStringList& lines) {
    String text;
    for (const String& line : lines) text += (text.empty() ? u"" : u"\n") + line;
    return text;
}

// Parts are dropped, not resolved: "/a/../b//./c" becomes "a/b/c" with `cut` set, and "a/../b"
// becomes "a/b". Empty and "." parts go without setting `cut`. A path of nothing but such parts
// gives an empty name.
String RelativeMemberName(const String& path, bool& cut) {
    String name;
    cut = !path.empty() && path.front() == u'/';
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find(u'/', start);
        if (end == String::npos) end = path.size();
        const String part = path.substr(start, end - start);
        if (part == u"..") cut = true;
        if (!part.empty() && part != u"." && part != u"..") name += (name.empty() ? u"" : u"/") + part;
        start = end + 1;
    }
    return name;
}

// Packs with the default options; the warnings are discarded.
std::vector<SourceEntry> ExpandSources(const TStringList& sources) {
    TStringList warnings;
    return ExpandSources(sources, SourceOptions{}, warnings);
}

std::vector<SourceEntry> ExpandSources(const TStringList& sources, const SourceOptions& options,
                                       TStringList& warnings) {
    std::vector<SourceEntry> out;
    Walk walk{options, out, warnings, {}, {}, {}};
    bool cutAny = false;
    for (const String& source : sources) {
        struct stat st {};
        // stat follows links, so a listed link to a folder is walked whatever the link policy
        // says; the policy governs links met below it. A source that cannot be examined is passed
        // on as a file.
        if (!source.empty() && ::stat(Utf8EncodePath(source).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            String folder = source;
            while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
            walk.Root = Utf8EncodePath(ResolvedPath(folder));
            // Root and Ancestors start afresh for each listed folder, so a link from one listed
            // folder into another is not taken for a loop.
            walk.Ancestors = {{st.st_dev, st.st_ino}};
            const String prefix = FolderMemberPrefix(source);
            if (!prefix.empty() && Excluded(walk, prefix)) continue;
            if (!IsValidUtf16(prefix)) {
                walk.Problems.push_back(NameNotUtf8(prefix, source));
                continue;
            }
            AddFolder(walk, folder, prefix);
        } else if (options.NameRule == TStoredNameRule::relativePath) {
            bool cut = false;
            String name = RelativeMemberName(source, cut);
            cutAny = cutAny || cut;
            if (!Excluded(walk, name)) out.push_back({source, std::move(name), false});
        } else {
            // Files keep the checks and messages of the writer itself.
            String name = BaseName(source);
            if (!Excluded(walk, name)) out.push_back({source, std::move(name), false});
        }
    }
    if (cutAny) warnings.push_back(u"Leading \"/\" and \"..\" parts are removed from member names");
    // Raised only after every source has been walked; warnings added up to here remain in the
    // caller's list.
    if (!walk.Problems.empty()) throw Exception(JoinLines(walk.Problems));
    return out;
}

}  // namespace sekvora::zip::detail
