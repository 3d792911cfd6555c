// No size a caller gives makes the library allocate more than the output it returns: sizes and tag lengths are
// checked before anything is allocated or computed for them. The replaced global allocation functions below record
// the largest single request made while a check runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "hash/TSHA3Core.h"

namespace {

std::atomic<bool> gWatching{false};
std::atomic<std::size_t> gLargest{0};

// The largest single allocation made while f runs.
template <class F>
std::size_t LargestAllocation(F&& f) {
    gLargest = 0;
    gWatching = true;
    f();
    gWatching = false;
    return gLargest;
}

}  // namespace

// GCC takes the free() below for a mismatch with the new expression it sees inlined elsewhere; both sides of the
// pair are the ones replaced here, so they do match.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    if (gWatching) {
        std::size_t seen = gLargest;
        while (size > seen && !gLargest.compare_exchange_weak(seen, size)) {
        }
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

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
