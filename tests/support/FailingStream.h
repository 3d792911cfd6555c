#pragma once

// A stream that breaks part of the way through, for the tests of every folder that reads or writes streams.

#include <algorithm>
#include <cstdint>
#include <utility>

#include "foundation/Exception.h"
#include "foundation/TStream.h"
#include "foundation/Types.h"

namespace testsupport {

using sekvora::TBytes;

// Delivers `good` bytes, then fails as a broken device would. Writes store nothing, as on a full device.
class FailingStream : public sekvora::TStream {
public:
    FailingStream(TBytes data, sekvora::Int64 good) : FData(std::move(data)), FGood(good) {}
    sekvora::Int64 Read(void* buffer, sekvora::Int64 count) override {
        if (FPosition >= FGood) throw sekvora::Exception(sekvora::String(u"Read failed"));
        const sekvora::Int64 n = std::min(count, FGood - FPosition);
        std::copy_n(FData.begin() + FPosition, n, static_cast<std::uint8_t*>(buffer));
        FPosition += n;
        return n;
    }
    sekvora::Int64 Write(const void*, sekvora::Int64) override { return 0; }
    sekvora::Int64 Seek(sekvora::Int64 offset, sekvora::TSeekOrigin origin) override {
        if (origin == sekvora::TSeekOrigin::soBeginning) FPosition = offset;
        if (origin == sekvora::TSeekOrigin::soCurrent) FPosition += offset;
        if (origin == sekvora::TSeekOrigin::soEnd) FPosition = static_cast<sekvora::Int64>(FData.size()) + offset;
        return FPosition;
    }
    void SetSize(sekvora::Int64) override {}

private:
    TBytes FData;
    sekvora::Int64 FGood;
    sekvora::Int64 FPosition = 0;
};

}  // namespace testsupport
