/*
 * Builds the exact-count and size operations on the virtual Read, Write and Seek that each
 * concrete stream supplies.
 */
#include "TStream.h"

#include "Exception.h"
#include "detail/ReadFully.h"

namespace sekvora {

// Measures by seeking to the end, then puts the position back, so callers see no movement.
Int64 TStream::Size() {
    const Int64 position = Position();
    const Int64 size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::CutAt(Int64 end) {
    if (Size() > end) SetSize(end);
}

void TStream::ReadBuffer(void* buffer, Int64 count) {
    // The sign is tested before the cast, which would turn -1 into a huge count.
    if (count < 0 || detail::ReadFully(*this, buffer, static_cast<std::size_t>(count)) != static_cast<std::size_t>(count))
        throw Exception(u"Stream read error");
}

void TStream::WriteBuffer(const void* buffer, Int64 count) {
    if (count < 0 || Write(buffer, count) != count) throw Exception(u"Stream write error");
}

namespace detail {

std::size_t ReadFully(TStream& stream, void* buffer, std::size_t count) {
    auto* bytes = static_cast<Byte*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const Int64 asked = static_cast<Int64>(count - done);
        const Int64 got = stream.Read(bytes + done, asked);
        // A count above what was asked is refused, as it would push done past the buffer.
        if (got <= 0 || got > asked) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

}  // namespace detail

}  // namespace sekvora
