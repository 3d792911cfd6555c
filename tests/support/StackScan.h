#pragma once

// Finds secrets left in the stack area below the calling frame: the place where the frames of a function the caller
// has just called lay. Call ClearStackBelow() before the operation (so that only what it leaves is found), run the
// operation from the same frame (through RunAndSaveVectorRegisters to see the registers too), then
// CountInStackBelow() with the bytes it must not have left behind.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_set>
#include <vector>

#include "foundation/detail/StackScrub.h"

namespace stackscan {

// Four times the deepest scrub the library makes (64 KiB in a plain build, more under the sanitizers' deeper frames),
// so that what a kernel left below the part its seam clears lies well inside the window rather than past its edge.
inline constexpr std::size_t kScanBytes = 4 * sekvora::detail::kKernelStackBytes;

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

// How many 8-byte windows of p[0, length) are needles. Volatile: what lies there is whatever earlier code left, which
// the compiler must not assume anything about.
inline std::size_t CountIn(const volatile unsigned char* p, std::size_t length,
                           const std::unordered_set<std::uint64_t>& needles) {
    std::size_t found = 0;
    std::uint64_t window = 0;
    for (std::size_t i = 0; i < length; ++i) {
        window = window >> 8 | std::uint64_t{p[i]} << 56;
        if (i >= 7 && needles.count(window) != 0) ++found;
    }
    return found;
}

// How many 8-byte windows of the area below the caller's frame are needles.
[[gnu::noinline]] inline std::size_t CountInStackBelow(const std::unordered_set<std::uint64_t>& needles) {
    unsigned char area[kScanBytes];
    __asm__ __volatile__("" : : "r"(area) : "memory");
    return CountIn(area, kScanBytes, needles);
}

// The sixteen vector registers as an operation left them, each in its full 256 bits. Seen where the processor has
// AVX (vzeroall clears them all at once before the operation); elsewhere they stay zero here.
struct VectorRegisters {
    alignas(32) unsigned char bytes[16 * 32] = {};
};

// Clears the vector registers (so that only what `operation` leaves is seen, not the needles' own computation), runs
// it and saves the registers right after it returns, before other code can touch them.
[[gnu::noinline]] inline VectorRegisters RunAndSaveVectorRegisters(const std::function<void()>& operation) {
    VectorRegisters saved;
#if defined(__x86_64__)
    if (!__builtin_cpu_supports("avx")) {
        operation();
        return saved;
    }
    __asm__ __volatile__("vzeroall" ::: "memory");
    operation();
    __asm__ __volatile__(
        "vmovdqu %%ymm0, 0(%0)\n\tvmovdqu %%ymm1, 32(%0)\n\tvmovdqu %%ymm2, 64(%0)\n\tvmovdqu %%ymm3, 96(%0)\n\t"
        "vmovdqu %%ymm4, 128(%0)\n\tvmovdqu %%ymm5, 160(%0)\n\tvmovdqu %%ymm6, 192(%0)\n\tvmovdqu %%ymm7, 224(%0)\n\t"
        "vmovdqu %%ymm8, 256(%0)\n\tvmovdqu %%ymm9, 288(%0)\n\tvmovdqu %%ymm10, 320(%0)\n\tvmovdqu %%ymm11, 352(%0)\n\t"
        "vmovdqu %%ymm12, 384(%0)\n\tvmovdqu %%ymm13, 416(%0)\n\tvmovdqu %%ymm14, 448(%0)\n\tvmovdqu %%ymm15, 480(%0)"
        :
        : "r"(saved.bytes)
        : "memory");
#else
    operation();
#endif
    return saved;
}

// How many needles the registers hold, each register searched on its own.
inline std::size_t CountInRegisters(const VectorRegisters& registers,
                                    const std::unordered_set<std::uint64_t>& needles) {
    std::size_t found = 0;
    for (std::size_t r = 0; r < 16; ++r) found += CountIn(registers.bytes + 32 * r, 32, needles);
    return found;
}

}  // namespace stackscan
