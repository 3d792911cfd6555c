#pragma once

#include <cstddef>
#include <span>

#include "../../foundation/Types.h"

namespace sekvora::hash::detail {

// The framing that cSHAKE, KMAC and TupleHash put around their strings, for
// byte-aligned strings. An integer is written in the fewest bytes that hold
// it (at least one), most significant first, with the count of those bytes
// before it (left) or after it (right).
TBytes LeftEncode(UInt64 x);
TBytes RightEncode(UInt64 x);

// left_encode of the bit length, then the bytes.
TBytes EncodeString(std::span<const Byte> bytes);
void AppendEncodedString(TBytes& out, std::span<const Byte> bytes);

// left_encode(w), then z, then zero bytes up to the next multiple of w (w > 0).
TBytes BytePad(std::span<const Byte> z, std::size_t w);

}  // namespace sekvora::hash::detail
