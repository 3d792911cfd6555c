#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "../../foundation/Types.h"
#include "../TZCRecords.h"

// Segmented members. A large member's deflate stream restarts its history at fixed uncompressed intervals: the
// first block of a segment is not primed with the data before it, and every segment but the last ends on an empty
// stored block, on a byte boundary. Each segment then inflates on its own, so the reader can inflate them at once,
// while every other reader sees one ordinary deflate stream. Where the segments begin is told by an extra field of
// the member's central record (its local header does not carry it), which every other reader passes over:
//   ID 0x6B53 ("Sk"), then: version (1 byte, 1), interval (8 bytes: uncompressed bytes per segment, a multiple
//   of kBlockSize), then the compressed length of each segment in order (4 bytes each), little-endian throughout.
namespace sekvora::zip::detail {

inline constexpr Integer kSegmentIndexFieldID = 0x6B53;

struct SegmentIndex {
    UInt64 Interval = 0;
    std::vector<UInt64> Lengths;  // compressed, one per segment
};

// The interval at which a member of `size` bytes is segmented: max(4 MiB, size / 4096) in whole blocks, so the
// index stays small; 0 for a member of 8 MiB or less, which is not segmented (nor one so large that a segment's
// length could pass 32 bits).
UInt64 SegmentInterval(UInt64 size);

// The whole extra field, head included.
TBytes SegmentIndexField(const SegmentIndex& index);

// The index in a central record's extra fields; nothing when it has none or one this reader does not know.
// Whether it fits the member is for the reader to judge.
std::optional<SegmentIndex> FindSegmentIndex(const TZCentralDirectoryHeader& record);

}  // namespace sekvora::zip::detail
