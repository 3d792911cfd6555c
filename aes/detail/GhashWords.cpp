#include "GhashWords.h"

#include "../../foundation/detail/Endian.h"

namespace sekvora::aes::detail {

namespace {

// Five classes of bits, bit p in class p mod 5. A 64-bit operand has at most 13 bits in a class, so a sum of bit
// products never reaches the next bit of its class (five places up), and one full 64 x 64-bit integer product of two
// classes is exact on the class it lands in.
constexpr int kClasses = 5;
constexpr std::uint64_t kClassMask[kClasses] = {0x1084210842108421, 0x2108421084210842, 0x4210842108421084,
                                                0x8421084210842108, 0x0842108421084210};

__extension__ using Wide = unsigned __int128;

using Classes = std::uint64_t[kClasses];
using Operand = Classes[3];

inline void SplitClasses(std::uint64_t v, Classes& c) {
    for (int i = 0; i < kClasses; ++i) c[i] = v & kClassMask[i];
}

// The 127-bit carry-less product of x and the value whose classes are y, as high and low words.
inline void Carryless(std::uint64_t x, const Classes& y, std::uint64_t& high, std::uint64_t& low) {
    std::uint64_t xc[kClasses];
    SplitClasses(x, xc);
    high = low = 0;
    for (int c = 0; c < kClasses; ++c) {
        Wide z = 0;
        for (int i = 0; i < kClasses; ++i) z ^= static_cast<Wide>(xc[i]) * y[(c - i + kClasses) % kClasses];
        // Bit 64 + q is in class (q + 4) mod 5, so the high word's mask for class c is that of class c + 1.
        low |= static_cast<std::uint64_t>(z) & kClassMask[c];
        high |= static_cast<std::uint64_t>(z >> 64) & kClassMask[(c + 1) % kClasses];
    }
}

// A 255-bit product before reduction, c[3] the most significant word: bit 254 - i holds the coefficient of x^i.
struct Unreduced {
    std::uint64_t c[4] = {};
};

// acc ^= (xh, xl) * y, unreduced; Karatsuba's three products of 64 x 64 bits.
inline void MultiplyInto(const Operand& y, std::uint64_t xh, std::uint64_t xl, Unreduced& acc) {
    std::uint64_t hh, hl, lh, ll, mh, ml;
    Carryless(xh, y[0], hh, hl);
    Carryless(xl, y[1], lh, ll);
    Carryless(xh ^ xl, y[2], mh, ml);
    acc.c[3] ^= hh;
    acc.c[2] ^= hl ^ mh ^ hh ^ lh;
    acc.c[1] ^= lh ^ ml ^ hl ^ ll;
    acc.c[0] ^= ll;
}

inline void Reduce(const Unreduced& p, std::uint64_t& xh, std::uint64_t& xl) {
    // One place up, bit 255 - i holds x^i: the high 128 bits are the reflected low half of the product, the low 128
    // bits its high half.
    const std::uint64_t d3 = (p.c[3] << 1) | (p.c[2] >> 63), d2 = (p.c[2] << 1) | (p.c[1] >> 63);
    const std::uint64_t d1 = (p.c[1] << 1) | (p.c[0] >> 63), d0 = p.c[0] << 1;
    // x^128 = x^7 + x^2 + x + 1: the high half times (1 + x + x^2 + x^7) is a right shift by 0, 1, 2 and 7 in the
    // reflected order. What those shifts push out below bit 0 (s0) is at x^128 and above, and is folded once more.
    const std::uint64_t s1 = d0 ^ ((d0 >> 1) | (d1 << 63)) ^ ((d0 >> 2) | (d1 << 62)) ^ ((d0 >> 7) | (d1 << 57));
    const std::uint64_t s2 = d1 ^ (d1 >> 1) ^ (d1 >> 2) ^ (d1 >> 7);
    const std::uint64_t s0 = (d0 << 63) ^ (d0 << 62) ^ (d0 << 57);
    xh = d3 ^ s2 ^ s0 ^ (s0 >> 1) ^ (s0 >> 2) ^ (s0 >> 7);
    xl = d2 ^ s1;
}

void SplitOperand(std::uint64_t hi, std::uint64_t lo, Operand& y) {
    SplitClasses(hi, y[0]);
    SplitClasses(lo, y[1]);
    SplitClasses(hi ^ lo, y[2]);
}

}  // namespace

void PrepareGhashWordsKey(std::uint64_t hi, std::uint64_t lo, GhashWordsKey& key) {
    SplitOperand(hi, lo, key.classes[0]);
    std::uint64_t ph = hi, pl = lo;
    for (std::size_t j = 1; j < kGhashWordsPowers; ++j) {
        Unreduced p;
        MultiplyInto(key.classes[0], ph, pl, p);
        Reduce(p, ph, pl);
        SplitOperand(ph, pl, key.classes[j]);
    }
}

void GhashWordsProduct(std::uint64_t yh, std::uint64_t yl, std::uint64_t& xh, std::uint64_t& xl) {
    Operand y;
    SplitOperand(yh, yl, y);
    Unreduced p;
    MultiplyInto(y, xh, xl, p);
    Reduce(p, xh, xl);
}

void GhashWordsBlocks(const GhashWordsKey& key, std::uint64_t& xh, std::uint64_t& xl, const std::uint8_t* data,
                      std::size_t blocks) {
    using sekvora::detail::LoadBigEndian;
    std::size_t b = 0;
    for (; blocks - b >= kGhashWordsPowers; b += kGhashWordsPowers) {
        Unreduced p;
        for (std::size_t j = 0; j < kGhashWordsPowers; ++j) {
            const std::uint8_t* block = data + 16 * (b + j);
            std::uint64_t h = LoadBigEndian<std::uint64_t>(block), l = LoadBigEndian<std::uint64_t>(block + 8);
            if (j == 0) {
                h ^= xh;
                l ^= xl;
            }
            MultiplyInto(key.classes[kGhashWordsPowers - 1 - j], h, l, p);
        }
        Reduce(p, xh, xl);
    }
    for (; b < blocks; ++b) {
        Unreduced p;
        MultiplyInto(key.classes[0], xh ^ LoadBigEndian<std::uint64_t>(data + 16 * b),
                     xl ^ LoadBigEndian<std::uint64_t>(data + 16 * b + 8), p);
        Reduce(p, xh, xl);
    }
}

}  // namespace sekvora::aes::detail
