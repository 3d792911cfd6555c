/*
 * Decrypts a member as one running key sequence: the constructor stirs in the password,
 * AcceptHeader spends the 12 header bytes, and Apply carries on from the keys that leaves. Header
 * and data must therefore pass once, in order, and a refused header needs a new object for the
 * next password.
 */
#include "TraditionalCipher.h"

#include "../../foundation/detail/SecureWipe.h"
#include "ZipFormat.h"

namespace sekvora::zip::detail {

namespace {

// One byte through the CRC-32 register, eight shifts with the polynomial masked in, never a table.
Cardinal CrcStep(Cardinal crc, Byte value) {
    crc ^= value;
    // The subtraction gives all ones for a set low bit and zero otherwise, so no branch depends on
    // key bits.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    return crc;
}

}  // namespace

TraditionalDecryptor::TraditionalDecryptor(const String& passwordBytes) {
    for (const char16_t ch : passwordBytes) Update(static_cast<Byte>(ch));
}

TraditionalDecryptor::~TraditionalDecryptor() {
    sekvora::detail::SecureWipe(&FKey0, sizeof FKey0);
    sekvora::detail::SecureWipe(&FKey1, sizeof FKey1);
    sekvora::detail::SecureWipe(&FKey2, sizeof FKey2);
}

void TraditionalDecryptor::Update(Byte plain) {
    FKey0 = CrcStep(FKey0, plain);
    FKey1 = (FKey1 + (FKey0 & 0xFF)) * 134775813u + 1;
    FKey2 = CrcStep(FKey2, static_cast<Byte>(FKey1 >> 24));
}

Byte TraditionalDecryptor::KeystreamByte() const {
    // Sixteen bits keep the product below 2^32.
    const Cardinal t = (FKey2 | 2) & 0xFFFF;
    return static_cast<Byte>((t * (t ^ 1)) >> 8);
}

void TraditionalDecryptor::Apply(const Byte* in, Byte* out, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const Byte plain = in[i] ^ KeystreamByte();
        // The keys advance by the plaintext, so bytes cannot be decrypted out of order.
        Update(plain);
        out[i] = plain;
    }
}

bool TraditionalDecryptor::AcceptHeader(const Byte* header, Byte check) {
    Byte plain[kTraditionalHeaderSize];
    Apply(header, plain, kTraditionalHeaderSize);
    const bool accepted = plain[kTraditionalHeaderSize - 1] == check;
    sekvora::detail::SecureWipe(plain, sizeof plain);
    return accepted;
}

Byte TraditionalCheckByte(Cardinal flags, Cardinal crc, Cardinal dosTime) {
    // For example, DOS time 0x6C32 gives 0x6C.
    if ((flags & kFlagDataDescriptor) != 0) return static_cast<Byte>(dosTime >> 8);
    return static_cast<Byte>(crc >> 24);
}

}  // namespace sekvora::zip::detail
