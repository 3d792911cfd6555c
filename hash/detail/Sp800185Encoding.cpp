#include "Sp800185Encoding.h"

namespace sekvora::hash::detail {

namespace {

// The count n of bytes that x needs (at least one), and x in n bytes, most significant first, at `to`.
std::size_t WriteMinimal(UInt64 x, Byte* to) {
    std::size_t n = 1;
    while (n < 8 && (x >> (8 * n)) != 0) ++n;
    for (std::size_t i = 0; i < n; ++i) to[i] = static_cast<Byte>(x >> (8 * (n - 1 - i)));
    return n;
}

void Append(TBytes& out, std::span<const Byte> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

TBytes LeftEncode(UInt64 x) {
    Byte encoded[9];
    const std::size_t n = WriteMinimal(x, encoded + 1);
    encoded[0] = static_cast<Byte>(n);
    return TBytes(encoded, encoded + n + 1);
}

TBytes RightEncode(UInt64 x) {
    Byte encoded[9];
    const std::size_t n = WriteMinimal(x, encoded);
    encoded[n] = static_cast<Byte>(n);
    return TBytes(encoded, encoded + n + 1);
}

void AppendEncodedString(TBytes& out, std::span<const Byte> bytes) {
    Append(out, LeftEncode(8 * static_cast<UInt64>(bytes.size())));
    Append(out, bytes);
}

TBytes EncodeString(std::span<const Byte> bytes) {
    TBytes out;
    out.reserve(bytes.size() + 9);  // sized once, for the reason BytePad gives
    AppendEncodedString(out, bytes);
    return out;
}

TBytes BytePad(std::span<const Byte> z, std::size_t w) {
    const TBytes prefix = LeftEncode(w);
    // One allocation of the final size: z may be key material, and a vector
    // that grows leaves copies of it behind in memory it has given back.
    const std::size_t padded = (prefix.size() + z.size() + w - 1) / w * w;
    TBytes out;
    out.reserve(padded);
    Append(out, prefix);
    Append(out, z);
    out.resize(padded, 0);
    return out;
}

}  // namespace sekvora::hash::detail
