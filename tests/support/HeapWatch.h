#pragma once

// Watches the heap through replaced global allocation functions (HeapWatchOperators.h, included in one source file of
// each test executable that uses this):
//   LargestAllocation(f)       the largest single request made while f runs;
//   FoundInFreedBlocks(n, f)   how many needles (StackScan.h) lay in the blocks f gave back, each searched before it
//                              goes. Tests of this kind derive their fixture from FreedHeapTest, which clears the blocks
//                              freed outside f, so that a block f reuses cannot bring in what the test itself left.

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <functional>

#include "foundation/detail/SecureWipe.h"
#include "support/StackScan.h"

namespace heapwatch {

inline std::atomic<bool> gSizing{false};
inline std::atomic<std::size_t> gLargest{0};
// Atomics: the archive engine frees blocks on its worker threads too.
inline std::atomic<const std::unordered_set<std::uint64_t>*> gWatched{nullptr};
inline std::atomic<std::size_t> gFound{0};
inline std::atomic<bool> gClearing{false};

inline void Requested(std::size_t size) noexcept {
    if (!gSizing) return;
    std::size_t seen = gLargest;
    while (size > seen && !gLargest.compare_exchange_weak(seen, size)) {
    }
}

[[gnu::noinline]] inline void Release(void* block) noexcept {
    if (block == nullptr) return;
    const std::size_t size = malloc_usable_size(block);
    if (const auto* watched = gWatched.load(); watched != nullptr) {
        gFound += stackscan::CountIn(static_cast<const unsigned char*>(block), size, *watched);
    } else if (gClearing) {
        sekvora::detail::SecureWipe(block, size);
    }
    std::free(block);
}

template <class F>
std::size_t LargestAllocation(F&& f) {
    gLargest = 0;
    gSizing = true;
    f();
    gSizing = false;
    return gLargest;
}

inline std::size_t FoundInFreedBlocks(const std::unordered_set<std::uint64_t>& needles,
                                      const std::function<void()>& operation) {
    gFound = 0;
    gWatched = &needles;
    operation();
    gWatched = nullptr;
    return gFound;
}

class FreedHeapTest : public testing::Test {
protected:
    void SetUp() override { gClearing = true; }
    void TearDown() override { gClearing = false; }
};

}  // namespace heapwatch
