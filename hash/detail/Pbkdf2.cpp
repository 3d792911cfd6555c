#include "Pbkdf2.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "../../foundation/detail/CpuFeatures.h"
#include "../../foundation/detail/Endian.h"
#include "../../foundation/detail/SecureWipe.h"
#include "../../foundation/detail/StackScrub.h"
#include "Sha1Hasher.h"
#include "Sha2Hasher.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define SEKVORA_PBKDF2_LANES 1
#endif

namespace sekvora::hash::detail {

namespace {

// Holds secrets (the salted message, the chains' values) and clears them however the derivation ends.
struct WipedBuffer {
    std::vector<std::uint8_t> bytes;
    explicit WipedBuffer(std::size_t n) : bytes(n) {}
    ~WipedBuffer() { sekvora::detail::SecureWipe(bytes.data(), bytes.size()); }
};

// U_1 of every block: HMAC(P, S || INT(i)), into u (blocks * DigestSize bytes).
template <class Hmac>
void FirstIterations(const Hmac& mac, const std::uint8_t* salt, std::size_t saltLength, std::size_t blocks,
                     std::uint8_t* u) {
    WipedBuffer message(saltLength + 4);
    std::copy(salt, salt + saltLength, message.bytes.begin());
    std::uint8_t* const index = message.bytes.data() + saltLength;
    for (std::size_t i = 1; i <= blocks; ++i) {
        const auto block = static_cast<std::uint32_t>(i);
        index[0] = static_cast<std::uint8_t>(block >> 24);
        index[1] = static_cast<std::uint8_t>(block >> 16);
        index[2] = static_cast<std::uint8_t>(block >> 8);
        index[3] = static_cast<std::uint8_t>(block);
        mac.Compute(message.bytes.data(), message.bytes.size(), u + (i - 1) * Hmac::DigestSize);
    }
}

// The chains of every block one after the other, t holding U_1 on entry and T_i on return.
template <class Hmac>
void SerialChains(const Hmac& mac, std::size_t blocks, std::uint32_t iterations, std::uint8_t* t) {
    constexpr std::size_t h = Hmac::DigestSize;
    std::array<std::uint8_t, h> u;
    for (std::size_t i = 0; i < blocks; ++i) {
        std::uint8_t* const ti = t + i * h;
        std::copy(ti, ti + h, u.begin());
        for (std::uint32_t c = 1; c < iterations; ++c) {
            mac.Compute(u.data(), h, u.data());
            for (std::size_t j = 0; j < h; ++j) ti[j] ^= u[j];
        }
    }
    sekvora::detail::SecureWipe(u.data(), u.size());
}

using ChainRun = void (*)(const std::uint32_t* inner, const std::uint32_t* outer, std::uint8_t* t, std::size_t blocks,
                          std::uint32_t iterations);

template <class Hmac>
void Derive(const std::uint8_t* password, std::size_t passwordLength, const std::uint8_t* salt, std::size_t saltLength,
            std::uint32_t iterations, std::uint8_t* out, std::size_t outLength, ChainRun lanes) {
    constexpr std::size_t h = Hmac::DigestSize;
    const std::size_t blocks = (outLength + h - 1) / h;
    const Hmac mac(password, passwordLength);
    WipedBuffer t(blocks * h);
    FirstIterations(mac, salt, saltLength, blocks, t.bytes.data());
    using Word = typename std::decay_t<decltype(mac.Inner())>::Word;
    if constexpr (std::is_same_v<Word, std::uint32_t>) {
        if (lanes != nullptr)
            lanes(mac.Inner().ChainValue().data(), mac.Outer().ChainValue().data(), t.bytes.data(), blocks, iterations);
        else
            SerialChains(mac, blocks, iterations, t.bytes.data());
    } else {
        SerialChains(mac, blocks, iterations, t.bytes.data());
    }
    std::copy_n(t.bytes.begin(), outLength, out);
}

#ifdef SEKVORA_PBKDF2_LANES

#define SEKVORA_SHA_NI [[gnu::always_inline, gnu::target("sha,sse4.1,ssse3")]] inline
#define SEKVORA_SHA_NI_ENTRY [[gnu::target("sha,sse4.1,ssse3")]]

// Up to this many chains run side by side: the round instructions have a latency of several cycles but can start
// more often, so independent chains fill the gaps one chain leaves.
constexpr std::size_t kMaxLanes = 4;

SEKVORA_SHA_NI __m128i ByteSwapWords(__m128i x) {
    return _mm_shuffle_epi8(x, _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL));
}

SEKVORA_SHA_NI void ClearXmmRegisters() {
    __asm__ __volatile__(
        "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\tpxor %%xmm3, %%xmm3\n\t"
        "pxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\tpxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\t"
        "pxor %%xmm8, %%xmm8\n\tpxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
        "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\tpxor %%xmm15, %%xmm15"
        :
        :
        : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
          "xmm13", "xmm14", "xmm15");
}

// ---- SHA-1: the state as ABCD (A in the top lane) and E (top lane, the others zero) ----

// Group g of four rounds for every lane; W_g = msg2(msg1(W_{g-4}, W_{g-3}) ^ W_{g-2}, W_{g-1}) from g = 4 on.
template <int G, std::size_t N>
SEKVORA_SHA_NI void Sha1Group(__m128i (&abcd)[N], __m128i (&previous)[N], __m128i (&w)[N][4]) {
    for (std::size_t l = 0; l < N; ++l) {
        if constexpr (G >= 4)
            w[l][G & 3] = _mm_sha1msg2_epu32(
                _mm_xor_si128(_mm_sha1msg1_epu32(w[l][G & 3], w[l][(G + 1) & 3]), w[l][(G + 2) & 3]), w[l][(G + 3) & 3]);
        const __m128i e = _mm_sha1nexte_epu32(previous[l], w[l][G & 3]);
        previous[l] = abcd[l];
        abcd[l] = _mm_sha1rnds4_epu32(abcd[l], e, G / 5);
    }
}

template <std::size_t N, int... G>
SEKVORA_SHA_NI void Sha1Groups(std::integer_sequence<int, G...>, __m128i (&abcd)[N], __m128i (&previous)[N],
                               __m128i (&w)[N][4]) {
    (Sha1Group<G + 1>(abcd, previous, w), ...);
}

// One compression of the block w (in message-register form) into each lane's state.
template <std::size_t N>
SEKVORA_SHA_NI void Sha1Compress(__m128i (&abcd)[N], __m128i (&e)[N], __m128i (&w)[N][4]) {
    __m128i abcdSaved[N], eSaved[N], previous[N];
    for (std::size_t l = 0; l < N; ++l) {
        abcdSaved[l] = abcd[l];
        eSaved[l] = e[l];
        previous[l] = abcd[l];
        abcd[l] = _mm_sha1rnds4_epu32(abcd[l], _mm_add_epi32(e[l], w[l][0]), 0);
    }
    Sha1Groups(std::make_integer_sequence<int, 19>{}, abcd, previous, w);
    for (std::size_t l = 0; l < N; ++l) {
        e[l] = _mm_sha1nexte_epu32(previous[l], eSaved[l]);
        abcd[l] = _mm_add_epi32(abcd[l], abcdSaved[l]);
    }
}

// A 20-byte digest after a 64-byte key block, padded: the digest is ABCD and E themselves, then the 0x80 byte and
// the length of 84 bytes in bits.
template <std::size_t N>
SEKVORA_SHA_NI void Sha1DigestBlock(const __m128i (&abcd)[N], const __m128i (&e)[N], __m128i (&w)[N][4]) {
    for (std::size_t l = 0; l < N; ++l) {
        w[l][0] = abcd[l];
        w[l][1] = _mm_or_si128(e[l], _mm_set_epi32(0, static_cast<int>(0x80000000u), 0, 0));
        w[l][2] = _mm_setzero_si128();
        w[l][3] = _mm_set_epi32(0, 0, 0, (64 + 20) * 8);
    }
}

template <std::size_t N>
SEKVORA_SHA_NI_ENTRY void Sha1ChainsN(const std::uint32_t* inner, const std::uint32_t* outer, std::uint8_t* t,
                                      std::uint32_t iterations) {
    auto abcdOf = [](const std::uint32_t* s) {
        return _mm_set_epi32(static_cast<int>(s[0]), static_cast<int>(s[1]), static_cast<int>(s[2]),
                             static_cast<int>(s[3]));
    };
    auto eOf = [](std::uint32_t word) { return _mm_set_epi32(static_cast<int>(word), 0, 0, 0); };
    const __m128i innerAbcd = abcdOf(inner), innerE = eOf(inner[4]);
    const __m128i outerAbcd = abcdOf(outer), outerE = eOf(outer[4]);

    __m128i ua[N], ue[N], ta[N], te[N];
    for (std::size_t l = 0; l < N; ++l) {
        const std::uint8_t* p = t + 20 * l;
        ua[l] = _mm_shuffle_epi32(ByteSwapWords(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), 0x1b);
        ue[l] = eOf(sekvora::detail::LoadBigEndian<std::uint32_t>(p + 16));
        ta[l] = ua[l];
        te[l] = ue[l];
    }
    for (std::uint32_t c = 1; c < iterations; ++c) {
        __m128i abcd[N], e[N], w[N][4];
        Sha1DigestBlock(ua, ue, w);
        for (std::size_t l = 0; l < N; ++l) abcd[l] = innerAbcd, e[l] = innerE;
        Sha1Compress(abcd, e, w);
        Sha1DigestBlock(abcd, e, w);
        for (std::size_t l = 0; l < N; ++l) abcd[l] = outerAbcd, e[l] = outerE;
        Sha1Compress(abcd, e, w);
        for (std::size_t l = 0; l < N; ++l) {
            ua[l] = abcd[l];
            ue[l] = e[l];
            ta[l] = _mm_xor_si128(ta[l], abcd[l]);
            te[l] = _mm_xor_si128(te[l], e[l]);
        }
    }
    for (std::size_t l = 0; l < N; ++l) {
        std::uint8_t* p = t + 20 * l;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), ByteSwapWords(_mm_shuffle_epi32(ta[l], 0x1b)));
        const auto last = static_cast<std::uint32_t>(_mm_extract_epi32(te[l], 3));
        for (int i = 0; i < 4; ++i) p[16 + i] = static_cast<std::uint8_t>(last >> (24 - 8 * i));
    }
    ClearXmmRegisters();
}

// ---- SHA-256: the state as the lane pairs ABEF and CDGH ----

template <int G, std::size_t N>
SEKVORA_SHA_NI void Sha256Quad(__m128i (&abef)[N], __m128i (&cdgh)[N], __m128i (&w)[N][4]) {
    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants + 4 * G));
    for (std::size_t l = 0; l < N; ++l) {
        if constexpr (G >= 4) {
            const __m128i x = _mm_add_epi32(_mm_sha256msg1_epu32(w[l][G & 3], w[l][(G + 1) & 3]),
                                            _mm_alignr_epi8(w[l][(G + 3) & 3], w[l][(G + 2) & 3], 4));
            w[l][G & 3] = _mm_sha256msg2_epu32(x, w[l][(G + 3) & 3]);
        }
        __m128i m = _mm_add_epi32(w[l][G & 3], k);
        cdgh[l] = _mm_sha256rnds2_epu32(cdgh[l], abef[l], m);
        m = _mm_shuffle_epi32(m, 0x0e);
        abef[l] = _mm_sha256rnds2_epu32(abef[l], cdgh[l], m);
    }
}

template <std::size_t N, int... G>
SEKVORA_SHA_NI void Sha256Quads(std::integer_sequence<int, G...>, __m128i (&abef)[N], __m128i (&cdgh)[N],
                                __m128i (&w)[N][4]) {
    (Sha256Quad<G>(abef, cdgh, w), ...);
}

template <std::size_t N>
SEKVORA_SHA_NI void Sha256Compress(__m128i (&abef)[N], __m128i (&cdgh)[N], __m128i (&w)[N][4]) {
    __m128i abefSaved[N], cdghSaved[N];
    for (std::size_t l = 0; l < N; ++l) abefSaved[l] = abef[l], cdghSaved[l] = cdgh[l];
    Sha256Quads(std::make_integer_sequence<int, 16>{}, abef, cdgh, w);
    for (std::size_t l = 0; l < N; ++l) {
        abef[l] = _mm_add_epi32(abef[l], abefSaved[l]);
        cdgh[l] = _mm_add_epi32(cdgh[l], cdghSaved[l]);
    }
}

// Words A..D and E..H (A in the lowest lane) to the register pairs and back.
SEKVORA_SHA_NI void ToPairs(__m128i abcd, __m128i efgh, __m128i& abef, __m128i& cdgh) {
    const __m128i dcba = _mm_shuffle_epi32(abcd, 0xb1);
    const __m128i hgfe = _mm_shuffle_epi32(efgh, 0x1b);
    abef = _mm_alignr_epi8(dcba, hgfe, 8);
    cdgh = _mm_blend_epi16(hgfe, dcba, 0xf0);
}

SEKVORA_SHA_NI void ToWords(__m128i abef, __m128i cdgh, __m128i& abcd, __m128i& efgh) {
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
    abcd = _mm_blend_epi16(feba, dchg, 0xf0);
    efgh = _mm_alignr_epi8(dchg, feba, 8);
}

// A 32-byte digest after a 64-byte key block, padded: the eight words, the 0x80 byte, 96 bytes in bits.
template <std::size_t N>
SEKVORA_SHA_NI void Sha256DigestBlock(const __m128i (&abef)[N], const __m128i (&cdgh)[N], __m128i (&w)[N][4]) {
    for (std::size_t l = 0; l < N; ++l) {
        ToWords(abef[l], cdgh[l], w[l][0], w[l][1]);
        w[l][2] = _mm_set_epi32(0, 0, 0, static_cast<int>(0x80000000u));
        w[l][3] = _mm_set_epi32((64 + 32) * 8, 0, 0, 0);
    }
}

template <std::size_t N>
SEKVORA_SHA_NI_ENTRY void Sha256ChainsN(const std::uint32_t* inner, const std::uint32_t* outer, std::uint8_t* t,
                                        std::uint32_t iterations) {
    auto load = [](const std::uint32_t* s) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)); };
    __m128i innerAbef, innerCdgh, outerAbef, outerCdgh;
    ToPairs(load(inner), load(inner + 4), innerAbef, innerCdgh);
    ToPairs(load(outer), load(outer + 4), outerAbef, outerCdgh);

    __m128i uab[N], ucd[N], tab[N], tcd[N];
    for (std::size_t l = 0; l < N; ++l) {
        const auto* p = reinterpret_cast<const __m128i*>(t + 32 * l);
        ToPairs(ByteSwapWords(_mm_loadu_si128(p)), ByteSwapWords(_mm_loadu_si128(p + 1)), uab[l], ucd[l]);
        tab[l] = uab[l];
        tcd[l] = ucd[l];
    }
    for (std::uint32_t c = 1; c < iterations; ++c) {
        __m128i abef[N], cdgh[N], w[N][4];
        Sha256DigestBlock(uab, ucd, w);
        for (std::size_t l = 0; l < N; ++l) abef[l] = innerAbef, cdgh[l] = innerCdgh;
        Sha256Compress(abef, cdgh, w);
        Sha256DigestBlock(abef, cdgh, w);
        for (std::size_t l = 0; l < N; ++l) abef[l] = outerAbef, cdgh[l] = outerCdgh;
        Sha256Compress(abef, cdgh, w);
        for (std::size_t l = 0; l < N; ++l) {
            uab[l] = abef[l];
            ucd[l] = cdgh[l];
            tab[l] = _mm_xor_si128(tab[l], abef[l]);
            tcd[l] = _mm_xor_si128(tcd[l], cdgh[l]);
        }
    }
    for (std::size_t l = 0; l < N; ++l) {
        __m128i abcd, efgh;
        ToWords(tab[l], tcd[l], abcd, efgh);
        auto* p = reinterpret_cast<__m128i*>(t + 32 * l);
        _mm_storeu_si128(p, ByteSwapWords(abcd));
        _mm_storeu_si128(p + 1, ByteSwapWords(efgh));
    }
    ClearXmmRegisters();
}

struct Sha1Chains {
    static constexpr std::size_t kDigestSize = 20;
    template <std::size_t N>
    static void Run(const std::uint32_t* inner, const std::uint32_t* outer, std::uint8_t* t, std::uint32_t iterations) {
        Sha1ChainsN<N>(inner, outer, t, iterations);
    }
};

struct Sha256Chains {
    static constexpr std::size_t kDigestSize = 32;
    template <std::size_t N>
    static void Run(const std::uint32_t* inner, const std::uint32_t* outer, std::uint8_t* t, std::uint32_t iterations) {
        Sha256ChainsN<N>(inner, outer, t, iterations);
    }
};

// The blocks in groups of up to kMaxLanes chains.
template <class Chains>
void InLanes(const std::uint32_t* inner, const std::uint32_t* outer, std::uint8_t* t, std::size_t blocks,
             std::uint32_t iterations) {
    for (std::size_t i = 0; i < blocks; i += kMaxLanes) {
        std::uint8_t* const group = t + i * Chains::kDigestSize;
        switch (std::min(kMaxLanes, blocks - i)) {
            case 1:
                Chains::template Run<1>(inner, outer, group, iterations);
                break;
            case 2:
                Chains::template Run<2>(inner, outer, group, iterations);
                break;
            case 3:
                Chains::template Run<3>(inner, outer, group, iterations);
                break;
            default:
                Chains::template Run<4>(inner, outer, group, iterations);
                break;
        }
    }
}

#endif

struct Implementation {
    ChainRun sha1;
    ChainRun sha256;
    const char* provider;
};

// Chosen once, on first use: the processor does not change under a running process, and a function-local static is
// initialised exactly once even when the first calls come from several threads.
const Implementation& Chosen() {
    static const Implementation chosen = [] {
#ifdef SEKVORA_PBKDF2_LANES
        if (sekvora::detail::CpuHasShaExtensions())
            return Implementation{InLanes<Sha1Chains>, InLanes<Sha256Chains>, "sha-ni-lanes"};
#endif
        return Implementation{nullptr, nullptr, "serial"};
    }();
    return chosen;
}

void Run(Pbkdf2Hash hash, const std::uint8_t* password, std::size_t passwordLength, const std::uint8_t* salt,
         std::size_t saltLength, std::uint32_t iterations, std::uint8_t* out, std::size_t outLength, bool serial) {
    const Implementation& chosen = Chosen();
    switch (hash) {
        case Pbkdf2Hash::sha1:
            Derive<HmacSha1>(password, passwordLength, salt, saltLength, iterations, out, outLength,
                             serial ? nullptr : chosen.sha1);
            break;
        case Pbkdf2Hash::sha256:
            Derive<HmacSha256>(password, passwordLength, salt, saltLength, iterations, out, outLength,
                               serial ? nullptr : chosen.sha256);
            break;
        case Pbkdf2Hash::sha384:
            Derive<HmacSha384>(password, passwordLength, salt, saltLength, iterations, out, outLength, nullptr);
            break;
        case Pbkdf2Hash::sha512:
            Derive<HmacSha512>(password, passwordLength, salt, saltLength, iterations, out, outLength, nullptr);
            break;
    }
    // The keyed states, the chains and the message schedules of every compression were on the stack below us.
    sekvora::detail::ScrubStack();
}

}  // namespace

void Pbkdf2(Pbkdf2Hash hash, const std::uint8_t* password, std::size_t passwordLength, const std::uint8_t* salt,
            std::size_t saltLength, std::uint32_t iterations, std::uint8_t* out, std::size_t outLength) {
    Run(hash, password, passwordLength, salt, saltLength, iterations, out, outLength, false);
}

void Pbkdf2Serial(Pbkdf2Hash hash, const std::uint8_t* password, std::size_t passwordLength, const std::uint8_t* salt,
                  std::size_t saltLength, std::uint32_t iterations, std::uint8_t* out, std::size_t outLength) {
    Run(hash, password, passwordLength, salt, saltLength, iterations, out, outLength, true);
}

const char* Pbkdf2Provider() {
    return Chosen().provider;
}

}  // namespace sekvora::hash::detail
