#pragma once

// The platform guard and the instruction sets every hardware kernel of aes/ and hash/ is compiled for, one name for
// each kind, so that all kernels of a kind ask the compiler for the same ones. A kernel built for a target runs only
// behind the matching instruction sets of foundation/detail/CpuFeatures.h, which its entry in a seam's list names.
//
// SEKVORA_X86_64 / SEKVORA_AARCH64: the architecture whose kernels this build compiles; on any other, every seam has
// only its portable entry.
#if defined(__x86_64__)
#define SEKVORA_X86_64 1
#elif defined(__aarch64__)
#define SEKVORA_AARCH64 1
#endif

#if defined(SEKVORA_X86_64)
#define SEKVORA_TARGET_AESNI __attribute__((target("aes,sse4.1")))
#define SEKVORA_TARGET_VAES __attribute__((target("aes,sse4.1,avx,avx2,vaes")))
#define SEKVORA_TARGET_CLMUL __attribute__((target("pclmul,ssse3,sse4.1")))
#define SEKVORA_TARGET_VCLMUL __attribute__((target("pclmul,ssse3,sse4.1,avx,avx2,vpclmulqdq")))
#define SEKVORA_TARGET_GCM_NI __attribute__((target("aes,pclmul,ssse3,sse4.1,avx")))
#define SEKVORA_TARGET_GCM_VAES __attribute__((target("aes,pclmul,ssse3,sse4.1,avx,avx2,vaes,vpclmulqdq")))
#define SEKVORA_TARGET_SHA __attribute__((target("sha,sse4.1,ssse3")))
#define SEKVORA_TARGET_AVX2_BMI2 __attribute__((target("avx2,bmi,bmi2")))
#define SEKVORA_TARGET_BMI2 __attribute__((target("bmi,bmi2")))
#endif

#if defined(SEKVORA_AARCH64)
// The ARMv8 cryptography extension (AES, PMULL, SHA-1, SHA-256), and the ARMv8.2 SHA-512 and SHA-3 instructions.
#define SEKVORA_TARGET_ARM_CRYPTO __attribute__((target("+crypto")))
#define SEKVORA_TARGET_ARM_SHA3 __attribute__((target("arch=armv8.2-a+sha3")))
#endif
