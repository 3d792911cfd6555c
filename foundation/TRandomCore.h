#pragma once

#include <cstdint>

#include "Export.h"
#include "Types.h"

namespace sekvora {

// Windows-style result codes: 0, or 0x80070000 with the low 16 bits of the
// operating system's error code.
using HRESULT = std::int32_t;

// Random bytes from the operating system's generator (getrandom(2)).
// A plain class: it keeps nothing between calls.
class SEKVORA_API TRandomCore {
public:
    // 0 and nothing written for len 0; an HRESULT of EINVAL for a negative
    // len, of EFAULT for a null data, or of the generator's error.
    static HRESULT GetRandomBytes(Integer len, void* data);
    // Fills the whole array, of any length, in draws of at most 2^31 - 1
    // bytes; the first failing draw's HRESULT ends it.
    HRESULT GetRandomBytes(TBytes& Buffer);

    // Random text in ISO-8859-1: byte b becomes the character U+00bb, so the
    // result is a byte string. Bytes outside [FromChar, ToChar] are scaled into it.
    String GetRandomString(Integer Len, Byte FromChar, Byte ToChar);
    String GetRandomString(Integer Len);

    UInt64 GetRandomLongInt();  // 8 bytes, big-endian
    Cardinal GetRandomInt();    // 4 bytes, big-endian
};

}  // namespace sekvora
