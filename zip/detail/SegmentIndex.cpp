/*
 * Splits large members at an even interval and carries the segment lengths in an extra field.
 * SegmentInterval picks the interval; SegmentIndexField writes it with the lengths and
 * FindSegmentIndex parses the same layout back, so a change to either of these two must be matched
 * in the other.
 */
#include "SegmentIndex.h"

#include <algorithm>

#include "Zip64.h"
#include "ZipDeflate.h"
#include "ZipFormat.h"

namespace sekvora::zip::detail {

namespace {

constexpr Byte kVersion = 1;
constexpr std::size_t kHeadSize = 1 + 8;
constexpr UInt64 kSegmentFrom = UInt64(8) << 20;
constexpr UInt64 kLeastInterval = UInt64(4) << 20;
constexpr UInt64 kMostSegments = 4096;
constexpr UInt64 kMostInterval = UInt64(1) << 30;

UInt64 LittleEndian(const TBytes& bytes, std::size_t at, std::size_t count) {
    UInt64 value = 0;
    for (std::size_t i = count; i-- > 0;) value = value << 8 | bytes[at + i];
    return value;
}

}  // namespace

UInt64 SegmentInterval(UInt64 size) {
    if (size <= kSegmentFrom) return 0;
    // 4 MiB wins up to 16 GiB; beyond that the rounded-up division keeps the count within 4096, so
    // 64 GiB gives segments of 16 MiB.
    const UInt64 wanted = std::max(kLeastInterval, (size + kMostSegments - 1) / kMostSegments);
    const UInt64 interval = (wanted + kBlockSize - 1) / kBlockSize * kBlockSize;
    return interval > kMostInterval ? 0 : interval;
}

TBytes SegmentIndexField(const SegmentIndex& index) {
    TBytes field;
    PutU16(field, static_cast<Cardinal>(kSegmentIndexFieldID));
    // The size leaves out the ID and itself; 4096 lengths make 9 + 16384 = 16393, which fits 16
    // bits.
    PutU16(field, static_cast<Cardinal>(kHeadSize + 4 * index.Lengths.size()));
    field.push_back(kVersion);
    PutU64(field, index.Interval);
    for (const UInt64 length : index.Lengths) PutU32(field, static_cast<Cardinal>(length));
    return field;
}

std::optional<SegmentIndex> FindSegmentIndex(const TZCentralDirectoryHeader& record) {
    const TBytes& extra = record.ExtraField;
    const std::size_t length = std::min<std::size_t>(extra.size(), static_cast<std::size_t>(record.ExtraFieldLength));
    const std::optional<ExtraFieldSpan> span = FindExtraField(extra, 0, length, kSegmentIndexFieldID);
    // The size test comes first: it keeps the subtraction from wrapping and the version byte
    // inside the field.
    if (!span || span->Size < kHeadSize || (span->Size - kHeadSize) % 4 != 0 || extra[span->Pos] != kVersion) {
        return std::nullopt;
    }
    SegmentIndex index;
    index.Interval = LittleEndian(extra, span->Pos + 1, 8);
    for (std::size_t at = span->Pos + kHeadSize; at < span->Pos + span->Size; at += 4) {
        index.Lengths.push_back(LittleEndian(extra, at, 4));
    }
    return index;
}

}  // namespace sekvora::zip::detail
