#pragma once

#include <cstddef>

#include "../../foundation/detail/KernelTargets.h"
#include "../TAESCore.h"

// AES on the processor's AES instructions (AES-NI, and VAES for two blocks per instruction). The results are those of
// the portable reference bit for bit; only the speed differs. The kernels exist on x86-64 only; whether the processor
// has the instructions is its entry in the block seam's list to say.
//
// Every kernel clears the vector registers that held round keys before it returns.
namespace sekvora::aes::detail {

#if defined(SEKVORA_X86_64)
// Same contract as EncryptBlocks / DecryptBlocks, with nk already checked. Must only be called where
// the processor has AES-NI.
void AesNiEncryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks);
void AesNiDecryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks);

// Same contract as CbcEncryptBlocks, CbcDecryptBlocks and OfbXorBlocks, with nk already checked; chain is the
// 16-byte chaining value, read and advanced. Must only be called where the processor has AES-NI.
void AesNiCbcEncrypt(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out, std::size_t blocks);
void AesNiCbcDecrypt(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out, std::size_t blocks);
void AesNiOfbXor(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out, std::size_t blocks);

// The key schedule with SubWord on AESKEYGENASSIST; the words are those of every other schedule. Must only be called
// where the processor has AES-NI.
void AesNiKeyExpansion(const Byte* key, TCharArray60_4& w, Cardinal nk);

// The parallel runs on 256-bit registers. Must only be called where the processor has VAES.
void VaesEncryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks);
void VaesDecryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks);
void VaesCbcDecrypt(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out, std::size_t blocks);
#endif

}  // namespace sekvora::aes::detail
