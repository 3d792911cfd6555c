#pragma once

// The carry-less multiply arithmetic that the GHASH and GCM kernels share. A field element is held byte-reversed, so
// that the coefficient of x^i sits at bit 127 - i of the register; the product of two such values is then the
// reversed product polynomial shifted right by one bit, which Reduce shifts back before folding the upper half in.
// Include only from x86-64 sources; every function needs SSSE3 and PCLMULQDQ (the 256-bit ones AVX2 and VPCLMULQDQ).
#include <immintrin.h>

#include <array>
#include <cstddef>

#include "../../foundation/detail/KernelTargets.h"
#include "Ghash.h"

namespace sekvora::aes::detail::clmul {

SEKVORA_TARGET_CLMUL inline __m128i ByteReverseMask() {
    return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

SEKVORA_TARGET_CLMUL inline __m128i LoadReversed(const void* p, __m128i mask) {
    return _mm_shuffle_epi8(_mm_loadu_si128(static_cast<const __m128i*>(p)), mask);
}

// The three parts of an unreduced product sum: lo and hi the products of the low and high halves, mid the sum of the
// cross products.
struct Wide {
    __m128i lo, mid, hi;
};

SEKVORA_TARGET_CLMUL inline Wide Multiply(__m128i a, __m128i b) {
    return Wide{_mm_clmulepi64_si128(a, b, 0x00),
                _mm_xor_si128(_mm_clmulepi64_si128(a, b, 0x01), _mm_clmulepi64_si128(a, b, 0x10)),
                _mm_clmulepi64_si128(a, b, 0x11)};
}

// The same sum with three products per block (Karatsuba): mid collects (a.lo xor a.hi) * (h.lo xor h.hi), hFolded
// carrying h.lo xor h.hi in its low half; Karatsuba() then turns mid into the true cross term.
SEKVORA_TARGET_CLMUL inline void AccumulateKaratsuba(Wide& sum, __m128i a, __m128i h, __m128i hFolded) {
    sum.lo = _mm_xor_si128(sum.lo, _mm_clmulepi64_si128(a, h, 0x00));
    sum.hi = _mm_xor_si128(sum.hi, _mm_clmulepi64_si128(a, h, 0x11));
    const __m128i aFolded = _mm_xor_si128(a, _mm_shuffle_epi32(a, 0x4E));
    sum.mid = _mm_xor_si128(sum.mid, _mm_clmulepi64_si128(aFolded, hFolded, 0x00));
}

SEKVORA_TARGET_CLMUL inline Wide Karatsuba(const Wide& w) {
    return Wide{w.lo, _mm_xor_si128(w.mid, _mm_xor_si128(w.lo, w.hi)), w.hi};
}

SEKVORA_TARGET_CLMUL inline __m128i LoadBlock(const std::array<Byte, 16>& b) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(b.data()));
}

// 128-bit logical right shift by k (1 to 63).
template <int K>
SEKVORA_TARGET_CLMUL inline __m128i ShiftRight128(__m128i x) {
    return _mm_or_si128(_mm_srli_epi64(x, K), _mm_srli_si128(_mm_slli_epi64(x, 64 - K), 8));
}

// The field element of a product sum, reduced modulo x^128 + x^7 + x^2 + x + 1.
SEKVORA_TARGET_CLMUL inline __m128i Reduce(const Wide& w) {
    __m128i low = _mm_xor_si128(w.lo, _mm_slli_si128(w.mid, 8));
    __m128i high = _mm_xor_si128(w.hi, _mm_srli_si128(w.mid, 8));
    // Undo the one-bit offset of reversed operands: shift the 256-bit product left by one.
    const __m128i carryLow = _mm_srli_epi64(low, 63);
    const __m128i carryHigh = _mm_srli_epi64(high, 63);
    low = _mm_or_si128(_mm_slli_epi64(low, 1), _mm_slli_si128(carryLow, 8));
    high =
        _mm_or_si128(_mm_or_si128(_mm_slli_epi64(high, 1), _mm_slli_si128(carryHigh, 8)), _mm_srli_si128(carryLow, 8));
    // low holds the coefficients of x^128 and up. x^128 = x^7 + x^2 + x + 1: multiplying by x^k is a right shift by
    // k here; the bits that fall off the bottom are fed back in once more before shifting.
    const __m128i spill =
        _mm_xor_si128(_mm_xor_si128(_mm_slli_epi64(low, 63), _mm_slli_epi64(low, 62)), _mm_slli_epi64(low, 57));
    const __m128i f = _mm_xor_si128(low, _mm_slli_si128(spill, 8));
    return _mm_xor_si128(_mm_xor_si128(high, f),
                         _mm_xor_si128(_mm_xor_si128(ShiftRight128<1>(f), ShiftRight128<2>(f)), ShiftRight128<7>(f)));
}

// GHASH of whole blocks on a byte-reversed running value. Up to sixteen blocks share one reduction: block j of a
// group of n is multiplied by H^(n - j), the running value joining the first block.
SEKVORA_TARGET_CLMUL inline __m128i GhashReversed(const GhashKey& key, __m128i x, const Byte* data, std::size_t blocks,
                                                  __m128i mask) {
    while (blocks > 0) {
        const std::size_t n = blocks < kGhashPowers ? blocks : kGhashPowers;
        const std::size_t first = kGhashPowers - n;
        const __m128i zero = _mm_setzero_si128();
        Wide sum{zero, zero, zero};
        for (std::size_t j = n; j-- > 0;) {
            __m128i d = LoadReversed(data + 16 * j, mask);
            if (j == 0) d = _mm_xor_si128(d, x);
            AccumulateKaratsuba(sum, d, LoadBlock(key.powers[first + j]), LoadBlock(key.folded[first + j]));
        }
        x = Reduce(Karatsuba(sum));
        data += 16 * n;
        blocks -= n;
    }
    return x;
}

// Sums of products on both 128-bit lanes at once; Fold adds the lanes together.
struct Wide256 {
    __m256i lo, mid, hi;
};

// The same sum with three products per block (Karatsuba): mid collects (a.lo xor a.hi) * (h.lo xor h.hi), where
// hFolded carries h.lo xor h.hi in the low half of each lane; FoldKaratsuba turns it into the true cross term.
SEKVORA_TARGET_VCLMUL inline void AccumulateKaratsuba(Wide256& sum, __m256i a, __m256i h, __m256i hFolded) {
    sum.lo = _mm256_xor_si256(sum.lo, _mm256_clmulepi64_epi128(a, h, 0x00));
    sum.hi = _mm256_xor_si256(sum.hi, _mm256_clmulepi64_epi128(a, h, 0x11));
    const __m256i aFolded = _mm256_xor_si256(a, _mm256_shuffle_epi32(a, 0x4E));
    sum.mid = _mm256_xor_si256(sum.mid, _mm256_clmulepi64_epi128(aFolded, hFolded, 0x00));
}

SEKVORA_TARGET_VCLMUL inline __m128i FoldLanes(__m256i x) {
    return _mm_xor_si128(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
}

SEKVORA_TARGET_VCLMUL inline Wide Fold(const Wide256& w) {
    return Wide{FoldLanes(w.lo), FoldLanes(w.mid), FoldLanes(w.hi)};
}

SEKVORA_TARGET_VCLMUL inline Wide FoldKaratsuba(const Wide256& w) {
    return Karatsuba(Fold(w));
}

}  // namespace sekvora::aes::detail::clmul
