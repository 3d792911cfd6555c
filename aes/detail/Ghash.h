#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "../../foundation/detail/KernelSeam.h"
#include "../TAESModes.h"
#include "GhashWords.h"

// Multiplication in GF(2^128) with the bit order of GCM (bit 0 is the most significant bit of byte 0, the field
// polynomial x^128 + x^7 + x^2 + x + 1), and GHASH over runs of whole blocks. GhashBlocks is the fast path that the
// modes use; the single products serve the block-level operations of TAESModes.
namespace sekvora::aes::detail {

// Res = X * Y, one bit of X at a time, with branches on the bits of X and Y: the arithmetic as written down, kept as
// the yardstick for tests. Res may be X or Y.
void GfMultiplyBitwise(const TCharArray16& X, const TCharArray16& Y, TCharArray16& Res);

// Res = X * Y on 64-bit words, with no branch or index on either. Res may be X or Y.
void GfMultiply(const TCharArray16& X, const TCharArray16& Y, TCharArray16& Res);

// M[i][b] = E(i, b) * H, where E(i, b) holds b in byte i and zeros elsewhere; then X * H is the xor of M[i][X[i]].
void GfBuildTable(const TCharArray16& H, TCharArray16_256_16& M);
// res = X * H through the table that GfBuildTable made for H. res may be X. Every entry of M is read and the ones X
// picks are kept by masks, so that the cache does not show which: 4096 entries per product, the price of a table
// whose index is the data.
void GfMultiplyTable(const TCharArray16& X, const TCharArray16_256_16& M, TCharArray16& res);

// How many blocks the carry-less kernels fold into one reduction.
inline constexpr std::size_t kGhashPowers = 16;

// Everything the GHASH kernels need of one hash subkey. Each carry-less entry's prepare fills the powers in the form
// its kernels read: on x86-64 powers[j] holds H^(16 - j) byte-reversed, the form in which PCLMULQDQ sees a field
// element, and folded[j] the xor of the two halves of powers[j] in its first eight bytes, for a product of three
// carry-less multiplications instead of four; on aarch64 powers[k - 1] holds H^k bit-reversed (GhashPmull.h). words
// is H prepared for the portable path. Wiped by its owner: as secret as the key.
struct GhashKey {
    alignas(32) std::array<std::array<Byte, 16>, kGhashPowers> powers{};
    alignas(32) std::array<std::array<Byte, 16>, kGhashPowers> folded{};
    GhashWordsKey words{};
};

// Fills key for the hash subkey H, in the form the GHASH entry chosen in this process reads (the GCM kernels, which
// run only where that entry is the carry-less one, read the powers too).
void PrepareGhashKey(const TCharArray16& H, GhashKey& key);
void WipeGhashKey(GhashKey& key) noexcept;

// X = GHASH of `blocks` whole blocks at data, starting from X: for each block B, X = (X xor B) * H. Runs on the
// carry-less multiply instructions where the processor has them.
void GhashBlocks(const GhashKey& key, TCharArray16& X, const Byte* data, std::size_t blocks);

// The implementations behind the two, fastest first: "pclmulqdq" or "pmull", then "portable". A key is prepared by the entry
// that runs over it.
struct GhashRuns {
    void (*prepare)(const TCharArray16& H, GhashKey& key);
    void (*blocks)(const GhashKey& key, TCharArray16& X, const Byte* data, std::size_t blocks);
};
sekvora::detail::KernelList<GhashRuns> GhashKernels();

// The name of the entry GhashBlocks takes in this process.
const char* GhashProvider();

}  // namespace sekvora::aes::detail
