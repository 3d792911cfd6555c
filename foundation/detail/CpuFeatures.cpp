/*
 * Works out which instruction sets the hardware kernels may use. The detection routine is picked
 * at compile time: cpuid on x86-64, the auxiliary vector on aarch64 Linux, an empty set anywhere
 * else. The first request runs it, removes the sets the environment mask names, and stores the
 * result, which answers every later request. One name table serves both architectures, so a mask
 * may name sets of either.
 */
#include "CpuFeatures.h"

#include <cstdlib>

#include "KernelTargets.h"

#if defined(SEKVORA_X86_64)
#include <cpuid.h>
#elif defined(SEKVORA_AARCH64) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace sekvora::detail {

namespace {

struct IsaName {
    std::string_view name;
    IsaSet bit;
};

constexpr IsaName kIsaNames[] = {
    {"aesni", isa::aesni},   {"pclmul", isa::pclmul}, {"avx", isa::avx},
    {"avx2", isa::avx2},     {"vaes", isa::vaes},     {"vpclmulqdq", isa::vpclmulqdq},
    {"sha", isa::sha},       {"bmi2", isa::bmi2},     {"aes", isa::aes},
    {"pmull", isa::pmull},   {"sha1", isa::sha1},     {"sha2", isa::sha2},
    {"sha512", isa::sha512}, {"sha3", isa::sha3},
};

#if defined(SEKVORA_X86_64)
// Whether the operating system saves and restores the SSE and AVX register state (XCR0 bits 1 and 2); without that,
// 256-bit instructions fault or lose their upper halves even where cpuid lists them.
bool OsSavesAvxState(unsigned ecx1) {
    // The order matters: xgetbv is itself an invalid instruction unless the system has set
    // OSXSAVE, so this bit is tested before it runs.
    const bool osxsave = (ecx1 >> 27) & 1;
    if (!osxsave) return false;
    unsigned lo = 0, hi = 0;
    __asm__ __volatile__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    // Both bits must be set: a low word of 7 leaves 6 and passes, while 3, SSE state without AVX
    // state, leaves 2 and fails.
    return (lo & 0x6) == 0x6;
}

IsaSet Detect() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return isa::none;
    const bool ssse3 = (c >> 9) & 1, sse41 = (c >> 19) & 1;
    const bool aesni = (c >> 25) & 1, pclmulqdq = (c >> 1) & 1;
    const bool avx = OsSavesAvxState(c) && ((c >> 28) & 1);
    bool bmi1 = false, bmi2 = false, sha = false, avx2 = false, vaes = false, vpclmulqdq = false;
    // This call overwrites a to d, so the leaf 1 bits have to be read out before it. Where leaf 7
    // is absent, the flags above stay false.
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
        bmi1 = (b >> 3) & 1;
        bmi2 = (b >> 8) & 1;
        sha = (b >> 29) & 1;
        avx2 = avx && ((b >> 5) & 1);
        vaes = avx && ((c >> 9) & 1);
        vpclmulqdq = avx && ((c >> 10) & 1);
    }
    IsaSet s = isa::none;
    if (sse41 && aesni) s |= isa::aesni;
    if (ssse3 && sse41 && pclmulqdq) s |= isa::pclmul;
    if (avx) s |= isa::avx;
    if (avx2) s |= isa::avx2;
    if (avx2 && vaes) s |= isa::vaes;
    if (avx2 && vpclmulqdq) s |= isa::vpclmulqdq;
    if (ssse3 && sse41 && sha) s |= isa::sha;
    if (bmi1 && bmi2) s |= isa::bmi2;
    return s;
}
#elif defined(SEKVORA_AARCH64) && defined(__linux__)
IsaSet Detect() {
    const unsigned long hw = getauxval(AT_HWCAP);
    IsaSet s = isa::none;
    if (hw & HWCAP_AES) s |= isa::aes;
    if (hw & HWCAP_PMULL) s |= isa::pmull;
    if (hw & HWCAP_SHA1) s |= isa::sha1;
    if (hw & HWCAP_SHA2) s |= isa::sha2;
    if (hw & HWCAP_SHA512) s |= isa::sha512;
    if (hw & HWCAP_SHA3) s |= isa::sha3;
    return s;
}
#else
IsaSet Detect() {
    return isa::none;
}
#endif

}  // namespace

IsaSet ParseCpuMask(std::string_view names) {
    IsaSet mask = isa::none;
    while (!names.empty()) {
        const std::size_t comma = names.find(',');
        const std::string_view name = names.substr(0, comma);
        for (const IsaName& known : kIsaNames)
            if (known.name == name) mask |= known.bit;
        // Without a comma the rest becomes empty and the loop ends. Names must match exactly: in
        // "vaes, aesni" the second name starts with a space, matches nothing and leaves aesni
        // usable.
        names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
    }
    return mask;
}

IsaSet ProcessorIsa() {
    // A function-local static is initialised exactly once, even when the first calls come from several threads.
    static const IsaSet usable = [] {
        const char* mask = std::getenv("SEKVORA_CPU_MASK");
        return Detect() & ~(mask ? ParseCpuMask(mask) : isa::none);
    }();
    return usable;
}

}  // namespace sekvora::detail
