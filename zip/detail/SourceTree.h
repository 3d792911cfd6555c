#pragma once

#include <vector>

#include "../../foundation/Types.h"
#include "../TZCClass.h"

namespace sekvora::zip::detail {

// One member the writer makes from its list of sources.
struct SourceEntry {
    String Path;               // where it lies on disk
    String Name;               // the member name, folders separated by "/"
    bool IsDirectory = false;  // an empty folder: its name ends in "/" and it has no data
    bool BelowFolder = false;  // found by walking a folder given as a source, not named itself
};

// The members a list of sources gives, in list order. A file is one member
// named by its base name. A folder gives every file below it and an entry
// for each empty folder, named by the path relative to the folder's parent
// ("/home/me/photos" gives "photos/2024/a.jpg"), siblings in byte order of
// their names. Links and other special files below a folder are not
// followed: anything there that is neither a regular file nor a folder is
// refused, as is a name that is not UTF-8. Raises Exception naming the path
// concerned; nothing is opened for reading.
std::vector<SourceEntry> ExpandSources(const TStringList& sources);

struct SourceOptions {
    TStoredNameRule NameRule = TStoredNameRule::baseName;
    TLinkPolicy Links = TLinkPolicy::refuse;
    TStringList Exclusions;  // patterns on the member names; what they name is left out
};

// As above, under `options`. Every problem found in the whole list is gathered and raised together in one Exception
// (one line each), so that a user sees them all in one run; warnings (a name cut, a link skipped) go to `warnings`.
std::vector<SourceEntry> ExpandSources(const TStringList& sources, const SourceOptions& options, TStringList& warnings);

// Problems found while planning, one a line, for the one Exception that reports them together.
String JoinLines(const TStringList& lines);

// The member name a file given as `path` gets under relativePath: without a leading "/" and without "." and ".."
// parts. `cut` says whether anything was removed.
String RelativeMemberName(const String& path, bool& cut);

}  // namespace sekvora::zip::detail
