/*
 * Asks CPUID once whether the processor has the instructions the accelerated kernels need, and
 * answers later calls from the cached result.
 */
#include "TSHA1Cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace sekvora::hash::detail {

bool CpuHasShaExtensions() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool available = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
        const bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
        // Leaf 7 may not exist on older processors; the call then returns 0.
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
        const bool sha = (b >> 29) & 1;
        return ssse3 && sse41 && sha;
    }();
    return available;
#else
    return false;
#endif
}

}  // namespace sekvora::hash::detail
