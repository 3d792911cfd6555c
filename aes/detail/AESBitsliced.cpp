#include "AESBitsliced.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "../../foundation/detail/SecureWipe.h"

namespace sekvora::aes::detail {

namespace {

// The byte order of a plane's lanes is that of memory, which the layout (row r = lane r, column c = byte c of it)
// relies on when blocks are loaded with memcpy.
static_assert(std::endian::native == std::endian::little, "the bit planes assume a little-endian processor");

// Four 32-bit lanes: SSE2 on x86-64, NEON on ARM, plain words where neither exists.
using Lanes = std::uint32_t __attribute__((vector_size(16)));
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Halves = std::uint64_t __attribute__((vector_size(16)));

constexpr std::size_t kBatchBlocks = 8;
constexpr std::size_t kBatchBytes = 16 * kBatchBlocks;

// Planes 0 .. 7 of eight blocks.
using Planes = Lanes[8];

// The round keys, each spread over eight planes as if all eight blocks had that key.
struct SlicedKey {
    Lanes rk[15][8];
    Cardinal rounds;
};

#define SEKVORA_INLINE [[gnu::always_inline]] inline

// ---- The S-box circuit (Boyar and Peralta), for any word type whose bits are independent lanes ----

// x[b] holds bit b of every byte in the word. The circuit numbers bits from the most significant one: U0 is bit 7.
// Without WithConstant the S-box's constant 0x63 is left out (four inversions fewer), for the rounds, whose round
// keys carry it instead.
template <class W, bool WithConstant = true>
SEKVORA_INLINE void SBoxCircuit(W (&x)[8]) {
    const W U0 = x[7], U1 = x[6], U2 = x[5], U3 = x[4], U4 = x[3], U5 = x[2], U6 = x[1], U7 = x[0];

    // The linear layer on the way in.
    const W T1 = U0 ^ U3, T2 = U0 ^ U5, T3 = U0 ^ U6, T4 = U3 ^ U5, T5 = U4 ^ U6;
    const W T6 = T1 ^ T5, T7 = U1 ^ U2, T8 = U7 ^ T6, T9 = U7 ^ T7, T10 = T6 ^ T7;
    const W T11 = U1 ^ U5, T12 = U2 ^ U5, T13 = T3 ^ T4, T14 = T6 ^ T11, T15 = T5 ^ T11;
    const W T16 = T5 ^ T12, T17 = T9 ^ T16, T18 = U3 ^ U7, T19 = T7 ^ T18, T20 = T1 ^ T19;
    const W T21 = U6 ^ U7, T22 = T7 ^ T21, T23 = T2 ^ T22, T24 = T2 ^ T10, T25 = T20 ^ T17;
    const W T26 = T3 ^ T16, T27 = T1 ^ T12;

    // The inversion in GF(2^8), as products in its subfields.
    const W M1 = T13 & T6, M2 = T23 & T8, M3 = T14 ^ M1, M4 = T19 & U7, M5 = M4 ^ M1;
    const W M6 = T3 & T16, M7 = T22 & T9, M8 = T26 ^ M6, M9 = T20 & T17, M10 = M9 ^ M6;
    const W M11 = T1 & T15, M12 = T4 & T27, M13 = M12 ^ M11, M14 = T2 & T10, M15 = M14 ^ M11;
    const W M16 = M3 ^ M2, M17 = M5 ^ T24, M18 = M8 ^ M7, M19 = M10 ^ M15, M20 = M16 ^ M13;
    const W M21 = M17 ^ M15, M22 = M18 ^ M13, M23 = M19 ^ T25, M24 = M22 ^ M23, M25 = M22 & M20;
    const W M26 = M21 ^ M25, M27 = M20 ^ M21, M28 = M23 ^ M25, M29 = M28 & M27, M30 = M26 & M24;
    const W M31 = M20 & M23, M32 = M27 & M31, M33 = M27 ^ M25, M34 = M21 & M22, M35 = M24 & M34;
    const W M36 = M24 ^ M25, M37 = M21 ^ M29, M38 = M32 ^ M33, M39 = M23 ^ M30, M40 = M35 ^ M36;
    const W M41 = M38 ^ M40, M42 = M37 ^ M39, M43 = M37 ^ M38, M44 = M39 ^ M40, M45 = M42 ^ M41;
    const W M46 = M44 & T6, M47 = M40 & T8, M48 = M39 & U7, M49 = M43 & T16, M50 = M38 & T9;
    const W M51 = M37 & T17, M52 = M42 & T15, M53 = M45 & T27, M54 = M41 & T10, M55 = M44 & T13;
    const W M56 = M40 & T23, M57 = M39 & T19, M58 = M43 & T3, M59 = M38 & T22, M60 = M37 & T20;
    const W M61 = M42 & T1, M62 = M45 & T4, M63 = M41 & T2;

    // The linear layer on the way out, the affine map included.
    const W L0 = M61 ^ M62, L1 = M50 ^ M56, L2 = M46 ^ M48, L3 = M47 ^ M55, L4 = M54 ^ M58;
    const W L5 = M49 ^ M61, L6 = M62 ^ L5, L7 = M46 ^ L3, L8 = M51 ^ M59, L9 = M52 ^ M53;
    const W L10 = M53 ^ L4, L11 = M60 ^ L2, L12 = M48 ^ M51, L13 = M50 ^ L0, L14 = M52 ^ M61;
    const W L15 = M55 ^ L1, L16 = M56 ^ L0, L17 = M57 ^ L1, L18 = M58 ^ L8, L19 = M63 ^ L4;
    const W L20 = L0 ^ L1, L21 = L1 ^ L7, L22 = L3 ^ L12, L23 = L18 ^ L2, L24 = L15 ^ L9;
    const W L25 = L6 ^ L10, L26 = L7 ^ L9, L27 = L8 ^ L10, L28 = L11 ^ L14, L29 = L11 ^ L17;

    x[7] = L6 ^ L24;
    x[6] = L16 ^ L26;
    x[5] = L19 ^ L28;
    x[4] = L6 ^ L21;
    x[3] = L20 ^ L22;
    x[2] = L25 ^ L29;
    x[1] = L13 ^ L27;
    x[0] = L6 ^ L23;
    if constexpr (WithConstant) {
        x[6] = ~x[6];
        x[5] = ~x[5];
        x[1] = ~x[1];
        x[0] = ~x[0];
    }
}

// The bits of 0x63, the S-box's constant, which the rounds leave to the round keys.
constexpr int kConstantPlanes[] = {0, 1, 5, 6};

// The inverse of the S-box's linear map: bit i becomes bits i + 2, i + 5 and i + 7 (mod 8) xored, with the pairs
// two outputs share xored once. The S-box without its constant is that map's inverse after the inversion in
// GF(2^8), so the inverse S-box is inversion(this(y xor 0x63)) = this(S-box without constant(this(y xor 0x63))); the
// xor with 0x63 is again the round keys'.
template <class W>
SEKVORA_INLINE void InverseLinear(W (&x)[8]) {
    const W a = x[2] ^ x[5], b = x[0] ^ x[3], c = x[1] ^ x[4];
    const W y0 = a ^ x[7], y1 = b ^ x[6], y2 = c ^ x[7], y3 = a ^ x[0];
    const W y4 = x[1] ^ x[3] ^ x[6], y5 = x[2] ^ x[4] ^ x[7], y6 = b ^ x[5], y7 = c ^ x[6];
    x[0] = y0;
    x[1] = y1;
    x[2] = y2;
    x[3] = y3;
    x[4] = y4;
    x[5] = y5;
    x[6] = y6;
    x[7] = y7;
}

template <class W>
SEKVORA_INLINE void InverseSBoxCircuit(W (&x)[8]) {
    InverseLinear(x);
    SBoxCircuit<W, false>(x);
    InverseLinear(x);
}

// ---- The other round steps on the planes ----

template <int Bits>
SEKVORA_INLINE Lanes RotateLanesRight(Lanes v) {
    return (v >> Bits) | (v << (32 - Bits));
}

// The plane with its rows moved up by N: row r of the result is row r + N (mod 4) of v.
template <int N>
SEKVORA_INLINE Lanes RowsUp(Lanes v) {
    return __builtin_shufflevector(v, v, N & 3, (N + 1) & 3, (N + 2) & 3, (N + 3) & 3);
}

// Every lane rotated right by K bytes: byte c of each row becomes what byte c + K was.
template <int K>
SEKVORA_INLINE Lanes RotateColumns(Lanes v) {
    if constexpr (K % 4 == 0)
        return v;
    else
        return RotateLanesRight<8 * (K % 4)>(v);
}

constexpr Lanes kRows13 = {0, ~0u, 0, ~0u};
constexpr Lanes kRows23 = {0, 0, ~0u, ~0u};

// ShiftRows applied M times (mod 4): row r moves M r columns to the left, in its lane a rotation right by M r bytes,
// made of a rotation by M bytes on rows 1 and 3 and one by 2 M bytes on rows 2 and 3.
template <int M>
SEKVORA_INLINE void ShiftRowsTimes(Planes& x) {
    for (Lanes& v : x) {
        if constexpr (M % 4 != 0) v ^= (v ^ RotateColumns<M>(v)) & kRows13;
        if constexpr (M % 2 != 0) v ^= (v ^ RotateColumns<2 * M>(v)) & kRows23;
    }
}

// Multiplication by x in GF(2^8) on planes: every bit moves up one plane, and bit 7 folds back as 0x1B.
SEKVORA_INLINE void TimesX(const Planes& t, Planes& out) {
    out[0] = t[7];
    out[1] = t[0] ^ t[7];
    out[2] = t[1];
    out[3] = t[2] ^ t[7];
    out[4] = t[3] ^ t[7];
    out[5] = t[4];
    out[6] = t[5];
    out[7] = t[6];
}

// ShiftRows is never applied in the rounds. A state that has skipped it K times (mod 4) holds the byte of row r,
// column c at column c + K r, so that a column of the cipher is a diagonal, and MixColumns finds row r + 1 of a
// column in the next lane K bytes further on: one rotation of every lane, far cheaper than a ShiftRows, whose
// rotation differs from lane to lane. The round keys are stored skewed to match, and one ShiftRows by the total
// skew puts the bytes back after the last round.
//
// s'_r = 2 s_r + 3 s_{r+1} + s_{r+2} + s_{r+3} = 2 t_r + s_{r+1} + t_{r+2}, with t_r = s_r + s_{r+1}.
template <int K>
SEKVORA_INLINE void MixColumns(Planes& x) {
    Planes up, t, doubled;
    for (int b = 0; b < 8; ++b) {
        up[b] = RotateColumns<K>(RowsUp<1>(x[b]));
        t[b] = x[b] ^ up[b];
    }
    TimesX(t, doubled);
    for (int b = 0; b < 8; ++b) x[b] = doubled[b] ^ up[b] ^ RotateColumns<2 * K>(RowsUp<2>(t[b]));
}

// The inverse matrix is the forward one times (5, 0, 4, 0): s_r += 4 (s_r + s_{r+2}) first, then MixColumns.
template <int K>
SEKVORA_INLINE void InvMixColumns(Planes& x) {
    Planes v, twice, four;
    for (int b = 0; b < 8; ++b) v[b] = x[b] ^ RotateColumns<2 * K>(RowsUp<2>(x[b]));
    TimesX(v, twice);
    TimesX(twice, four);
    for (int b = 0; b < 8; ++b) x[b] ^= four[b];
    MixColumns<K>(x);
}

SEKVORA_INLINE void AddRoundKey(Planes& x, const Lanes (&rk)[8]) {
    for (int b = 0; b < 8; ++b) x[b] ^= rk[b];
}

// Round i of encryption has skipped ShiftRows i times; round i of decryption (i = rounds - 1 down to 1) has skipped
// InvShiftRows rounds - i times, a skew of -(rounds - i).
template <int K>
SEKVORA_INLINE void EncryptRound(const SlicedKey& key, Planes& x, Cardinal i) {
    SBoxCircuit<Lanes, false>(x);
    MixColumns<K>(x);
    AddRoundKey(x, key.rk[i]);
}

template <int K>
SEKVORA_INLINE void DecryptRound(const SlicedKey& key, Planes& x, Cardinal i) {
    InverseSBoxCircuit(x);
    AddRoundKey(x, key.rk[i]);
    InvMixColumns<K>(x);
}

// After 10 or 14 rounds the skew is 2 either way, after 12 it is 0.
SEKVORA_INLINE void Unskew(const SlicedKey& key, Planes& x) {
    if (key.rounds % 4 == 2) ShiftRowsTimes<2>(x);
}

void EncryptPlanes(const SlicedKey& key, Planes& x) {
    AddRoundKey(x, key.rk[0]);
    Cardinal i = 1;
    for (; i + 4 <= key.rounds; i += 4) {
        EncryptRound<1>(key, x, i);
        EncryptRound<2>(key, x, i + 1);
        EncryptRound<3>(key, x, i + 2);
        EncryptRound<0>(key, x, i + 3);
    }
    // The rounds left before the last: one (10 or 14 rounds) or three (12).
    EncryptRound<1>(key, x, i);
    if (i + 1 < key.rounds) {
        EncryptRound<2>(key, x, i + 1);
        EncryptRound<3>(key, x, i + 2);
    }
    SBoxCircuit<Lanes, false>(x);
    AddRoundKey(x, key.rk[key.rounds]);
    Unskew(key, x);
}

void DecryptPlanes(const SlicedKey& key, Planes& x) {
    AddRoundKey(x, key.rk[key.rounds]);
    Cardinal i = key.rounds - 1;
    for (; i >= 4; i -= 4) {
        DecryptRound<3>(key, x, i);
        DecryptRound<2>(key, x, i - 1);
        DecryptRound<1>(key, x, i - 2);
        DecryptRound<0>(key, x, i - 3);
    }
    // The rounds left: one (10 or 14 rounds) or three (12).
    DecryptRound<3>(key, x, i);
    if (i > 1) {
        DecryptRound<2>(key, x, i - 1);
        DecryptRound<1>(key, x, i - 2);
    }
    InverseSBoxCircuit(x);
    AddRoundKey(x, key.rk[0]);
    Unskew(key, x);
}

// ---- Into and out of the planes ----

SEKVORA_INLINE Lanes LoadLanes(const Byte* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Bytes 0 .. 7 interleaved with bytes 8 .. 15. Written as two operands, since a one-operand byte shuffle has no SSE2
// instruction and compilers then go byte by byte through memory.
SEKVORA_INLINE Bytes16 Interleave(Bytes16 b) {
    const auto halves = std::bit_cast<Halves>(b);
    const auto swapped = std::bit_cast<Bytes16>(__builtin_shufflevector(halves, halves, 1, 0));
    return __builtin_shufflevector(b, swapped, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}

// A block's bytes from column order (byte r + 4c) to row order (byte 4r + c), as two interleavings; the same map
// takes them back.
SEKVORA_INLINE Lanes TransposeBytes(Lanes v) {
    return std::bit_cast<Lanes>(Interleave(Interleave(std::bit_cast<Bytes16>(v))));
}

// Exchanges bits i + N of a with bits i of b, for the bit positions i in mask.
template <int N>
SEKVORA_INLINE void SwapMove(Lanes& a, Lanes& b, std::uint32_t mask) {
    const Lanes t = ((a >> N) ^ b) & mask;
    b ^= t;
    a ^= t << N;
}

// Transposes, in every byte position at once, the 8 x 8 bit matrix whose row j is the byte of x[j]: afterwards bit
// j of x[b] is what bit b of x[j] was. Applied twice it gives the planes back.
SEKVORA_INLINE void TransposeBits(Planes& x) {
    for (int j = 0; j < 8; j += 2) SwapMove<1>(x[j], x[j + 1], 0x55555555u);
    for (int j : {0, 1, 4, 5}) SwapMove<2>(x[j], x[j + 2], 0x33333333u);
    for (int j = 0; j < 4; ++j) SwapMove<4>(x[j], x[j + 4], 0x0f0f0f0fu);
}

// Eight blocks (128 bytes) into planes.
SEKVORA_INLINE void Slice(const Byte* in, Planes& x) {
    for (std::size_t j = 0; j < kBatchBlocks; ++j) x[j] = TransposeBytes(LoadLanes(in + 16 * j));
    TransposeBits(x);
}

SEKVORA_INLINE void Unslice(Planes& x, Byte* out) {
    TransposeBits(x);
    for (std::size_t j = 0; j < kBatchBlocks; ++j) {
        const Lanes v = TransposeBytes(x[j]);
        std::memcpy(out + 16 * j, &v, sizeof v);
    }
}

enum class Direction : std::uint8_t { encrypt, decrypt };

// A round key skewed as the state is when it is added: ShiftRows undone i times for encryption (applied (4 - i) mod 4
// times), applied rounds - i times for decryption, whose skipped InvShiftRows skew the other way.
void SkewRoundKey(Planes& rk, Cardinal times) {
    switch (times % 4) {
        case 1:
            return ShiftRowsTimes<1>(rk);
        case 2:
            return ShiftRowsTimes<2>(rk);
        case 3:
            return ShiftRowsTimes<3>(rk);
        default:
            return;
    }
}

void SliceKey(const TCharArray60_4& w, Cardinal nk, Direction direction, SlicedKey& key) {
    key.rounds = nk + 6;
    for (Cardinal r = 0; r <= key.rounds; ++r) {
        const auto bytes = std::bit_cast<Bytes16>(TransposeBytes(LoadLanes(w[4 * r].data())));
        for (int b = 0; b < 8; ++b) key.rk[r][b] = std::bit_cast<Lanes>(Bytes16{} - ((bytes >> b) & 1));
        // Every round key but the first meets the state where an S-box output (encryption) or input (decryption)
        // lacks its 0x63, the same in every byte, which MixColumns and its inverse leave as it is.
        if (r > 0)
            for (int b : kConstantPlanes) key.rk[r][b] = ~key.rk[r][b];
        SkewRoundKey(key.rk[r], direction == Direction::encrypt ? 4 - r % 4 : key.rounds - r);
    }
}

// Owns the sliced round keys of one run and clears them when the run ends.
class KeyOfRun {
public:
    KeyOfRun(const TCharArray60_4& w, Cardinal nk, Direction direction) { SliceKey(w, nk, direction, FKey); }
    ~KeyOfRun() { sekvora::detail::SecureWipe(&FKey, sizeof FKey); }
    KeyOfRun(const KeyOfRun&) = delete;
    KeyOfRun& operator=(const KeyOfRun&) = delete;

    const SlicedKey& Key() const { return FKey; }

private:
    SlicedKey FKey;
};

// One batch of eight blocks from in to out (the same bytes or apart).
template <bool Encrypt>
void Batch(const SlicedKey& key, const Byte* in, Byte* out) {
    Planes x;
    Slice(in, x);
    if constexpr (Encrypt)
        EncryptPlanes(key, x);
    else
        DecryptPlanes(key, x);
    Unslice(x, out);
    sekvora::detail::SecureWipe(x, sizeof x);
}

inline void Xor(Byte* out, const Byte* a, const Byte* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<Byte>(a[i] ^ b[i]);
}

// Whole batches straight from in to out; a short last batch goes through a buffer.
template <bool Encrypt>
void Blocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    const KeyOfRun key(w, nk, Encrypt ? Direction::encrypt : Direction::decrypt);
    std::size_t done = 0;
    for (; blocks - done >= kBatchBlocks; done += kBatchBlocks)
        Batch<Encrypt>(key.Key(), in + 16 * done, out + 16 * done);
    if (done < blocks) {
        Byte buffer[kBatchBytes] = {};
        const std::size_t rest = 16 * (blocks - done);
        std::memcpy(buffer, in + 16 * done, rest);
        Batch<Encrypt>(key.Key(), buffer, buffer);
        std::memcpy(out + 16 * done, buffer, rest);
        sekvora::detail::SecureWipe(buffer, sizeof buffer);
    }
}

// A serial chain: one block in the first slot of a batch, the other seven idle.
template <class Step>
void Serial(const TCharArray60_4& w, Cardinal nk, std::size_t blocks, Step step) {
    const KeyOfRun key(w, nk, Direction::encrypt);
    Byte buffer[kBatchBytes] = {};
    for (std::size_t i = 0; i < blocks; ++i) step(key.Key(), buffer, i);
    sekvora::detail::SecureWipe(buffer, sizeof buffer);
}

}  // namespace

void BitslicedEncryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    Blocks<true>(w, nk, in, out, blocks);
}

void BitslicedDecryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    Blocks<false>(w, nk, in, out, blocks);
}

void BitslicedCbcEncrypt(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out,
                         std::size_t blocks) {
    Serial(w, nk, blocks, [&](const SlicedKey& key, Byte* buffer, std::size_t i) {
        Xor(buffer, chain, in + 16 * i, 16);
        Batch<true>(key, buffer, buffer);
        std::memcpy(chain, buffer, 16);
        std::memcpy(out + 16 * i, buffer, 16);
    });
}

void BitslicedOfbXor(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out,
                     std::size_t blocks) {
    Serial(w, nk, blocks, [&](const SlicedKey& key, Byte* buffer, std::size_t i) {
        std::memcpy(buffer, chain, 16);
        Batch<true>(key, buffer, buffer);
        std::memcpy(chain, buffer, 16);
        Xor(out + 16 * i, in + 16 * i, chain, 16);
    });
}

void BitslicedCbcDecrypt(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out,
                         std::size_t blocks) {
    const KeyOfRun key(w, nk, Direction::decrypt);
    // The ciphertext is kept aside before it is decrypted, since out may be in.
    Byte cipher[kBatchBytes] = {}, plain[kBatchBytes];
    for (std::size_t done = 0; done < blocks; done += kBatchBlocks) {
        const std::size_t n = blocks - done < kBatchBlocks ? blocks - done : kBatchBlocks;
        std::memcpy(cipher, in + 16 * done, 16 * n);
        Batch<false>(key.Key(), cipher, plain);
        Xor(out + 16 * done, plain, chain, 16);
        Xor(out + 16 * done + 16, plain + 16, cipher, 16 * (n - 1));
        std::memcpy(chain, cipher + 16 * (n - 1), 16);
    }
    sekvora::detail::SecureWipe(plain, sizeof plain);
}

void BitslicedCounterXor(const TCharArray60_4& w, Cardinal nk, bool reversed, Counter128& c, const Byte* in,
                         Byte* out, std::size_t length) {
    const KeyOfRun key(w, nk, Direction::encrypt);
    Byte keystream[kBatchBytes] = {};
    for (std::size_t done = 0; done < length; done += kBatchBytes) {
        const std::size_t n = length - done < kBatchBytes ? length - done : kBatchBytes;
        for (std::size_t b = 0; 16 * b < n; ++b) {
            StoreCounterBlock(keystream + 16 * b, reversed, c);
            c.Advance(1);
        }
        Batch<true>(key.Key(), keystream, keystream);
        Xor(out + done, in + done, keystream, n);
    }
    sekvora::detail::SecureWipe(keystream, sizeof keystream);
}

// ---- The key schedule ----

namespace {

// SubWord on the four bytes of a schedule word (byte j at bits 8 j), through the circuit with one bit per byte in
// each plane.
std::uint32_t CircuitSubWord(std::uint32_t word) {
    std::uint32_t x[8] = {};
    for (int b = 0; b < 8; ++b)
        for (int j = 0; j < 4; ++j) x[b] |= ((word >> (8 * j + b)) & 1) << j;
    SBoxCircuit(x);
    std::uint32_t out = 0;
    for (int j = 0; j < 4; ++j)
        for (int b = 0; b < 8; ++b) out |= ((x[b] >> j) & 1) << (8 * j + b);
    sekvora::detail::SecureWipe(x, sizeof x);
    return out;
}

}  // namespace

void KeyExpansionWith(const Byte* key, TCharArray60_4& w, Cardinal nk, SubWordFunction subWord) {
    auto load = [&](Cardinal i) {
        std::uint32_t v;
        std::memcpy(&v, w[i].data(), 4);
        return v;
    };
    for (Cardinal i = 0; i < nk; ++i) std::memcpy(w[i].data(), key + 4 * i, 4);
    std::uint32_t rcon = 1;
    const Cardinal words = 4 * (nk + 7);
    for (Cardinal i = nk; i < words; ++i) {
        std::uint32_t temp = load(i - 1);
        if (i % nk == 0) {
            // RotWord moves byte 0 to the end, which in the little-endian word is a rotation right by 8.
            temp = subWord(std::rotr(temp, 8)) ^ rcon;
            rcon = ((rcon << 1) ^ ((rcon >> 7) * 0x1B)) & 0xFF;
        } else if (nk > 6 && i % nk == 4) {
            temp = subWord(temp);
        }
        temp ^= load(i - nk);
        std::memcpy(w[i].data(), &temp, 4);
    }
}

void BitslicedKeyExpansion(const Byte* key, TCharArray60_4& w, Cardinal nk) {
    KeyExpansionWith(key, w, nk, CircuitSubWord);
}

}  // namespace sekvora::aes::detail
