#pragma once

// The AES rounds on the ARMv8 cryptography extension, shared by the block, counter-mode and GCM kernels. AESE xors
// the round key in before SubBytes and ShiftRows, so a round is AESE then AESMC, and the last round key is xored in
// after the last AESE; decryption mirrors it with AESD and AESIMC over the equivalent inverse schedule.
#include "../../foundation/detail/KernelTargets.h"

#if defined(SEKVORA_AARCH64)
#include <arm_neon.h>

#include "../TAESCore.h"

namespace sekvora::aes::detail::arm {

SEKVORA_TARGET_ARM_CRYPTO inline void LoadRoundKeys(const TCharArray60_4& w, Cardinal nr, uint8x16_t* rk) {
    const Byte* bytes = w.data()->data();
    for (Cardinal r = 0; r <= nr; ++r) rk[r] = vld1q_u8(bytes + 16 * r);
}

// The decryption schedule in the order AESD takes it: the last round key first, InvMixColumns on the middle ones.
SEKVORA_TARGET_ARM_CRYPTO inline void LoadInverseRoundKeys(const TCharArray60_4& w, Cardinal nr, uint8x16_t* dk) {
    const Byte* bytes = w.data()->data();
    dk[0] = vld1q_u8(bytes + 16 * nr);
    for (Cardinal r = 1; r < nr; ++r) dk[r] = vaesimcq_u8(vld1q_u8(bytes + 16 * (nr - r)));
    dk[nr] = vld1q_u8(bytes);
}

template <Cardinal Nr, std::size_t N>
SEKVORA_TARGET_ARM_CRYPTO inline void EncryptLanes(const uint8x16_t* rk, uint8x16_t (&x)[N]) {
    for (Cardinal r = 0; r + 1 < Nr; ++r)
        for (std::size_t j = 0; j < N; ++j) x[j] = vaesmcq_u8(vaeseq_u8(x[j], rk[r]));
    for (std::size_t j = 0; j < N; ++j) x[j] = veorq_u8(vaeseq_u8(x[j], rk[Nr - 1]), rk[Nr]);
}

template <Cardinal Nr, std::size_t N>
SEKVORA_TARGET_ARM_CRYPTO inline void DecryptLanes(const uint8x16_t* dk, uint8x16_t (&x)[N]) {
    for (Cardinal r = 0; r + 1 < Nr; ++r)
        for (std::size_t j = 0; j < N; ++j) x[j] = vaesimcq_u8(vaesdq_u8(x[j], dk[r]));
    for (std::size_t j = 0; j < N; ++j) x[j] = veorq_u8(vaesdq_u8(x[j], dk[Nr - 1]), dk[Nr]);
}

template <Cardinal Nr>
SEKVORA_TARGET_ARM_CRYPTO inline uint8x16_t EncryptOne(const uint8x16_t* rk, uint8x16_t b) {
    uint8x16_t x[1] = {b};
    EncryptLanes<Nr>(rk, x);
    return x[0];
}

template <Cardinal Nr>
SEKVORA_TARGET_ARM_CRYPTO inline uint8x16_t DecryptOne(const uint8x16_t* dk, uint8x16_t b) {
    uint8x16_t x[1] = {b};
    DecryptLanes<Nr>(dk, x);
    return x[0];
}

}  // namespace sekvora::aes::detail::arm
#endif
