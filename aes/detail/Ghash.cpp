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

namespace sekvora::aes::detail {

namespace {

using sekvora::detail::LoadBigEndian;
using sekvora::detail::StoreBigEndian64;

constexpr Byte kReductionByte = 0xE1;

// Algorithm 1 on two 64-bit words: the same products as GfMultiplyBitwise, without a branch on any secret bit.
void MultiplyWords(std::uint64_t xh, std::uint64_t xl, std::uint64_t yh, std::uint64_t yl, std::uint64_t& zh,
                   std::uint64_t& zl) {
    std::uint64_t h = 0, l = 0, vh = yh, vl = yl;
    for (int i = 0; i < 128; ++i) {
        const std::uint64_t bit = i < 64 ? (xh >> (63 - i)) & 1 : (xl >> (127 - i)) & 1;
        const std::uint64_t take = 0 - bit;
        h ^= vh & take;
        l ^= vl & take;
        const std::uint64_t carry = 0 - (vl & 1);
        vl = (vl >> 1) | (vh << 63);
        vh = (vh >> 1) ^ ((std::uint64_t{kReductionByte} << 56) & carry);
    }
    zh = h;
    zl = l;
}

#if defined(SEKVORA_X86_64)
// Odd and even powers come from two independent chains, each stepping by H^2, so that the sixteen products take the
// time of about eight.
SEKVORA_TARGET_CLMUL void PclmulPowers(const TCharArray16& H, GhashKey& key) {
    const __m128i mask = clmul::ByteReverseMask();
    const __m128i h = clmul::LoadReversed(H.data(), mask);
    const __m128i h2 = clmul::Reduce(clmul::Multiply(h, h));
    __m128i odd = h, even = h2;
    for (std::size_t k = 1; k <= kGhashPowers; k += 2) {
        for (const auto& [power, value] : {std::pair{k, odd}, std::pair{k + 1, even}}) {
            const std::size_t slot = kGhashPowers - power;
            _mm_store_si128(reinterpret_cast<__m128i*>(key.powers[slot].data()), value);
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

void GfMultiplyBitwise(const TCharArray16& X, const TCharArray16& Y, TCharArray16& Res) {
    TCharArray16 Z{};
    TCharArray16 V = Y;
    for (int i = 0; i < 128; ++i) {
        if ((X[i / 8] >> (7 - i % 8)) & 1)
            for (int j = 0; j < 16; ++j) Z[j] ^= V[j];
        const bool lowBit = V[15] & 1;
        for (int j = 15; j > 0; --j) V[j] = static_cast<Byte>((V[j] >> 1) | (V[j - 1] << 7));
        V[0] >>= 1;
        if (lowBit) V[0] ^= kReductionByte;
    }
    Res = Z;
}

void GfBuildTable(const TCharArray16& H, TCharArray16_256_16& M) {
    for (std::size_t i = 0; i < 16; ++i)
        for (std::size_t b = 0; b < 256; ++b) {
            TCharArray16 E{};
            E[i] = static_cast<Byte>(b);
            GfMultiplyBitwise(E, H, M[i][b]);
        }
}

void GfMultiplyTable(const TCharArray16& X, const TCharArray16_256_16& M, TCharArray16& res) {
    const TCharArray16 x = X;
    TCharArray16 sum{};
    for (std::size_t i = 0; i < 16; ++i)
        for (std::size_t j = 0; j < 16; ++j) sum[j] ^= M[i][x[i]][j];
    res = sum;
}

void WipeGhashKey(GhashKey& key) noexcept {
    sekvora::detail::SecureWipe(&key, sizeof key);
}

namespace {

void PortablePrepare(const TCharArray16& H, GhashKey& key) {
    key.hi = LoadBigEndian<std::uint64_t>(H.data());
    key.lo = LoadBigEndian<std::uint64_t>(H.data() + 8);
}

void PortableBlocks(const GhashKey& key, TCharArray16& X, const Byte* data, std::size_t blocks) {
    std::uint64_t xh = LoadBigEndian<std::uint64_t>(X.data());
    std::uint64_t xl = LoadBigEndian<std::uint64_t>(X.data() + 8);
    for (std::size_t b = 0; b < blocks; ++b) {
        xh ^= LoadBigEndian<std::uint64_t>(data + 16 * b);
        xl ^= LoadBigEndian<std::uint64_t>(data + 16 * b + 8);
        MultiplyWords(xh, xl, key.hi, key.lo, xh, xl);
    }
    StoreBigEndian64(X.data(), xh);
    StoreBigEndian64(X.data() + 8, xl);
}

#if defined(SEKVORA_X86_64)
void PclmulPrepare(const TCharArray16& H, GhashKey& key) {
    PortablePrepare(H, key);
    PclmulPowers(H, key);
}

SEKVORA_TARGET_CLMUL void PclmulBlocks(const GhashKey& key, TCharArray16& X, const Byte* data, std::size_t blocks) {
    const __m128i mask = clmul::ByteReverseMask();
    const __m128i x = clmul::GhashReversed(key, clmul::LoadReversed(X.data(), mask), data, blocks, mask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(X.data()), _mm_shuffle_epi8(x, mask));
    sekvora::detail::ClearVectorRegisters();
}
#endif

constexpr sekvora::detail::Kernel<GhashRuns> kKernels[] = {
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
