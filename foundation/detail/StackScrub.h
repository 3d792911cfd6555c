#pragma once

#include <cstddef>

#include "SecureWipe.h"

namespace sekvora::detail {

// AddressSanitizer puts guard zones around every local, and ThreadSanitizer's instrumentation spills more, which makes
// the same frames several times deeper.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SEKVORA_STACK_SCRUB_SCALE 4
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SEKVORA_STACK_SCRUB_SCALE 4
#endif
#endif
#ifndef SEKVORA_STACK_SCRUB_SCALE
#define SEKVORA_STACK_SCRUB_SCALE 1
#endif
inline constexpr std::size_t kStackScrubScale = SEKVORA_STACK_SCRUB_SCALE;
#undef SEKVORA_STACK_SCRUB_SCALE

// How much stack below a seam's frame its kernels may have used for spilled round keys, keyed hash states and
// message schedules (SHA-512's schedules of two four-block groups alone take 10 KiB). Generous: clearing 16 KiB costs
// a few hundred nanoseconds. A seam whose kernels are known to stay shallower passes its own, smaller size.
inline constexpr std::size_t kKernelStackBytes = 16384 * kStackScrubScale;

// Zeroes xmm0..xmm15 after a kernel that held round keys or keyed states in them, so that no later code that saves
// registers (a signal handler, a context switch into a core dump) finds them there. SSE2 is part of x86-64, so this
// runs everywhere there; 256-bit kernels end with vzeroall instead, which also clears the upper halves. The registers
// are the caller's to lose under the calling convention, so nothing else is disturbed. On aarch64 the same holds for
// all 32 vector registers, except that the low halves of v8..v15, which the calling convention keeps for the caller,
// come back as the caller had them.
inline void ClearVectorRegisters() noexcept {
#if defined(__x86_64__)
    __asm__ __volatile__(
        "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
        "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
        "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
        "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15"
        :
        :
        : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
          "xmm13", "xmm14", "xmm15");
#elif defined(__aarch64__)
    __asm__ __volatile__(
        "movi v0.16b, #0\n\tmovi v1.16b, #0\n\tmovi v2.16b, #0\n\tmovi v3.16b, #0\n\t"
        "movi v4.16b, #0\n\tmovi v5.16b, #0\n\tmovi v6.16b, #0\n\tmovi v7.16b, #0\n\t"
        "movi v8.16b, #0\n\tmovi v9.16b, #0\n\tmovi v10.16b, #0\n\tmovi v11.16b, #0\n\t"
        "movi v12.16b, #0\n\tmovi v13.16b, #0\n\tmovi v14.16b, #0\n\tmovi v15.16b, #0\n\t"
        "movi v16.16b, #0\n\tmovi v17.16b, #0\n\tmovi v18.16b, #0\n\tmovi v19.16b, #0\n\t"
        "movi v20.16b, #0\n\tmovi v21.16b, #0\n\tmovi v22.16b, #0\n\tmovi v23.16b, #0\n\t"
        "movi v24.16b, #0\n\tmovi v25.16b, #0\n\tmovi v26.16b, #0\n\tmovi v27.16b, #0\n\t"
        "movi v28.16b, #0\n\tmovi v29.16b, #0\n\tmovi v30.16b, #0\n\tmovi v31.16b, #0"
        :
        :
        : "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10", "v11", "v12", "v13", "v14", "v15", "v16",
          "v17", "v18", "v19", "v20", "v21", "v22", "v23", "v24", "v25", "v26", "v27", "v28", "v29", "v30", "v31");
#endif
}

// Clears the stack area that the kernels called by the caller have just used, so that round keys and keyed states the
// compiler spilled there do not outlive the operation. It must not be inlined: its own frame then lies where the
// returned kernels' frames were, just below the caller's. SecureWipe's barrier keeps the clearing from being dropped.
// The vector registers, where the kernels held the same values, are cleared too.
template <std::size_t Bytes = kKernelStackBytes>
[[gnu::noinline]] inline void ScrubStack() noexcept {
    unsigned char area[Bytes];
    SecureWipe(area, sizeof area);
    ClearVectorRegisters();
}

}  // namespace sekvora::detail
