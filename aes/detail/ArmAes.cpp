/*
 * Runs AES in ECB, CBC, OFB and counter mode on the ARMv8 AES instructions. Each entry point goes
 * through WithSchedule, which loads the round keys into a local array, turns the key length into a
 * compile-time round count and calls the matching template body. The chained modes pass through
 * Chained, which also loads the chaining value beforehand and stores the advanced one afterwards.
 * Modes whose blocks are independent go through in batches of kLanes, while CBC encryption and OFB
 * must go one block at a time.
 */
#include "ArmAes.h"

#if defined(SEKVORA_AARCH64)
#include <type_traits>

#include "../../foundation/detail/SecureWipe.h"
#include "../../foundation/detail/StackScrub.h"
#include "ArmAesRounds.h"

namespace sekvora::aes::detail {

namespace {

using arm::DecryptLanes;
using arm::DecryptOne;
using arm::EncryptLanes;
using arm::EncryptOne;

// Eight blocks in flight hide the latency of AESE/AESMC behind their throughput on the common cores.
constexpr std::size_t kLanes = 8;

// The kernels' bodies, one per round count, each over a schedule already in registers.
template <Cardinal Nr>
SEKVORA_TARGET_ARM_CRYPTO void Ecb(bool inverse, const uint8x16_t* k, const Byte* in, Byte* out, std::size_t blocks) {
    std::size_t b = 0;
    // b never passes blocks, so the unsigned difference cannot wrap. With 19 blocks, two batches
    // of eight run here and the last three go through the single-block loop.
    for (; blocks - b >= kLanes; b += kLanes) {
        uint8x16_t x[kLanes];
        // The whole batch is loaded before any of it is stored, so in and out may be the same
        // bytes.
        for (std::size_t j = 0; j < kLanes; ++j) x[j] = vld1q_u8(in + 16 * (b + j));
        if (inverse)
            DecryptLanes<Nr>(k, x);
        else
            EncryptLanes<Nr>(k, x);
        for (std::size_t j = 0; j < kLanes; ++j) vst1q_u8(out + 16 * (b + j), x[j]);
    }
    for (; b < blocks; ++b) {
        const uint8x16_t x = vld1q_u8(in + 16 * b);
        vst1q_u8(out + 16 * b, inverse ? DecryptOne<Nr>(k, x) : EncryptOne<Nr>(k, x));
    }
}

// Each block is xored with the ciphertext before it, so no block can start until the previous one
// is finished. The return value is the last ciphertext block, or v unchanged when blocks is 0.
template <Cardinal Nr>
SEKVORA_TARGET_ARM_CRYPTO uint8x16_t CbcEncrypt(const uint8x16_t* k, uint8x16_t v, const Byte* in, Byte* out,
                                                std::size_t blocks) {
    for (std::size_t b = 0; b < blocks; ++b) {
        v = EncryptOne<Nr>(k, veorq_u8(v, vld1q_u8(in + 16 * b)));
        vst1q_u8(out + 16 * b, v);
    }
    return v;
}

// Each ciphertext block is read before its plaintext is stored, so in and out may be the same bytes.
template <Cardinal Nr>
SEKVORA_TARGET_ARM_CRYPTO uint8x16_t CbcDecrypt(const uint8x16_t* k, uint8x16_t v, const Byte* in, Byte* out,
                                                std::size_t blocks) {
    std::size_t b = 0;
    for (; blocks - b >= kLanes; b += kLanes) {
        uint8x16_t c[kLanes], x[kLanes];
        // c keeps the ciphertexts because the stores below may overwrite them when decrypting in
        // place, and each is still needed to unmask the block after it.
        for (std::size_t j = 0; j < kLanes; ++j) x[j] = c[j] = vld1q_u8(in + 16 * (b + j));
        DecryptLanes<Nr>(k, x);
        // Lane 0 takes its mask from the previous batch, or from the caller's chaining value in
        // the first one.
        vst1q_u8(out + 16 * b, veorq_u8(x[0], v));
        for (std::size_t j = 1; j < kLanes; ++j) vst1q_u8(out + 16 * (b + j), veorq_u8(x[j], c[j - 1]));
        v = c[kLanes - 1];
    }
    for (; b < blocks; ++b) {
        const uint8x16_t c = vld1q_u8(in + 16 * b);
        vst1q_u8(out + 16 * b, veorq_u8(DecryptOne<Nr>(k, c), v));
        v = c;
    }
    return v;
}

// The keystream is v encrypted over and over and never depends on the data, so the same call both
// encrypts and decrypts, always with the forward cipher.
template <Cardinal Nr>
SEKVORA_TARGET_ARM_CRYPTO uint8x16_t Ofb(const uint8x16_t* k, uint8x16_t v, const Byte* in, Byte* out,
                                         std::size_t blocks) {
    for (std::size_t b = 0; b < blocks; ++b) {
        v = EncryptOne<Nr>(k, v);
        vst1q_u8(out + 16 * b, veorq_u8(vld1q_u8(in + 16 * b), v));
    }
    return v;
}

// length counts bytes and need not be a multiple of 16. The counter moves on by one for each block
// begun, and the unused keystream of a partial last block is dropped, so a message split over
// several calls must be split at multiples of 16 bytes.
template <Cardinal Nr>
SEKVORA_TARGET_ARM_CRYPTO void Counter(const uint8x16_t* k, bool reversed, Counter128& c, const Byte* in, Byte* out,
                                       std::size_t length) {
    alignas(16) Byte counters[16 * kLanes];
    std::size_t done = 0;
    while (done < length) {
        const std::size_t bytes = length - done < 16 * kLanes ? length - done : 16 * kLanes;
        // Rounded up so that a partial block gets a counter too: for a length of 200 the first
        // pass takes 128 bytes and 8 counters, the second 72 bytes and 5.
        const std::size_t n = (bytes + 15) / 16;
        for (std::size_t j = 0; j < n; ++j) {
            StoreCounterBlock(counters + 16 * j, reversed, c);
            c.Advance(1);
        }
        uint8x16_t x[kLanes];
        for (std::size_t j = 0; j < kLanes; ++j) x[j] = vld1q_u8(counters + 16 * j);
        // All eight lanes are encrypted even in a short batch; the output of lanes from n on is
        // never xored into the data.
        EncryptLanes<Nr>(k, x);
        if (bytes == 16 * kLanes) {
            for (std::size_t j = 0; j < kLanes; ++j)
                vst1q_u8(out + done + 16 * j, veorq_u8(vld1q_u8(in + done + 16 * j), x[j]));
        } else {
            // The keystream replaces the counter blocks in the buffer, so the tail can be xored
            // bytewise without touching in or out past length. This is why the buffer is wiped at
            // the end.
            for (std::size_t j = 0; j < kLanes; ++j) vst1q_u8(counters + 16 * j, x[j]);
            for (std::size_t i = 0; i < bytes; ++i) out[done + i] = static_cast<Byte>(in[done + i] ^ counters[i]);
        }
        done += bytes;
    }
    sekvora::detail::SecureWipe(counters, sizeof counters);
}

// Loads the schedule (the inverse one for decryption), runs `body` with the round count as a constant, and clears
// every copy of the round keys.
template <class Body>
SEKVORA_TARGET_ARM_CRYPTO void WithSchedule(const TCharArray60_4& w, Cardinal nk, bool inverse, Body body) {
    const Cardinal nr = nk + 6;
    // Room for the longest schedule, 14 rounds plus the initial key; nk = 4 fills only 11 entries.
    uint8x16_t k[15];
    if (inverse)
        arm::LoadInverseRoundKeys(w, nr, k);
    else
        arm::LoadRoundKeys(w, nr, k);
    // Any nk other than 4 or 6 runs as 14 rounds, so nk must have been checked before.
    switch (nk) {
        case 4:
            body(std::integral_constant<Cardinal, 10>{}, k);
            break;
        case 6:
            body(std::integral_constant<Cardinal, 12>{}, k);
            break;
        default:
            body(std::integral_constant<Cardinal, 14>{}, k);
            break;
    }
    sekvora::detail::SecureWipe(k, sizeof k);
    sekvora::detail::ClearVectorRegisters();
}

using ChainBody = uint8x16_t (*)(const uint8x16_t*, uint8x16_t, const Byte*, Byte*, std::size_t);

// B10, B12 and B14 are one mode's body for each round count. Inverse picks the schedule and must
// be true only for bodies that run the decryption rounds.
template <bool Inverse, uint8x16_t (*B10)(const uint8x16_t*, uint8x16_t, const Byte*, Byte*, std::size_t),
          uint8x16_t (*B12)(const uint8x16_t*, uint8x16_t, const Byte*, Byte*, std::size_t),
          uint8x16_t (*B14)(const uint8x16_t*, uint8x16_t, const Byte*, Byte*, std::size_t)>
SEKVORA_TARGET_ARM_CRYPTO void Chained(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out,
                                       std::size_t blocks) {
    WithSchedule(w, nk, Inverse, [&](auto nr, const uint8x16_t* k) {
        const ChainBody body = nr == 10 ? B10 : nr == 12 ? B12 : B14;
        vst1q_u8(chain, body(k, vld1q_u8(chain), in, out, blocks));
    });
}

}  // namespace

void ArmEncryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    WithSchedule(w, nk, false,
                 [&](auto nr, const uint8x16_t* k) { Ecb<decltype(nr)::value>(false, k, in, out, blocks); });
}

void ArmDecryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    // The two true arguments belong together: one selects the inverse schedule, the other the
    // rounds that expect it.
    WithSchedule(w, nk, true,
                 [&](auto nr, const uint8x16_t* k) { Ecb<decltype(nr)::value>(true, k, in, out, blocks); });
}

void ArmCbcEncrypt(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out, std::size_t blocks) {
    Chained<false, CbcEncrypt<10>, CbcEncrypt<12>, CbcEncrypt<14>>(w, nk, chain, in, out, blocks);
}

void ArmCbcDecrypt(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out, std::size_t blocks) {
    Chained<true, CbcDecrypt<10>, CbcDecrypt<12>, CbcDecrypt<14>>(w, nk, chain, in, out, blocks);
}

void ArmOfbXor(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out, std::size_t blocks) {
    Chained<false, Ofb<10>, Ofb<12>, Ofb<14>>(w, nk, chain, in, out, blocks);
}

void ArmCounterXor(const TCharArray60_4& w, Cardinal nk, bool reversed, Counter128& c, const Byte* in, Byte* out,
                   std::size_t length) {
    WithSchedule(w, nk, false,
                 [&](auto nr, const uint8x16_t* k) { Counter<decltype(nr)::value>(k, reversed, c, in, out, length); });
}

}  // namespace sekvora::aes::detail
#endif
