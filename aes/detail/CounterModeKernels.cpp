#include "CounterModeKernels.h"

#if defined(SEKVORA_X86_64)
#include <immintrin.h>

#include <limits>

#include "../../foundation/detail/KernelTargets.h"
#include "../../foundation/detail/SecureWipe.h"
#include "../../foundation/detail/StackScrub.h"
#endif

namespace sekvora::aes::detail {

#if defined(SEKVORA_X86_64)

namespace {

// Eight 256-bit registers in flight (VAES): AESENC takes several cycles but two can start every cycle, so eight
// independent registers keep both units busy. Eight leave no slack, though: a round that starts a cycle late stalls
// both units, so the AES-NI kernel keeps twelve 128-bit lanes, with the round keys read from memory (2 per cent
// faster than eight); sixteen spill the lanes.
constexpr std::size_t kLanes = 8;
constexpr std::size_t kXmmLanes = 12;

// Whether the next `blocks` counter steps would carry out of the low half, where a lane-wise add would lose the
// carry: such a batch is built one block at a time instead.
inline bool LowHalfCarries(const Counter128& c, std::size_t blocks) {
    return c.low > std::numeric_limits<std::uint64_t>::max() - blocks;
}

// Whether the next `blocks` steps carry out of the counter's lowest byte.
inline bool LastByteCarries(const Counter128& c, std::size_t blocks) {
    return (c.low & 0xff) > 0x100 - blocks;
}

// The counter blocks of the next `blocks` steps into buffer, c advanced past them.
inline void BuildCounterBlocks(Byte* buffer, bool reversed, Counter128& c, std::size_t blocks) {
    for (std::size_t b = 0; b < blocks; ++b) {
        StoreCounterBlock(buffer + 16 * b, reversed, c);
        c.Advance(1);
    }
}

// ---- 128-bit registers, one block each ----

// The register of counter value c is c's 16 bytes little-endian; the big-endian block is that reversed.
SEKVORA_TARGET_AESNI inline __m128i ByteReverse(__m128i x) {
    return _mm_shuffle_epi8(x, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

template <Cardinal Nr>
SEKVORA_TARGET_AESNI inline void EncryptLanes(const __m128i* rk, __m128i* x) {
    for (std::size_t j = 0; j < kXmmLanes; ++j) x[j] = _mm_xor_si128(x[j], rk[0]);
    for (Cardinal r = 1; r < Nr; ++r)
        for (std::size_t j = 0; j < kXmmLanes; ++j) x[j] = _mm_aesenc_si128(x[j], rk[r]);
}

// The next batch of counter blocks where it carries out of the counter's lowest byte, which WhitenedCounters leaves
// to this: lane-wise adds on the counter's halves, or a block at a time where the low half itself carries.
SEKVORA_TARGET_AESNI inline void CountersInRegisters(bool reversed, Counter128& c, __m128i* x) {
    if (LowHalfCarries(c, kXmmLanes)) {
        alignas(16) Byte buffer[16 * kXmmLanes];
        BuildCounterBlocks(buffer, reversed, c, kXmmLanes);
        for (std::size_t j = 0; j < kXmmLanes; ++j) x[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(buffer) + j);
        return;
    }
    const __m128i base = _mm_set_epi64x(static_cast<long long>(c.high), static_cast<long long>(c.low));
    for (std::size_t j = 0; j < kXmmLanes; ++j) {
        x[j] = _mm_add_epi64(base, _mm_set_epi64x(0, static_cast<long long>(j)));
        if (!reversed) x[j] = ByteReverse(x[j]);
    }
    c.Advance(kXmmLanes);
}

// Block v of each table is the counter byte v alone, where the last step's byte sits in the block: at the end in the
// big-endian order, at the front in the reversed one.
struct CounterByteTables {
    alignas(16) Byte last[256][16];
    alignas(16) Byte first[256][16];
};

constexpr CounterByteTables MakeCounterByteTables() {
    CounterByteTables t{};
    for (int v = 0; v < 256; ++v) {
        t.last[v][15] = static_cast<Byte>(v);
        t.first[v][0] = static_cast<Byte>(v);
    }
    return t;
}

constexpr CounterByteTables kCounterBytes = MakeCounterByteTables();

// The next batch of counter blocks already xored with round key 0, for a batch that does not carry out of the
// counter's lowest byte: the blocks differ only in that byte, so each is the batch's common part (with the byte
// cleared, then whitened) xored with its byte from the table. One xor from memory per block, where building the block
// and whitening it would take two operations on the vector units that the rounds keep busy.
SEKVORA_TARGET_AESNI inline void WhitenedCounters(bool reversed, Counter128& c, __m128i rk0, __m128i* x) {
    const std::size_t lowByte = c.low & 0xff;
    const auto clearedLow = static_cast<long long>(c.low & ~std::uint64_t{0xff});
    const __m128i cleared = _mm_set_epi64x(static_cast<long long>(c.high), clearedLow);
    const __m128i common = _mm_xor_si128(reversed ? cleared : ByteReverse(cleared), rk0);
    const Byte* table = reversed ? kCounterBytes.first[lowByte] : kCounterBytes.last[lowByte];
    const auto* bytes = reinterpret_cast<const __m128i*>(table);
    for (std::size_t j = 0; j < kXmmLanes; ++j) x[j] = _mm_xor_si128(common, _mm_load_si128(bytes + j));
    c.Advance(kXmmLanes);
}

template <Cardinal Nr>
SEKVORA_TARGET_AESNI void AesNiRun(const TCharArray60_4& w, bool reversed, Counter128& c, const Byte* in, Byte* out,
                                   std::size_t length) {
    const auto* keyBytes = reinterpret_cast<const __m128i*>(w.data());
    __m128i rk[Nr + 1];
    for (Cardinal r = 0; r <= Nr; ++r) rk[r] = _mm_loadu_si128(keyBytes + r);

    constexpr std::size_t kBatch = 16 * kXmmLanes;
    std::size_t done = 0;
    for (; length - done >= kBatch; done += kBatch) {
        // The input is read only at the last round; asking for it a few batches ahead hides its way from memory.
        _mm_prefetch(reinterpret_cast<const char*>(in + done + 4 * kBatch), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(in + done + 4 * kBatch + 64), _MM_HINT_T0);
        __m128i x[kXmmLanes];
        if (LowHalfCarries(c, kXmmLanes) || LastByteCarries(c, kXmmLanes)) {
            CountersInRegisters(reversed, c, x);
            for (std::size_t j = 0; j < kXmmLanes; ++j) x[j] = _mm_xor_si128(x[j], rk[0]);
        } else {
            WhitenedCounters(reversed, c, rk[0], x);
        }
        for (Cardinal r = 1; r < Nr; ++r)
            for (std::size_t j = 0; j < kXmmLanes; ++j) x[j] = _mm_aesenc_si128(x[j], rk[r]);
        // The last round's key xor takes the input along, which is the keystream xor for free.
        const auto* src = reinterpret_cast<const __m128i*>(in + done);
        auto* dst = reinterpret_cast<__m128i*>(out + done);
        for (std::size_t j = 0; j < kXmmLanes; ++j)
            x[j] = _mm_aesenclast_si128(x[j], _mm_xor_si128(rk[Nr], _mm_loadu_si128(src + j)));
        for (std::size_t j = 0; j < kXmmLanes; ++j) _mm_storeu_si128(dst + j, x[j]);
    }
    if (done < length) {
        const std::size_t rest = length - done;
        alignas(16) Byte keystream[kBatch] = {};
        BuildCounterBlocks(keystream, reversed, c, (rest + 15) / 16);
        __m128i x[kXmmLanes];
        for (std::size_t j = 0; j < kXmmLanes; ++j)
            x[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(keystream) + j);
        EncryptLanes<Nr>(rk, x);
        for (std::size_t j = 0; j < kXmmLanes; ++j)
            _mm_store_si128(reinterpret_cast<__m128i*>(keystream) + j, _mm_aesenclast_si128(x[j], rk[Nr]));
        for (std::size_t i = 0; i < rest; ++i) out[done + i] = static_cast<Byte>(in[done + i] ^ keystream[i]);
        sekvora::detail::SecureWipe(keystream, sizeof keystream);
    }
    sekvora::detail::SecureWipe(rk, sizeof rk);
    sekvora::detail::ClearVectorRegisters();
}

// ---- 256-bit registers, two consecutive blocks each ----

SEKVORA_TARGET_VAES inline __m256i ByteReverse(__m256i x) {
    const __m128i order = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm256_shuffle_epi8(x, _mm256_broadcastsi128_si256(order));
}

template <Cardinal Nr>
SEKVORA_TARGET_VAES inline void EncryptLanes(const __m256i* rk, __m256i* x) {
    for (std::size_t j = 0; j < kLanes; ++j) x[j] = _mm256_xor_si256(x[j], rk[0]);
    for (Cardinal r = 1; r < Nr; ++r)
        for (std::size_t j = 0; j < kLanes; ++j) x[j] = _mm256_aesenc_epi128(x[j], rk[r]);
}

SEKVORA_TARGET_VAES inline void CountersInRegisters(bool reversed, Counter128& c, __m256i* x) {
    if (LowHalfCarries(c, 2 * kLanes)) {
        alignas(32) Byte buffer[32 * kLanes];
        BuildCounterBlocks(buffer, reversed, c, 2 * kLanes);
        for (std::size_t j = 0; j < kLanes; ++j) x[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(buffer) + j);
        return;
    }
    const __m256i base =
        _mm256_broadcastsi128_si256(_mm_set_epi64x(static_cast<long long>(c.high), static_cast<long long>(c.low)));
    if (reversed || LastByteCarries(c, 2 * kLanes)) {
        for (std::size_t j = 0; j < kLanes; ++j) {
            const auto even = static_cast<long long>(2 * j);
            x[j] = _mm256_add_epi64(base, _mm256_set_epi64x(0, even + 1, 0, even));
            if (!reversed) x[j] = ByteReverse(x[j]);
        }
    } else {
        const __m256i first = ByteReverse(base);
        for (std::size_t j = 0; j < kLanes; ++j) {
            const auto even = static_cast<long long>(2 * j);
            x[j] = _mm256_add_epi8(first, _mm256_set_epi64x((even + 1) << 56, 0, even << 56, 0));
        }
    }
    c.Advance(2 * kLanes);
}

template <Cardinal Nr>
SEKVORA_TARGET_VAES void VaesRun(const TCharArray60_4& w, bool reversed, Counter128& c, const Byte* in, Byte* out,
                                 std::size_t length) {
    const auto* keyBytes = reinterpret_cast<const __m128i*>(w.data());
    __m256i rk[Nr + 1];
    for (Cardinal r = 0; r <= Nr; ++r) rk[r] = _mm256_broadcastsi128_si256(_mm_loadu_si128(keyBytes + r));

    constexpr std::size_t kBatch = 32 * kLanes;
    std::size_t done = 0;
    for (; length - done >= kBatch; done += kBatch) {
        _mm_prefetch(reinterpret_cast<const char*>(in + done + 4 * kBatch), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(in + done + 4 * kBatch + 64), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(in + done + 4 * kBatch + 128), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(in + done + 4 * kBatch + 192), _MM_HINT_T0);
        __m256i x[kLanes];
        CountersInRegisters(reversed, c, x);
        EncryptLanes<Nr>(rk, x);
        const auto* src = reinterpret_cast<const __m256i*>(in + done);
        auto* dst = reinterpret_cast<__m256i*>(out + done);
        for (std::size_t j = 0; j < kLanes; ++j)
            x[j] = _mm256_aesenclast_epi128(x[j], _mm256_xor_si256(rk[Nr], _mm256_loadu_si256(src + j)));
        for (std::size_t j = 0; j < kLanes; ++j) _mm256_storeu_si256(dst + j, x[j]);
    }
    if (done < length) {
        const std::size_t rest = length - done;
        alignas(32) Byte keystream[kBatch] = {};
        BuildCounterBlocks(keystream, reversed, c, (rest + 15) / 16);
        __m256i x[kLanes];
        for (std::size_t j = 0; j < kLanes; ++j)
            x[j] = _mm256_load_si256(reinterpret_cast<const __m256i*>(keystream) + j);
        EncryptLanes<Nr>(rk, x);
        for (std::size_t j = 0; j < kLanes; ++j)
            _mm256_store_si256(reinterpret_cast<__m256i*>(keystream) + j, _mm256_aesenclast_epi128(x[j], rk[Nr]));
        for (std::size_t i = 0; i < rest; ++i) out[done + i] = static_cast<Byte>(in[done + i] ^ keystream[i]);
        sekvora::detail::SecureWipe(keystream, sizeof keystream);
    }
    sekvora::detail::SecureWipe(rk, sizeof rk);
    // Clears every vector register whole, and leaves the upper halves clean for SSE code after us.
    _mm256_zeroall();
}

}  // namespace

void AesNiCounterXor(const TCharArray60_4& w, Cardinal nk, bool reversed, Counter128& c, const Byte* in, Byte* out,
                     std::size_t length) {
    switch (nk) {
        case 4:
            return AesNiRun<10>(w, reversed, c, in, out, length);
        case 6:
            return AesNiRun<12>(w, reversed, c, in, out, length);
        default:
            return AesNiRun<14>(w, reversed, c, in, out, length);
    }
}

void VaesCounterXor(const TCharArray60_4& w, Cardinal nk, bool reversed, Counter128& c, const Byte* in, Byte* out,
                    std::size_t length) {
    switch (nk) {
        case 4:
            return VaesRun<10>(w, reversed, c, in, out, length);
        case 6:
            return VaesRun<12>(w, reversed, c, in, out, length);
        default:
            return VaesRun<14>(w, reversed, c, in, out, length);
    }
}

#endif

}  // namespace sekvora::aes::detail
