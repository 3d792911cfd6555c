/*
 * Implements a stream over a byte array with one position shared by reading, writing and seeking.
 * Seek may place the position beyond the end: Read then returns 0, while Write grows the array to
 * reach it.
 */
#include "TMemoryStream.h"

#include <algorithm>
#include <cstring>

#include "Exception.h"

namespace sekvora {

Int64 TMemoryStream::Read(void* buffer, Int64 count) {
    const Int64 size = Size();
    if (count <= 0 || FPosition >= size) return 0;
    const Int64 n = std::min(count, size - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
}

Int64 TMemoryStream::Write(const void* buffer, Int64 count) {
    if (count <= 0) return 0;
    Int64 end = 0;
    if (__builtin_add_overflow(FPosition, count, &end)) throw Exception(u"Stream write error");
    // Grows only when the write passes the end; overwriting inside keeps the size. With size 4,
    // position 3 and count 5, end is 8 and the array becomes 8 bytes.
    if (end > Size()) FData.resize(static_cast<std::size_t>(end));
    std::memcpy(FData.data() + FPosition, buffer, static_cast<std::size_t>(count));
    FPosition = end;
    return count;
}

Int64 TMemoryStream::Seek(Int64 offset, TSeekOrigin origin) {
    Int64 base = 0;
    if (origin == TSeekOrigin::soCurrent) base = FPosition;
    if (origin == TSeekOrigin::soEnd) base = Size();
    Int64 target = 0;
    // An offset read from hostile data may be anything; past the Int64 range there is no position.
    if (__builtin_add_overflow(base, offset, &target)) throw Exception(u"Stream seek out of range");
    if (target < 0) throw Exception(u"Stream seek before start");
    FPosition = target;
    return FPosition;
}

void TMemoryStream::SetSize(Int64 newSize) {
    if (newSize < 0) throw Exception(u"Invalid stream size");
    FData.resize(static_cast<std::size_t>(newSize));
    // Shrinking pulls the position back to the new end; growing leaves it unchanged.
    FPosition = std::min(FPosition, newSize);
}

}  // namespace sekvora
