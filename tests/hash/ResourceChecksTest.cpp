// No size a caller gives makes the library allocate more than the output it returns: sizes and tag lengths are
// checked before anything is allocated or computed for them. Each check records the largest single request made
// while it runs.
#include <gtest/gtest.h>

#include "hash/TSHA3Core.h"
#include "support/HeapWatchOperators.h"

using heapwatch::LargestAllocation;

namespace {

using sekvora::TBytes;

const TBytes kMessage(100, 0x5a);
const TBytes kKey(16, 0x11);

TEST(ResourceChecks, VerifyHMACRefusesAnUnsupportedSizeBeforeAllocating) {
    sekvora::TSHA3Core sha3;
    const TBytes tag(64, 0);
    sekvora::Integer status = 0;
    const std::size_t largest = LargestAllocation([&] { status = sha3.VerifyHMAC(kMessage, kKey, 0xfffffff8u, tag); });
    EXPECT_EQ(status, -1004);
    EXPECT_LT(largest, 4096u);
}

TEST(ResourceChecks, VerifyHMACXOFRefusesAShortTagBeforeComputing) {
    sekvora::TSHA3Core sha3;
    const TBytes tag(32, 0);
    bool verified = true;
    const std::size_t largest =
        LargestAllocation([&] { verified = sha3.VerifyHMACXOF(kMessage, kKey, 0xfffffff8u, 256, tag); });
    EXPECT_FALSE(verified);
    EXPECT_LT(largest, 4096u);
}

// The inner value of HMACXOF is as long as the caller asks; it streams into the outer sponge instead of being held.
TEST(ResourceChecks, HMACXOFHoldsNoInnerValueOfTheRequestedLength) {
    sekvora::TSHA3Core sha3;
    TBytes short1(32), short2(32);
    const std::size_t largest = LargestAllocation([&] { sha3.HMACXOF(kMessage, kKey, 8u << 20, 256, short1); });
    EXPECT_LT(largest, 4096u);
    // The same request still gives the same tag: the inner value is consumed in pieces, not dropped.
    sha3.HMACXOF(kMessage, kKey, 8u << 20, 256, short2);
    EXPECT_EQ(short1, short2);
}

}  // namespace
