// The descriptor that streaming writers put after a member's data: every
// form they write is recognised and checked against the central record.

#include <gtest/gtest.h>

#include "ZipTestSupport.h"
#include "foundation/Exception.h"
#include "zip/detail/DataDescriptor.h"

namespace {

using namespace sekvora;
using namespace sekvora::zip::detail;

// The four forms take 12 bytes at the least, 4 more with a signature and 8 more with wide sizes:
// 12, 16, 20 or 24.
TBytes Descriptor(bool signature, bool wide, Cardinal crc, UInt64 compressed, UInt64 uncompressed) {
    TBytes d;
    if (signature) ziptest::Put32(d, kDataDescriptorSignature);
    ziptest::Put32(d, crc);
    for (const UInt64 size : {compressed, uncompressed}) {
        ziptest::Put32(d, static_cast<Cardinal>(size));
        // A wide size is written as its low half followed by its high half, which together make
        // one little-endian 64-bit field.
        if (wide) ziptest::Put32(d, static_cast<Cardinal>(size >> 32));
    }
    return d;
}

TEST(DataDescriptor, EveryFormIsRecognisedWithItsLength) {
    const DescribedMember central{0xCAFEBABE, true, 0x1234, 0x5678};
    for (const bool signature : {true, false}) {
        for (const bool wide : {false, true}) {
            TBytes data = {0xAA, 0xBB};  // the end of the member's data
            const TBytes d = Descriptor(signature, wide, central.CRC32, central.CompressedSize, central.UncompressedSize);
            data.insert(data.end(), d.begin(), d.end());
            // With bytes following, the length can't be inferred from where the data ends.
            ziptest::Put32(data, 0x04034B50);  // the next local header
            // The hint about the width may be wrong; the length found must be the same either way.
            for (const bool hint : {wide, !wide})
                EXPECT_EQ(CheckDataDescriptor(data, 2, hint, central, u"m"), d.size()) << signature << wide << hint;
        }
    }
}

TEST(DataDescriptor, ACrcEqualToTheSignatureIsStillRead) {
    // The unsigned form now begins with the signature's very bytes. Taking them for a signature
    // would make 40 the CRC, so the fields after them have to decide: 12 bytes here, and 16 when
    // the value occurs twice.
    const DescribedMember central{kDataDescriptorSignature, true, 40, 50};
    const TBytes unsigned_ = Descriptor(false, false, central.CRC32, 40, 50);
    EXPECT_EQ(CheckDataDescriptor(unsigned_, 0, false, central, u"m"), 12u);
    const TBytes signed_ = Descriptor(true, false, central.CRC32, 40, 50);
    EXPECT_EQ(CheckDataDescriptor(signed_, 0, false, central, u"m"), 16u);
}

TEST(DataDescriptor, DisagreementOrTruncationIsRefusedNamingTheMember) {
    const DescribedMember central{7, true, 100, 200};
    TBytes truncated = Descriptor(true, false, 7, 100, 200);
    truncated.pop_back();
    // The first three differ from the central record in one field each; the others are 15 bytes
    // and none.
    const TBytes cases[] = {
        Descriptor(true, false, 8, 100, 200),   // CRC
        Descriptor(true, false, 7, 101, 200),   // compressed size
        Descriptor(false, true, 7, 100, 201),   // uncompressed size
        truncated,
        {},
    };
    for (const TBytes& data : cases) {
        try {
            CheckDataDescriptor(data, 0, false, central, u"dir/a.txt");
            ADD_FAILURE() << "accepted " << data.size() << " bytes";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(u"dir/a.txt"), String::npos);
        }
    }
    DescribedMember ae2 = central;
    // AE-2 members carry no usable CRC, so 0 against the central 7 is accepted once the check is
    // off.
    ae2.CheckCRC = false;
    EXPECT_EQ(CheckDataDescriptor(Descriptor(true, false, 0, 100, 200), 0, false, ae2, u"m"), 16u);
}

}  // namespace
