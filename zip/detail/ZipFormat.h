#pragma once

#include <cstddef>
#include <ctime>
#include <optional>

#include "../../foundation/Types.h"
#include "../TZCRecords.h"

namespace sekvora::zip::detail {

// The fixed bytes and sizes of the records this library writes.
inline constexpr Cardinal kLocalHeaderSignature = 0x04034B50;
inline constexpr Cardinal kCentralHeaderSignature = 0x02014B50;
inline constexpr Cardinal kEndRecordSignature = 0x06054B50;
inline constexpr std::size_t kLocalHeaderFixedSize = 30;
inline constexpr std::size_t kLocalHeaderCrcOffset = 14;  // CRC, compressed and uncompressed size follow
inline constexpr std::size_t kCentralHeaderFixedSize = 46;
inline constexpr std::size_t kEndRecordSize = 22;
inline constexpr std::size_t kAESExtraFieldSize = 11;
inline constexpr std::size_t kNTFSExtraFieldSize = 36;
inline constexpr Integer kAESExtraFieldID = 0x9901;
inline constexpr Integer kNTFSExtraFieldID = 0x000A;
inline constexpr Integer kUnicodePathExtraFieldID = 0x7075;
inline constexpr Integer kMethodStored = 0;
inline constexpr Integer kMethodDeflated = 8;
inline constexpr Integer kMethodAES = 99;
inline constexpr Integer kFlagEncrypted = 0x0001;
inline constexpr Integer kFlagDataDescriptor = 0x0008;
inline constexpr Integer kFlagUtf8Name = 0x0800;
inline constexpr Integer kWriterFlags = 0x0003;
inline constexpr Integer kWriterVersion = 20;
// The MS-DOS folder attribute, in the external attributes of a folder entry.
inline constexpr Integer kFolderAttribute = 0x10;
// "Version made by" of a record whose external attributes hold Unix mode bits in their high 16 bits.
inline constexpr Integer kMadeByUnix = 3 << 8;

// Little-endian integers. The readers take positions the caller has checked.
void PutU16(TBytes& out, Cardinal value);
void PutU32(TBytes& out, Cardinal value);
void PutU64(TBytes& out, UInt64 value);
Cardinal GetU16(const TBytes& in, std::size_t pos);
Cardinal GetU32(const TBytes& in, std::size_t pos);

// True when `count` bytes from `pos` lie inside a buffer of `size` bytes,
// without overflowing on hostile values.
inline bool Fits(std::size_t size, std::size_t pos, std::size_t count) {
    return pos <= size && count <= size - pos;
}

// The AES extra field: AE-1 for etae1, AE-2 otherwise; strength 3, the real compression method `method`.
TBytes AESExtraField(TEncryptionType type, Integer method = kMethodDeflated);
// The NTFS extra field with three Windows file times.
TBytes NTFSExtraField(UInt64 lastWrite, UInt64 lastAccess, UInt64 creation);

// The local header of a member from its record: the fixed part, the name and,
// for an AES member, the AES extra field (the last 11 bytes of the record's
// extra field).
TBytes LocalFileHeader(const TZCentralDirectoryHeader& record);
TBytes CentralDirectoryHeader(const TZCentralDirectoryHeader& record);
TBytes EndOfCentralDirectory(Cardinal count, Cardinal size, Cardinal offset);

// DOS time in the low 16 bits and DOS date in the high 16 bits of a local
// date-time (std::tm as localtime_r fills it); 0 outside 1980..2107.
Cardinal EncodeZipDateTime(const std::tm& dateTime);

// Conversions between UTC and local time, the only ones the archive code makes. The C library's time zone state is
// shared, and its own lock is invisible to ThreadSanitizer, so these take turns under a lock of ours; nothing on
// failure.
std::optional<std::tm> ToLocalTime(std::time_t utc);
std::optional<std::time_t> FromLocalTime(std::tm local);

// Windows file time: 100 ns intervals since 1601-01-01 UTC.
UInt64 WindowsFileTime(Int64 unixSeconds, Int64 nanoseconds);

// The text after the last "/" of a path.
String BaseName(const String& path);

// True when some character lies beyond ASCII: names and passwords then go
// into the archive as UTF-8, as other tools read them.
bool NeedsUtf8(const String& text);

// The password as the byte string the key derivation reads, one byte per
// character: its UTF-8 bytes, or the password itself (whose characters then
// give their low bytes). Raises Exception kPasswordNotUtf8Message for a
// password with an unpaired surrogate.
String PasswordBytes(const String& password, bool utf8);

// The refusal of the source at `path` whose member name would hold bytes that are not UTF-8.
String NameNotUtf8(const String& name, const String& path);

// A name as its header stores it: ASCII as it is, anything beyond as UTF-8
// (`utf8` tells which, and so whether general purpose bit 11 belongs in the
// headers).
TBytes StoredName(const String& name, bool& utf8);
// The text of stored name bytes: UTF-8 when bit 11 is set, and also without
// it where the bytes are valid UTF-8 beyond ASCII; else one byte per
// character (Latin-1).
String NameText(const TBytes& bytes, bool utf8);
String NameText(const TBytes& bytes, std::size_t pos, std::size_t count, bool utf8);
// The name a record gives its member: the UTF-8 name of its Info-ZIP Unicode Path field (0x7075, version 1) where
// that field's CRC-32 is the one of the stored name bytes, as 7-Zip and libarchive read it; otherwise NameText.
String RecordName(const TBytes& storedName, bool utf8, const TBytes& extra);
// The same for a stored name and extra fields that lie within larger buffers (`nameLength` bytes of `names` from
// `namePos`, `extraLength` bytes of `extra` from `extraPos`).
String RecordName(const TBytes& names, std::size_t namePos, std::size_t nameLength, bool utf8, const TBytes& extra,
                  std::size_t extraPos, std::size_t extraLength);

// False for a member name that must not become a path below ./temp: empty,
// with a NUL, absolute, with a drive, or with a ".." component under either
// separator.
bool IsSafeMemberName(const String& name);

}  // namespace sekvora::zip::detail
