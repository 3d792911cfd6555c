#pragma once

#include <cstddef>
#include <optional>

#include "../../foundation/Types.h"

namespace sekvora::zip::detail {

// The records an archive needs once a size, an offset or the member count
// outgrows its classic field. A field that does not fit holds the marker
// (all ones) and the true value stands in a ZIP64 record; fields that fit
// keep their value, so an archive that fits the classic layout has none.
inline constexpr Cardinal kZip64EndRecordSignature = 0x06064B50;
inline constexpr Cardinal kZip64LocatorSignature = 0x07064B50;
inline constexpr std::size_t kZip64EndRecordSize = 56;
inline constexpr std::size_t kZip64LocatorSize = 20;
inline constexpr Integer kZip64ExtraFieldID = 0x0001;
inline constexpr Integer kZip64Version = 45;
inline constexpr Cardinal kMarker32 = 0xFFFFFFFFu;
inline constexpr Cardinal kMarker16 = 0xFFFFu;

// The marker itself cannot be stored as a value: a reader would take it for
// a pointer to the ZIP64 record.
constexpr bool Exceeds32(UInt64 value) {
    return value >= kMarker32;
}
constexpr Cardinal Field32(UInt64 value) {
    return Exceeds32(value) ? kMarker32 : static_cast<Cardinal>(value);
}

// 65,535 members still fit the classic count, as they always have here.
constexpr bool ExceedsMemberCount(UInt64 count) {
    return count > kMarker16;
}
constexpr Cardinal Field16(UInt64 count) {
    return ExceedsMemberCount(count) ? kMarker16 : static_cast<Cardinal>(count);
}

// One extra field's data: where it starts (after its 4-byte head) and its size.
struct ExtraFieldSpan {
    std::size_t Pos = 0;
    std::size_t Size = 0;
};

// The first field with `id` among the extra fields that fill `length` bytes
// from `pos` of `data`. The search ends at a field that would run past them,
// or past `data`.
std::optional<ExtraFieldSpan> FindExtraField(const TBytes& data, std::size_t pos, std::size_t length, Integer id);

// The 64-bit values a member's headers may defer to its ZIP64 extra field.
struct Zip64Values {
    UInt64 UncompressedSize = 0;
    UInt64 CompressedSize = 0;
    UInt64 LocalHeaderOffset = 0;
};

// Which of them a header defers: for the writer, those that exceed 32 bits.
struct Zip64Deferred {
    bool UncompressedSize = false;
    bool CompressedSize = false;
    bool LocalHeaderOffset = false;

    bool Any() const { return UncompressedSize || CompressedSize || LocalHeaderOffset; }
};

// What a central record must defer. A local header defers both sizes or
// neither, as the format asks of it, and never the offset.
Zip64Deferred CentralDeferred(const Zip64Values& values);
Zip64Deferred LocalDeferred(const Zip64Values& values);

// The ZIP64 extra field with the deferred values, in the format's order;
// empty when nothing is deferred.
TBytes Zip64ExtraField(const Zip64Values& values, const Zip64Deferred& deferred);

// Replaces each value whose header field held the marker (`deferred` says
// which) by its 64-bit form from the ZIP64 extra field among the header's
// extra fields (`length` bytes from `pos` of `data`). Raises Exception naming
// `member` when the field is missing or too short for what is deferred.
void ApplyZip64ExtraField(const TBytes& data, std::size_t pos, std::size_t length, const Zip64Deferred& deferred,
                          Zip64Values& values, const String& member);

// What the ZIP64 end of central directory record says.
struct Zip64End {
    UInt64 Entries = 0;
    UInt64 CentralDirectorySize = 0;
    UInt64 CentralDirectoryOffset = 0;
};

// Whether an archive needs the ZIP64 end record and its locator.
bool NeedsZip64End(const Zip64End& end);

TBytes Zip64EndRecord(const Zip64End& end);
TBytes Zip64EndLocator(UInt64 endRecordOffset);

// The offset of the ZIP64 end record from the locator at `pos`, or nothing
// when no locator stands there in full.
std::optional<UInt64> ReadZip64Locator(const TBytes& data, std::size_t pos);

// The ZIP64 end record at `pos` of `data`. Raises Exception naming `archive`
// when it is not there in full or claims a size smaller than its fixed part.
Zip64End ReadZip64EndRecord(const TBytes& data, std::size_t pos, const String& archive);

}  // namespace sekvora::zip::detail
