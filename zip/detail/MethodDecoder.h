#pragma once

#include <cstddef>
#include <memory>

#include "../../foundation/Types.h"
#include "ZipDeflate.h"

namespace sekvora::zip::detail {

// The compression methods the reader takes, each behind one decoder interface: the member's data goes in as it is
// read and its content comes out in pieces of at most kChunkSize, so that memory stays bounded whatever the
// method and whatever the data claims, and the caller's size bound stops a bomb after its first excess piece.
inline constexpr Cardinal kMethodBZip2 = 12;
inline constexpr Cardinal kMethodLzma = 14;
inline constexpr Cardinal kMethodZstandard = 93;
inline constexpr Cardinal kMethodXz = 95;

// The most memory a decoder may ask for (XZ and LZMA dictionaries, Zstandard windows): a stream that needs more
// is refused instead of being allowed to claim gigabytes per member in flight. The largest presets of the writers
// need 64 MiB.
inline constexpr UInt64 kDecoderMemoryLimit = UInt64(256) << 20;

class MethodDecoder {
public:
    virtual ~MethodDecoder() = default;
    // Feeds the next piece of the member's data. Returns how many of the bytes belong to the stream: fewer than
    // `length` only when the stream ends inside them. Raises Exception naming the member when the data is damaged
    // or needs more than kDecoderMemoryLimit.
    virtual std::size_t Feed(const Byte* data, std::size_t length, const Output& out) = 0;
    // True once the stream has ended (a stored member: always).
    virtual bool Finished() const = 0;
};

// True for the methods MakeMethodDecoder takes: stored, deflate, BZip2, LZMA, Zstandard and XZ.
bool IsReadableMethod(Cardinal method);

// The decoder of `method` for the member `name`; `flags` are the member's general purpose flags (LZMA reads from
// them whether its stream has an end marker) and `declaredSize` its content's size. Raises Exception for a
// method IsReadableMethod refuses.
std::unique_ptr<MethodDecoder> MakeMethodDecoder(Cardinal method, Cardinal flags, UInt64 declaredSize,
                                                  const String& name);

}  // namespace sekvora::zip::detail
