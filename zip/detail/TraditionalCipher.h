#pragma once

#include <cstddef>

#include "../../foundation/Types.h"

namespace sekvora::zip::detail {

// The ZIP format's original password scheme ("ZipCrypto"), which the reader decrypts and the writer never makes:
// three 32-bit keys stirred by every plaintext byte through CRC-32 steps, and a 12-byte encrypted header before the
// data whose last byte repeats a byte the records know, so that most wrong passwords are caught at once (one in
// 256 passes, which the member's CRC then catches). The keys depend on the password and the content, so the CRC
// steps are computed bit by bit: a table lookup would index memory with them.
inline constexpr std::size_t kTraditionalHeaderSize = 12;

class TraditionalDecryptor {
public:
    // `passwordBytes` holds one byte per character (as PasswordBytes gives them).
    explicit TraditionalDecryptor(const String& passwordBytes);
    ~TraditionalDecryptor();
    TraditionalDecryptor(const TraditionalDecryptor&) = delete;
    TraditionalDecryptor& operator=(const TraditionalDecryptor&) = delete;

    // Decrypts the 12-byte header and tells whether its last byte is `check`.
    bool AcceptHeader(const Byte* header, Byte check);
    // in and out are the same bytes or do not overlap.
    void Apply(const Byte* in, Byte* out, std::size_t length);

private:
    void Update(Byte plain);
    Byte KeystreamByte() const;

    Cardinal FKey0 = 0x12345678;
    Cardinal FKey1 = 0x23456789;
    Cardinal FKey2 = 0x34567890;
};

// The byte the header's last byte must repeat: the CRC's high byte, or, when a data descriptor follows the data
// (flag bit 3, so that the writer did not know the CRC yet), the high byte of the local header's DOS time.
Byte TraditionalCheckByte(Cardinal flags, Cardinal crc, Cardinal dosTime);

}  // namespace sekvora::zip::detail
