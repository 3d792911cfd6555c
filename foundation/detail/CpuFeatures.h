#pragma once

// Which of the instructions behind the accelerated kernels the processor offers. cpuid is asked once, on the first
// call; the answers are then fixed for the life of the process. Everything is false off x86.
namespace sekvora::detail {

struct CpuFeatures {
    bool ssse3 = false;
    bool sse41 = false;
    bool aesni = false;
    bool sha = false;
    bool bmi1 = false;
    bool bmi2 = false;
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

// BMI1 and BMI2 (and-not, rotate without flags), which the Keccak permutation's second build uses.
inline bool CpuHasBmi() {
    const CpuFeatures& cpu = ProcessorFeatures();
    return cpu.bmi1 && cpu.bmi2;
}

}  // namespace sekvora::detail
