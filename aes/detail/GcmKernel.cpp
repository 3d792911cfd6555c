#include "GcmKernel.h"

#include <cstdint>
#include <cstring>

#include "../../foundation/detail/KernelSeam.h"
#include "../../foundation/detail/SecureWipe.h"
#include "../../foundation/detail/StackScrub.h"
#include "BlockCipher.h"

#if defined(SEKVORA_X86_64)
#include "GhashClmul.h"
#endif
#include "ArmAesRounds.h"
#include "GhashPmull.h"

namespace sekvora::aes::detail {

namespace {

// Counter blocks are made and encrypted this many at a time on the portable path.
constexpr std::size_t kBatchBlocks = 64;

template <bool Encrypt>
void PortableRun(const GcmKey& key, TCharArray16& counter, TCharArray16& X, const Byte* in, Byte* out,
                 std::size_t blocks) {
    alignas(16) Byte keystream[kBatchBlocks * 16];
    const std::size_t used = blocks < kBatchBlocks ? blocks : kBatchBlocks;
    while (blocks > 0) {
        const std::size_t n = blocks < kBatchBlocks ? blocks : kBatchBlocks;
        for (std::size_t b = 0; b < n; ++b) {
            Increment32Block(counter.data());
            std::memcpy(keystream + 16 * b, counter.data(), 16);
        }
        EncryptBlocks(key.w, key.nk, keystream, keystream, n);
        // Decrypting in place, the ciphertext must be hashed before it is overwritten.
        if (!Encrypt) GhashBlocks(key.ghash, X, in, n);
        for (std::size_t i = 0; i < 16 * n; ++i) out[i] = static_cast<Byte>(in[i] ^ keystream[i]);
        if (Encrypt) GhashBlocks(key.ghash, X, out, n);
        in += 16 * n;
        out += 16 * n;
        blocks -= n;
    }
    sekvora::detail::SecureWipe(keystream, 16 * used);
}

#if defined(SEKVORA_X86_64)

// The 128-bit kernel is built with the AVX encodings: their three operands spare the register copies that the
// two-operand SSE forms need, worth a tenth of its speed. Processors with AES-NI but without AVX take the portable
// path.

// Byte-reverses the last four bytes only, so that the 32-bit big-endian counter of a block becomes an integer lane
// that one addition steps, wrapping just as inc32 does; the same shuffle turns it back.
SEKVORA_TARGET_GCM_NI inline __m128i CounterSwapMask() {
    return _mm_set_epi8(12, 13, 14, 15, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// Registers of two blocks each that the 256-bit kernel keeps in flight: eight hide the latency of VAESENC behind its
// throughput and still leave registers for the GHASH sums (four and six measured no faster here).
constexpr int kWideRegisters = 8;

// The 128-bit kernel: eight blocks per step. Decrypting, the eight ciphertext blocks are hashed while their keystream
// is made; encrypting, the previous step's ciphertext is, so that the multiplications fill the gaps between the
// dependent AES rounds either way. ctr is the counter block in lane form (see CounterSwapMask), x the byte-reversed
// running GHASH value.
template <Cardinal Nr, bool Encrypt>
SEKVORA_TARGET_GCM_NI void Run128(const __m128i* rk, const GhashKey& gk, __m128i& ctr, __m128i& x, const Byte* in,
                                  Byte* out, std::size_t blocks) {
    const __m128i rev = clmul::ByteReverseMask();
    const __m128i swap = CounterSwapMask();
    const __m128i one = _mm_set_epi32(1, 0, 0, 0);
    const auto* h8 = gk.powers.data() + (kGhashPowers - 8);
    const auto* f8 = gk.folded.data() + (kGhashPowers - 8);
    const Byte* pending = nullptr;
    std::size_t i = 0;
    for (; i + 8 <= blocks; i += 8) {
        __m128i b[8];
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            ctr = _mm_add_epi32(ctr, one);
            b[j] = _mm_xor_si128(_mm_shuffle_epi8(ctr, swap), rk[0]);
        }
        const Byte* g = Encrypt ? pending : in + 16 * i;
        clmul::Wide sum{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
#pragma GCC unroll 16
        for (Cardinal r = 1; r < Nr; ++r) {
#pragma GCC unroll 8
            for (int j = 0; j < 8; ++j) b[j] = _mm_aesenc_si128(b[j], rk[r]);
            // As in Run256, the block that the running value joins goes last.
            if (g != nullptr && r <= 8) {
                const Cardinal k = 8 - r;
                __m128i d = clmul::LoadReversed(g + 16 * k, rev);
                if (k == 0) d = _mm_xor_si128(d, x);
                clmul::AccumulateKaratsuba(sum, d, clmul::LoadBlock(h8[k]), clmul::LoadBlock(f8[k]));
            }
        }
        if (g != nullptr) x = clmul::Reduce(clmul::Karatsuba(sum));
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            const std::size_t at = 16 * (i + j);
            const __m128i k = _mm_aesenclast_si128(b[j], rk[Nr]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at),
                             _mm_xor_si128(k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at))));
        }
        pending = out + 16 * i;
    }
    if (Encrypt && pending != nullptr) x = clmul::GhashReversed(gk, x, pending, 8, rev);
    const std::size_t rest = blocks - i;
    if (rest == 0) return;
    if (!Encrypt) x = clmul::GhashReversed(gk, x, in + 16 * i, rest, rev);
    for (std::size_t j = i; j < blocks; ++j) {
        ctr = _mm_add_epi32(ctr, one);
        __m128i k = _mm_xor_si128(_mm_shuffle_epi8(ctr, swap), rk[0]);
        for (Cardinal r = 1; r < Nr; ++r) k = _mm_aesenc_si128(k, rk[r]);
        k = _mm_aesenclast_si128(k, rk[Nr]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * j),
                         _mm_xor_si128(k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * j))));
    }
    if (Encrypt) x = clmul::GhashReversed(gk, x, out + 16 * i, rest, rev);
}

// The 256-bit kernel: 2 * W blocks per step in W registers of two blocks each, hashed against H^(2W) .. H^1 with
// one reduction. Leaves fewer than 2 * W blocks to Run128 and returns how many it did.
template <Cardinal Nr, bool Encrypt, int W = kWideRegisters>
SEKVORA_TARGET_GCM_VAES std::size_t Run256(const __m256i* rk, const GhashKey& gk, __m128i& ctr, __m128i& x,
                                           const Byte* in, Byte* out, std::size_t blocks) {
    static_assert(W >= 1 && 2 * W <= static_cast<int>(kGhashPowers) && W < static_cast<int>(Nr));
    constexpr std::size_t kStep = 2 * W;
    if (blocks < kStep) return 0;
    const __m128i rev128 = clmul::ByteReverseMask();
    const __m256i rev = _mm256_broadcastsi128_si256(rev128);
    const __m256i swap = _mm256_broadcastsi128_si256(CounterSwapMask());
    const __m256i two = _mm256_set_epi32(2, 0, 0, 0, 2, 0, 0, 0);
    const auto* powers = gk.powers.data() + (kGhashPowers - kStep);
    const auto* folded = gk.folded.data() + (kGhashPowers - kStep);
    __m256i c = _mm256_add_epi32(_mm256_broadcastsi128_si256(ctr), _mm256_set_epi32(2, 0, 0, 0, 1, 0, 0, 0));
    const Byte* pending = nullptr;
    std::size_t i = 0;
    for (; i + kStep <= blocks; i += kStep) {
        __m256i b[W];
#pragma GCC unroll 8
        for (int j = 0; j < W; ++j) {
            b[j] = _mm256_xor_si256(_mm256_shuffle_epi8(c, swap), rk[0]);
            c = _mm256_add_epi32(c, two);
        }
        const Byte* g = Encrypt ? pending : in + 16 * i;
        clmul::Wide256 sum{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
#pragma GCC unroll 16
        for (Cardinal r = 1; r < Nr; ++r) {
#pragma GCC unroll 8
            for (int j = 0; j < W; ++j) b[j] = _mm256_aesenc_epi128(b[j], rk[r]);
            // The pair that the running value joins goes last, so that the wait for the previous reduction
            // delays only the end of the chain.
            if (g != nullptr && r <= static_cast<Cardinal>(W)) {
                const Cardinal k = static_cast<Cardinal>(W) - r;
                __m256i d = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + 32 * k)), rev);
                if (k == 0) d = _mm256_xor_si256(d, _mm256_set_m128i(_mm_setzero_si128(), x));
                clmul::AccumulateKaratsuba(sum, d,
                                           _mm256_load_si256(reinterpret_cast<const __m256i*>(powers[2 * k].data())),
                                           _mm256_load_si256(reinterpret_cast<const __m256i*>(folded[2 * k].data())));
            }
        }
        if (g != nullptr) x = clmul::Reduce(clmul::FoldKaratsuba(sum));
#pragma GCC unroll 8
        for (int j = 0; j < W; ++j) {
            const std::size_t at = 16 * i + 32 * j;
            const __m256i k = _mm256_aesenclast_epi128(b[j], rk[Nr]);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at),
                                _mm256_xor_si256(k, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + at))));
        }
        pending = out + 16 * i;
    }
    if (Encrypt) x = clmul::GhashReversed(gk, x, pending, kStep, rev128);
    ctr = _mm_add_epi32(ctr, _mm_set_epi32(static_cast<int>(static_cast<std::uint32_t>(i)), 0, 0, 0));
    return i;
}

SEKVORA_TARGET_GCM_NI void LoadRoundKeys(const TCharArray60_4& w, Cardinal nr, __m128i* rk) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&w);
    for (Cardinal r = 0; r <= nr; ++r) rk[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * r));
}

template <bool Encrypt>
SEKVORA_TARGET_GCM_NI void RunNi(const GcmKey& key, const __m128i* rk, __m128i& ctr, __m128i& x, const Byte* in,
                                 Byte* out, std::size_t blocks) {
    switch (key.nk) {
        case 4:
            Run128<10, Encrypt>(rk, key.ghash, ctr, x, in, out, blocks);
            break;
        case 6:
            Run128<12, Encrypt>(rk, key.ghash, ctr, x, in, out, blocks);
            break;
        default:
            Run128<14, Encrypt>(rk, key.ghash, ctr, x, in, out, blocks);
            break;
    }
}

template <bool Encrypt>
SEKVORA_TARGET_GCM_VAES std::size_t RunVaes(const GcmKey& key, const __m128i* rk, __m128i& ctr, __m128i& x,
                                            const Byte* in, Byte* out, std::size_t blocks) {
    __m256i wide[15];
    const Cardinal nr = key.nk + 6;
    for (Cardinal r = 0; r <= nr; ++r) wide[r] = _mm256_broadcastsi128_si256(rk[r]);
    std::size_t done;
    switch (key.nk) {
        case 4:
            done = Run256<10, Encrypt>(wide, key.ghash, ctr, x, in, out, blocks);
            break;
        case 6:
            done = Run256<12, Encrypt>(wide, key.ghash, ctr, x, in, out, blocks);
            break;
        default:
            done = Run256<14, Encrypt>(wide, key.ghash, ctr, x, in, out, blocks);
            break;
    }
    sekvora::detail::SecureWipe(wide, sizeof wide);
    return done;
}

// The entry of both hardware paths: the counter and GHASH value go into lane form, the kernels run, and every
// register and stack copy of the round keys is cleared before returning.
template <bool Encrypt, bool Wide>
SEKVORA_TARGET_GCM_NI void HardwareRun(const GcmKey& key, TCharArray16& counter, TCharArray16& X, const Byte* in,
                                       Byte* out, std::size_t blocks) {
    CheckKeyWords(key.nk);
    if (blocks == 0) return;
    const __m128i rev = clmul::ByteReverseMask();
    __m128i rk[15];
    LoadRoundKeys(key.w, key.nk + 6, rk);
    __m128i ctr =
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counter.data())), CounterSwapMask());
    __m128i x = clmul::LoadReversed(X.data(), rev);
    std::size_t done = 0;
    if constexpr (Wide) done = RunVaes<Encrypt>(key, rk, ctr, x, in, out, blocks);
    RunNi<Encrypt>(key, rk, ctr, x, in + 16 * done, out + 16 * done, blocks - done);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(counter.data()), _mm_shuffle_epi8(ctr, CounterSwapMask()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(X.data()), _mm_shuffle_epi8(x, rev));
    sekvora::detail::SecureWipe(rk, sizeof rk);
    // Round keys, keystream and powers of H must not stay behind in the registers.
    _mm256_zeroall();
}

#endif  // SEKVORA_X86_64

#if defined(SEKVORA_AARCH64)

// Counter mode and GHASH over the same four blocks in one loop: the AES rounds of a batch and the multiplications of
// its ciphertext do not wait for each other, so the core runs them side by side.
template <Cardinal Nr, bool Encrypt>
SEKVORA_TARGET_ARM_CRYPTO void ArmRun(const uint8x16_t* rk, const GhashKey& gk, Byte* counter, uint64x2_t& x,
                                      const Byte* in, Byte* out, std::size_t blocks) {
    constexpr std::size_t kFold = pmull::kFold;
    alignas(16) Byte counters[16 * kFold];
    for (std::size_t b = 0; b < blocks; b += kFold) {
        const std::size_t n = blocks - b < kFold ? blocks - b : kFold;
        const Byte* src = in + 16 * b;
        Byte* dst = out + 16 * b;
        for (std::size_t j = 0; j < n; ++j) {
            Increment32Block(counter);
            std::memcpy(counters + 16 * j, counter, 16);
        }
        uint8x16_t k[kFold];
        for (std::size_t j = 0; j < kFold; ++j) k[j] = vld1q_u8(counters + 16 * j);
        arm::EncryptLanes<Nr>(rk, k);
        // Decrypting in place, the ciphertext must be hashed before it is overwritten.
        if (!Encrypt) x = pmull::Ghash(gk, x, src, n);
        for (std::size_t j = 0; j < n; ++j) vst1q_u8(dst + 16 * j, veorq_u8(vld1q_u8(src + 16 * j), k[j]));
        if (Encrypt) x = pmull::Ghash(gk, x, dst, n);
    }
    sekvora::detail::SecureWipe(counters, sizeof counters);
}

template <bool Encrypt>
SEKVORA_TARGET_ARM_CRYPTO void ArmHardwareRun(const GcmKey& key, TCharArray16& counter, TCharArray16& X, const Byte* in,
                                              Byte* out, std::size_t blocks) {
    CheckKeyWords(key.nk);
    if (blocks == 0) return;
    uint8x16_t rk[15];
    arm::LoadRoundKeys(key.w, key.nk + 6, rk);
    uint64x2_t x = pmull::Load(X.data());
    switch (key.nk) {
        case 4:
            ArmRun<10, Encrypt>(rk, key.ghash, counter.data(), x, in, out, blocks);
            break;
        case 6:
            ArmRun<12, Encrypt>(rk, key.ghash, counter.data(), x, in, out, blocks);
            break;
        default:
            ArmRun<14, Encrypt>(rk, key.ghash, counter.data(), x, in, out, blocks);
            break;
    }
    pmull::Store(X.data(), x);
    sekvora::detail::SecureWipe(rk, sizeof rk);
    sekvora::detail::ClearVectorRegisters();
}

#endif  // SEKVORA_AARCH64

using sekvora::detail::isa::aesni;
using sekvora::detail::isa::avx;
using sekvora::detail::isa::avx2;
using sekvora::detail::isa::pclmul;
using sekvora::detail::isa::vaes;
using sekvora::detail::isa::vpclmulqdq;

constexpr sekvora::detail::Kernel<GcmRuns> kKernels[] = {
#if defined(SEKVORA_X86_64)
    {"vaes-vpclmulqdq",
     aesni | pclmul | avx | avx2 | vaes | vpclmulqdq,
     {HardwareRun<true, true>, HardwareRun<false, true>}},
    {"aes-ni-pclmulqdq", aesni | pclmul | avx, {HardwareRun<true, false>, HardwareRun<false, false>}},
#endif
#if defined(SEKVORA_AARCH64)
    {"armv8-aes-pmull",
     sekvora::detail::isa::aes | sekvora::detail::isa::pmull,
     {ArmHardwareRun<true>, ArmHardwareRun<false>}},
#endif
    {"portable", sekvora::detail::isa::none, {PortableRun<true>, PortableRun<false>}},
};

const sekvora::detail::Kernel<GcmRuns>& Chosen() {
    return sekvora::detail::ChosenKernel<kKernels>();
}

}  // namespace

void GcmEncryptBlocks(const GcmKey& key, TCharArray16& counter, TCharArray16& X, const Byte* in, Byte* out,
                      std::size_t blocks) {
    Chosen().run.encrypt(key, counter, X, in, out, blocks);
}

void GcmDecryptBlocks(const GcmKey& key, TCharArray16& counter, TCharArray16& X, const Byte* in, Byte* out,
                      std::size_t blocks) {
    Chosen().run.decrypt(key, counter, X, in, out, blocks);
}

sekvora::detail::KernelList<GcmRuns> GcmKernels() {
    return kKernels;
}

const char* GcmProvider() {
    return Chosen().name;
}

}  // namespace sekvora::aes::detail
