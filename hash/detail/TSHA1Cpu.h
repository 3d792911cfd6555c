#pragma once

namespace sekvora::hash::detail {

// True when the processor offers the SHA extensions together with SSSE3 and SSE4.1, which the
// accelerated SHA-1 and SHA-256 kernels need. Always false off x86.
bool CpuHasShaExtensions();

}  // namespace sekvora::hash::detail
