#pragma once

#include <cstddef>

#include "../../foundation/detail/KernelTargets.h"
#include "../TAESCore.h"
#include "CounterModeKernels.h"

// AES on the ARMv8 cryptography extension: the block runs and the fused counter mode, eight blocks in flight where
// the mode lets blocks run side by side (ECB, CBC decryption, counter mode). The results are those of the portable
// cipher bit for bit. Same contracts as the AES-NI kernels (nk already checked, chain the 16-byte chaining value);
// only to be called where the processor has the AES instructions. Every kernel clears the vector registers that held
// round keys before it returns.
namespace sekvora::aes::detail {

#if defined(SEKVORA_AARCH64)
void ArmEncryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks);
void ArmDecryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks);
void ArmCbcEncrypt(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out, std::size_t blocks);
void ArmCbcDecrypt(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out, std::size_t blocks);
void ArmOfbXor(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out, std::size_t blocks);
void ArmCounterXor(const TCharArray60_4& w, Cardinal nk, bool reversed, Counter128& c, const Byte* in, Byte* out,
                   std::size_t length);
#endif

}  // namespace sekvora::aes::detail
