#pragma once

#include <vector>

#include "ZipReader.h"
#include "ZipWriter.h"

namespace sekvora::zip::detail {

// Editing an archive is writing a new one: the members kept are copied raw from the old one (ZipWriter's
// KeptMembers), new members are packed after them, and the new archive replaces the old only when complete.

// The members of `reader`'s archive not marked in `drop`, to be copied from `source` as they are. Every one must pass
// the reader's checks of its records; all that do not are named together in one Exception.
KeptMembers KeepMembers(const ArchiveReader& reader, const ArchiveSource& source, const std::vector<bool>& drop);

// Raises Exception "The password does not open this archive" unless the password passes the verification value of
// the archive's first member with encrypted data (an archive without one takes any password).
void RequirePasswordOpens(const ArchiveReader& reader);

// Marks the members whose path is one of `names` (new members that replace them).
std::vector<bool> MembersNamed(const ArchiveReader& reader, const TStringList& names);

}  // namespace sekvora::zip::detail
