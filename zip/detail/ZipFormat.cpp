/*
 * Builds the byte records of a ZIP archive and converts the values they carry: times, names and
 * passwords. The header builders append fields in order to a fresh buffer through the Put
 * functions, so the order of the calls is the file layout. Names pass through StoredName on the
 * way in and RecordName or NameText on the way out, with the UTF-8 flag carried beside the bytes.
 * IsSafeMemberName judges a decoded name before it becomes a path. The only shared state is the
 * lock around the time zone conversions.
 */
#include "ZipFormat.h"

#include <algorithm>
#include <mutex>

#include "../../foundation/Exception.h"
#include "../../foundation/TConvert.h"
#include "../../foundation/Text.h"
#include "../../foundation/detail/SecureWipe.h"
#include "../TZCClass.h"
#include "Zip64.h"
#include "ZipDeflate.h"

namespace sekvora::zip::detail {

// Higher bits are dropped silently: 0x12345 is written as 45 23.
void PutU16(TBytes& out, Cardinal value) {
    out.push_back(static_cast<Byte>(value));
    out.push_back(static_cast<Byte>(value >> 8));
}

void PutU32(TBytes& out, Cardinal value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<Byte>(value >> shift));
}

void PutU64(TBytes& out, UInt64 value) {
    for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<Byte>(value >> shift));
}

Cardinal GetU16(const TBytes& in, std::size_t pos) {
    return static_cast<Cardinal>(in[pos]) | (static_cast<Cardinal>(in[pos + 1]) << 8);
}

// The bytes 50 4B 03 04 give 0x4B50 and 0x0403, joined as 0x04034B50, the local header signature.
Cardinal GetU32(const TBytes& in, std::size_t pos) {
    return GetU16(in, pos) | (GetU16(in, pos + 2) << 16);
}

TBytes AESExtraField(TEncryptionType type, Integer method) {
    const Byte vendorVersion = type == TEncryptionType::etae1 ? 1 : 2;
    // The stated size 7 leaves out the ID and the size itself: version 2, "AE" 2, strength 1 and
    // method 2 bytes, so 11 in all. The real method has to be kept here because the header's own
    // method field says 99.
    return {0x01, 0x99, 0x07, 0x00, vendorVersion, 0x00, 'A', 'E', 0x03, static_cast<Byte>(method), 0x00};
}

TBytes NTFSExtraField(UInt64 lastWrite, UInt64 lastAccess, UInt64 creation) {
    TBytes field;
    field.reserve(kNTFSExtraFieldSize);
    PutU16(field, kNTFSExtraFieldID);
    // 4 reserved bytes, 2 of tag, 2 of size and 24 of times make 32; with the ID and this size the
    // field takes 36 bytes.
    PutU16(field, 32);
    PutU32(field, 0);
    PutU16(field, 0x0001);
    PutU16(field, 24);
    PutU64(field, lastWrite);
    PutU64(field, lastAccess);
    PutU64(field, creation);
    return field;
}

namespace {

// The fields from "version needed" to "file name length" are the same in
// both headers.
void PutCommonFields(TBytes& out, const TZCentralDirectoryHeader& r) {
    PutU16(out, static_cast<Cardinal>(r.MinimumVersionToExtract));
    PutU16(out, static_cast<Cardinal>(r.BitFlag));
    PutU16(out, static_cast<Cardinal>(r.CompressionMethod));
    PutU16(out, static_cast<Cardinal>(r.LastModificationTime));
    PutU16(out, static_cast<Cardinal>(r.LastModificationDate));
    PutU32(out, r.CRC32);
    PutU32(out, r.CompressedSize);
    PutU32(out, r.UncompressedSize);
    // This length comes from the record, while both headers append the whole of Filename, so the
    // two must match or a reader would misplace everything after the name. These fields take 24
    // bytes.
    PutU16(out, r.FilenameLength);
}

}  // namespace

TBytes LocalFileHeader(const TZCentralDirectoryHeader& r) {
    TBytes out;
    // A folder entry is not encrypted and has no AES field to repeat.
    const std::size_t aesSize = r.CompressionMethod == kMethodAES ? kAESExtraFieldSize : 0;
    out.reserve(kLocalHeaderFixedSize + r.Filename.size() + aesSize);
    PutU32(out, kLocalHeaderSignature);
    PutCommonFields(out, r);
    PutU16(out, static_cast<Cardinal>(aesSize));
    out.insert(out.end(), r.Filename.begin(), r.Filename.end());
    const std::size_t extra = std::min<std::size_t>(r.ExtraFieldLength, r.ExtraField.size());
    // The AES field must be the last one in the record's extra field. With an NTFS field before
    // it, extra is 47 and aes is 36, so bytes 36 to 46 are copied. Without AES, aes equals extra
    // and nothing is copied.
    const std::size_t aes = extra >= aesSize ? extra - aesSize : 0;
    out.insert(out.end(), r.ExtraField.begin() + static_cast<std::ptrdiff_t>(aes),
               r.ExtraField.begin() + static_cast<std::ptrdiff_t>(extra));
    return out;
}

TBytes CentralDirectoryHeader(const TZCentralDirectoryHeader& r) {
    TBytes out;
    out.reserve(kCentralHeaderFixedSize + r.Filename.size() + r.ExtraFieldLength + r.Comment.size());
    PutU32(out, kCentralHeaderSignature);
    PutU16(out, static_cast<Cardinal>(r.Version));
    PutCommonFields(out, r);
    PutU16(out, r.ExtraFieldLength);
    PutU16(out, r.FilenameCommentLength);
    PutU16(out, r.DiskWhereFileStarts);
    PutU16(out, static_cast<Cardinal>(r.InternalFileAttributes));
    PutU32(out, static_cast<Cardinal>(r.ExternalFileAttributes));
    PutU32(out, r.OffsetOfLocalFileHeader);
    out.insert(out.end(), r.Filename.begin(), r.Filename.end());
    const std::size_t extra = std::min<std::size_t>(r.ExtraFieldLength, r.ExtraField.size());
    out.insert(out.end(), r.ExtraField.begin(), r.ExtraField.begin() + static_cast<std::ptrdiff_t>(extra));
    const std::size_t comment = std::min<std::size_t>(r.FilenameCommentLength, r.Comment.size());
    out.insert(out.end(), r.Comment.begin(), r.Comment.begin() + static_cast<std::ptrdiff_t>(comment));
    return out;
}

TBytes EndOfCentralDirectory(Cardinal count, Cardinal size, Cardinal offset) {
    TBytes out;
    out.reserve(kEndRecordSize);
    PutU32(out, kEndRecordSignature);
    PutU16(out, 0);
    PutU16(out, 0);
    // Written twice, for the entries on this disk and in the whole archive, which agree because
    // both disk numbers are 0. Only 16 bits fit: 65536 would be stored as 0.
    PutU16(out, count & 0xFFFF);
    PutU16(out, count & 0xFFFF);
    PutU32(out, size);
    PutU32(out, offset);
    PutU16(out, 0);
    return out;
}

Cardinal EncodeZipDateTime(const std::tm& dateTime) {
    const int year = dateTime.tm_year + 1900;
    if (year < 1980 || year > 2107) return 0;
    // Seconds are stored halved, so an odd second is lost: 13:45:31 gives 26624 + 1440 + 15 =
    // 28079.
    const auto time = static_cast<Cardinal>(dateTime.tm_hour * 2048 + dateTime.tm_min * 32 + dateTime.tm_sec / 2);
    // The year has seven bits, hence the limit of 2107. 15 March 2024 gives 22528 + 96 + 15 =
    // 22639.
    const auto date = static_cast<Cardinal>((year - 1980) * 512 + (dateTime.tm_mon + 1) * 32 + dateTime.tm_mday);
    return (date << 16) | (time & 0xFFFF);
}

namespace {

std::mutex gTimeZoneLock;

}  // namespace

std::optional<std::tm> ToLocalTime(std::time_t utc) {
    const std::lock_guard<std::mutex> guard(gTimeZoneLock);
    std::tm local{};
    if (::localtime_r(&utc, &local) == nullptr) return std::nullopt;
    return local;
}

std::optional<std::time_t> FromLocalTime(std::tm local) {
    const std::lock_guard<std::mutex> guard(gTimeZoneLock);
    // Lets the C library decide whether daylight saving time applied at that date, instead of
    // trusting what the caller's structure holds.
    local.tm_isdst = -1;
    const std::time_t utc = std::mktime(&local);
    // -1 is also the last second before 1970 UTC, which is therefore reported as a failure; DOS
    // dates begin in 1980 and do not reach it.
    if (utc == -1) return std::nullopt;
    return utc;
}

UInt64 WindowsFileTime(Int64 unixSeconds, Int64 nanoseconds) {
    constexpr Int64 kEpochDifference = 11644473600;  // seconds from 1601 to 1970
    const Int64 seconds = unixSeconds + kEpochDifference;
    // A time before 1601 cannot be expressed and becomes 0, which MemberModificationTime takes as
    // no time recorded.
    if (seconds < 0) return 0;
    return static_cast<UInt64>(seconds) * 10000000u + static_cast<UInt64>(nanoseconds / 100);
}

// "/" alone separates: on Linux "\\" is a character of the name like any other.
String BaseName(const String& path) {
    // A path ending in "/" gives an empty name.
    const std::size_t cut = path.find_last_of(u'/');
    return cut == String::npos ? path : path.substr(cut + 1);
}

bool NeedsUtf8(const String& text) {
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0x7F; });
}

String PasswordBytes(const String& password, bool utf8) {
    if (!IsValidUtf16(password)) throw Exception(kPasswordNotUtf8Message);
    if (!utf8) return password;
    std::string encoded = Utf8Encode(password);
    // Clears the intermediate copy on every way out; the returned string is still the password,
    // and wiping it is the caller's task.
    const sekvora::detail::WipeOnExit wipeEncoded(encoded);
    return TConvert().ByteArrayToString(
        std::span<const Byte>(reinterpret_cast<const Byte*>(encoded.data()), encoded.size()));
}

String NameNotUtf8(const String& name, const String& path) {
    return Format(u"The name \"%s\" of \"%s\" is not valid UTF-8", {name, path});
}

TBytes StoredName(const String& name, bool& utf8) {
    utf8 = NeedsUtf8(name);
    if (utf8) {
        const std::string encoded = Utf8Encode(name);
        return TBytes(encoded.begin(), encoded.end());
    }
    return TConvert().StringToTBytes(name);
}

String NameText(const TBytes& bytes, std::size_t pos, std::size_t count, bool utf8) {
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data() + pos), count);
    // The mask works whether char is signed or not.
    const bool beyondAscii = std::any_of(raw.begin(), raw.end(), [](char c) { return (c & 0x80) != 0; });
    if (utf8 || beyondAscii) {
        // Linux tools write UTF-8 names without the flag; what is not valid UTF-8 is one byte per character.
        const String decoded = Utf8Decode(raw);
        // Decoding and encoding again reproduces the bytes only if they were valid UTF-8. Without
        // the flag, C3 A9 is read as one character, while a lone E9 fails the comparison and falls
        // through to Latin-1.
        if (utf8 || Utf8Encode(decoded) == raw) return decoded;
    }
    TConvert convert;
    return convert.ByteArrayToString(std::span<const Byte>(bytes.data() + pos, count));
}

String NameText(const TBytes& bytes, bool utf8) {
    return NameText(bytes, 0, bytes.size(), utf8);
}

String RecordName(const TBytes& storedName, bool utf8, const TBytes& extra) {
    return RecordName(storedName, 0, storedName.size(), utf8, extra, 0, extra.size());
}

String RecordName(const TBytes& names, std::size_t namePos, std::size_t nameLength, bool utf8, const TBytes& extra,
                  std::size_t extraPos, std::size_t extraLength) {
    const std::optional<ExtraFieldSpan> field = FindExtraField(extra, extraPos, extraLength, kUnicodePathExtraFieldID);
    constexpr std::size_t kVersionAndCrc = 5;
    // The size is tested first so that the version byte and the CRC lie within the field. A CRC
    // that no longer matches means the stored name was changed without this field, which is then
    // ignored.
    if (field && field->Size > kVersionAndCrc && extra[field->Pos] == 1 &&
        GetU32(extra, field->Pos + 1) == Crc32(0, names.data() + namePos, nameLength)) {
        return NameText(extra, field->Pos + kVersionAndCrc, field->Size - kVersionAndCrc, true);
    }
    return NameText(names, namePos, nameLength, utf8);
}

bool IsSafeMemberName(const String& name) {
    if (name.empty()) return false;
    if (name.find(u'\0') != String::npos) return false;
    if (name.front() == u'/' || name.front() == u'\\') return false;
    // A drive prefix means nothing here, but an archive made for Windows
    // that carries one was meant to leave the extraction folder.
    if (name.size() >= 2 && name[1] == u':' &&
        ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z'))) {
        return false;
    }
    std::size_t start = 0;
    // Each component is compared whole, so "a/../b" is refused while "..a" passes. For "a/" the
    // last round sees an empty component at start 2, then start becomes 3 and the loop ends.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of(u"/\\", start);
        if (end == String::npos) end = name.size();
        if (name.compare(start, end - start, u"..") == 0) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace sekvora::zip::detail
