#pragma once

#include <cstddef>
#include <cstdint>

#include "../../foundation/detail/Endian.h"
#include "../../foundation/detail/KernelTargets.h"
#include "../TAESCore.h"

// The fused counter-mode kernels behind CounterModeXor: they build the counter blocks in registers, keep twelve
// 128-bit blocks (AES-NI) or eight 256-bit registers (VAES) in flight and xor the keystream into the output in the
// same pass. Their results are those of
// the block-at-a-time form bit for bit.
namespace sekvora::aes::detail {

// The working counter as the two halves of one 128-bit number, advanced modulo 2^128.
struct Counter128 {
    std::uint64_t high;
    std::uint64_t low;

    void Advance(std::uint64_t steps) {
        const std::uint64_t before = low;
        low += steps;
        if (low < before) ++high;
    }
};

// Writes the counter block the cipher sees for c: the number big-endian, or under `reversed` with its 16 bytes in
// the opposite order.
inline void StoreCounterBlock(Byte* block, bool reversed, const Counter128& c) {
    if (reversed) {
        sekvora::detail::StoreLittleEndian64(block, c.low);
        sekvora::detail::StoreLittleEndian64(block + 8, c.high);
    } else {
        sekvora::detail::StoreBigEndian64(block, c.high);
        sekvora::detail::StoreBigEndian64(block + 8, c.low);
    }
}

// The kernels' common form: `length` bytes from in to out (the same bytes or not overlapping), one counter step per
// 16 bytes and one for a shorter tail; c is left after the last step. nk must already have been checked.
using CounterKernel = void (*)(const TCharArray60_4& w, Cardinal nk, bool reversed, Counter128& c, const Byte* in,
                               Byte* out, std::size_t length);

#if defined(SEKVORA_X86_64)
// Must only be called where the processor has AES-NI.
void AesNiCounterXor(const TCharArray60_4& w, Cardinal nk, bool reversed, Counter128& c, const Byte* in, Byte* out,
                     std::size_t length);
// Two blocks per register on 256-bit AES instructions; must only be called where the processor has VAES.
void VaesCounterXor(const TCharArray60_4& w, Cardinal nk, bool reversed, Counter128& c, const Byte* in, Byte* out,
                    std::size_t length);
#endif

}  // namespace sekvora::aes::detail
