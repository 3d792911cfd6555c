#pragma once

#include <cstddef>

#include "../TAESCore.h"

// AES on the processor's AES instructions (AES-NI). The results are those of the portable reference bit for bit;
// only the speed differs. The kernels exist on x86-64 only; whether the processor has the instructions is
// sekvora::detail::CpuHasAesNi's answer.
namespace sekvora::aes::detail {

#if defined(__x86_64__)
// Same contract as EncryptBlocks / DecryptBlocks, with nk already checked. Must only be called when
// sekvora::detail::CpuHasAesNi().
void AesNiEncryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks);
void AesNiDecryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks);
#endif

}  // namespace sekvora::aes::detail
