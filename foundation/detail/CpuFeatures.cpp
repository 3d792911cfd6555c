#include "CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace sekvora::detail {

const CpuFeatures& ProcessorFeatures() {
    // A function-local static is initialised exactly once, even when the first calls come from several threads.
    static const CpuFeatures features = [] {
        CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
        f.ssse3 = (c >> 9) & 1;
        f.sse41 = (c >> 19) & 1;
        f.aesni = (c >> 25) & 1;
        if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
            f.bmi1 = (b >> 3) & 1;
            f.bmi2 = (b >> 8) & 1;
            f.sha = (b >> 29) & 1;
        }
#endif
        return f;
    }();
    return features;
}

}  // namespace sekvora::detail
