#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "../../foundation/detail/KernelSeam.h"

namespace sekvora::hash::detail {

// The Keccak-f[1600] state as 25 lanes, lane k = bytes 8k..8k+7 of the byte
// view, least significant byte first.
using KeccakLanes = std::array<std::uint64_t, 25>;

inline constexpr std::size_t kKeccakStateBytes = 200;

// The domain bytes that precede pad10*1, and the block sizes the SHA-3 family uses.
inline constexpr std::uint8_t kSha3Domain = 0x06;
inline constexpr std::uint8_t kShakeDomain = 0x1F;
// cSHAKE's two zero bits before pad10*1 (with N and S both empty it is SHAKE and uses kShakeDomain).
inline constexpr std::uint8_t kCShakeDomain = 0x04;
inline constexpr std::size_t kShake128RateBytes = 168;
inline constexpr std::size_t kShake256RateBytes = 136;
// HMACXOF keys SHAKE128 and SHAKE256 alike with one SHAKE128-sized block.
inline constexpr std::size_t kHmacXofBlockBytes = kShake128RateBytes;

// The rate of SHA3-digestBits (224, 256, 384 or 512): the state less twice the digest.
constexpr std::size_t Sha3RateBytes(std::size_t digestBits) {
    return kKeccakStateBytes - digestBits / 4;
}

// Keccak-f[1600], 24 rounds, in place.
void KeccakF1600(KeccakLanes& lanes);

// The permutations behind KeccakF1600, fastest first: "bmi2" (and-not and rotates from BMI1/BMI2), then "portable".
using KeccakPermutation = void (*)(KeccakLanes& lanes);
sekvora::detail::KernelList<KeccakPermutation> KeccakKernels();

// The name of the permutation KeccakF1600 runs in this process, for benchmark and test output.
const char* KeccakProvider();

// The one place where bulk input meets the permutation: xors each of `blocks`
// consecutive blocks of `rateBytes` bytes (1..200) into the state and permutes
// after each. Every absorbing path funnels its whole blocks through here, so
// a vectorised or assembler version can replace it alone.
void KeccakAbsorbBlocks(KeccakLanes& lanes, const std::uint8_t* data, std::size_t blocks, std::size_t rateBytes);

// Byte view of the state.
void KeccakXorByte(KeccakLanes& lanes, std::size_t index, std::uint8_t value);
std::uint8_t KeccakGetByte(const KeccakLanes& lanes, std::size_t index);
void KeccakLanesFromBytes(KeccakLanes& lanes, const std::uint8_t* bytes);
void KeccakLanesToBytes(const KeccakLanes& lanes, std::uint8_t* bytes);

// A Keccak sponge with a byte-granular rate and the pad10*1 rule preceded by
// a domain byte (0x06 SHA-3, 0x1F SHAKE, 0x04 cSHAKE). Copyable, so a keyed
// prefix can be absorbed once and the state reused.
class KeccakSponge {
public:
    KeccakSponge(std::size_t rateBytes, std::uint8_t domain);
    // A sponge that absorbed a key stands in for it, so every one is cleared when it dies.
    ~KeccakSponge();
    KeccakSponge(const KeccakSponge&) = default;
    KeccakSponge& operator=(const KeccakSponge&) = default;

    void Absorb(const std::uint8_t* data, std::size_t length);
    // The first call pads; absorbing afterwards is not allowed.
    void Squeeze(std::uint8_t* out, std::size_t length);

    std::size_t RateBytes() const { return FRate; }

private:
    void Pad();

    KeccakLanes FLanes{};
    std::size_t FRate;
    std::size_t FPosition = 0;
    std::uint8_t FDomain;
    bool FSqueezing = false;
};

// HMAC over a Keccak sponge: K0 is one key block of `blockBytes`, a longer
// key is replaced by `longKeyBytes` of the sponge's own output over it (the
// SHA3 digest for HMAC-SHA3, 168 SHAKE bytes for HMACXOF). The keyed inner
// and outer sponges are taken once, so the state can be copied or reused
// for many messages under one key.
class KeccakHmac {
public:
    KeccakHmac(std::size_t rateBytes, std::uint8_t domain, std::size_t blockBytes, const std::uint8_t* key,
               std::size_t keyLength, std::size_t longKeyBytes);

    // Inner value of innerLength bytes, then outLength bytes of the outer
    // sponge. The message is consumed before out is written, so out may be
    // the message's own storage. The inner value streams from one sponge
    // into the other, so no innerLength allocates anything.
    void Compute(const std::uint8_t* message, std::size_t length, std::size_t innerLength, std::uint8_t* out,
                 std::size_t outLength) const;

private:
    KeccakSponge FInner;
    KeccakSponge FOuter;
};

}  // namespace sekvora::hash::detail
