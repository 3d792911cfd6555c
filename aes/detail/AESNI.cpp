#include "AESNI.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "../../foundation/detail/SecureWipe.h"
#endif

namespace sekvora::aes::detail {

#if defined(__x86_64__)

#define SEKVORA_AESNI __attribute__((target("aes,sse4.1")))

namespace {

// Eight blocks are in flight at once: AESENC has a latency of several cycles but can start every cycle, so
// independent blocks fill the pipeline where one block alone would leave it mostly idle.
constexpr std::size_t kLanes = 8;

// The schedule's bytes 16r .. 16r+15 are round key r in exactly the order the instructions expect, since both use
// the FIPS 197 mapping of byte r + 4c to row r, column c.
SEKVORA_AESNI inline void LoadRoundKeys(const TCharArray60_4& w, Cardinal nr, __m128i* rk) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&w);
    for (Cardinal r = 0; r <= nr; ++r) rk[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * r));
}

template <Cardinal Nr>
SEKVORA_AESNI void EncryptRun(const __m128i* rk, const Byte* in, Byte* out, std::size_t blocks) {
    std::size_t i = 0;
    for (; i + kLanes <= blocks; i += kLanes) {
        __m128i b[kLanes];
        for (std::size_t j = 0; j < kLanes; ++j)
            b[j] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * (i + j))), rk[0]);
        for (Cardinal r = 1; r < Nr; ++r)
            for (std::size_t j = 0; j < kLanes; ++j) b[j] = _mm_aesenc_si128(b[j], rk[r]);
        for (std::size_t j = 0; j < kLanes; ++j)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * (i + j)), _mm_aesenclast_si128(b[j], rk[Nr]));
    }
    for (; i < blocks; ++i) {
        __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), rk[0]);
        for (Cardinal r = 1; r < Nr; ++r) b = _mm_aesenc_si128(b, rk[r]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), _mm_aesenclast_si128(b, rk[Nr]));
    }
}

// dk is the schedule of the equivalent inverse cipher: the round keys in reverse order, the inner ones passed
// through InvMixColumns. The result equals the straightforward inverse cipher over the encryption schedule.
template <Cardinal Nr>
SEKVORA_AESNI void DecryptRun(const __m128i* dk, const Byte* in, Byte* out, std::size_t blocks) {
    std::size_t i = 0;
    for (; i + kLanes <= blocks; i += kLanes) {
        __m128i b[kLanes];
        for (std::size_t j = 0; j < kLanes; ++j)
            b[j] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * (i + j))), dk[0]);
        for (Cardinal r = 1; r < Nr; ++r)
            for (std::size_t j = 0; j < kLanes; ++j) b[j] = _mm_aesdec_si128(b[j], dk[r]);
        for (std::size_t j = 0; j < kLanes; ++j)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * (i + j)), _mm_aesdeclast_si128(b[j], dk[Nr]));
    }
    for (; i < blocks; ++i) {
        __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), dk[0]);
        for (Cardinal r = 1; r < Nr; ++r) b = _mm_aesdec_si128(b, dk[r]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), _mm_aesdeclast_si128(b, dk[Nr]));
    }
}

}  // namespace

SEKVORA_AESNI void AesNiEncryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out,
                                      std::size_t blocks) {
    if (blocks == 0) return;
    __m128i rk[15];
    LoadRoundKeys(w, nk + 6, rk);
    switch (nk) {
        case 4:
            EncryptRun<10>(rk, in, out, blocks);
            break;
        case 6:
            EncryptRun<12>(rk, in, out, blocks);
            break;
        default:
            EncryptRun<14>(rk, in, out, blocks);
            break;
    }
    sekvora::detail::SecureWipe(rk, sizeof rk);
}

SEKVORA_AESNI void AesNiDecryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out,
                                      std::size_t blocks) {
    if (blocks == 0) return;
    const Cardinal nr = nk + 6;
    __m128i dk[15];
    LoadRoundKeys(w, nr, dk);
    for (Cardinal lo = 0, hi = nr; lo < hi; ++lo, --hi) {
        const __m128i t = dk[lo];
        dk[lo] = dk[hi];
        dk[hi] = t;
    }
    for (Cardinal r = 1; r < nr; ++r) dk[r] = _mm_aesimc_si128(dk[r]);
    switch (nk) {
        case 4:
            DecryptRun<10>(dk, in, out, blocks);
            break;
        case 6:
            DecryptRun<12>(dk, in, out, blocks);
            break;
        default:
            DecryptRun<14>(dk, in, out, blocks);
            break;
    }
    sekvora::detail::SecureWipe(dk, sizeof dk);
}

#undef SEKVORA_AESNI

#endif  // __x86_64__

}  // namespace sekvora::aes::detail
