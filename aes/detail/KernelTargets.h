#pragma once

// The instruction sets the hardware kernels are compiled for, one name for each kind, so that every kernel of a kind
// asks the compiler for the same ones and runs only behind the matching check of foundation/detail/CpuFeatures.
#define SEKVORA_TARGET_AESNI __attribute__((target("aes,sse4.1")))
#define SEKVORA_TARGET_VAES __attribute__((target("aes,sse4.1,avx,avx2,vaes")))
#define SEKVORA_TARGET_CLMUL __attribute__((target("pclmul,ssse3,sse4.1")))
#define SEKVORA_TARGET_VCLMUL __attribute__((target("pclmul,ssse3,sse4.1,avx,avx2,vpclmulqdq")))
#define SEKVORA_TARGET_GCM_NI __attribute__((target("aes,pclmul,ssse3,sse4.1,avx")))
#define SEKVORA_TARGET_GCM_VAES __attribute__((target("aes,pclmul,ssse3,sse4.1,avx,avx2,vaes,vpclmulqdq")))
