#pragma once

#include <cstddef>
#include <cstdint>

#include "../TAESCore.h"
#include "CounterModeKernels.h"

// AES without tables: the cipher as a circuit of and, xor and fixed shifts over bit planes, eight blocks at a time.
// Every memory access and every branch depends only on lengths and key sizes, never on a key or on data, so no cache
// or branch timing tells anything about them. This is the path every seam takes where the processor has no AES
// instructions; its results are those of the table cipher bit for bit.
//
// Eight blocks are cut into eight 128-bit planes, plane b holding bit b of all 128 bytes; inside a plane the bit of
// block j, row r and column c sits at 32 r + 8 c + j, so that a row is one 32-bit lane. MixColumns moves whole lanes,
// SubBytes is the Boyar-Peralta S-box circuit (113 gates) run once over the eight planes, and the inverse S-box is
// that circuit between two copies of the inverse affine map. ShiftRows is left out of the rounds and made up for by
// where MixColumns and the round keys look (see MixColumns in the source). Serial modes (CBC encryption, OFB, CMAC)
// use one block of the eight and run at an eighth of the speed.
namespace sekvora::aes::detail {

// The key schedule of FIPS 197 on schedule words read little-endian (byte j at bits 8 j), with SubWord supplied: the
// one secret-dependent step, which the circuit or the processor's key-generation instruction performs without tables.
// Same result and contract as ReferenceKeyExpansion.
using SubWordFunction = std::uint32_t (*)(std::uint32_t word);
void KeyExpansionWith(const Byte* key, TCharArray60_4& w, Cardinal nk, SubWordFunction subWord);

// KeyExpansionWith SubWord computed by the circuit.
void BitslicedKeyExpansion(const Byte* key, TCharArray60_4& w, Cardinal nk);

// Same contracts as the block seam's runs (BlockCipher.h), with nk already checked.
void BitslicedEncryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks);
void BitslicedDecryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks);
void BitslicedCbcEncrypt(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out,
                         std::size_t blocks);
void BitslicedCbcDecrypt(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out,
                         std::size_t blocks);
void BitslicedOfbXor(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out,
                     std::size_t blocks);

// Same contract as the fused counter-mode kernels (CounterModeKernels.h).
void BitslicedCounterXor(const TCharArray60_4& w, Cardinal nk, bool reversed, Counter128& c, const Byte* in,
                         Byte* out, std::size_t length);

}  // namespace sekvora::aes::detail
