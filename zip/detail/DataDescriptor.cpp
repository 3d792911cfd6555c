/*
 * Finds the length of the record after a member's data by trying up to four layouts and keeping
 * the first whose values match what the central directory gave.
 */
#include "DataDescriptor.h"

#include "../../foundation/Exception.h"
#include "ZipFormat.h"

namespace sekvora::zip::detail {

namespace {

// Whether the descriptor fields from `pos` (CRC first) agree with the central record.
bool Agrees(const TBytes& data, std::size_t pos, bool zip64, const DescribedMember& central) {
    const std::size_t sizeWidth = zip64 ? 8 : 4;
    // A form that would run past the data counts as no match, which leaves a shorter one to be
    // tried.
    if (!Fits(data.size(), pos, 4 + 2 * sizeWidth)) return false;
    const auto size = [&](std::size_t at) {
        UInt64 value = GetU32(data, at);
        if (zip64) value |= static_cast<UInt64>(GetU32(data, at + 4)) << 32;
        return value;
    };
    return (!central.CheckCRC || GetU32(data, pos) == central.CRC32) && size(pos + 4) == central.CompressedSize &&
           size(pos + 4 + sizeWidth) == central.UncompressedSize;
}

}  // namespace

std::size_t CheckDataDescriptor(const TBytes& data, std::size_t pos, bool zip64, const DescribedMember& central,
                                const String& member) {
    const bool signature = Fits(data.size(), pos, 4) && GetU32(data, pos) == kDataDescriptorSignature;
    for (const bool wide : {zip64, !zip64}) {
        const std::size_t fields = 4 + 2 * (wide ? 8 : 4);
        // The extra 4 is the signature: 4 + 12 = 16 bytes with 32-bit sizes, 4 + 20 = 24 with
        // 64-bit ones.
        if (signature && Agrees(data, pos + 4, wide, central)) return 4 + fields;
        if (Agrees(data, pos, wide, central)) return fields;
    }
    throw Exception(u"The data descriptor of %s does not agree with the central directory", {member});
}

}  // namespace sekvora::zip::detail
