#include "Sha1Compress.h"

#include <bit>

#include "../../foundation/detail/CpuFeatures.h"
#include "../../foundation/detail/Endian.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SEKVORA_SHA_X86 1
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

#ifdef SEKVORA_SHA_X86

// Four rounds per instruction; the message vectors hold W[4g..4g+3] with W[4g] in the top lane,
// and W_g = msg2(msg1(W_{g-4}, W_{g-3}) ^ W_{g-2}, W_{g-1}) once the first four are loaded.
template <int Function>
[[gnu::always_inline, gnu::target("sha,sse4.1,ssse3")]] inline void Groups(int first, int end, __m128i& abcd,
                                                                           __m128i& previous, __m128i w[4]) {
    for (int g = first; g < end; ++g) {
        if (g >= 4) {
            w[g & 3] = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w[g & 3], w[(g + 1) & 3]), w[(g + 2) & 3]),
                                          w[(g + 3) & 3]);
        }
        const __m128i e = _mm_sha1nexte_epu32(previous, w[g & 3]);
        previous = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e, Function);
    }
}

[[gnu::target("sha,sse4.1,ssse3")]] void Sha1CompressShaNi(std::uint32_t state[5], const std::uint8_t* blocks,
                                                           std::size_t blockCount) {
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1b);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);

    for (std::size_t i = 0; i < blockCount; ++i) {
        const std::uint8_t* p = blocks + 64 * i;
        const __m128i abcdSaved = abcd, e0Saved = e0;
        __m128i w[4];
        for (int k = 0; k < 4; ++k)
            w[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)), reverse);

        // The first group adds E directly; every later one derives it from the A of four
        // rounds before (sha1nexte), which the loop carries as `previous`.
        __m128i previous = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e0, w[0]), 0);
        Groups<0>(1, 5, abcd, previous, w);
        Groups<1>(5, 10, abcd, previous, w);
        Groups<2>(10, 15, abcd, previous, w);
        Groups<3>(15, 20, abcd, previous, w);

        e0 = _mm_sha1nexte_epu32(previous, e0Saved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }

    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1b));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

#endif

struct Implementation {
    Sha1Kernel compress;
    const char* provider;
};

// Chosen once, on first use: the processor does not change under a running process, and a function-local static is
// initialised exactly once even when the first calls come from several threads.
const Implementation& Chosen() {
    static const Implementation chosen = [] {
        if (Sha1Kernel fast = Sha1AcceleratedKernel()) return Implementation{fast, "sha-ni"};
        return Implementation{Sha1CompressPortable, "portable"};
    }();
    return chosen;
}

}  // namespace

Sha1Kernel Sha1AcceleratedKernel() {
#ifdef SEKVORA_SHA_X86
    if (sekvora::detail::CpuHasShaExtensions()) return Sha1CompressShaNi;
#endif
    return nullptr;
}

void Sha1CompressPortable(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t blockCount) {
    for (std::size_t i = 0; i < blockCount; ++i) Block(state, blocks + 64 * i, kSha1RoundConstants);
}

void Sha1CompressWithConstants(std::uint32_t state[5], const std::uint8_t* block, const std::uint32_t K[80]) {
    Block(state, block, K);
}

void Sha1Compress(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t blockCount) {
    Chosen().compress(state, blocks, blockCount);
}

const char* Sha1Provider() {
    return Chosen().provider;
}

}  // namespace sekvora::hash::detail
