#pragma once

#include <cstdint>

#include "Types.h"

namespace sekvora {

enum class TSeekOrigin : std::uint8_t { soBeginning, soCurrent, soEnd };

// An abstract seekable byte stream. Read returns fewer bytes than asked only
// at the end of the data; an I/O failure raises Exception instead, so that a
// caller never mistakes a failed read for the end of the stream.
class TStream {
public:
    virtual ~TStream() = default;

    virtual Int64 Read(void* buffer, Int64 count) = 0;
    virtual Int64 Write(const void* buffer, Int64 count) = 0;
    virtual Int64 Seek(Int64 offset, TSeekOrigin origin) = 0;
    virtual Int64 Size();
    virtual void SetSize(Int64 newSize) = 0;

    Int64 Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(Int64 position) { Seek(position, TSeekOrigin::soBeginning); }

    // Drops whatever an earlier, longer content left past `end`. A stream that is not longer is left alone: a
    // device or a pipe has no length, and refuses to be cut.
    void CutAt(Int64 end);

    // Read or write exactly count bytes, or raise.
    void ReadBuffer(void* buffer, Int64 count);
    void WriteBuffer(const void* buffer, Int64 count);
};

}  // namespace sekvora
