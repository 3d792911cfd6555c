/*
 * Computes the Keccak-f[1600] permutation and builds a sponge and an HMAC on it. KeccakF1600 runs
 * one entry of a table of kernels that all compute the same function with different instructions.
 * The sponge xors input into the lanes and permutes after each full block, pads on the first
 * squeeze and then reads the lanes out, so all absorbing has to come first. KeccakHmac keeps two
 * sponges that have already absorbed the key pads and copies them for each message, leaving the
 * keyed states unchanged.
 */
#include "Keccak.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "../../foundation/detail/Endian.h"
#include "../../foundation/detail/KernelSeam.h"
#include "../../foundation/detail/SecureWipe.h"

#if defined(SEKVORA_AARCH64)
#include <arm_neon.h>
#endif

namespace sekvora::hash::detail {

namespace {

// One constant per round, in round order, shared by all kernels. The two-round loops take entries
// round and round + 1.
constexpr std::uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808AULL, 0x8000000080008000ULL, 0x000000000000808BULL,
    0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL, 0x000000000000008AULL, 0x0000000000000088ULL,
    0x0000000080008009ULL, 0x000000008000000AULL, 0x000000008000808BULL, 0x800000000000008BULL, 0x8000000000008089ULL,
    0x8000000000008003ULL, 0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800AULL, 0x800000008000000AULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};

inline std::uint64_t Rotl(std::uint64_t v, int n) {
    return std::rotl(v, n);
}

// The permutation body, compiled once for the baseline instruction set and
// once with BMI1/BMI2 (and-not and non-destructive rotates), which x86-64
// processors since 2013 offer.
[[gnu::always_inline]] inline void Permute(KeccakLanes& lanes) {
    // Lane x + 5 * y is column x of row y, so a0 to a4 form the first row. Working on locals lets
    // the compiler keep lanes in registers.
    std::uint64_t a0 = lanes[0];
    std::uint64_t a1 = lanes[1];
    std::uint64_t a2 = lanes[2];
    std::uint64_t a3 = lanes[3];
    std::uint64_t a4 = lanes[4];
    std::uint64_t a5 = lanes[5];
    std::uint64_t a6 = lanes[6];
    std::uint64_t a7 = lanes[7];
    std::uint64_t a8 = lanes[8];
    std::uint64_t a9 = lanes[9];
    std::uint64_t a10 = lanes[10];
    std::uint64_t a11 = lanes[11];
    std::uint64_t a12 = lanes[12];
    std::uint64_t a13 = lanes[13];
    std::uint64_t a14 = lanes[14];
    std::uint64_t a15 = lanes[15];
    std::uint64_t a16 = lanes[16];
    std::uint64_t a17 = lanes[17];
    std::uint64_t a18 = lanes[18];
    std::uint64_t a19 = lanes[19];
    std::uint64_t a20 = lanes[20];
    std::uint64_t a21 = lanes[21];
    std::uint64_t a22 = lanes[22];
    std::uint64_t a23 = lanes[23];
    std::uint64_t a24 = lanes[24];
    for (int round = 0; round < 24; ++round) {
        // Theta: c holds the parity of each column, and d mixes the column to the left with the
        // one to the right rotated by one. All parities must be taken before any lane changes.
        const std::uint64_t c0 = a0 ^ a5 ^ a10 ^ a15 ^ a20;
        const std::uint64_t c1 = a1 ^ a6 ^ a11 ^ a16 ^ a21;
        const std::uint64_t c2 = a2 ^ a7 ^ a12 ^ a17 ^ a22;
        const std::uint64_t c3 = a3 ^ a8 ^ a13 ^ a18 ^ a23;
        const std::uint64_t c4 = a4 ^ a9 ^ a14 ^ a19 ^ a24;
        const std::uint64_t d0 = c4 ^ Rotl(c1, 1);
        const std::uint64_t d1 = c0 ^ Rotl(c2, 1);
        const std::uint64_t d2 = c1 ^ Rotl(c3, 1);
        const std::uint64_t d3 = c2 ^ Rotl(c4, 1);
        const std::uint64_t d4 = c3 ^ Rotl(c0, 1);
        // Rho and pi: each lane gets its d, is rotated by a fixed count and moves from (x, y) to
        // (y, 2x + 3y mod 5). For example a10, at x = 0 and y = 2, goes to x = 2 and y = 1, which
        // is b7.
        const std::uint64_t b0 = a0 ^ d0;
        const std::uint64_t b1 = Rotl(a6 ^ d1, 44);
        const std::uint64_t b2 = Rotl(a12 ^ d2, 43);
        const std::uint64_t b3 = Rotl(a18 ^ d3, 21);
        const std::uint64_t b4 = Rotl(a24 ^ d4, 14);
        const std::uint64_t b5 = Rotl(a3 ^ d3, 28);
        const std::uint64_t b6 = Rotl(a9 ^ d4, 20);
        const std::uint64_t b7 = Rotl(a10 ^ d0, 3);
        const std::uint64_t b8 = Rotl(a16 ^ d1, 45);
        const std::uint64_t b9 = Rotl(a22 ^ d2, 61);
        const std::uint64_t b10 = Rotl(a1 ^ d1, 1);
        const std::uint64_t b11 = Rotl(a7 ^ d2, 6);
        const std::uint64_t b12 = Rotl(a13 ^ d3, 25);
        const std::uint64_t b13 = Rotl(a19 ^ d4, 8);
        const std::uint64_t b14 = Rotl(a20 ^ d0, 18);
        const std::uint64_t b15 = Rotl(a4 ^ d4, 27);
        const std::uint64_t b16 = Rotl(a5 ^ d0, 36);
        const std::uint64_t b17 = Rotl(a11 ^ d1, 10);
        const std::uint64_t b18 = Rotl(a17 ^ d2, 15);
        const std::uint64_t b19 = Rotl(a23 ^ d3, 56);
        const std::uint64_t b20 = Rotl(a2 ^ d2, 62);
        const std::uint64_t b21 = Rotl(a8 ^ d3, 55);
        const std::uint64_t b22 = Rotl(a14 ^ d4, 39);
        const std::uint64_t b23 = Rotl(a15 ^ d0, 41);
        const std::uint64_t b24 = Rotl(a21 ^ d1, 2);
        // Chi, row by row: each lane is xored with the and of the inverted next lane and the one
        // after it, wrapping within the row. The b values are separate copies, so overwriting a
        // here loses nothing.
        a0 = b0 ^ (~b1 & b2);
        a1 = b1 ^ (~b2 & b3);
        a2 = b2 ^ (~b3 & b4);
        a3 = b3 ^ (~b4 & b0);
        a4 = b4 ^ (~b0 & b1);
        a5 = b5 ^ (~b6 & b7);
        a6 = b6 ^ (~b7 & b8);
        a7 = b7 ^ (~b8 & b9);
        a8 = b8 ^ (~b9 & b5);
        a9 = b9 ^ (~b5 & b6);
        a10 = b10 ^ (~b11 & b12);
        a11 = b11 ^ (~b12 & b13);
        a12 = b12 ^ (~b13 & b14);
        a13 = b13 ^ (~b14 & b10);
        a14 = b14 ^ (~b10 & b11);
        a15 = b15 ^ (~b16 & b17);
        a16 = b16 ^ (~b17 & b18);
        a17 = b17 ^ (~b18 & b19);
        a18 = b18 ^ (~b19 & b15);
        a19 = b19 ^ (~b15 & b16);
        a20 = b20 ^ (~b21 & b22);
        a21 = b21 ^ (~b22 & b23);
        a22 = b22 ^ (~b23 & b24);
        a23 = b23 ^ (~b24 & b20);
        a24 = b24 ^ (~b20 & b21);
        // Iota: the constant enters lane 0 alone and makes the rounds differ from each other.
        a0 ^= kRoundConstants[round];
    }
    lanes[0] = a0;
    lanes[1] = a1;
    lanes[2] = a2;
    lanes[3] = a3;
    lanes[4] = a4;
    lanes[5] = a5;
    lanes[6] = a6;
    lanes[7] = a7;
    lanes[8] = a8;
    lanes[9] = a9;
    lanes[10] = a10;
    lanes[11] = a11;
    lanes[12] = a12;
    lanes[13] = a13;
    lanes[14] = a14;
    lanes[15] = a15;
    lanes[16] = a16;
    lanes[17] = a17;
    lanes[18] = a18;
    lanes[19] = a19;
    lanes[20] = a20;
    lanes[21] = a21;
    lanes[22] = a22;
    lanes[23] = a23;
    lanes[24] = a24;
}

// One round from a into e, a plane of five output lanes at a time: only the five D values and the plane's five B
// values are live at once, which fits the registers, where the whole state at once does not. Two rounds (a into e,
// e back into a) make a step, so the state never needs copying.
[[gnu::always_inline]] inline void RoundInto(const std::uint64_t* __restrict a, std::uint64_t* __restrict e,
                                             std::uint64_t roundConstant) {
    // The input is read until the last plane has been written, so a and e must be different
    // arrays, as __restrict promises.
    const std::uint64_t c0 = a[0] ^ a[5] ^ a[10] ^ a[15] ^ a[20];
    const std::uint64_t c1 = a[1] ^ a[6] ^ a[11] ^ a[16] ^ a[21];
    const std::uint64_t c2 = a[2] ^ a[7] ^ a[12] ^ a[17] ^ a[22];
    const std::uint64_t c3 = a[3] ^ a[8] ^ a[13] ^ a[18] ^ a[23];
    const std::uint64_t c4 = a[4] ^ a[9] ^ a[14] ^ a[19] ^ a[24];
    const std::uint64_t d0 = c4 ^ Rotl(c1, 1);
    const std::uint64_t d1 = c0 ^ Rotl(c2, 1);
    const std::uint64_t d2 = c1 ^ Rotl(c3, 1);
    const std::uint64_t d3 = c2 ^ Rotl(c4, 1);
    const std::uint64_t d4 = c3 ^ Rotl(c0, 1);
    // Chi for row y, written to e[5 * y] up to e[5 * y + 4]; y = 2 fills e[10] to e[14].
    auto plane = [e](int y, std::uint64_t b0, std::uint64_t b1, std::uint64_t b2, std::uint64_t b3, std::uint64_t b4) {
        e[5 * y + 0] = b0 ^ (~b1 & b2);
        e[5 * y + 1] = b1 ^ (~b2 & b3);
        e[5 * y + 2] = b2 ^ (~b3 & b4);
        e[5 * y + 3] = b3 ^ (~b4 & b0);
        e[5 * y + 4] = b4 ^ (~b0 & b1);
    };
    // The arguments are the lanes that pi brings into this row, already rotated; row 0 collects
    // the diagonal 0, 6, 12, 18, 24.
    plane(0, a[0] ^ d0, Rotl(a[6] ^ d1, 44), Rotl(a[12] ^ d2, 43), Rotl(a[18] ^ d3, 21), Rotl(a[24] ^ d4, 14));
    e[0] ^= roundConstant;
    plane(1, Rotl(a[3] ^ d3, 28), Rotl(a[9] ^ d4, 20), Rotl(a[10] ^ d0, 3), Rotl(a[16] ^ d1, 45), Rotl(a[22] ^ d2, 61));
    plane(2, Rotl(a[1] ^ d1, 1), Rotl(a[7] ^ d2, 6), Rotl(a[13] ^ d3, 25), Rotl(a[19] ^ d4, 8), Rotl(a[20] ^ d0, 18));
    plane(3, Rotl(a[4] ^ d4, 27), Rotl(a[5] ^ d0, 36), Rotl(a[11] ^ d1, 10), Rotl(a[17] ^ d2, 15),
          Rotl(a[23] ^ d3, 56));
    plane(4, Rotl(a[2] ^ d2, 62), Rotl(a[8] ^ d3, 55), Rotl(a[14] ^ d4, 39), Rotl(a[15] ^ d0, 41), Rotl(a[21] ^ d1, 2));
}

// The pairs use constants 0 and 1 first and 22 and 23 last. Since the round count is even, the
// final state ends in lanes and not in e.
[[gnu::always_inline]] inline void PermuteByPlanes(KeccakLanes& lanes) {
    std::uint64_t e[25];
    for (int round = 0; round < 24; round += 2) {
        RoundInto(lanes.data(), e, kRoundConstants[round]);
        RoundInto(e, lanes.data(), kRoundConstants[round + 1]);
    }
    // e, the state of every other round, stays behind on the stack: the keyed operations scrub it after them.
}

}  // namespace

namespace {

// Gives the inlined body an ordinary function whose address the kernel table can hold.
void PermutePortable(KeccakLanes& lanes) {
    Permute(lanes);
}

#if defined(SEKVORA_X86_64)
// The target attribute lets the body inlined here use BMI2, so this may run only on processors
// that have it; the table entry names that requirement.
SEKVORA_TARGET_BMI2 void PermuteBmi(KeccakLanes& lanes) {
    PermuteByPlanes(lanes);
}
#endif

#if defined(SEKVORA_AARCH64)
// theta's D applied and the lane rotated left by R, in one XAR (which rotates right).
template <int R>
SEKVORA_TARGET_ARM_SHA3 inline uint64x2_t Rho(uint64x2_t a, uint64x2_t d) {
    // XAR takes a right-rotation count of 0 to 63, so R = 0 would ask for an invalid 64 and
    // becomes a plain xor. R = 44 turns into a right rotation by 20.
    if constexpr (R == 0)
        return veorq_u64(a, d);
    else
        return vxarq_u64(a, d, 64 - R);
}

// BCAX computes first ^ (second & ~third), which is why the lane to be inverted comes last in each
// call.
SEKVORA_TARGET_ARM_SHA3 inline void Chi(uint64x2_t* e, uint64x2_t b0, uint64x2_t b1, uint64x2_t b2, uint64x2_t b3,
                                        uint64x2_t b4) {
    e[0] = vbcaxq_u64(b0, b2, b1);
    e[1] = vbcaxq_u64(b1, b3, b2);
    e[2] = vbcaxq_u64(b2, b4, b3);
    e[3] = vbcaxq_u64(b3, b0, b4);
    e[4] = vbcaxq_u64(b4, b1, b0);
}

// One round on the ARMv8.2 SHA-3 instructions, each lane in its own register: EOR3 folds the columns, RAX1 makes D,
// XAR applies D with the rotation, BCAX is chi. The same steps as RoundInto.
SEKVORA_TARGET_ARM_SHA3 inline void Sha3RoundInto(const uint64x2_t* a, uint64x2_t* e, std::uint64_t roundConstant) {
    uint64x2_t c[5], d[5];
    for (int x = 0; x < 5; ++x) c[x] = veor3q_u64(veor3q_u64(a[x], a[x + 5], a[x + 10]), a[x + 15], a[x + 20]);
    // RAX1 xors its first operand with the second rotated left by one. Adding 4 modulo 5 steps one
    // column left: for x = 0 this is c[4] ^ rotl(c[1], 1), the d0 of RoundInto.
    for (int x = 0; x < 5; ++x) d[x] = vrax1q_u64(c[(x + 4) % 5], c[(x + 1) % 5]);
    uint64x2_t* plane = e;
    Chi(plane, Rho<0>(a[0], d[0]), Rho<44>(a[6], d[1]), Rho<43>(a[12], d[2]), Rho<21>(a[18], d[3]),
        Rho<14>(a[24], d[4]));
    e[0] = veorq_u64(e[0], vdupq_n_u64(roundConstant));
    Chi(plane + 5, Rho<28>(a[3], d[3]), Rho<20>(a[9], d[4]), Rho<3>(a[10], d[0]), Rho<45>(a[16], d[1]),
        Rho<61>(a[22], d[2]));
    Chi(plane + 10, Rho<1>(a[1], d[1]), Rho<6>(a[7], d[2]), Rho<25>(a[13], d[3]), Rho<8>(a[19], d[4]),
        Rho<18>(a[20], d[0]));
    Chi(plane + 15, Rho<27>(a[4], d[4]), Rho<36>(a[5], d[0]), Rho<10>(a[11], d[1]), Rho<15>(a[17], d[2]),
        Rho<56>(a[23], d[3]));
    Chi(plane + 20, Rho<62>(a[2], d[2]), Rho<55>(a[8], d[3]), Rho<39>(a[14], d[4]), Rho<41>(a[15], d[0]),
        Rho<2>(a[21], d[1]));
}

SEKVORA_TARGET_ARM_SHA3 void PermuteArm(KeccakLanes& lanes) {
    uint64x2_t a[25], e[25];
    // Both halves of each register hold the same lane and undergo the same steps, so reading half
    // 0 back at the end is enough.
    for (int i = 0; i < 25; ++i) a[i] = vdupq_n_u64(lanes[i]);
    for (int round = 0; round < 24; round += 2) {
        Sha3RoundInto(a, e, kRoundConstants[round]);
        Sha3RoundInto(e, a, kRoundConstants[round + 1]);
    }
    for (int i = 0; i < 25; ++i) lanes[i] = vgetq_lane_u64(a[i], 0);
}
#endif

// The portable entry needs no processor feature and is compiled on every platform, so the table
// always holds a kernel that can run.
constexpr sekvora::detail::Kernel<KeccakPermutation> kKernels[] = {
#if defined(SEKVORA_X86_64)
    {"bmi2", sekvora::detail::isa::bmi2, PermuteBmi},
#endif
#if defined(SEKVORA_AARCH64)
    {"armv8-sha3", sekvora::detail::isa::sha3, PermuteArm},
#endif
    {"portable", sekvora::detail::isa::none, PermutePortable},
};

const sekvora::detail::Kernel<KeccakPermutation>& Chosen() {
    return sekvora::detail::ChosenKernel<kKernels>();
}

}  // namespace

// Padding, absorbing and squeezing all permute through this call, so they share one kernel choice.
void KeccakF1600(KeccakLanes& lanes) {
    Chosen().run(lanes);
}

sekvora::detail::KernelList<KeccakPermutation> KeccakKernels() {
    return kKernels;
}

// Asks the same Chosen() that KeccakF1600 uses, so the name matches the kernel that runs.
const char* KeccakProvider() {
    return Chosen().name;
}

// Lanes past the rate are the capacity and are changed only by the permutation. A rate of 168
// gives 21 whole lanes and no tail; 171 would add 3 tail bytes in the low 24 bits of lane 21. At
// 200 the tail is empty, so lane 25, which does not exist, is not touched.
void KeccakAbsorbBlocks(KeccakLanes& lanes, const std::uint8_t* data, std::size_t blocks, std::size_t rateBytes) {
    const std::size_t wholeLanes = rateBytes / 8;
    const std::size_t tail = rateBytes % 8;
    for (std::size_t b = 0; b < blocks; ++b, data += rateBytes) {
        for (std::size_t i = 0; i < wholeLanes; ++i) lanes[i] ^= sekvora::detail::LoadLittleEndian64(data + 8 * i);
        // The tail goes byte by byte because an 8-byte load would read beyond the block, and after
        // the last block beyond the input.
        for (std::size_t j = 0; j < tail; ++j)
            lanes[wholeLanes] ^= static_cast<std::uint64_t>(data[8 * wholeLanes + j]) << (8 * j);
        KeccakF1600(lanes);
    }
}

// Byte 10 is in lane 1, shifted left by 16 bits. The index must be below 200.
void KeccakXorByte(KeccakLanes& lanes, std::size_t index, std::uint8_t value) {
    lanes[index / 8] ^= static_cast<std::uint64_t>(value) << (8 * (index % 8));
}

// Uses the same mapping as KeccakXorByte; the narrowing cast drops the higher bytes of the lane.
std::uint8_t KeccakGetByte(const KeccakLanes& lanes, std::size_t index) {
    return static_cast<std::uint8_t>(lanes[index / 8] >> (8 * (index % 8)));
}

// Reads exactly 200 bytes, so the caller must supply a full state. The little-endian load keeps
// the byte order independent of the host.
void KeccakLanesFromBytes(KeccakLanes& lanes, const std::uint8_t* bytes) {
    for (std::size_t i = 0; i < 25; ++i) lanes[i] = sekvora::detail::LoadLittleEndian64(bytes + 8 * i);
}

// The inverse of KeccakLanesFromBytes; bytes must have room for 200 bytes.
void KeccakLanesToBytes(const KeccakLanes& lanes, std::uint8_t* bytes) {
    for (std::size_t i = 0; i < 25; ++i) sekvora::detail::StoreLittleEndian64(bytes + 8 * i, lanes[i]);
}

// The rate must be from 1 to 200: Absorb divides by it, and a larger one would index past the
// lanes.
KeccakSponge::KeccakSponge(std::size_t rateBytes, std::uint8_t domain) : FRate(rateBytes), FDomain(domain) {}

// Copies hold their own lanes, so each one clears itself, including the working copies made in
// KeccakHmac::Compute.
KeccakSponge::~KeccakSponge() {
    sekvora::detail::SecureWipe(FLanes.data(), sizeof FLanes);
}

// While absorbing, FPosition counts the bytes already xored into the unfinished block and stays
// below FRate between calls. With rate 136, position 100 and 300 new bytes, 36 complete the block,
// one whole block of 136 follows and 128 bytes remain, so FPosition ends at 128.
void KeccakSponge::Absorb(const std::uint8_t* data, std::size_t length) {
    if (length == 0) return;
    if (FPosition != 0) {
        const std::size_t take = std::min(length, FRate - FPosition);
        for (std::size_t i = 0; i < take; ++i) KeccakXorByte(FLanes, FPosition + i, data[i]);
        FPosition += take;
        data += take;
        length -= take;
        // The block is still open, so it waits for more input or for Pad.
        if (FPosition < FRate) return;
        KeccakF1600(FLanes);
        FPosition = 0;
    }
    // From here the block is empty, which the bulk path needs because it xors from byte 0 of the
    // state.
    const std::size_t blocks = length / FRate;
    if (blocks != 0) {
        KeccakAbsorbBlocks(FLanes, data, blocks, FRate);
        data += blocks * FRate;
        length -= blocks * FRate;
    }
    // Fewer bytes than one block are left, so no permutation is due and at least one byte stays
    // free for the domain byte.
    for (std::size_t i = 0; i < length; ++i) KeccakXorByte(FLanes, i, data[i]);
    FPosition = length;
}

// Closes the message: the domain byte follows the last input byte and 0x80 goes into the last byte
// of the block. For an empty SHA-3 input at rate 136 these are bytes 0 and 135; with 135 bytes
// absorbed both fall on byte 135 and combine to 0x86.
void KeccakSponge::Pad() {
    KeccakXorByte(FLanes, FPosition, FDomain);
    // A domain byte that uses its top bit leaves no room for the final bit
    // in the last byte of the block.
    if ((FDomain & 0x80) != 0 && FPosition == FRate - 1) KeccakF1600(FLanes);
    KeccakXorByte(FLanes, FRate - 1, 0x80);
    KeccakF1600(FLanes);
    // From now on FPosition counts the bytes already read from the block, so zero makes a full
    // rate available.
    FPosition = 0;
    FSqueezing = true;
}

// Output continues across calls: 10 bytes and then 20 equal one call for 30. A first call with
// length 0 still pads and ends the absorbing phase.
void KeccakSponge::Squeeze(std::uint8_t* out, std::size_t length) {
    if (!FSqueezing) Pad();
    while (length != 0) {
        // The permutation waits until more output is really wanted, so a request ending on a block
        // boundary does not cost an extra one.
        if (FPosition == FRate) {
            KeccakF1600(FLanes);
            FPosition = 0;
        }
        const std::size_t take = std::min(length, FRate - FPosition);
        std::size_t i = 0;
        // Whole lanes can be stored only when reading starts on a lane boundary. From position 0,
        // 28 bytes take three lanes and then 4 single bytes; after an odd-sized read the byte loop
        // does it all.
        if (FPosition % 8 == 0) {
            for (; i + 8 <= take; i += 8) sekvora::detail::StoreLittleEndian64(out + i, FLanes[(FPosition + i) / 8]);
        }
        for (; i < take; ++i) out[i] = KeccakGetByte(FLanes, FPosition + i);
        FPosition += take;
        out += take;
        length -= take;
    }
}

KeccakHmac::KeccakHmac(std::size_t rateBytes, std::uint8_t domain, std::size_t blockBytes, const std::uint8_t* key,
                       std::size_t keyLength, std::size_t longKeyBytes)
    : FInner(rateBytes, domain), FOuter(rateBytes, domain) {
    // k0 and pad hold 200 bytes each, so a larger block would overrun both; the check has to come
    // before they are filled.
    if (blockBytes > kKeccakStateBytes) throw std::invalid_argument("Keccak HMAC key block larger than the state");
    // blockBytes is at most a rate (200 bytes), so the key block and pads fit on the stack.
    std::array<std::uint8_t, kKeccakStateBytes> k0{};
    // A key of exactly blockBytes is used as it is. With a 136-byte block and longKeyBytes of 32,
    // a 150-byte key becomes 32 hashed bytes followed by 104 zeros, which the initialisation of k0
    // supplies. The min keeps the hashed key inside the block.
    if (keyLength > blockBytes) {
        KeccakSponge keyHash(rateBytes, domain);
        keyHash.Absorb(key, keyLength);
        keyHash.Squeeze(k0.data(), std::min(longKeyBytes, blockBytes));
    } else if (keyLength != 0) {
        // Skipped for an empty key, which leaves k0 all zero and allows key to be null.
        std::memcpy(k0.data(), key, keyLength);
    }
    std::array<std::uint8_t, kKeccakStateBytes> pad;
    // The two HMAC pad bytes give the inner and outer sponge different states from one key. If the
    // block equals the rate, the pad is permuted at once; a 168-byte block at rate 136 leaves 32
    // bytes waiting in the open block.
    for (std::size_t i = 0; i < blockBytes; ++i) pad[i] = static_cast<std::uint8_t>(k0[i] ^ 0x36);
    FInner.Absorb(pad.data(), blockBytes);
    for (std::size_t i = 0; i < blockBytes; ++i) pad[i] = static_cast<std::uint8_t>(k0[i] ^ 0x5C);
    FOuter.Absorb(pad.data(), blockBytes);
    // The keyed sponges replace these buffers from here on, so the raw key need not stay on the
    // stack.
    sekvora::detail::SecureWipe(k0.data(), k0.size());
    sekvora::detail::SecureWipe(pad.data(), pad.size());
}

void KeccakHmac::Compute(const std::uint8_t* message, std::size_t length, std::size_t innerLength, std::uint8_t* out,
                         std::size_t outLength) const {
    // Working on copies keeps this method const and lets FInner and FOuter serve the next message.
    KeccakSponge innerSponge = FInner;
    innerSponge.Absorb(message, length);
    KeccakSponge outerSponge = FOuter;
    std::array<std::uint8_t, kKeccakStateBytes> piece;
    // Squeezing and absorbing both continue where they stopped, so the piece size does not affect
    // the result; an innerLength of 500 passes as 200, 200 and 100.
    while (innerLength != 0) {
        const std::size_t take = std::min(innerLength, piece.size());
        innerSponge.Squeeze(piece.data(), take);
        outerSponge.Absorb(piece.data(), take);
        innerLength -= take;
    }
    // The last piece of the inner value depends on the key, so it is cleared before returning.
    sekvora::detail::SecureWipe(piece.data(), piece.size());
    outerSponge.Squeeze(out, outLength);
}

}  // namespace sekvora::hash::detail
