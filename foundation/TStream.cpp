/*
 * Builds size, truncation and exact-length transfers on the Seek, Read, Write and SetSize that a
 * concrete stream supplies.
 */
#include "TStream.h"

#include "Exception.h"

namespace sekvora {

Int64 TStream::Size() {
    const Int64 position = Position();
    const Int64 size = Seek(0, TSeekOrigin::soEnd);
    // Measuring moved the stream to its end, so the caller's position is restored.
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::CutAt(Int64 end) {
    if (Size() > end) SetSize(end);
}

void TStream::ReadBuffer(void* buffer, Int64 count) {
    if (count < 0 || Read(buffer, count) != count) throw Exception(u"Stream read error");
}

void TStream::WriteBuffer(const void* buffer, Int64 count) {
    if (count < 0 || Write(buffer, count) != count) throw Exception(u"Stream write error");
}

}  // namespace sekvora
