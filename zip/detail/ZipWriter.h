#pragma once

#include <functional>
#include <vector>

#include "../../foundation/Types.h"
#include "../TZCRecords.h"
#include "SourceTree.h"
#include "ZipCursor.h"
#include "ZipEngine.h"

namespace sekvora::zip::detail {

struct WriteSettings {
    String Target;           // the archive to create (replaced only once the new one is complete)
    const String& Password;  // as the user gave it; not copied
    TEncryptionType Type = TEncryptionType::etae2;
    int Level = 9;            // 0 stores, 1 to 9 are zlib's levels
    bool StoreModes = false;  // Unix permission bits in the external attributes
    SourceOptions Sources;
    bool Segments = true;  // large members in segments the reader can inflate at once (off: one stream, as before)
};

// A member of an earlier archive copied into the new one byte for byte: its local header, data and data
// descriptor (Length bytes from Start), and its central record, whose offset the writer sets anew.
struct KeptMember {
    TZCentralDirectoryHeader Record;
    UInt64 Start = 0;
    UInt64 Length = 0;
    UInt64 CompressedSize = 0;
    UInt64 UncompressedSize = 0;
};

struct KeptMembers {
    const ArchiveSource* From = nullptr;
    std::vector<KeptMember> Members;
};

// Given the names the new members will have, the members of an earlier archive to copy ahead of them.
using KeptMembersFactory = std::function<KeptMembers(const TStringList& newNames)>;

struct WriteResult {
    UInt64 Members = 0;  // new members written (kept ones not counted)
    UInt64 Bytes = 0;    // their uncompressed bytes
    TStringList Warnings;
};

// Packs `sources` (in member order) into settings.Target. Every source is checked, and every stored name, before
// anything is written: a missing or unreadable file, a name another source shares or a name this reader would
// refuse (a file where another source needs a folder of that name, too) ends the operation with Exception. Members
// are compressed in blocks on control.Threads workers, encrypted in order on the calling thread while a thread of
// its own authenticates them, and written to an owner-only temporary file beside the target, which replaces the
// target when complete; on any failure or cancel it is removed. A target that is a symbolic link is written through
// to the file it names; a target that exists and is not a regular file is refused; a replaced file's mode is kept.
// With `keep`, the members it returns are copied first, raw.
WriteResult WriteArchive(const TStringList& sources, const WriteSettings& settings, const EngineControl& control,
                          const KeptMembersFactory& keep = {});

}  // namespace sekvora::zip::detail
