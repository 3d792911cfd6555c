#pragma once

#include <cstdint>

namespace sekvora {

// Hash family under a keyed construction (PBKDF2).
enum class THashFunction : std::uint8_t { hsha1, hsha2, hsha3 };

// Byte order of a counter block.
enum class TEndian : std::uint8_t { BigEndian, LittleEndian };

}  // namespace sekvora
