#pragma once

// The SHA-1 hasher and HMAC; see MdHasher.h for how MdHasher and HmacState are used.

#include <array>
#include <cstddef>
#include <cstdint>

#include "MdHasher.h"
#include "Sha1Compress.h"

namespace sekvora::hash::detail {

struct Sha1Traits {
    using Word = std::uint32_t;
    static constexpr std::size_t StateWords = 5;
    static constexpr std::size_t BlockSize = 64;
    static constexpr std::size_t LengthBytes = 8;
    static constexpr std::size_t DigestSize = 20;
    static std::array<Word, StateWords> Initial() {
        return {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    }
    static void Compress(Word* state, const std::uint8_t* blocks, std::size_t count) {
        Sha1Compress(state, blocks, count);
    }
};

using Sha1Hasher = MdHasher<Sha1Traits>;
using HmacSha1 = HmacState<Sha1Hasher>;

}  // namespace sekvora::hash::detail
