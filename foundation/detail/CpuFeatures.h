#pragma once

// Which of the instructions behind the accelerated kernels the processor offers. cpuid is asked once, on the first
// call; the answers are then fixed for the life of the process. Everything is false off x86.
namespace sekvora::detail {

struct CpuFeatures {
    bool ssse3 = false;
    bool sse41 = false;
    bool aesni = false;
    bool pclmulqdq = false;
    bool sha = false;
    bool bmi1 = false;
    bool bmi2 = false;
    // The 256-bit ones count only where the operating system also saves the upper register halves.
    bool avx = false;
    bool avx2 = false;
    bool vaes = false;
    bool vpclmulqdq = false;
};

const CpuFeatures& ProcessorFeatures();

// The SHA extensions together with SSSE3 and SSE4.1, which the accelerated SHA-1 and SHA-256 kernels need.
inline bool CpuHasShaExtensions() {
    const CpuFeatures& cpu = ProcessorFeatures();
    return cpu.ssse3 && cpu.sse41 && cpu.sha;
}

// AES-NI together with SSE4.1, which the AES kernels need.
inline bool CpuHasAesNi() {
    const CpuFeatures& cpu = ProcessorFeatures();
    return cpu.sse41 && cpu.aesni;
}

// Carry-less multiplication on 128-bit registers, with the SSSE3 byte shuffles that GHASH needs around it.
inline bool CpuHasPclmul() {
    const CpuFeatures& cpu = ProcessorFeatures();
    return cpu.ssse3 && cpu.sse41 && cpu.pclmulqdq;
}

// AES rounds on 256-bit registers (two blocks per instruction), with the AVX2 integer operations around them.
inline bool CpuHasVaes() {
    const CpuFeatures& cpu = ProcessorFeatures();
    return CpuHasAesNi() && cpu.avx2 && cpu.vaes;
}

// Carry-less multiplication on 256-bit registers, as a stitched VAES GCM kernel needs.
inline bool CpuHasVpclmul() {
    const CpuFeatures& cpu = ProcessorFeatures();
    return CpuHasPclmul() && cpu.avx2 && cpu.vpclmulqdq;
}

// BMI1 and BMI2 (and-not, rotate without flags), which the Keccak permutation's second build uses.
inline bool CpuHasBmi() {
    const CpuFeatures& cpu = ProcessorFeatures();
    return cpu.bmi1 && cpu.bmi2;
}

// AVX2 with BMI2, for kernels that vectorise a message schedule and rotate with RORX.
inline bool CpuHasAvx2Bmi2() {
    const CpuFeatures& cpu = ProcessorFeatures();
    return cpu.avx2 && cpu.bmi2;
}

}  // namespace sekvora::detail
