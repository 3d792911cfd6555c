#pragma once

#include <string>
#include <vector>

#include "zip/TZCClass.h"

namespace zarnovik {

// The listing of `list`, in its two forms. Every column and field of a member is made here, once for both.

// The table: a header line, one line a member (names made safe for a terminal), and a totals line.
std::string ListingTable(const std::vector<sekvora::ArchiveMemberInfo>& members);

// One JSON document: an array of objects with name, size, compressed, method, level (deflate's option where the
// record tells it, else null), encryption (strength and AE version, or null), modified (ISO 8601 in local time with
// its offset, or null) and folder.
std::string ListingJson(const std::vector<sekvora::ArchiveMemberInfo>& members);

}  // namespace zarnovik
