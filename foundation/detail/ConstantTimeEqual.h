#pragma once

#include <cstddef>
#include <cstdint>

namespace sekvora::detail {

// Compares tags and password verifiers: every byte is looked at whatever came before, so the time says nothing about
// where a forged value first goes wrong.
inline bool ConstantTimeEqual(const std::uint8_t* a, const std::uint8_t* b, std::size_t length) noexcept {
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < length; ++i) difference = static_cast<std::uint8_t>(difference | (a[i] ^ b[i]));
    return difference == 0;
}

}  // namespace sekvora::detail
