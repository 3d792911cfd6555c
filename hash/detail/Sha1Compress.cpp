#include "Sha1Compress.h"

#include <bit>
#include <utility>

#include "../../foundation/detail/Endian.h"
#include "../../foundation/detail/KernelSeam.h"

#if defined(SEKVORA_X86_64)
#include <immintrin.h>
#elif defined(SEKVORA_AARCH64)
#include <arm_neon.h>
#endif

namespace sekvora::hash::detail {

const std::uint32_t kSha1RoundConstants[80] = {
    0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999,
    0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999,
    0x5a827999, 0x5a827999, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1,
    0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1,
    0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc,
    0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc,
    0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6,
    0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6,
    0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6,
};

namespace {

// The schedule is kept as a 16-word ring: W[t] only ever needs W[t-3], W[t-8], W[t-14] and W[t-16].
[[gnu::always_inline]] inline void Block(std::uint32_t state[5], const std::uint8_t* p, const std::uint32_t* K) {
    std::uint32_t w[16];
    for (int t = 0; t < 16; ++t) w[t] = sekvora::detail::LoadBigEndian<std::uint32_t>(p + 4 * t);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

    auto step = [&](int t, std::uint32_t f) {
        std::uint32_t wt;
        if (t < 16) {
            wt = w[t];
        } else {
            wt = std::rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
            w[t & 15] = wt;
        }
        const std::uint32_t temp = std::rotl(a, 5) + f + e + K[t] + wt;
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = temp;
    };
    for (int t = 0; t < 20; ++t) step(t, (b & c) | (~b & d));
    for (int t = 20; t < 40; ++t) step(t, b ^ c ^ d);
    for (int t = 40; t < 60; ++t) step(t, (b & c) | (b & d) | (c & d));
    for (int t = 60; t < 80; ++t) step(t, b ^ c ^ d);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

#if defined(SEKVORA_X86_64)

#define SEKVORA_SHA1_NI [[gnu::always_inline]] SEKVORA_TARGET_SHA inline

// Four rounds per instruction; the message vectors hold W[4g..4g+3] with W[4g] in the top lane, and
// W_g = msg2(msg1(W_{g-4}, W_{g-3}) ^ W_{g-2}, W_{g-1}) once the first four are loaded. Each group's E comes from the
// A of the group before it was run (sha1nexte). A block is a chain of twenty sha1rnds4, each waiting for the one
// before, so it is as fast as that chain is kept moving: the groups are written out in an order that issues each
// round as soon as its input is there and computes the message vectors in its shadow. The compiler, left to order the
// same intrinsics, ran about 2 per cent slower.
//
// Groups I and I + 1 (I even, below 16), with e holding group I's E + W on entry and group I + 2's on exit; the
// message vectors come in as W[I..I+3] and leave with m0, m1 = W[I+4], W[I+5].
template <int I>
SEKVORA_SHA1_NI void Sha1Pair(__m128i& abcd, __m128i& e, __m128i& m0, __m128i& m1, __m128i m2, __m128i m3) {
    __m128i eNext;
    __asm__ volatile(
        "sha1msg1 %[m1], %[m0]\n\t"
        "movdqa %[abcd], %[en]\n\t"
        "sha1rnds4 %[f0], %[e], %[abcd]\n\t"
        "sha1nexte %[m1], %[en]\n\t"
        "pxor %[m2], %[m0]\n\t"
        "sha1msg1 %[m2], %[m1]\n\t"
        "sha1msg2 %[m3], %[m0]\n\t"
        "movdqa %[abcd], %[e]\n\t"
        "sha1rnds4 %[f1], %[en], %[abcd]\n\t"
        "sha1nexte %[m2], %[e]\n\t"
        "pxor %[m3], %[m1]\n\t"
        "sha1msg2 %[m0], %[m1]"
        : [abcd] "+x"(abcd), [e] "+x"(e), [en] "=&x"(eNext), [m0] "+x"(m0), [m1] "+x"(m1)
        : [m2] "x"(m2), [m3] "x"(m3), [f0] "i"(I / 5), [f1] "i"((I + 1) / 5));
}

template <int... P>
SEKVORA_SHA1_NI void Sha1Pairs(std::integer_sequence<int, P...>, __m128i& abcd, __m128i& e, __m128i w[4]) {
    (Sha1Pair<2 * P>(abcd, e, w[(2 * P) & 3], w[(2 * P + 1) & 3], w[(2 * P + 2) & 3], w[(2 * P + 3) & 3]), ...);
}

// Groups 16 to 19, from group 16's E + W in e and W[17..19]; e leaves as the next block's E, that is E plus the A of
// four rounds before the end.
SEKVORA_SHA1_NI void Sha1LastGroups(__m128i& abcd, __m128i& e, const __m128i w[4], __m128i eSaved) {
    __m128i eNext;
    __asm__ volatile(
        "movdqa %[abcd], %[en]\n\t"
        "sha1rnds4 $3, %[e], %[abcd]\n\t"
        "sha1nexte %[w17], %[en]\n\t"
        "movdqa %[abcd], %[e]\n\t"
        "sha1rnds4 $3, %[en], %[abcd]\n\t"
        "sha1nexte %[w18], %[e]\n\t"
        "movdqa %[abcd], %[en]\n\t"
        "sha1rnds4 $3, %[e], %[abcd]\n\t"
        "sha1nexte %[w19], %[en]\n\t"
        "movdqa %[abcd], %[e]\n\t"
        "sha1rnds4 $3, %[en], %[abcd]\n\t"
        "sha1nexte %[saved], %[e]"
        : [abcd] "+x"(abcd), [e] "+x"(e), [en] "=&x"(eNext)
        : [w17] "x"(w[1]), [w18] "x"(w[2]), [w19] "x"(w[3]), [saved] "x"(eSaved));
}

SEKVORA_TARGET_SHA void Sha1CompressShaNi(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t blockCount) {
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1b);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);

    for (std::size_t i = 0; i < blockCount; ++i) {
        const std::uint8_t* p = blocks + 64 * i;
        const __m128i abcdSaved = abcd, e0Saved = e0;
        __m128i w[4];
        for (int k = 0; k < 4; ++k)
            w[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)), reverse);

        // The first group adds E directly; every later one derives it from the A before (sha1nexte).
        __m128i e = _mm_add_epi32(e0, w[0]);
        Sha1Pairs(std::make_integer_sequence<int, 8>{}, abcd, e, w);
        Sha1LastGroups(abcd, e, w, e0Saved);
        e0 = e;
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }

    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1b));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

#endif

#if defined(SEKVORA_AARCH64)

// Four rounds per group on the ARMv8 SHA-1 instructions: SHA1C, SHA1P and SHA1M are the three round functions, SHA1H
// gives the next group's E from this group's A, and SHA1SU0/SHA1SU1 extend the schedule four words at a time.
SEKVORA_TARGET_ARM_CRYPTO void Sha1CompressArm(std::uint32_t state[5], const std::uint8_t* blocks,
                                               std::size_t blockCount) {
    uint32x4_t abcd = vld1q_u32(state);
    std::uint32_t e = state[4];
    for (std::size_t i = 0; i < blockCount; ++i) {
        const std::uint8_t* p = blocks + 64 * i;
        const uint32x4_t abcdSaved = abcd;
        const std::uint32_t eSaved = e;
        uint32x4_t w[4];
        for (int g = 0; g < 4; ++g) w[g] = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(p + 16 * g)));
        for (int g = 0; g < 20; ++g) {
            if (g >= 4)
                w[g & 3] = vsha1su1q_u32(vsha1su0q_u32(w[g & 3], w[(g + 1) & 3], w[(g + 2) & 3]), w[(g + 3) & 3]);
            const uint32x4_t wk = vaddq_u32(w[g & 3], vdupq_n_u32(kSha1RoundConstants[4 * g]));
            const std::uint32_t next = vsha1h_u32(vgetq_lane_u32(abcd, 0));
            if (g < 5)
                abcd = vsha1cq_u32(abcd, e, wk);
            else if (g < 10 || g >= 15)
                abcd = vsha1pq_u32(abcd, e, wk);
            else
                abcd = vsha1mq_u32(abcd, e, wk);
            e = next;
        }
        abcd = vaddq_u32(abcd, abcdSaved);
        e += eSaved;
    }
    vst1q_u32(state, abcd);
    state[4] = e;
}

#endif

void Sha1CompressPortable(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t blockCount) {
    for (std::size_t i = 0; i < blockCount; ++i) Block(state, blocks + 64 * i, kSha1RoundConstants);
}

constexpr sekvora::detail::Kernel<Sha1Kernel> kKernels[] = {
#if defined(SEKVORA_X86_64)
    {"sha-ni", sekvora::detail::isa::sha, Sha1CompressShaNi},
#endif
#if defined(SEKVORA_AARCH64)
    {"armv8-sha1", sekvora::detail::isa::sha1, Sha1CompressArm},
#endif
    {"portable", sekvora::detail::isa::none, Sha1CompressPortable},
};

const sekvora::detail::Kernel<Sha1Kernel>& Chosen() {
    return sekvora::detail::ChosenKernel<kKernels>();
}

}  // namespace

sekvora::detail::KernelList<Sha1Kernel> Sha1Kernels() {
    return kKernels;
}

void Sha1CompressWithConstants(std::uint32_t state[5], const std::uint8_t* block, const std::uint32_t K[80]) {
    Block(state, block, K);
}

void Sha1Compress(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t blockCount) {
    Chosen().run(state, blocks, blockCount);
}

const char* Sha1Provider() {
    return Chosen().name;
}

}  // namespace sekvora::hash::detail
