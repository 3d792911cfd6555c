#pragma once

#include <cmath>

#include "../Types.h"

namespace sekvora::detail {

// The byte GetRandomString keeps for a drawn byte b: b itself inside
// [fromChar, toChar], otherwise b scaled onto the range, rounded half to even
// in double precision. The result is not uniform over the range, and callers
// of GetRandomString rely on exactly this mapping.
inline Byte MapRandomByte(Byte b, Byte fromChar, Byte toChar) {
    if (b >= fromChar && b <= toChar) return b;
    const double scaled =
        static_cast<double>(b) / 255.0 * (static_cast<double>(toChar) - static_cast<double>(fromChar));
    return static_cast<Byte>(fromChar + static_cast<int>(std::nearbyint(scaled)));
}

}  // namespace sekvora::detail
