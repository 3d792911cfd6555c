/*
 * Runs the SHA-1 compression function in portable C++, folding 64-byte blocks into a five-word
 * state. Both entry points share one inlined block routine and differ in where the round constants
 * come from. The caller supplies the starting state and whole, already padded blocks.
 */
#include "TSHA1Compress.h"

#include <bit>

namespace sekvora::hash::detail {

// One entry per round, although the value changes only every 20 rounds, so that a caller's own
// table can be indexed by t in the same way.
const std::uint32_t kSha1RoundConstants[80] = {
    0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999,
    0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999,
    0x5a827999, 0x5a827999, 0x5a827999, 0x5a827999, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1,
    0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1,
    0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1, 0x6ed9eba1,
    0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc,
    0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc,
    0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0x8f1bbcdc, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6,
    0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6,
    0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6, 0xca62c1d6,
};

namespace {

// Assembles the word byte by byte, so neither host byte order nor alignment of p matters: 01 02 03
// 04 gives 0x01020304.
inline std::uint32_t LoadBigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

// The schedule is kept as a 16-word ring: W[t] only ever needs W[t-3], W[t-8], W[t-14] and W[t-16].
[[gnu::always_inline]] inline void Block(std::uint32_t state[5], const std::uint8_t* p, const std::uint32_t* K) {
    std::uint32_t w[16];
    for (int t = 0; t < 16; ++t) w[t] = LoadBigEndian32(p + 4 * t);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

    auto step = [&](int t, std::uint32_t f) {
        std::uint32_t wt;
        if (t < 16) {
            wt = w[t];
        } else {
            // At t = 16 this reads slots 13, 8, 2 and 0, then overwrites slot 0, whose old word
            // W[0] no later round needs.
            wt = std::rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
            w[t & 15] = wt;
        }
        const std::uint32_t temp = std::rotl(a, 5) + f + e + K[t] + wt;
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = temp;
    };
    for (int t = 0; t < 20; ++t) step(t, (b & c) | (~b & d));
    for (int t = 20; t < 40; ++t) step(t, b ^ c ^ d);
    for (int t = 40; t < 60; ++t) step(t, (b & c) | (b & d) | (c & d));
    for (int t = 60; t < 80; ++t) step(t, b ^ c ^ d);

    // Adding the working variables to the old state, modulo 2^32, chains this block to the ones
    // before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

}  // namespace

void Sha1CompressWithConstants(std::uint32_t state[5], const std::uint8_t* block, const std::uint32_t K[80]) {
    Block(state, block, K);
}

// With a blockCount of zero the state is left as it was.
void Sha1Compress(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t blockCount) {
    for (std::size_t i = 0; i < blockCount; ++i) Block(state, blocks + 64 * i, kSha1RoundConstants);
}

}  // namespace sekvora::hash::detail
