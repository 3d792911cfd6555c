#pragma once

// Clears the sixteen 128-bit vector registers, which the AES, GHASH and CMAC kernels leave holding round keys,
// keystream and powers of the hash subkey. Every one of them is caller-saved, so a kernel can do this just before it
// returns. A kernel that used 256-bit registers clears their upper halves itself (VZEROALL): these legacy encodings
// leave them alone.
namespace sekvora::aes::detail {

#if defined(__x86_64__)
inline void ClearVectorRegisters() {
    __asm__ __volatile__(
        "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
        "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
        "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
        "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15" ::
            : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
              "xmm13", "xmm14", "xmm15");
}
#endif

}  // namespace sekvora::aes::detail
