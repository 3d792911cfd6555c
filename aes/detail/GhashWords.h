#pragma once

#include <cstddef>
#include <cstdint>

// The portable GHASH product on 64-bit words, with no branch and no memory index on the values multiplied.
//
// A carry-less product is built from ordinary integer products: each operand is split into four classes of bits
// four positions apart, and a product of two classes puts each sum of bit products into a four-bit field of its own,
// whose lowest bit is the carry-less result (a field overflows only where the overflow leaves the low 64 bits). That
// gives the low half of a 64 x 64-bit product; the high half is the low half of the product of the bit-reversed
// operands, reversed. Three such products (Karatsuba) make the 128 x 128-bit one, which is then reduced modulo
// x^128 + x^7 + x^2 + x + 1 with shifts, in GCM's reflected bit order throughout. Four blocks are multiplied by H^4 ..
// H side by side and reduced once, which keeps the multiplier busy instead of waiting on one product at a time.
namespace sekvora::aes::detail {

inline constexpr std::size_t kGhashWordsPowers = 4;

// H^(j + 1) for each j, split ahead for the six 64-bit products of one multiplication: its halves, their xor, and the
// same three bit-reversed. As secret as the key; its owner wipes it.
struct GhashWordsKey {
    std::uint64_t classes[kGhashWordsPowers][3][5];
};

// hi and lo are the hash subkey's two big-endian words, as a block is loaded.
void PrepareGhashWordsKey(std::uint64_t hi, std::uint64_t lo, GhashWordsKey& key);

// (xh, xl) = (xh, xl) * (yh, yl) for any two elements, without a prepared key.
void GhashWordsProduct(std::uint64_t yh, std::uint64_t yl, std::uint64_t& xh, std::uint64_t& xl);

// For each of `blocks` blocks B at data: X = (X xor B) * H, with X as its two big-endian words.
void GhashWordsBlocks(const GhashWordsKey& key, std::uint64_t& xh, std::uint64_t& xl, const std::uint8_t* data,
                      std::size_t blocks);

}  // namespace sekvora::aes::detail
