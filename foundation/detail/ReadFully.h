#pragma once

#include <cstddef>

#include "../TStream.h"

namespace sekvora::detail {

// Reads until `count` bytes have come or the stream has ended, and returns how many came; what the stream raises
// leaves as it is. Every reader of a TStream in the library goes through here, so that a stream handing over a piece
// at a time is read on to its end instead of being taken as ending early. A Read claiming more than it was asked
// for has broken its contract and is taken as the end.
std::size_t ReadFully(TStream& stream, void* buffer, std::size_t count);

}  // namespace sekvora::detail
