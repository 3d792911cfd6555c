#pragma once

#include <vector>

#include "../../foundation/Types.h"

namespace sekvora::zip::detail {

// One member the writer makes from its list of sources.
struct SourceEntry {
    String Path;               // where it lies on disk
    String Name;               // the member name, folders separated by "/"
    bool IsDirectory = false;  // an empty folder: its name ends in "/" and it has no data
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

}  // namespace sekvora::zip::detail
