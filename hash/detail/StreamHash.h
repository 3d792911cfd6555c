#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../../foundation/TStream.h"
#include "../../foundation/Types.h"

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
        const Int64 got = s.Read(chunk.data(), want);
        if (got <= 0 || got > want) return false;
        hasher.Update(chunk.data(), static_cast<std::size_t>(got));
        left -= got;
    }
    return true;
}

}  // namespace sekvora::hash::detail
