#pragma once

#include <cstdint>

#include "Export.h"
#include "TStream.h"
#include "Types.h"

namespace sekvora {

enum class TFileMode : std::uint8_t {
    fmOpenRead,       // existing file, reading only
    fmOpenReadWrite,  // existing file, reading and writing
    fmCreate          // create or truncate, reading and writing
};

// A stream over an operating-system file. Opening failures raise Exception
// naming the path and the system's reason.
class SEKVORA_API TFileStream : public TStream {
public:
    // Opens FileName in Mode; fmCreate empties an existing file.
    TFileStream(const String& FileName, TFileMode Mode);
    ~TFileStream() override;

    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    Int64 Read(void* buffer, Int64 count) override;
    Int64 Write(const void* buffer, Int64 count) override;
    Int64 Seek(Int64 offset, TSeekOrigin origin) override;
    Int64 Size() override;
    void SetSize(Int64 newSize) override;

    // The path given, and the descriptor of the open file, which the stream closes.
    const String& FileName() const { return FFileName; }
    int Handle() const { return FHandle; }

private:
    String FFileName;
    int FHandle = -1;
};

}  // namespace sekvora
