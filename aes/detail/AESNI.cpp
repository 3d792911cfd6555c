#include "AESNI.h"

#if defined(SEKVORA_X86_64)
#include <immintrin.h>

#include "../../foundation/detail/KernelTargets.h"
#include "../../foundation/detail/SecureWipe.h"
#include "../../foundation/detail/StackScrub.h"
#include "AESBitsliced.h"
#endif

namespace sekvora::aes::detail {

#if defined(SEKVORA_X86_64)

namespace {

// Eight blocks are in flight at once: AESENC has a latency of several cycles but can start every cycle, so
// independent blocks fill the pipeline where one block alone would leave it mostly idle.
constexpr std::size_t kLanes = 8;

inline __m128i Load(const Byte* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store(Byte* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The schedule's bytes 16r .. 16r+15 are round key r in exactly the order the instructions expect, since both use
// the FIPS 197 mapping of byte r + 4c to row r, column c.
SEKVORA_TARGET_AESNI inline void LoadRoundKeys(const TCharArray60_4& w, Cardinal nr, __m128i* rk) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&w);
    for (Cardinal r = 0; r <= nr; ++r) rk[r] = Load(bytes + 16 * r);
}

// The schedule of the equivalent inverse cipher: the round keys in reverse order, the inner ones passed through
// InvMixColumns. AESDEC over it gives the straightforward inverse cipher over the encryption schedule.
SEKVORA_TARGET_AESNI inline void LoadInverseRoundKeys(const TCharArray60_4& w, Cardinal nr, __m128i* dk) {
    LoadRoundKeys(w, nr, dk);
    for (Cardinal lo = 0, hi = nr; lo < hi; ++lo, --hi) {
        const __m128i t = dk[lo];
        dk[lo] = dk[hi];
        dk[hi] = t;
    }
    for (Cardinal r = 1; r < nr; ++r) dk[r] = _mm_aesimc_si128(dk[r]);
}

// Kernels work on their own copy of the round keys: their stores go through byte pointers, which may alias anything,
// so keys read through a pointer would be loaded again after every store.
template <Cardinal Nr>
inline void CopyKeys(const __m128i* from, __m128i* to) {
    for (Cardinal r = 0; r <= Nr; ++r) to[r] = from[r];
}

template <Cardinal Nr>
SEKVORA_TARGET_VAES inline void CopyKeys(const __m256i* from, __m256i* to) {
    for (Cardinal r = 0; r <= Nr; ++r) to[r] = from[r];
}

template <bool Inverse>
SEKVORA_TARGET_AESNI inline __m128i Round(__m128i b, __m128i key) {
    return Inverse ? _mm_aesdec_si128(b, key) : _mm_aesenc_si128(b, key);
}

template <bool Inverse>
SEKVORA_TARGET_AESNI inline __m128i LastRound(__m128i b, __m128i key) {
    return Inverse ? _mm_aesdeclast_si128(b, key) : _mm_aesenclast_si128(b, key);
}

// One block through the cipher (or, over the inverse schedule, the inverse cipher).
template <Cardinal Nr, bool Inverse = false>
SEKVORA_TARGET_AESNI inline __m128i CipherOne(const __m128i* k, __m128i b) {
    b = _mm_xor_si128(b, k[0]);
    for (Cardinal r = 1; r < Nr; ++r) b = Round<Inverse>(b, k[r]);
    return LastRound<Inverse>(b, k[Nr]);
}

template <Cardinal Nr, bool Inverse>
SEKVORA_TARGET_AESNI void ParallelRun(const __m128i* schedule, const Byte* in, Byte* out, std::size_t blocks) {
    __m128i k[Nr + 1];
    CopyKeys<Nr>(schedule, k);
    std::size_t i = 0;
    for (; i + kLanes <= blocks; i += kLanes) {
        __m128i b[kLanes];
        for (std::size_t j = 0; j < kLanes; ++j) b[j] = _mm_xor_si128(Load(in + 16 * (i + j)), k[0]);
        for (Cardinal r = 1; r < Nr; ++r)
            for (std::size_t j = 0; j < kLanes; ++j) b[j] = Round<Inverse>(b[j], k[r]);
        for (std::size_t j = 0; j < kLanes; ++j) Store(out + 16 * (i + j), LastRound<Inverse>(b[j], k[Nr]));
    }
    for (; i < blocks; ++i) Store(out + 16 * i, CipherOne<Nr, Inverse>(k, Load(in + 16 * i)));
}

// Serial by nature: each block waits for the one before it, so the whole cost is one cipher latency per block. The
// plaintext's xor with round key 0 is taken off that chain.
template <Cardinal Nr>
SEKVORA_TARGET_AESNI __m128i CbcEncryptRun(const __m128i* schedule, __m128i v, const Byte* in, Byte* out,
                                           std::size_t blocks) {
    __m128i rk[Nr + 1];
    CopyKeys<Nr>(schedule, rk);
    for (std::size_t i = 0; i < blocks; ++i) {
        __m128i b = _mm_xor_si128(v, _mm_xor_si128(Load(in + 16 * i), rk[0]));
        for (Cardinal r = 1; r < Nr; ++r) b = _mm_aesenc_si128(b, rk[r]);
        v = _mm_aesenclast_si128(b, rk[Nr]);
        Store(out + 16 * i, v);
    }
    return v;
}

// Every ciphertext block of a group is loaded before any plaintext is stored, so in may be out.
template <Cardinal Nr>
SEKVORA_TARGET_AESNI __m128i CbcDecryptRun(const __m128i* schedule, __m128i v, const Byte* in, Byte* out,
                                           std::size_t blocks) {
    __m128i dk[Nr + 1];
    CopyKeys<Nr>(schedule, dk);
    std::size_t i = 0;
    for (; i + kLanes <= blocks; i += kLanes) {
        __m128i c[kLanes], b[kLanes];
        for (std::size_t j = 0; j < kLanes; ++j) {
            c[j] = Load(in + 16 * (i + j));
            b[j] = _mm_xor_si128(c[j], dk[0]);
        }
        for (Cardinal r = 1; r < Nr; ++r)
            for (std::size_t j = 0; j < kLanes; ++j) b[j] = _mm_aesdec_si128(b[j], dk[r]);
        for (std::size_t j = 0; j < kLanes; ++j) {
            const __m128i previous = j == 0 ? v : c[j - 1];
            Store(out + 16 * (i + j), _mm_xor_si128(_mm_aesdeclast_si128(b[j], dk[Nr]), previous));
        }
        v = c[kLanes - 1];
    }
    for (; i < blocks; ++i) {
        const __m128i c = Load(in + 16 * i);
        Store(out + 16 * i, _mm_xor_si128(CipherOne<Nr, true>(dk, c), v));
        v = c;
    }
    return v;
}

template <Cardinal Nr>
SEKVORA_TARGET_AESNI __m128i OfbRun(const __m128i* schedule, __m128i v, const Byte* in, Byte* out, std::size_t blocks) {
    __m128i rk[Nr + 1];
    CopyKeys<Nr>(schedule, rk);
    for (std::size_t i = 0; i < blocks; ++i) {
        v = CipherOne<Nr>(rk, v);
        Store(out + 16 * i, _mm_xor_si128(Load(in + 16 * i), v));
    }
    return v;
}

using ChainRun = __m128i (*)(const __m128i*, __m128i, const Byte*, Byte*, std::size_t);
using PlainRun = void (*)(const __m128i*, const Byte*, Byte*, std::size_t);

// One instance of a kernel per round count, so that the round loops unroll with the keys in registers.
template <typename Run>
Run ForRounds(Cardinal nk, Run r10, Run r12, Run r14) {
    return nk == 4 ? r10 : nk == 6 ? r12 : r14;
}

SEKVORA_TARGET_AESNI void RunChained(const TCharArray60_4& w, Cardinal nk, bool inverse, ChainRun run, Byte* chain,
                                     const Byte* in, Byte* out, std::size_t blocks) {
    __m128i keys[15];
    if (inverse)
        LoadInverseRoundKeys(w, nk + 6, keys);
    else
        LoadRoundKeys(w, nk + 6, keys);
    Store(chain, run(keys, Load(chain), in, out, blocks));
    sekvora::detail::SecureWipe(keys, sizeof keys);
    sekvora::detail::ClearVectorRegisters();  // the compiler may have left round keys in any of them
}

SEKVORA_TARGET_AESNI void RunPlain(const TCharArray60_4& w, Cardinal nk, bool inverse, PlainRun run, const Byte* in,
                                   Byte* out, std::size_t blocks) {
    __m128i keys[15];
    if (inverse)
        LoadInverseRoundKeys(w, nk + 6, keys);
    else
        LoadRoundKeys(w, nk + 6, keys);
    run(keys, in, out, blocks);
    sekvora::detail::SecureWipe(keys, sizeof keys);
    sekvora::detail::ClearVectorRegisters();  // the compiler may have left round keys in any of them
}

// --- 256-bit registers: two blocks per instruction, sixteen blocks in flight. ---

constexpr std::size_t kWideLanes = 8;

SEKVORA_TARGET_VAES inline __m256i Load2(const Byte* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

SEKVORA_TARGET_VAES inline void Store2(Byte* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

SEKVORA_TARGET_VAES inline void Broadcast(const __m128i* keys, Cardinal nr, __m256i* wide) {
    for (Cardinal r = 0; r <= nr; ++r) wide[r] = _mm256_broadcastsi128_si256(keys[r]);
}

template <Cardinal Nr, bool Inverse>
SEKVORA_TARGET_VAES inline __m256i CipherTwo(const __m256i* k, __m256i b) {
    b = _mm256_xor_si256(b, k[0]);
    for (Cardinal r = 1; r < Nr; ++r) b = Inverse ? _mm256_aesdec_epi128(b, k[r]) : _mm256_aesenc_epi128(b, k[r]);
    return Inverse ? _mm256_aesdeclast_epi128(b, k[Nr]) : _mm256_aesenclast_epi128(b, k[Nr]);
}

// Blocks 2j and 2j + 1 of a group share register j.
template <Cardinal Nr, bool Inverse>
SEKVORA_TARGET_VAES void WideRun(const __m256i* schedule, const Byte* in, Byte* out, std::size_t blocks) {
    __m256i k[Nr + 1];
    CopyKeys<Nr>(schedule, k);
    std::size_t i = 0;
    for (; i + 2 * kWideLanes <= blocks; i += 2 * kWideLanes) {
        __m256i b[kWideLanes];
        for (std::size_t j = 0; j < kWideLanes; ++j) b[j] = _mm256_xor_si256(Load2(in + 16 * (i + 2 * j)), k[0]);
        for (Cardinal r = 1; r < Nr; ++r)
            for (std::size_t j = 0; j < kWideLanes; ++j)
                b[j] = Inverse ? _mm256_aesdec_epi128(b[j], k[r]) : _mm256_aesenc_epi128(b[j], k[r]);
        for (std::size_t j = 0; j < kWideLanes; ++j)
            Store2(out + 16 * (i + 2 * j),
                   Inverse ? _mm256_aesdeclast_epi128(b[j], k[Nr]) : _mm256_aesenclast_epi128(b[j], k[Nr]));
    }
    for (; i + 2 <= blocks; i += 2) Store2(out + 16 * i, CipherTwo<Nr, Inverse>(k, Load2(in + 16 * i)));
    if (i < blocks) {
        const __m256i last = CipherTwo<Nr, Inverse>(k, _mm256_castsi128_si256(Load(in + 16 * i)));
        Store(out + 16 * i, _mm256_castsi256_si128(last));
    }
}

// As CbcDecryptRun: the whole group is loaded before anything is stored. The chaining values of register j are
// ciphertext blocks 2j - 1 and 2j, one block behind; for the first register the lower one is v.
template <Cardinal Nr>
SEKVORA_TARGET_VAES __m128i WideCbcDecryptRun(const __m256i* schedule, __m128i v, const Byte* in, Byte* out,
                                              std::size_t blocks) {
    __m256i k[Nr + 1];
    CopyKeys<Nr>(schedule, k);
    std::size_t i = 0;
    for (; i + 2 * kWideLanes <= blocks; i += 2 * kWideLanes) {
        __m256i c[kWideLanes], previous[kWideLanes], b[kWideLanes];
        for (std::size_t j = 0; j < kWideLanes; ++j) {
            c[j] = Load2(in + 16 * (i + 2 * j));
            b[j] = _mm256_xor_si256(c[j], k[0]);
        }
        previous[0] = _mm256_inserti128_si256(_mm256_castsi128_si256(v), _mm256_castsi256_si128(c[0]), 1);
        for (std::size_t j = 1; j < kWideLanes; ++j) previous[j] = Load2(in + 16 * (i + 2 * j - 1));
        for (Cardinal r = 1; r < Nr; ++r)
            for (std::size_t j = 0; j < kWideLanes; ++j) b[j] = _mm256_aesdec_epi128(b[j], k[r]);
        for (std::size_t j = 0; j < kWideLanes; ++j)
            Store2(out + 16 * (i + 2 * j), _mm256_xor_si256(_mm256_aesdeclast_epi128(b[j], k[Nr]), previous[j]));
        v = _mm256_extracti128_si256(c[kWideLanes - 1], 1);
    }
    for (; i < blocks; ++i) {
        const __m128i c = Load(in + 16 * i);
        const __m128i p = _mm256_castsi256_si128(CipherTwo<Nr, true>(k, _mm256_castsi128_si256(c)));
        Store(out + 16 * i, _mm_xor_si128(p, v));
        v = c;
    }
    return v;
}

using WidePlainRun = void (*)(const __m256i*, const Byte*, Byte*, std::size_t);
using WideChainRun = __m128i (*)(const __m256i*, __m128i, const Byte*, Byte*, std::size_t);

// The upper halves of the registers held round keys too, so all of every register is cleared.
SEKVORA_TARGET_VAES void RunWide(const TCharArray60_4& w, Cardinal nk, bool inverse, WidePlainRun plain,
                                 WideChainRun chained, Byte* chain, const Byte* in, Byte* out, std::size_t blocks) {
    __m128i keys[15];
    __m256i wide[15];
    if (inverse)
        LoadInverseRoundKeys(w, nk + 6, keys);
    else
        LoadRoundKeys(w, nk + 6, keys);
    Broadcast(keys, nk + 6, wide);
    if (chained != nullptr)
        Store(chain, chained(wide, Load(chain), in, out, blocks));
    else
        plain(wide, in, out, blocks);
    sekvora::detail::SecureWipe(keys, sizeof keys);
    sekvora::detail::SecureWipe(wide, sizeof wide);
    _mm256_zeroall();
}

}  // namespace

void AesNiEncryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    if (blocks == 0) return;
    RunPlain(w, nk, false,
             ForRounds<PlainRun>(nk, ParallelRun<10, false>, ParallelRun<12, false>, ParallelRun<14, false>), in, out,
             blocks);
}

void AesNiDecryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    if (blocks == 0) return;
    RunPlain(w, nk, true, ForRounds<PlainRun>(nk, ParallelRun<10, true>, ParallelRun<12, true>, ParallelRun<14, true>),
             in, out, blocks);
}

void AesNiCbcEncrypt(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out, std::size_t blocks) {
    if (blocks == 0) return;
    const ChainRun run = ForRounds<ChainRun>(nk, CbcEncryptRun<10>, CbcEncryptRun<12>, CbcEncryptRun<14>);
    RunChained(w, nk, false, run, chain, in, out, blocks);
}

void AesNiCbcDecrypt(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out, std::size_t blocks) {
    if (blocks == 0) return;
    const ChainRun run = ForRounds<ChainRun>(nk, CbcDecryptRun<10>, CbcDecryptRun<12>, CbcDecryptRun<14>);
    RunChained(w, nk, true, run, chain, in, out, blocks);
}

void AesNiOfbXor(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out, std::size_t blocks) {
    if (blocks == 0) return;
    RunChained(w, nk, false, ForRounds<ChainRun>(nk, OfbRun<10>, OfbRun<12>, OfbRun<14>), chain, in, out, blocks);
}

void VaesEncryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    if (blocks == 0) return;
    const WidePlainRun run = ForRounds<WidePlainRun>(nk, WideRun<10, false>, WideRun<12, false>, WideRun<14, false>);
    RunWide(w, nk, false, run, nullptr, nullptr, in, out, blocks);
}

void VaesDecryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    if (blocks == 0) return;
    const WidePlainRun run = ForRounds<WidePlainRun>(nk, WideRun<10, true>, WideRun<12, true>, WideRun<14, true>);
    RunWide(w, nk, true, run, nullptr, nullptr, in, out, blocks);
}

void VaesCbcDecrypt(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out, std::size_t blocks) {
    if (blocks == 0) return;
    const WideChainRun run =
        ForRounds<WideChainRun>(nk, WideCbcDecryptRun<10>, WideCbcDecryptRun<12>, WideCbcDecryptRun<14>);
    RunWide(w, nk, true, nullptr, run, chain, in, out, blocks);
}

namespace {

// The instruction's dword 0 is SubWord of its input's dword 1, so the word is put in every dword.
SEKVORA_TARGET_AESNI std::uint32_t AesNiSubWord(std::uint32_t word) {
    const __m128i x = _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(word)), 0x00);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_aeskeygenassist_si128(x, 0)));
}

}  // namespace

void AesNiKeyExpansion(const Byte* key, TCharArray60_4& w, Cardinal nk) {
    KeyExpansionWith(key, w, nk, AesNiSubWord);
    sekvora::detail::ClearVectorRegisters();
}

#endif  // SEKVORA_X86_64

}  // namespace sekvora::aes::detail
