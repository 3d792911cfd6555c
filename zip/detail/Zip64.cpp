/*
 * Writes and reads the 64-bit forms of sizes, offsets and counts that do not fit their classic
 * header fields. For a member, CentralDeferred or LocalDeferred decides which values move out,
 * Zip64ExtraField stores them, and ApplyZip64ExtraField puts them back when reading. For the
 * archive, NeedsZip64End decides whether the end record and its locator are wanted; a reader goes
 * the other way, from the locator to the record's offset and then to the record.
 */
#include "Zip64.h"

#include "../../foundation/Exception.h"
#include "ZipFormat.h"

namespace sekvora::zip::detail {

namespace {

constexpr std::size_t kExtraFieldHeadSize = 4;
// The end record's size field counts what follows the signature and itself.
constexpr UInt64 kZip64EndRecordTail = kZip64EndRecordSize - 12;

// The low half comes first, as in all ZIP numbers.
UInt64 GetU64(const TBytes& in, std::size_t pos) {
    return static_cast<UInt64>(GetU32(in, pos)) | (static_cast<UInt64>(GetU32(in, pos + 4)) << 32);
}

}  // namespace

std::optional<ExtraFieldSpan> FindExtraField(const TBytes& data, std::size_t pos, std::size_t length, Integer id) {
    if (!Fits(data.size(), pos, length)) return std::nullopt;
    const std::size_t end = pos + length;
    // Each field is a 2-byte id, a 2-byte size and the data. Fewer than 4 bytes left over end the
    // search without an error.
    while (Fits(end, pos, kExtraFieldHeadSize)) {
        const std::size_t size = GetU16(data, pos + 2);
        const std::size_t at = pos + kExtraFieldHeadSize;
        // The size is checked before the id, so a matching field that runs past the end is not
        // returned either.
        if (!Fits(end, at, size)) return std::nullopt;
        if (GetU16(data, pos) == static_cast<Cardinal>(id)) return ExtraFieldSpan{at, size};
        pos = at + size;
    }
    return std::nullopt;
}

Zip64Deferred CentralDeferred(const Zip64Values& values) {
    return {Exceeds32(values.UncompressedSize), Exceeds32(values.CompressedSize), Exceeds32(values.LocalHeaderOffset)};
}

Zip64Deferred LocalDeferred(const Zip64Values& values) {
    // With 5 GiB packed into 10 bytes, the local header defers both sizes (16 bytes of data),
    // while the central record defers just the first (8 bytes).
    const bool sizes = Exceeds32(values.UncompressedSize) || Exceeds32(values.CompressedSize);
    return {sizes, sizes, false};
}

TBytes Zip64ExtraField(const Zip64Values& values, const Zip64Deferred& deferred) {
    TBytes body;
    if (deferred.UncompressedSize) PutU64(body, values.UncompressedSize);
    if (deferred.CompressedSize) PutU64(body, values.CompressedSize);
    if (deferred.LocalHeaderOffset) PutU64(body, values.LocalHeaderOffset);
    // Returning here keeps a bare 4-byte head with no data out of the header.
    if (body.empty()) return body;
    TBytes field;
    PutU16(field, static_cast<Cardinal>(kZip64ExtraFieldID));
    PutU16(field, static_cast<Cardinal>(body.size()));
    field.insert(field.end(), body.begin(), body.end());
    return field;
}

void ApplyZip64ExtraField(const TBytes& data, std::size_t pos, std::size_t length, const Zip64Deferred& deferred,
                          Zip64Values& values, const String& member) {
    // A header without markers needs no ZIP64 field, so a missing one is no error here.
    if (!deferred.Any()) return;
    const std::optional<ExtraFieldSpan> field = FindExtraField(data, pos, length, kZip64ExtraFieldID);
    if (!field) throw Exception(u"The ZIP64 extra field of %s is missing", {member});
    std::size_t at = field->Pos;
    const std::size_t end = field->Pos + field->Size;
    // The field holds just the deferred values, with no tags, so each position depends on which
    // came before: if only the compressed size and the offset are deferred, they lie at bytes 0
    // and 8. The calls below must keep the order that Zip64ExtraField writes.
    const auto take = [&](bool wanted, UInt64& value) {
        if (!wanted) return;
        if (!Fits(end, at, 8)) throw Exception(u"The ZIP64 extra field of %s is too short", {member});
        value = GetU64(data, at);
        at += 8;
    };
    take(deferred.UncompressedSize, values.UncompressedSize);
    take(deferred.CompressedSize, values.CompressedSize);
    take(deferred.LocalHeaderOffset, values.LocalHeaderOffset);
}

bool NeedsZip64End(const Zip64End& end) {
    return ExceedsMemberCount(end.Entries) || Exceeds32(end.CentralDirectorySize) ||
           Exceeds32(end.CentralDirectoryOffset);
}

TBytes Zip64EndRecord(const Zip64End& end) {
    TBytes record;
    record.reserve(kZip64EndRecordSize);
    PutU32(record, kZip64EndRecordSignature);
    PutU64(record, kZip64EndRecordTail);
    PutU16(record, static_cast<Cardinal>(kZip64Version));
    PutU16(record, static_cast<Cardinal>(kZip64Version));
    PutU32(record, 0);  // this disk
    PutU32(record, 0);  // the disk where the central directory starts
    // The entry count is stored twice, for this disk and for the whole archive; with a single disk
    // they are equal.
    PutU64(record, end.Entries);
    PutU64(record, end.Entries);
    PutU64(record, end.CentralDirectorySize);
    PutU64(record, end.CentralDirectoryOffset);
    return record;
}

TBytes Zip64EndLocator(UInt64 endRecordOffset) {
    TBytes locator;
    locator.reserve(kZip64LocatorSize);
    PutU32(locator, kZip64LocatorSignature);
    PutU32(locator, 0);  // the disk of the ZIP64 end record
    PutU64(locator, endRecordOffset);
    PutU32(locator, 1);  // disks in all
    return locator;
}

std::optional<UInt64> ReadZip64Locator(const TBytes& data, std::size_t pos) {
    if (!Fits(data.size(), pos, kZip64LocatorSize) || GetU32(data, pos) != kZip64LocatorSignature) return std::nullopt;
    // Skips the 4-byte signature and the 4-byte disk number.
    return GetU64(data, pos + 8);
}

Zip64End ReadZip64EndRecord(const TBytes& data, std::size_t pos, const String& archive) {
    if (!Fits(data.size(), pos, kZip64EndRecordSize) || GetU32(data, pos) != kZip64EndRecordSignature)
        throw Exception(u"%s is damaged: its ZIP64 end of central directory record is missing", {archive});
    // A larger size passes, since the record may carry further data after its fixed 56 bytes; 56 -
    // 12 = 44 is the least.
    if (GetU64(data, pos + 4) < kZip64EndRecordTail)
        throw Exception(u"%s is damaged: its ZIP64 end of central directory record is too short", {archive});
    if (GetU32(data, pos + 16) != 0 || GetU32(data, pos + 20) != 0)
        throw Exception(u"%s is part of a multi-volume archive, which is not supported", {archive});
    Zip64End end;
    // Byte 32 holds the count for the whole archive; the count for this disk, at 24, is not read.
    end.Entries = GetU64(data, pos + 32);
    end.CentralDirectorySize = GetU64(data, pos + 40);
    end.CentralDirectoryOffset = GetU64(data, pos + 48);
    return end;
}

}  // namespace sekvora::zip::detail
