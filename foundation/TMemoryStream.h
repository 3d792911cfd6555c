#pragma once

#include "Export.h"
#include "TStream.h"
#include "Types.h"

namespace sekvora {

// A stream over a growable byte array held in memory.
class SEKVORA_API TMemoryStream : public TStream {
public:
    // Empty, or holding data, at position 0.
    TMemoryStream() = default;
    explicit TMemoryStream(TBytes data) : FData(std::move(data)) {}

    Int64 Read(void* buffer, Int64 count) override;
    Int64 Write(const void* buffer, Int64 count) override;
    Int64 Seek(Int64 offset, TSeekOrigin origin) override;
    Int64 Size() override { return static_cast<Int64>(FData.size()); }
    void SetSize(Int64 newSize) override;

    // The whole content, whatever the position.
    const TBytes& Bytes() const { return FData; }

private:
    TBytes FData;
    Int64 FPosition = 0;
};

}  // namespace sekvora
