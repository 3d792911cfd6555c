#pragma once

#include <cstddef>

#include "../../foundation/Types.h"

namespace sekvora::aes::detail {

// Key words for a raw key of 16, 24 or 32 bytes, or for a key size of 128, 192 or 256 bits; 0 for anything else.
inline Cardinal KeyWordsOfLength(std::size_t keyBytes) {
    return keyBytes == 16 || keyBytes == 24 || keyBytes == 32 ? static_cast<Cardinal>(keyBytes / 4) : 0;
}
inline Cardinal KeyWordsOfBits(Integer keySizeBits) {
    return keySizeBits == 128 || keySizeBits == 192 || keySizeBits == 256 ? static_cast<Cardinal>(keySizeBits / 32) : 0;
}

}  // namespace sekvora::aes::detail
