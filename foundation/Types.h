#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sekvora {

// Text is UTF-16 throughout the library; a "byte string" carries one byte per code unit.
using String = std::u16string;
using TBytes = std::vector<std::uint8_t>;
using TStringList = std::vector<String>;

using Integer = std::int32_t;
using Cardinal = std::uint32_t;
using Byte = std::uint8_t;
using UInt64 = std::uint64_t;
using Int64 = std::int64_t;

}  // namespace sekvora
