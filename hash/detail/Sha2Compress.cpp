#include "Sha2Compress.h"

#include <bit>
#include <utility>

#include "../../foundation/detail/Endian.h"
#include "../../foundation/detail/KernelSeam.h"
#include "../../foundation/detail/SecureWipe.h"

#if defined(SEKVORA_X86_64)
#include <immintrin.h>
#elif defined(SEKVORA_AARCH64)
#include <arm_neon.h>
#endif

namespace sekvora::hash::detail {

const std::uint32_t kSha256RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

const std::uint64_t kSha512RoundConstants[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

namespace {

template <typename Word>
[[gnu::always_inline]] inline void AddWorkingVariables(Word state[8], Word a, Word b, Word c, Word d, Word e, Word f,
                                                       Word g, Word h) {
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// The two SHA-2 widths differ only in word size, round count and rotation amounts, so one
// routine serves both. The schedule is a 16-word ring; W[t] needs W[t-2], W[t-7], W[t-15], W[t-16].
template <typename Word, int Rounds, int S0a, int S0b, int S0c, int S1a, int S1b, int S1c, int s0a, int s0b, int s0c,
          int s1a, int s1b, int s1c>
[[gnu::always_inline]] inline void Block(Word state[8], const std::uint8_t* p, const Word* K) {
    Word w[16];
    for (int t = 0; t < 16; ++t) w[t] = sekvora::detail::LoadBigEndian<Word>(p + sizeof(Word) * t);
    Word a = state[0], b = state[1], c = state[2], d = state[3];
    Word e = state[4], f = state[5], g = state[6], h = state[7];

    for (int t = 0; t < Rounds; ++t) {
        Word wt;
        if (t < 16) {
            wt = w[t];
        } else {
            const Word w15 = w[(t - 15) & 15];
            const Word w2 = w[(t - 2) & 15];
            const Word sigma0 = std::rotr(w15, s0a) ^ std::rotr(w15, s0b) ^ (w15 >> s0c);
            const Word sigma1 = std::rotr(w2, s1a) ^ std::rotr(w2, s1b) ^ (w2 >> s1c);
            wt = sigma1 + w[(t - 7) & 15] + sigma0 + w[t & 15];
            w[t & 15] = wt;
        }
        const Word bigSigma1 = std::rotr(e, S1a) ^ std::rotr(e, S1b) ^ std::rotr(e, S1c);
        const Word ch = (e & f) ^ (~e & g);
        const Word t1 = h + bigSigma1 + ch + K[t] + wt;
        const Word bigSigma0 = std::rotr(a, S0a) ^ std::rotr(a, S0b) ^ std::rotr(a, S0c);
        const Word maj = (a & b) ^ (a & c) ^ (b & c);
        const Word t2 = bigSigma0 + maj;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }

    AddWorkingVariables(state, a, b, c, d, e, f, g, h);
}

[[gnu::always_inline]] inline void Block256(std::uint32_t state[8], const std::uint8_t* p, const std::uint32_t* K) {
    Block<std::uint32_t, 64, 2, 13, 22, 6, 11, 25, 7, 18, 3, 17, 19, 10>(state, p, K);
}

[[gnu::always_inline]] inline void Block512(std::uint64_t state[8], const std::uint8_t* p, const std::uint64_t* K) {
    Block<std::uint64_t, 80, 28, 34, 39, 14, 18, 41, 1, 8, 7, 19, 61, 6>(state, p, K);
}

#if defined(SEKVORA_X86_64)

#define SEKVORA_SHA256_NI [[gnu::always_inline]] SEKVORA_TARGET_SHA inline

// Four rounds: two per sha256rnds2, with the state as the lane pairs ABEF and CDGH. Once the first four message
// vectors are loaded, W_g = msg2(msg1(W_{g-4}, W_{g-3}) + W[4g-7..4g-4], W_{g-1}). Every group is its own
// instantiation, so the four message vectors stay in registers and the whole schedule runs ahead of the rounds
// instead of waiting in a loop.
template <int G>
SEKVORA_SHA256_NI void Sha256Quad(__m128i& abef, __m128i& cdgh, __m128i (&w)[4], const std::uint8_t* p) {
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    if constexpr (G < 4) {
        w[G] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * G)), swap);
    } else {
        const __m128i x = _mm_add_epi32(_mm_sha256msg1_epu32(w[G & 3], w[(G + 1) & 3]),
                                        _mm_alignr_epi8(w[(G + 3) & 3], w[(G + 2) & 3], 4));
        w[G & 3] = _mm_sha256msg2_epu32(x, w[(G + 3) & 3]);
    }
    __m128i m =
        _mm_add_epi32(w[G & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants + 4 * G)));
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, m);
    m = _mm_shuffle_epi32(m, 0x0e);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, m);
}

template <int... G>
SEKVORA_SHA256_NI void Sha256Quads(std::integer_sequence<int, G...>, __m128i& abef, __m128i& cdgh,
                                   const std::uint8_t* p) {
    __m128i w[4];
    (Sha256Quad<G>(abef, cdgh, w, p), ...);
}

SEKVORA_TARGET_SHA void Sha256CompressShaNi(std::uint32_t state[8], const std::uint8_t* blocks,
                                            std::size_t blockCount) {
    const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xb1);
    const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1b);
    __m128i abef = _mm_alignr_epi8(dcba, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, dcba, 0xf0);

    for (std::size_t i = 0; i < blockCount; ++i) {
        const __m128i abefSaved = abef, cdghSaved = cdgh;
        Sha256Quads(std::make_integer_sequence<int, 16>{}, abef, cdgh, blocks + 64 * i);
        abef = _mm_add_epi32(abef, abefSaved);
        cdgh = _mm_add_epi32(cdgh, cdghSaved);
    }

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xf0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#define SEKVORA_SHA512_AVX2 SEKVORA_TARGET_AVX2_BMI2
#define SEKVORA_SHA512_AVX2_INLINE [[gnu::always_inline]] SEKVORA_TARGET_AVX2_BMI2 inline

// Four blocks are scheduled side by side, one block per 64-bit lane, so the schedule is plain vertical arithmetic
// with no dependency inside a register; the rounds then run on RORX, reading W[t] + K[t] for their block.
constexpr std::size_t kSha512Lanes = 4;

// A group of four blocks: the message words W[t] and, for the rounds, W[t] + K[t]; lane i is block i.
struct Sha512Schedule {
    __m256i words[80];
    __m256i wk[80];
};

template <int N>
SEKVORA_SHA512_AVX2_INLINE __m256i Rotr64(__m256i x) {
    return _mm256_or_si256(_mm256_srli_epi64(x, N), _mm256_slli_epi64(x, 64 - N));
}

// Steps 0 to 15 are the message itself: four words of each block are loaded, byte-swapped and transposed so that
// each register holds one word of all four blocks.
SEKVORA_SHA512_AVX2 void Sha512LoadWords(const std::uint8_t* blocks, Sha512Schedule& s) {
    const __m256i swap = _mm256_broadcastsi128_si256(_mm_set_epi64x(0x08090a0b0c0d0e0fLL, 0x0001020304050607LL));
    for (int t = 0; t < 16; t += 4) {
        __m256i r[kSha512Lanes];
        for (std::size_t lane = 0; lane < kSha512Lanes; ++lane)
            r[lane] = _mm256_shuffle_epi8(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks + 128 * lane + 8 * t)), swap);
        const __m256i lo01 = _mm256_unpacklo_epi64(r[0], r[1]), hi01 = _mm256_unpackhi_epi64(r[0], r[1]);
        const __m256i lo23 = _mm256_unpacklo_epi64(r[2], r[3]), hi23 = _mm256_unpackhi_epi64(r[2], r[3]);
        s.words[t] = _mm256_permute2x128_si256(lo01, lo23, 0x20);
        s.words[t + 1] = _mm256_permute2x128_si256(hi01, hi23, 0x20);
        s.words[t + 2] = _mm256_permute2x128_si256(lo01, lo23, 0x31);
        s.words[t + 3] = _mm256_permute2x128_si256(hi01, hi23, 0x31);
        for (int k = t; k < t + 4; ++k)
            s.wk[k] =
                _mm256_add_epi64(s.words[k], _mm256_set1_epi64x(static_cast<long long>(kSha512RoundConstants[k])));
    }
}

// Step 16 + J, at fixed offsets from pointers that the caller moves: w, wk and k all point at step 0 of the run.
template <int J>
SEKVORA_SHA512_AVX2_INLINE void Sha512Step(__m256i* w, __m256i* wk, const std::uint64_t* k) {
    constexpr int t = 16 + J;
    const __m256i w15 = w[t - 15], w2 = w[t - 2];
    const __m256i sigma0 =
        _mm256_xor_si256(_mm256_xor_si256(Rotr64<1>(w15), Rotr64<8>(w15)), _mm256_srli_epi64(w15, 7));
    const __m256i sigma1 = _mm256_xor_si256(_mm256_xor_si256(Rotr64<19>(w2), Rotr64<61>(w2)), _mm256_srli_epi64(w2, 6));
    const __m256i next = _mm256_add_epi64(_mm256_add_epi64(sigma1, w[t - 7]), _mm256_add_epi64(sigma0, w[t - 16]));
    w[t] = next;
    wk[t] = _mm256_add_epi64(next, _mm256_set1_epi64x(static_cast<long long>(k[t])));
}

// One round with the variables renamed instead of shifted: the caller rotates the roles, so a round costs no moves.
// Maj(a, b, c) = b ^ ((a ^ b) & (b ^ c)), and this round's a ^ b is the next round's b ^ c. Ch(e, f, g) is
// (e & f) + (~e & g), whose halves share no bit. The round is written out because its order is what makes it fast:
// the new e (d + T1) is complete after its first thirteen instructions, and the work for the new a comes after, so
// the out-of-order core starts the longer chain first. The same round in C, in any order the compiler chose, ran
// 7 to 15 per cent slower.
SEKVORA_SHA512_AVX2_INLINE void Sha512Round(std::uint64_t a, std::uint64_t b, std::uint64_t& d, std::uint64_t e,
                                            std::uint64_t f, std::uint64_t g, std::uint64_t& h, std::uint64_t& bc,
                                            const std::uint64_t& wk) {
    std::uint64_t x, y, z;
    __asm__(
        "add %[wk], %[h]\n\t"
        "rorx $14, %[e], %[x]\n\t"
        "rorx $18, %[e], %[y]\n\t"
        "mov %[f], %[z]\n\t"
        "xor %[y], %[x]\n\t"
        "and %[e], %[z]\n\t"
        "rorx $41, %[e], %[y]\n\t"
        "add %[z], %[h]\n\t"
        "andn %[g], %[e], %[z]\n\t"
        "xor %[y], %[x]\n\t"
        "add %[z], %[h]\n\t"
        "add %[x], %[h]\n\t"
        "add %[h], %[d]\n\t"
        "rorx $28, %[a], %[x]\n\t"
        "rorx $34, %[a], %[y]\n\t"
        "mov %[a], %[z]\n\t"
        "xor %[y], %[x]\n\t"
        "xor %[b], %[z]\n\t"
        "rorx $39, %[a], %[y]\n\t"
        "and %[z], %[bc]\n\t"
        "xor %[y], %[x]\n\t"
        "xor %[b], %[bc]\n\t"
        "add %[x], %[h]\n\t"
        "add %[bc], %[h]\n\t"
        "mov %[z], %[bc]"
        : [d] "+r"(d), [h] "+r"(h), [bc] "+r"(bc), [x] "=&r"(x), [y] "=&r"(y), [z] "=&r"(z)
        : [a] "r"(a), [b] "r"(b), [e] "r"(e), [f] "r"(f), [g] "r"(g), [wk] "m"(wk)
        : "cc");
}

// Every fifth round also runs one step of the next group's schedule: forty rounds take eight steps, so a block's
// eighty take the sixteen that are its share. The last group has no next one and runs its rounds alone (Ahead false).
template <int R, bool Ahead>
SEKVORA_SHA512_AVX2_INLINE void Sha512StepAfter(__m256i* w, __m256i* nextWk, const std::uint64_t* k) {
    if constexpr (Ahead && R % 5 == 4) Sha512Step<R / 5>(w, nextWk, k);
}

// Rounds 8K to 8K + 7 of a run of forty: eight rounds bring the roles back to where they started.
template <int K, bool Ahead>
SEKVORA_SHA512_AVX2_INLINE void Sha512Eight(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c, std::uint64_t& d,
                                            std::uint64_t& e, std::uint64_t& f, std::uint64_t& g, std::uint64_t& h,
                                            std::uint64_t& bc, const std::uint64_t* wk, __m256i* w, __m256i* nextWk,
                                            const std::uint64_t* k) {
    constexpr int t = 8 * K;
    constexpr std::size_t n = kSha512Lanes;
    Sha512Round(a, b, d, e, f, g, h, bc, wk[n * t]);
    Sha512StepAfter<t, Ahead>(w, nextWk, k);
    Sha512Round(h, a, c, d, e, f, g, bc, wk[n * (t + 1)]);
    Sha512StepAfter<t + 1, Ahead>(w, nextWk, k);
    Sha512Round(g, h, b, c, d, e, f, bc, wk[n * (t + 2)]);
    Sha512StepAfter<t + 2, Ahead>(w, nextWk, k);
    Sha512Round(f, g, a, b, c, d, e, bc, wk[n * (t + 3)]);
    Sha512StepAfter<t + 3, Ahead>(w, nextWk, k);
    Sha512Round(e, f, h, a, b, c, d, bc, wk[n * (t + 4)]);
    Sha512StepAfter<t + 4, Ahead>(w, nextWk, k);
    Sha512Round(d, e, g, h, a, b, c, bc, wk[n * (t + 5)]);
    Sha512StepAfter<t + 5, Ahead>(w, nextWk, k);
    Sha512Round(c, d, f, g, h, a, b, bc, wk[n * (t + 6)]);
    Sha512StepAfter<t + 6, Ahead>(w, nextWk, k);
    Sha512Round(b, c, e, f, g, h, a, bc, wk[n * (t + 7)]);
    Sha512StepAfter<t + 7, Ahead>(w, nextWk, k);
}

// The eighty rounds of block `lane`, which also run steps 16 + 16 * lane onwards of the next group when there is one.
template <bool Ahead>
SEKVORA_SHA512_AVX2 void Sha512Rounds(std::uint64_t state[8], const Sha512Schedule& current, std::size_t lane,
                                      Sha512Schedule& next) {
    std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    std::uint64_t bc = b ^ c;
    const std::uint64_t* wk = reinterpret_cast<const std::uint64_t*>(current.wk) + lane;
    for (std::size_t at = 16 * lane; at < 16 * lane + 16; at += 8, wk += kSha512Lanes * 40) {
        __m256i* const w = next.words + at;
        __m256i* const nextWk = next.wk + at;
        const std::uint64_t* const k = kSha512RoundConstants + at;
        Sha512Eight<0, Ahead>(a, b, c, d, e, f, g, h, bc, wk, w, nextWk, k);
        Sha512Eight<1, Ahead>(a, b, c, d, e, f, g, h, bc, wk, w, nextWk, k);
        Sha512Eight<2, Ahead>(a, b, c, d, e, f, g, h, bc, wk, w, nextWk, k);
        Sha512Eight<3, Ahead>(a, b, c, d, e, f, g, h, bc, wk, w, nextWk, k);
        Sha512Eight<4, Ahead>(a, b, c, d, e, f, g, h, bc, wk, w, nextWk, k);
    }
    AddWorkingVariables(state, a, b, c, d, e, f, g, h);
}

// The blocks left over after the last four, on the portable rounds with RORX.
SEKVORA_TARGET_BMI2 void Sha512CompressBmi(std::uint64_t state[8], const std::uint8_t* blocks, std::size_t blockCount) {
    for (std::size_t i = 0; i < blockCount; ++i) Block512(state, blocks + 128 * i, kSha512RoundConstants);
}

template <int... J>
SEKVORA_SHA512_AVX2_INLINE void Sha512Steps(std::integer_sequence<int, J...>, Sha512Schedule& s, std::size_t at) {
    (Sha512Step<J>(s.words + at, s.wk + at, kSha512RoundConstants + at), ...);
}

// Schedules a whole group on its own, for the first group, whose schedule no earlier rounds ran.
SEKVORA_SHA512_AVX2 void Sha512ScheduleAll(const std::uint8_t* blocks, Sha512Schedule& s) {
    Sha512LoadWords(blocks, s);
    for (std::size_t at = 0; at < 64; at += 8) Sha512Steps(std::make_integer_sequence<int, 8>{}, s, at);
}

SEKVORA_SHA512_AVX2 void Sha512CompressAvx2(std::uint64_t state[8], const std::uint8_t* blocks,
                                            std::size_t blockCount) {
    const std::size_t groups = blockCount / kSha512Lanes;
    if (groups > 0) {
        // The schedule is the message itself, which may be a keyed HMAC pad.
        Sha512Schedule schedule[2];
        Sha512ScheduleAll(blocks, schedule[0]);
        for (std::size_t g = 0; g < groups; ++g) {
            Sha512Schedule& following = schedule[(g + 1) & 1];
            if (g + 1 < groups) {
                Sha512LoadWords(blocks + 128 * kSha512Lanes * (g + 1), following);
                for (std::size_t lane = 0; lane < kSha512Lanes; ++lane)
                    Sha512Rounds<true>(state, schedule[g & 1], lane, following);
            } else {
                for (std::size_t lane = 0; lane < kSha512Lanes; ++lane)
                    Sha512Rounds<false>(state, schedule[g & 1], lane, following);
            }
        }
        sekvora::detail::SecureWipe(schedule, sizeof schedule);
    }
    const std::size_t done = groups * kSha512Lanes;
    Sha512CompressBmi(state, blocks + 128 * done, blockCount - done);
}

#endif

#if defined(SEKVORA_AARCH64)

// Four rounds per group on the ARMv8 SHA-256 instructions, the state as the halves ABCD and EFGH: SHA256H and SHA256H2
// advance both halves, SHA256SU0/SHA256SU1 extend the schedule four words at a time.
SEKVORA_TARGET_ARM_CRYPTO void Sha256CompressArm(std::uint32_t state[8], const std::uint8_t* blocks,
                                                 std::size_t blockCount) {
    uint32x4_t abcd = vld1q_u32(state), efgh = vld1q_u32(state + 4);
    for (std::size_t i = 0; i < blockCount; ++i) {
        const std::uint8_t* p = blocks + 64 * i;
        const uint32x4_t abcdSaved = abcd, efghSaved = efgh;
        uint32x4_t w[4];
        for (int g = 0; g < 4; ++g) w[g] = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(p + 16 * g)));
        for (int g = 0; g < 16; ++g) {
            if (g >= 4)
                w[g & 3] = vsha256su1q_u32(vsha256su0q_u32(w[g & 3], w[(g + 1) & 3]), w[(g + 2) & 3], w[(g + 3) & 3]);
            const uint32x4_t wk = vaddq_u32(w[g & 3], vld1q_u32(kSha256RoundConstants + 4 * g));
            const uint32x4_t before = abcd;
            abcd = vsha256hq_u32(abcd, efgh, wk);
            efgh = vsha256h2q_u32(efgh, before, wk);
        }
        abcd = vaddq_u32(abcd, abcdSaved);
        efgh = vaddq_u32(efgh, efghSaved);
    }
    vst1q_u32(state, abcd);
    vst1q_u32(state + 4, efgh);
}

// Two rounds per step on the ARMv8.2 SHA-512 instructions, the state as the pairs AB, CD, EF and GH, whose roles move
// by one pair every step: SHA512H gives the two rounds' T1 (and with it the new E pair, added to the old C pair),
// SHA512H2 the new A pair; SHA512SU0/SHA512SU1 extend the schedule two words at a time.
SEKVORA_TARGET_ARM_SHA3 void Sha512CompressArm(std::uint64_t state[8], const std::uint8_t* blocks,
                                               std::size_t blockCount) {
    uint64x2_t s[4] = {vld1q_u64(state), vld1q_u64(state + 2), vld1q_u64(state + 4), vld1q_u64(state + 6)};
    for (std::size_t i = 0; i < blockCount; ++i) {
        const std::uint8_t* p = blocks + 128 * i;
        const uint64x2_t saved[4] = {s[0], s[1], s[2], s[3]};
        uint64x2_t w[8];
        for (int j = 0; j < 8; ++j) w[j] = vreinterpretq_u64_u8(vrev64q_u8(vld1q_u8(p + 16 * j)));
        for (int t = 0; t < 40; ++t) {
            if (t >= 8)
                w[t & 7] = vsha512su1q_u64(vsha512su0q_u64(w[t & 7], w[(t + 1) & 7]), w[(t + 7) & 7],
                                           vextq_u64(w[(t + 4) & 7], w[(t + 5) & 7], 1));
            uint64x2_t& ab = s[(4 - t % 4) % 4];
            uint64x2_t& cd = s[(5 - t % 4) % 4];
            uint64x2_t& ef = s[(6 - t % 4) % 4];
            uint64x2_t& gh = s[(7 - t % 4) % 4];
            const uint64x2_t wk = vaddq_u64(w[t & 7], vld1q_u64(kSha512RoundConstants + 2 * t));
            const uint64x2_t sum = vaddq_u64(vextq_u64(wk, wk, 1), gh);
            const uint64x2_t t1 = vsha512hq_u64(sum, vextq_u64(ef, gh, 1), vextq_u64(cd, ef, 1));
            gh = vsha512h2q_u64(t1, cd, ab);
            cd = vaddq_u64(cd, t1);
        }
        for (int j = 0; j < 4; ++j) s[j] = vaddq_u64(s[j], saved[j]);
    }
    for (int j = 0; j < 4; ++j) vst1q_u64(state + 2 * j, s[j]);
}

#endif

void Sha256CompressPortable(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t blockCount) {
    for (std::size_t i = 0; i < blockCount; ++i) Block256(state, blocks + 64 * i, kSha256RoundConstants);
}

void Sha512CompressPortable(std::uint64_t state[8], const std::uint8_t* blocks, std::size_t blockCount) {
    for (std::size_t i = 0; i < blockCount; ++i) Block512(state, blocks + 128 * i, kSha512RoundConstants);
}

constexpr sekvora::detail::Kernel<Sha256Kernel> kSha256Kernels[] = {
#if defined(SEKVORA_X86_64)
    {"sha-ni", sekvora::detail::isa::sha, Sha256CompressShaNi},
#endif
#if defined(SEKVORA_AARCH64)
    {"armv8-sha2", sekvora::detail::isa::sha2, Sha256CompressArm},
#endif
    {"portable", sekvora::detail::isa::none, Sha256CompressPortable},
};

constexpr sekvora::detail::Kernel<Sha512Kernel> kSha512Kernels[] = {
#if defined(SEKVORA_X86_64)
    {"avx2-bmi2", sekvora::detail::isa::avx2 | sekvora::detail::isa::bmi2, Sha512CompressAvx2},
#endif
#if defined(SEKVORA_AARCH64)
    {"armv8-sha512", sekvora::detail::isa::sha512, Sha512CompressArm},
#endif
    {"portable", sekvora::detail::isa::none, Sha512CompressPortable},
};

const sekvora::detail::Kernel<Sha256Kernel>& Sha256Chosen() {
    return sekvora::detail::ChosenKernel<kSha256Kernels>();
}

const sekvora::detail::Kernel<Sha512Kernel>& Sha512Chosen() {
    return sekvora::detail::ChosenKernel<kSha512Kernels>();
}

}  // namespace

sekvora::detail::KernelList<Sha256Kernel> Sha256Kernels() {
    return kSha256Kernels;
}

sekvora::detail::KernelList<Sha512Kernel> Sha512Kernels() {
    return kSha512Kernels;
}

void Sha256CompressWithConstants(std::uint32_t state[8], const std::uint8_t* block, const std::uint32_t K[64]) {
    Block256(state, block, K);
}

void Sha512CompressWithConstants(std::uint64_t state[8], const std::uint8_t* block, const std::uint64_t K[80]) {
    Block512(state, block, K);
}

void Sha256Compress(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t blockCount) {
    Sha256Chosen().run(state, blocks, blockCount);
}

void Sha512Compress(std::uint64_t state[8], const std::uint8_t* blocks, std::size_t blockCount) {
    Sha512Chosen().run(state, blocks, blockCount);
}

const char* Sha256Provider() {
    return Sha256Chosen().name;
}

const char* Sha512Provider() {
    return Sha512Chosen().name;
}

}  // namespace sekvora::hash::detail
