#pragma once

#include <cstddef>

#include "SecureWipe.h"

namespace sekvora::detail {

// How much stack below a seam's frame its kernels may have used for spilled round keys, keyed hash states and
// message schedules. Generous: clearing 8 KiB costs well under a microsecond, far less than one key schedule.
inline constexpr std::size_t kKernelStackBytes = 8192;

// Clears the stack area that the kernels called by the caller have just used, so that round keys and keyed states the
// compiler spilled there do not outlive the operation. It must not be inlined: its own frame then lies where the
// returned kernels' frames were, just below the caller's. SecureWipe's barrier keeps the clearing from being dropped.
[[gnu::noinline]] inline void ScrubStack() noexcept {
    unsigned char area[kKernelStackBytes];
    SecureWipe(area, sizeof area);
}

}  // namespace sekvora::detail
