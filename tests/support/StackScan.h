#pragma once

// Finds secrets left in the stack area below the calling frame: the place where the frames of a function the caller
// has just called lay. Call ClearStackBelow() before the operation (so that only what it leaves is found), run the
// operation from the same frame, then CountInStackBelow() with the bytes it must not have left behind.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace stackscan {

// Deeper than any of the library's kernels goes below the frame that calls it.
inline constexpr std::size_t kScanBytes = 32 * 1024;

[[gnu::noinline]] inline void ClearStackBelow() {
    volatile unsigned char area[kScanBytes];
    for (std::size_t i = 0; i < kScanBytes; ++i) area[i] = 0;
    __asm__ __volatile__("" : : "r"(area) : "memory");
}

// Every 8-byte window of `secret` (at any offset), and each of its 4-byte words in both byte orders paired with
// every other, so that a value is found whichever way a register spill laid out its words.
inline std::unordered_set<std::uint64_t> Needles(const std::uint8_t* secret, std::size_t length) {
    std::unordered_set<std::uint64_t> needles;
    for (std::size_t i = 0; i + 8 <= length; ++i) {
        std::uint64_t v;
        std::memcpy(&v, secret + i, 8);
        needles.insert(v);
    }
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i + 4 <= length; i += 4) {
        std::uint32_t w;
        std::memcpy(&w, secret + i, 4);
        words.push_back(w);
        words.push_back(__builtin_bswap32(w));
    }
    for (std::uint32_t a : words)
        for (std::uint32_t b : words)
            if (a != b) needles.insert(std::uint64_t{a} << 32 | b);
    return needles;
}

// How many 8-byte windows of the area below the caller's frame are needles. The area is read through a volatile
// pointer: what lies there is whatever earlier frames left, which the compiler must not assume anything about.
[[gnu::noinline]] inline std::size_t CountInStackBelow(const std::unordered_set<std::uint64_t>& needles) {
    unsigned char area[kScanBytes];
    __asm__ __volatile__("" : : "r"(area) : "memory");
    const volatile unsigned char* p = area;
    std::size_t found = 0;
    std::uint64_t window = 0;
    for (std::size_t i = 0; i < kScanBytes; ++i) {
        window = window >> 8 | std::uint64_t{p[i]} << 56;
        if (i >= 7 && needles.count(window) != 0) ++found;
    }
    return found;
}

}  // namespace stackscan
