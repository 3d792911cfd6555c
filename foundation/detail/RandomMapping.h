#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../Types.h"

namespace sekvora::detail {

// How the random source shapes its draws.

// The byte GetRandomString keeps for a drawn byte b: b itself inside
// [fromChar, toChar], otherwise fromChar + round(b / 255 * (toChar - fromChar)),
// rounded to nearest. The result is not uniform over the range, and callers of
// GetRandomString rely on exactly this mapping. b * span / 255 is never halfway
// between two integers (2 * b * span is even, an odd multiple of 255 is odd),
// so integer arithmetic rounds it exactly, whatever floating-point rounding
// mode the caller has set.
inline Byte MapRandomByte(Byte b, Byte fromChar, Byte toChar) {
    if (b >= fromChar && b <= toChar) return b;
    const int span = static_cast<int>(toChar) - static_cast<int>(fromChar);
    const int magnitude = (2 * b * std::abs(span) + 255) / 510;
    return static_cast<Byte>(fromChar + (span < 0 ? -magnitude : magnitude));
}

// Fills `length` bytes at `data` by calls draw(count, place) of at most
// `maxPiece` bytes each (a draw takes a signed 32-bit count). Returns 0, or
// the first failing draw's result, after which nothing more is drawn.
template <class Draw>
std::int32_t DrawInPieces(Byte* data, std::size_t length, std::size_t maxPiece, Draw draw) {
    for (std::size_t done = 0; done < length;) {
        const std::size_t piece = length - done < maxPiece ? length - done : maxPiece;
        const std::int32_t result = draw(static_cast<Integer>(piece), data + done);
        if (result != 0) return result;
        done += piece;
    }
    return 0;
}

}  // namespace sekvora::detail
