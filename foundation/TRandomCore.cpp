#include "TRandomCore.h"

#include <sys/random.h>

#include <cerrno>

#include "detail/Endian.h"
#include "detail/RandomMapping.h"

namespace sekvora {

namespace {

HRESULT HResultFromError(int error) {
    if (error == 0) return 0;
    return static_cast<HRESULT>(0x80070000u | (static_cast<unsigned>(error) & 0xFFFFu));
}

}  // namespace

HRESULT TRandomCore::GetRandomBytes(Integer len, void* data) {
    if (len == 0) return 0;
    if (len < 0) return HResultFromError(EINVAL);
    if (data == nullptr) return HResultFromError(EFAULT);
    auto* out = static_cast<unsigned char*>(data);
    std::size_t done = 0;
    const auto total = static_cast<std::size_t>(len);
    while (done < total) {
        const ssize_t n = ::getrandom(out + done, total - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A failed call always sets errno; should it not, a failure must still not read as success.
            return HResultFromError(errno != 0 ? errno : EIO);
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

HRESULT TRandomCore::GetRandomBytes(TBytes& Buffer) {
    constexpr std::size_t kLargestDraw = 0x7FFFFFFF;
    return detail::DrawInPieces(Buffer.data(), Buffer.size(), kLargestDraw,
                                [](Integer count, Byte* place) { return GetRandomBytes(count, place); });
}

String TRandomCore::GetRandomString(Integer Len, Byte FromChar, Byte ToChar) {
    if (Len <= 0) return String();
    TBytes bytes(static_cast<std::size_t>(Len), 0);
    // As the callers expect, a failed draw is not reported: the bytes stay 0.
    (void)GetRandomBytes(bytes);
    String text;
    text.reserve(bytes.size());
    // ISO-8859-1 stands in for the ANSI code page: byte b is the character U+00bb.
    for (Byte b : bytes) text += static_cast<char16_t>(detail::MapRandomByte(b, FromChar, ToChar));
    return text;
}

String TRandomCore::GetRandomString(Integer Len) {
    return GetRandomString(Len, 0, 255);
}

UInt64 TRandomCore::GetRandomLongInt() {
    Byte bytes[8] = {};
    (void)GetRandomBytes(8, bytes);
    return detail::LoadBigEndian<UInt64>(bytes);
}

Cardinal TRandomCore::GetRandomInt() {
    Byte bytes[4] = {};
    (void)GetRandomBytes(4, bytes);
    return detail::LoadBigEndian<Cardinal>(bytes);
}

}  // namespace sekvora
