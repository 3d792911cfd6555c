#pragma once

// GHASH on the ARMv8 64-bit polynomial multiply (PMULL), shared by GhashBlocks and the GCM kernel. GCM numbers the
// bits of a block from the most significant bit of byte 0; reversing the bits of every byte (RBIT) turns a block into
// a plain polynomial whose coefficient of x^i is bit i of the 128-bit little-endian number, so that the products are
// ordinary carry-less products and x^128 reduces to x^7 + x^2 + x + 1 (0x87). Four blocks share one reduction, with
// H, H^2, H^3 and H^4 kept in that form in the first four powers of the key.
#include "../../foundation/detail/KernelTargets.h"

#if defined(SEKVORA_AARCH64)
#include <arm_neon.h>

#include "Ghash.h"

namespace sekvora::aes::detail::pmull {

inline constexpr std::size_t kFold = 4;

SEKVORA_TARGET_ARM_CRYPTO inline uint64x2_t Load(const Byte* block) {
    return vreinterpretq_u64_u8(vrbitq_u8(vld1q_u8(block)));
}

SEKVORA_TARGET_ARM_CRYPTO inline void Store(Byte* block, uint64x2_t x) {
    vst1q_u8(block, vrbitq_u8(vreinterpretq_u8_u64(x)));
}

// A product of two polynomials of degree below 128, as its low and high 128 bits.
struct Wide {
    uint64x2_t lo;
    uint64x2_t hi;
};

SEKVORA_TARGET_ARM_CRYPTO inline uint64x2_t Pmull(std::uint64_t a, std::uint64_t b) {
    return vreinterpretq_u64_p128(vmull_p64(a, b));
}

SEKVORA_TARGET_ARM_CRYPTO inline Wide Multiply(uint64x2_t a, uint64x2_t b) {
    const std::uint64_t a0 = vgetq_lane_u64(a, 0), a1 = vgetq_lane_u64(a, 1);
    const std::uint64_t b0 = vgetq_lane_u64(b, 0), b1 = vgetq_lane_u64(b, 1);
    const uint64x2_t zero = vdupq_n_u64(0);
    const uint64x2_t middle = veorq_u64(Pmull(a0, b1), Pmull(a1, b0));
    return {veorq_u64(Pmull(a0, b0), vextq_u64(zero, middle, 1)), veorq_u64(Pmull(a1, b1), vextq_u64(middle, zero, 1))};
}

SEKVORA_TARGET_ARM_CRYPTO inline Wide Add(Wide a, Wide b) {
    return {veorq_u64(a.lo, b.lo), veorq_u64(a.hi, b.hi)};
}

// p mod x^128 + x^7 + x^2 + x + 1: the high half times 0x87 folds onto the low one; what that spills past bit 127
// (at most seven bits) folds once more.
SEKVORA_TARGET_ARM_CRYPTO inline uint64x2_t Reduce(Wide p) {
    constexpr std::uint64_t kR = 0x87;
    const uint64x2_t zero = vdupq_n_u64(0);
    const uint64x2_t upper = Pmull(vgetq_lane_u64(p.hi, 1), kR);
    const uint64x2_t lower = Pmull(vgetq_lane_u64(p.hi, 0), kR);
    const uint64x2_t spill = Pmull(vgetq_lane_u64(upper, 1), kR);
    return veorq_u64(veorq_u64(p.lo, lower), veorq_u64(spill, vextq_u64(zero, upper, 1)));
}

SEKVORA_TARGET_ARM_CRYPTO inline uint64x2_t Power(const GhashKey& key, std::size_t k) {
    return vld1q_u64(reinterpret_cast<const std::uint64_t*>(key.powers[k - 1].data()));
}

// x = GHASH of `blocks` blocks at data from x.
SEKVORA_TARGET_ARM_CRYPTO inline uint64x2_t Ghash(const GhashKey& key, uint64x2_t x, const Byte* data,
                                                  std::size_t blocks) {
    const uint64x2_t h1 = Power(key, 1), h2 = Power(key, 2), h3 = Power(key, 3), h4 = Power(key, 4);
    std::size_t b = 0;
    for (; blocks - b >= kFold; b += kFold) {
        const Byte* p = data + 16 * b;
        Wide sum = Multiply(veorq_u64(x, Load(p)), h4);
        sum = Add(sum, Multiply(Load(p + 16), h3));
        sum = Add(sum, Multiply(Load(p + 32), h2));
        sum = Add(sum, Multiply(Load(p + 48), h1));
        x = Reduce(sum);
    }
    for (; b < blocks; ++b) x = Reduce(Multiply(veorq_u64(x, Load(data + 16 * b)), h1));
    return x;
}

}  // namespace sekvora::aes::detail::pmull
#endif
