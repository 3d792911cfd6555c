#pragma once

#include <cstddef>

#include "../../foundation/Types.h"

namespace sekvora::zip::detail {

inline constexpr Cardinal kDataDescriptorSignature = 0x08074B50;
// The longest form: signature, CRC and two 64-bit sizes.
inline constexpr std::size_t kDataDescriptorMaxSize = 24;

// What the central record says of a member whose sizes follow its data.
struct DescribedMember {
    Cardinal CRC32 = 0;
    bool CheckCRC = true;  // off for AE-2, whose CRC fields mean nothing
    UInt64 CompressedSize = 0;
    UInt64 UncompressedSize = 0;
};

// The length of the data descriptor at `pos` of `data` (the bytes right
// after the member's data; fewer than kDataDescriptorMaxSize at the end of a
// buffer are fine), with or without its signature, with 32-bit sizes or
// 64-bit ones (`zip64` says which a ZIP64 member should have; the other is
// tried after it). The descriptor must agree with the central record, and of
// the forms the one that agrees is taken, since a CRC may happen to equal
// the signature. Raises Exception naming `member` when no form agrees.
std::size_t CheckDataDescriptor(const TBytes& data, std::size_t pos, bool zip64, const DescribedMember& central,
                                const String& member);

}  // namespace sekvora::zip::detail
