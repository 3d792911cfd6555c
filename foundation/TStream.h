#pragma once

#include <cstdint>

#include "Export.h"
#include "Types.h"

namespace sekvora {

enum class TSeekOrigin : std::uint8_t { soBeginning, soCurrent, soEnd };

// An abstract seekable byte stream.
class SEKVORA_API TStream {
public:
    virtual ~TStream() = default;

    // Read may hand over fewer bytes than asked at any point, as a pipe or a caller's own stream does; only 0 means
    // the end of the data. An I/O failure raises Exception instead, so that no caller mistakes a failed read for the
    // end. Every operation of the library that reads a stream (ReadBuffer, the AES file and stream modes, GCM, CMAC,
    // the hashes) reads on until it has what it asked for or Read gives 0.
    virtual Int64 Read(void* buffer, Int64 count) = 0;
    virtual Int64 Write(const void* buffer, Int64 count) = 0;
    virtual Int64 Seek(Int64 offset, TSeekOrigin origin) = 0;
    virtual Int64 Size();
    virtual void SetSize(Int64 newSize) = 0;

    // The position from the start, through Seek.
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
