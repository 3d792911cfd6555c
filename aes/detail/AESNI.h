#pragma once

#include <cstddef>

#include "../TAESCore.h"

// AES on the processor's AES instructions (AES-NI). The results are those of the portable reference bit for bit;
// only the speed differs. The kernels exist on x86-64 only; elsewhere CpuHasAesNi is simply false.
namespace sekvora::aes::detail {

// True when the processor offers AES-NI and SSE4.1. Asked of cpuid once; later calls return the stored answer.
bool CpuHasAesNi();

#if defined(__x86_64__)
// Same contract as EncryptBlocks / DecryptBlocks, with nk already checked. Must only be called when CpuHasAesNi().
void AesNiEncryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks);
void AesNiDecryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks);
#endif

}  // namespace sekvora::aes::detail
