/*
 * Multiplies in the field of GHASH and runs the hash over blocks, through a kernel picked from
 * kKernels. A key goes through PrepareGhashKey first, which fills the fields of GhashKey that the
 * chosen kernel reads; GhashBlocks then folds data into the caller's running value X. The bitwise
 * and table multiplications stand apart from that path and work on plain 16-byte blocks.
 */
#include "Ghash.h"

#include <cstring>
#include <utility>

#include "../../foundation/detail/Endian.h"
#include "../../foundation/detail/KernelSeam.h"
#include "../../foundation/detail/SecureWipe.h"
#include "../../foundation/detail/StackScrub.h"

#if defined(SEKVORA_X86_64)
#include "GhashClmul.h"
#endif
#include "GhashPmull.h"

namespace sekvora::aes::detail {

namespace {

using sekvora::detail::LoadBigEndian;
using sekvora::detail::StoreBigEndian64;

// The top bit of byte 0 is the coefficient of x^0, so 0xE1 (1110 0001) is 1 + x + x^2 + x^7, which
// is what x^128 reduces to.
constexpr Byte kReductionByte = 0xE1;

std::uint64_t High(const TCharArray16& X) {
    return LoadBigEndian<std::uint64_t>(X.data());
}

std::uint64_t Low(const TCharArray16& X) {
    return LoadBigEndian<std::uint64_t>(X.data() + 8);
}

#if defined(SEKVORA_X86_64)
// Odd and even powers come from two independent chains, each stepping by H^2, so that the sixteen products take the
// time of about eight.
SEKVORA_TARGET_CLMUL void PclmulPowers(const TCharArray16& H, GhashKey& key) {
    const __m128i mask = clmul::ByteReverseMask();
    const __m128i h = clmul::LoadReversed(H.data(), mask);
    const __m128i h2 = clmul::Reduce(clmul::Multiply(h, h));
    __m128i odd = h, even = h2;
    // Each pass stores two powers, so kGhashPowers must be even; with an odd count the last k + 1
    // would exceed it and the slot index would wrap.
    for (std::size_t k = 1; k <= kGhashPowers; k += 2) {
        for (const auto& [power, value] : {std::pair{k, odd}, std::pair{k + 1, even}}) {
            // Powers lie in descending order, H^1 in the last slot, so a batch of n blocks starts
            // n slots from the end and its first block meets H^n.
            const std::size_t slot = kGhashPowers - power;
            _mm_store_si128(reinterpret_cast<__m128i*>(key.powers[slot].data()), value);
            // Both halves of the folded value hold the xor of the power's two halves, the
            // Karatsuba middle factor, computed once per key instead of once per block.
            _mm_store_si128(reinterpret_cast<__m128i*>(key.folded[slot].data()),
                            _mm_xor_si128(value, _mm_shuffle_epi32(value, 0x4E)));
        }
        odd = clmul::Reduce(clmul::Multiply(odd, h2));
        even = clmul::Reduce(clmul::Multiply(even, h2));
    }
    sekvora::detail::ClearVectorRegisters();
}
#endif

}  // namespace

// Shift-and-add: V holds Y times x^i and is added to Z wherever bit i of X is set, counting from
// the top bit of byte 0. Res is written only at the end, so it may be X or Y.
void GfMultiplyBitwise(const TCharArray16& X, const TCharArray16& Y, TCharArray16& Res) {
    TCharArray16 Z{};
    TCharArray16 V = Y;
    for (int i = 0; i < 128; ++i) {
        if ((X[i / 8] >> (7 - i % 8)) & 1)
            for (int j = 0; j < 16; ++j) Z[j] ^= V[j];
        const bool lowBit = V[15] & 1;
        // Multiplying by x is a right shift in this bit order. Going down from byte 15 keeps V[j -
        // 1] unshifted until its low bit has been carried over. If only the last bit of V was set,
        // the shift leaves zero and the reduction makes V[0] 0xE1.
        for (int j = 15; j > 0; --j) V[j] = static_cast<Byte>((V[j] >> 1) | (V[j - 1] << 7));
        V[0] >>= 1;
        if (lowBit) V[0] ^= kReductionByte;
    }
    Res = Z;
}

void GfMultiply(const TCharArray16& X, const TCharArray16& Y, TCharArray16& Res) {
    std::uint64_t xh = High(X), xl = Low(X);
    GhashWordsProduct(High(Y), Low(Y), xh, xl);
    StoreBigEndian64(Res.data(), xh);
    StoreBigEndian64(Res.data() + 8, xl);
}

// M[i][b] is H times the block whose byte i is b and whose other bytes are zero. Multiplication
// distributes over xor, so X * H is the xor of the sixteen entries M[i][X[i]].
void GfBuildTable(const TCharArray16& H, TCharArray16_256_16& M) {
    for (std::size_t i = 0; i < 16; ++i)
        for (std::size_t b = 0; b < 256; ++b) {
            TCharArray16 E{};
            E[i] = static_cast<Byte>(b);
            GfMultiply(E, H, M[i][b]);
        }
}

void GfMultiplyTable(const TCharArray16& X, const TCharArray16_256_16& M, TCharArray16& res) {
    std::uint64_t high = 0, low = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        const unsigned x = X[i];
        // All 256 entries are read for each byte and the unwanted ones masked to zero, so the
        // addresses touched do not depend on X. With x = 5, b = 5 gives a mask of all ones and b =
        // 4 gives (1 - 1) >> 31, which is 0.
        for (unsigned b = 0; b < 256; ++b) {
            // All ones when b is x: (x ^ b) - 1 wraps below zero only then.
            const std::uint64_t keep = 0 - static_cast<std::uint64_t>(((x ^ b) - 1) >> 31);
            high ^= High(M[i][b]) & keep;
            low ^= Low(M[i][b]) & keep;
        }
    }
    StoreBigEndian64(res.data(), high);
    StoreBigEndian64(res.data() + 8, low);
}

void WipeGhashKey(GhashKey& key) noexcept {
    sekvora::detail::SecureWipe(&key, sizeof key);
}

namespace {

void PortablePrepare(const TCharArray16& H, GhashKey& key) {
    PrepareGhashWordsKey(High(H), Low(H), key.words);
}

void PortableBlocks(const GhashKey& key, TCharArray16& X, const Byte* data, std::size_t blocks) {
    std::uint64_t xh = High(X), xl = Low(X);
    GhashWordsBlocks(key.words, xh, xl, data, blocks);
    StoreBigEndian64(X.data(), xh);
    StoreBigEndian64(X.data() + 8, xl);
}

#if defined(SEKVORA_X86_64)
void PclmulPrepare(const TCharArray16& H, GhashKey& key) {
    PclmulPowers(H, key);
}

// The running value is byte-reversed on the way in and back on the way out, so X keeps its
// ordinary byte order between calls.
SEKVORA_TARGET_CLMUL void PclmulBlocks(const GhashKey& key, TCharArray16& X, const Byte* data, std::size_t blocks) {
    const __m128i mask = clmul::ByteReverseMask();
    const __m128i x = clmul::GhashReversed(key, clmul::LoadReversed(X.data(), mask), data, blocks, mask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(X.data()), _mm_shuffle_epi8(x, mask));
    sekvora::detail::ClearVectorRegisters();
}
#endif

#if defined(SEKVORA_AARCH64)
SEKVORA_TARGET_ARM_CRYPTO void PmullPrepare(const TCharArray16& H, GhashKey& key) {
    PortablePrepare(H, key);
    const uint64x2_t h = pmull::Load(H.data());
    uint64x2_t power = h;
    // Ascending order here, unlike PclmulPowers: slot 0 holds H and slot k holds H^(k + 1).
    for (std::size_t k = 0; k < pmull::kFold; ++k) {
        vst1q_u64(reinterpret_cast<std::uint64_t*>(key.powers[k].data()), power);
        power = pmull::Reduce(pmull::Multiply(power, h));
    }
    sekvora::detail::ClearVectorRegisters();
}

SEKVORA_TARGET_ARM_CRYPTO void PmullBlocks(const GhashKey& key, TCharArray16& X, const Byte* data, std::size_t blocks) {
    pmull::Store(X.data(), pmull::Ghash(key, pmull::Load(X.data()), data, blocks));
    sekvora::detail::ClearVectorRegisters();
}
#endif

// Each prepare function fills the key in its own layout, so a key must be hashed by the kernel
// that prepared it. The hardware kernels in GcmKernel.cpp read these keys too and depend on the
// same slot order.
constexpr sekvora::detail::Kernel<GhashRuns> kKernels[] = {
#if defined(SEKVORA_AARCH64)
    {"pmull", sekvora::detail::isa::pmull, {PmullPrepare, PmullBlocks}},
#endif
#if defined(SEKVORA_X86_64)
    {"pclmulqdq", sekvora::detail::isa::pclmul, {PclmulPrepare, PclmulBlocks}},
#endif
    {"portable", sekvora::detail::isa::none, {PortablePrepare, PortableBlocks}},
};

const sekvora::detail::Kernel<GhashRuns>& Chosen() {
    return sekvora::detail::ChosenKernel<kKernels>();
}

}  // namespace

void PrepareGhashKey(const TCharArray16& H, GhashKey& key) {
    Chosen().run.prepare(H, key);
}

void GhashBlocks(const GhashKey& key, TCharArray16& X, const Byte* data, std::size_t blocks) {
    Chosen().run.blocks(key, X, data, blocks);
}

sekvora::detail::KernelList<GhashRuns> GhashKernels() {
    return kKernels;
}

const char* GhashProvider() {
    return Chosen().name;
}

}  // namespace sekvora::aes::detail
