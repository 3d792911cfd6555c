#pragma once

#include <cstdint>

#include "../foundation/Types.h"

namespace sekvora {

// The encryption version of an archive object. The writer makes AE-1 members
// for etae1 and AE-2 members otherwise; the reader reports what it found.
enum class TEncryptionType : std::uint8_t { etnone, etae1, etae2 };

// One central directory header in memory. The writer keeps one per member
// and writes the central directory from them; the reader fills one per
// header it parses. The 16-bit fields of the record are held as Integer.
struct TZCentralDirectoryHeader {
    Integer Version = 0;                  // version made by
    Integer MinimumVersionToExtract = 0;  // version needed to extract
    Integer BitFlag = 0;                  // general purpose bit flag
    Integer CompressionMethod = 0;        // 99 for an AES member
    Integer LastModificationTime = 0;     // DOS time
    Integer LastModificationDate = 0;     // DOS date
    Cardinal CRC32 = 0;
    Cardinal CompressedSize = 0;  // size of the member data
    Cardinal UncompressedSize = 0;
    Cardinal FilenameLength = 0;
    Cardinal ExtraFieldLength = 0;
    Cardinal FilenameCommentLength = 0;
    Cardinal DiskWhereFileStarts = 0;
    Integer InternalFileAttributes = 0;
    Integer ExternalFileAttributes = 0;
    Cardinal OffsetOfLocalFileHeader = 0;
    TBytes Filename;    // the stored name bytes
    TBytes ExtraField;  // at least ExtraFieldLength bytes; only those are written
    TBytes Comment;
};

}  // namespace sekvora
