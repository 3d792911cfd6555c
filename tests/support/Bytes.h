#pragma once

// Bytes for the tests of every folder: hex text each way, and random bytes.

#include <cstddef>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/Types.h"

namespace testsupport {

// Lower-case hex text of the bytes.
inline std::string HexEncode(const std::uint8_t* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
    }
    return text;
}
template <class Container>
std::string HexEncode(const Container& bytes) {
    return HexEncode(bytes.data(), bytes.size());
}

// Hex text to bytes, either case; blanks are skipped so that vectors can be typed in as the documents print them.
inline sekvora::TBytes HexDecode(std::string_view text) {
    sekvora::TBytes out;
    int pending = -1;
    for (const char ch : text) {
        if (ch == ' ') continue;
        int v;
        if (ch >= '0' && ch <= '9')
            v = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            v = ch - 'A' + 10;
        else
            throw std::invalid_argument("bad hex digit");
        if (pending < 0) {
            pending = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(pending * 16 + v));
            pending = -1;
        }
    }
    if (pending >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

// `size` bytes from `rng`, each the low byte of one draw.
template <class Engine>
sekvora::TBytes RandomBytes(Engine& rng, std::size_t size) {
    sekvora::TBytes out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// `size` bytes that `seed` alone decides, the same on every run.
inline sekvora::TBytes RandomBytes(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    return RandomBytes(rng, size);
}

}  // namespace testsupport
