#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../../foundation/TStream.h"
#include "../../foundation/Types.h"
#include "../../foundation/detail/ReadFully.h"

namespace sekvora::hash::detail {

// Feeds exactly `size` bytes of `s`, from its current position, into `hasher`, a chunk at a
// time so that any size is hashed in constant memory. Returns false when the stream ends
// before `size` bytes have arrived: a digest of the part that did arrive would be a digest of
// a different message. I/O failures leave as the stream's exceptions.
template <class Hasher>
bool HashStreamBytes(Hasher& hasher, TStream& s, Int64 size) {
    constexpr Int64 kChunk = 1 << 16;
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min<Int64>(std::max<Int64>(size, 1), kChunk)));
    Int64 left = size;
    while (left > 0) {
        const Int64 want = std::min<Int64>(left, static_cast<Int64>(chunk.size()));
        const std::size_t got = sekvora::detail::ReadFully(s, chunk.data(), static_cast<std::size_t>(want));
        if (got < static_cast<std::size_t>(want)) return false;
        hasher.Update(chunk.data(), got);
        left -= want;
    }
    return true;
}

}  // namespace sekvora::hash::detail
