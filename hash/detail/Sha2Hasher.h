/*
 * Describes SHA-256, SHA-384 and SHA-512 as traits structs: word type, sizes, starting state and
 * compression function. Each struct is plugged into the shared MdHasher template, and each
 * resulting hasher into HmacState. Compression is forwarded to the seams in Sha2Compress.h, so the
 * traits never pick a kernel themselves.
 */
#pragma once

// The SHA-2 hashers and HMACs; see MdHasher.h for how MdHasher and HmacState are used.

#include <array>
#include <cstddef>
#include <cstdint>

#include "MdHasher.h"
#include "Sha2Compress.h"

namespace sekvora::hash::detail {

struct Sha256Traits {
    using Word = std::uint32_t;
    static constexpr std::size_t StateWords = 8;
    static constexpr std::size_t BlockSize = 64;
    // SHA-256 closes its padding with a 64-bit message length; SHA-512 below uses a 128-bit one,
    // hence 16.
    static constexpr std::size_t LengthBytes = 8;
    static constexpr std::size_t DigestSize = 32;
    static std::array<Word, StateWords> Initial() {
        return {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    }
    static void Compress(Word* state, const std::uint8_t* blocks, std::size_t count) {
        Sha256Compress(state, blocks, count);
    }
};

struct Sha512Traits {
    using Word = std::uint64_t;
    static constexpr std::size_t StateWords = 8;
    static constexpr std::size_t BlockSize = 128;
    static constexpr std::size_t LengthBytes = 16;
    static constexpr std::size_t DigestSize = 64;
    static std::array<Word, StateWords> Initial() {
        return {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
                0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
    }
    static void Compress(Word* state, const std::uint8_t* blocks, std::size_t count) {
        Sha512Compress(state, blocks, count);
    }
};

// SHA-384 is SHA-512 from another initial value, cut to six words.
struct Sha384Traits : Sha512Traits {
    // Hides the inherited 64: six of the eight 8-byte words, 6 * 8 = 48. StateWords stays 8, since
    // compression still needs the full state.
    static constexpr std::size_t DigestSize = 48;
    // Hides Sha512Traits::Initial by name, not by virtual dispatch, so callers must name
    // Sha384Traits to get these values.
    static std::array<Word, StateWords> Initial() {
        return {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
                0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
    }
};

using Sha256Hasher = MdHasher<Sha256Traits>;
using Sha384Hasher = MdHasher<Sha384Traits>;
using Sha512Hasher = MdHasher<Sha512Traits>;
using HmacSha256 = HmacState<Sha256Hasher>;
using HmacSha384 = HmacState<Sha384Hasher>;
using HmacSha512 = HmacState<Sha512Hasher>;

}  // namespace sekvora::hash::detail
