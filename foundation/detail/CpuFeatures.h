#pragma once

#include <cstdint>
#include <string_view>

// Which of the instruction sets behind the hardware kernels this process may use. The processor is asked once, on
// first use (cpuid on x86-64, the auxiliary vector's AT_HWCAP on aarch64), and the sets named in the environment
// variable SEKVORA_CPU_MASK (a comma-separated list such as "vaes,aesni" or "aes,pmull,sha1") are then taken away, so
// that every seam can be driven down to its portable path on any machine. The answer is fixed for the life of the
// process.
namespace sekvora::detail {

// One bit per instruction set, named as SEKVORA_CPU_MASK names it. Each bit already includes what its kernels need
// alongside (SSE4.1 and SSSE3 for the 128-bit sets, AVX2 for the 256-bit ones, OS support for the upper halves), so
// that a kernel's needs are just the sets it is named for.
using IsaSet = std::uint32_t;

namespace isa {
inline constexpr IsaSet none = 0;
// x86-64
inline constexpr IsaSet aesni = 1u << 0;       // AES-NI with SSE4.1
inline constexpr IsaSet pclmul = 1u << 1;      // PCLMULQDQ with SSSE3 and SSE4.1
inline constexpr IsaSet avx = 1u << 2;         // the three-operand AVX encodings, with OS support
inline constexpr IsaSet avx2 = 1u << 3;        // AVX2, with OS support
inline constexpr IsaSet vaes = 1u << 4;        // AES rounds on 256-bit registers
inline constexpr IsaSet vpclmulqdq = 1u << 5;  // carry-less multiplication on 256-bit registers
inline constexpr IsaSet sha = 1u << 6;         // the SHA extensions with SSSE3 and SSE4.1
inline constexpr IsaSet bmi2 = 1u << 7;        // BMI1 and BMI2 (and-not, rotates without flags)
// aarch64
inline constexpr IsaSet aes = 1u << 8;      // AESE/AESD/AESMC/AESIMC
inline constexpr IsaSet pmull = 1u << 9;    // 64-bit polynomial multiply
inline constexpr IsaSet sha1 = 1u << 10;    // SHA1C and friends
inline constexpr IsaSet sha2 = 1u << 11;    // SHA256H and friends
inline constexpr IsaSet sha512 = 1u << 12;  // ARMv8.2 SHA512H and friends
inline constexpr IsaSet sha3 = 1u << 13;    // ARMv8.2 EOR3, RAX1, XAR, BCAX
}  // namespace isa

// The sets a SEKVORA_CPU_MASK value names; names it does not know are ignored, as a mask written for another
// architecture must be.
IsaSet ParseCpuMask(std::string_view names);

// The sets the processor offers, less those SEKVORA_CPU_MASK takes away.
IsaSet ProcessorIsa();

// Whether every set of `needs` is there.
inline bool ProcessorHas(IsaSet needs) {
    return (ProcessorIsa() & needs) == needs;
}

}  // namespace sekvora::detail
