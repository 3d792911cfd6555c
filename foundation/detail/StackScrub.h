#pragma once

#include <cstddef>

#include "SecureWipe.h"

namespace sekvora::detail {

// AddressSanitizer puts guard zones around every local, which makes the same frames several times deeper.
#if defined(__SANITIZE_ADDRESS__)
#define SEKVORA_STACK_SCRUB_SCALE 4
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SEKVORA_STACK_SCRUB_SCALE 4
#endif
#endif
#ifndef SEKVORA_STACK_SCRUB_SCALE
#define SEKVORA_STACK_SCRUB_SCALE 1
#endif
inline constexpr std::size_t kStackScrubScale = SEKVORA_STACK_SCRUB_SCALE;
#undef SEKVORA_STACK_SCRUB_SCALE

// How much stack below a seam's frame its kernels may have used for spilled round keys, keyed hash states and
// message schedules (SHA-512's four-block schedule alone takes 7.5 KiB). Generous: clearing 16 KiB costs a few hundred
// nanoseconds. A seam whose kernels are known to stay shallower passes its own, smaller size.
inline constexpr std::size_t kKernelStackBytes = 16384 * kStackScrubScale;

// Clears the stack area that the kernels called by the caller have just used, so that round keys and keyed states the
// compiler spilled there do not outlive the operation. It must not be inlined: its own frame then lies where the
// returned kernels' frames were, just below the caller's. SecureWipe's barrier keeps the clearing from being dropped.
template <std::size_t Bytes = kKernelStackBytes>
[[gnu::noinline]] inline void ScrubStack() noexcept {
    unsigned char area[Bytes];
    SecureWipe(area, sizeof area);
}

}  // namespace sekvora::detail
