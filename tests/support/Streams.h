#pragma once

// Streams that misbehave as real ones may, for the tests of every folder that reads or writes streams.

#include <algorithm>
#include <cstdint>
#include <utility>

#include "foundation/Exception.h"
#include "foundation/TMemoryStream.h"
#include "foundation/TStream.h"
#include "foundation/Types.h"

namespace testsupport {

using sekvora::TBytes;

// Delivers `good` bytes, then either raises "device error" as a broken device would, or ends early although Size()
// still promises the whole content. Writes store nothing, as on a full device.
class FailingStream : public sekvora::TStream {
public:
    enum class Fault { raise, endEarly };
    FailingStream(TBytes data, sekvora::Int64 good, Fault fault = Fault::raise)
        : FData(std::move(data)), FGood(good), FFault(fault) {}
    sekvora::Int64 Read(void* buffer, sekvora::Int64 count) override {
        if (FPosition >= FGood && FFault == Fault::raise) throw sekvora::Exception(sekvora::String(u"device error"));
        const sekvora::Int64 n = std::max<sekvora::Int64>(0, std::min(count, FGood - FPosition));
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
    Fault FFault;
    sekvora::Int64 FPosition = 0;
};

// A memory stream that hands over one byte per Read, as a pipe or a caller's own stream may: a reader that takes a
// short read for the end stops in the middle.
class TrickleStream : public sekvora::TMemoryStream {
public:
    using TMemoryStream::TMemoryStream;
    sekvora::Int64 Read(void* buffer, sekvora::Int64 count) override {
        return TMemoryStream::Read(buffer, std::min<sekvora::Int64>(count, 1));
    }
};

}  // namespace testsupport
