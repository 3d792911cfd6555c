#include "CpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace sekvora::detail {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// Whether the operating system saves and restores the SSE and AVX register state (XCR0 bits 1 and 2); without that,
// 256-bit instructions fault or lose their upper halves even where cpuid lists them.
bool OsSavesAvxState(unsigned ecx1) {
    const bool osxsave = (ecx1 >> 27) & 1;
    if (!osxsave) return false;
    unsigned lo = 0, hi = 0;
    __asm__ __volatile__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 0x6) == 0x6;
}
#endif

}  // namespace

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
        f.pclmulqdq = (c >> 1) & 1;
        const bool avxState = OsSavesAvxState(c);
        f.avx = avxState && ((c >> 28) & 1);
        if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
            f.bmi1 = (b >> 3) & 1;
            f.bmi2 = (b >> 8) & 1;
            f.sha = (b >> 29) & 1;
            f.avx2 = f.avx && ((b >> 5) & 1);
            f.vaes = f.avx && ((c >> 9) & 1);
            f.vpclmulqdq = f.avx && ((c >> 10) & 1);
        }
#endif
        return f;
    }();
    return features;
}

}  // namespace sekvora::detail
