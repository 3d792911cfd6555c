#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "zip/TZCClass.h"

namespace zarnovik {

// The listing of `list`, in its two forms, written a member at a time so that an archive of a million members is
// listed without holding its listing. Every column and field of a member is made here, once for both.
//
// The table: a header line, one line a member (names made safe for a terminal), and a totals line.
// The JSON document: an array of objects with name, size, compressed, method, level (deflate's option where the
// record tells it, else null), encryption (strength and AES version, or null), protection, modified (ISO 8601 in
// local time with its offset, or null) and folder.
class ListingWriter {
public:
    // Writes to `out`; nothing until the first member or Finish.
    ListingWriter(std::FILE* out, bool json);
    void Add(const sekvora::ArchiveMemberInfo& member);
    // Writes the totals line, or closes the JSON array.
    void Finish();

private:
    void Begin();
    void Put(const std::string& text);

    std::FILE* FOut;
    bool FJson;
    bool FBegun = false;
    sekvora::UInt64 FMembers = 0, FFiles = 0, FSize = 0, FCompressed = 0;
};

}  // namespace zarnovik
