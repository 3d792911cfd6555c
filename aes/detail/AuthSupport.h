#pragma once

#include <cstddef>

#include "../TAESCore.h"
#include "KeyWords.h"

// What the GCM and CMAC operations of TAESModes share around their computations.
namespace sekvora::aes::detail {

// The stream and file forms read and write this much at a time.
inline constexpr std::size_t kChunkBytes = 65536;

// res = the leftmost `bits` bits of X (0 to 128), the rest zero.
inline void LeftmostBits(const TCharArray16& X, std::size_t bits, TCharArray16& res) {
    TCharArray16 out{};
    for (std::size_t i = 0; i < bits / 8; ++i) out[i] = X[i];
    if (bits % 8 != 0) out[bits / 8] = static_cast<Byte>(X[bits / 8] & (0xFF << (8 - bits % 8)));
    res = out;
}

}  // namespace sekvora::aes::detail
