#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "../foundation/Export.h"
#include "../foundation/TStream.h"
#include "../foundation/TVQKCryptBase.h"
#include "../foundation/Types.h"
#include "TSHA1.h"  // TUInt32Array16, shared by both families

namespace sekvora {

using THash32 = std::array<Byte, 32>;       // a SHA-256 digest or HMAC
using THash48 = std::array<Byte, 48>;       // a SHA-384 digest or HMAC
using THash64 = std::array<Byte, 64>;       // a SHA-512 digest or HMAC
using TMessage128 = std::array<Byte, 128>;  // one SHA-384/SHA-512 message block
using TUInt64Array16 = std::array<UInt64, 16>;

enum class TSHAHSize : std::uint8_t { hs256, hs384, hs512 };

// SHA-256, SHA-384 and SHA-512 (FIPS 180-4) with their HMACs (RFC 2104/4231).
//
// The fixed-array overloads choose the algorithm by their type, the byte-array overloads by
// the array's length (exactly 32, 48 or 64), the string forms by hashSize. Every computation
// of a fixed size first sets hashSize to it, so a later string form uses the last size.
// Integer results are status codes: 0, or a code of the error list.
class SEKVORA_API TSHA2 : public TVQKCryptBase {
public:
    // The owner is accepted but not registered: the caller frees the object.
    explicit TSHA2(TComponent* AOwner = nullptr);
    explicit TSHA2(TSHAHSize AHashSize);

    // The size the string forms use.
    TSHAHSize hashSize() const { return FHashSize; }
    void SetHashSize(TSHAHSize value) { FHashSize = value; }

    // SHA-256, SHA-384 or SHA-512 of the bytes, by the array's type; 0.
    Integer BufferHash(const TBytes& inputBuffer, THash32& bHash);
    Integer BufferHash(const TBytes& inputBuffer, THash48& bHash);
    Integer BufferHash(const TBytes& inputBuffer, THash64& bHash);
    // Raises Exception "Illegal hash size in TSHA2 BufferHash" for a length other than 32, 48, 64.
    Integer BufferHash(const TBytes& inputBuffer, TBytes& bHash);
    // The digest of the string's bytes (low 8 bits of each code unit), one character per byte.
    String BufferHash(const String& inputString);

    // -103 when the file cannot be opened or read completely; fHash is then unchanged.
    Integer FileHash(const String& inputFilePath, THash32& fHash);
    Integer FileHash(const String& inputFilePath, THash48& fHash);
    Integer FileHash(const String& inputFilePath, THash64& fHash);
    // -104 (unsupported size) for a length other than 32, 48 or 64, with nothing written.
    Integer FileHash(const String& inputFilePath, TBytes& fHash);
    // The digest as one character per byte; a file that cannot be opened or read raises.
    String FileHash(const String& inputFilePath);

    // The stream's whole content from position 0; the stream is left at its end. A stream
    // that ends before its size raises, and so does any read error of the stream.
    void HashStream(TStream& s, THash32& sHash);
    void HashStream(TStream& s, THash48& sHash);
    void HashStream(TStream& s, THash64& sHash);
    // Raises "Illegal hash size in TSHA2 HashStream" for a length other than 32, 48 or 64.
    void HashStream(TStream& s, TBytes& sHash);

    // The message comes first and the key second (unlike TSHA1::HashMAC).
    Integer HashMAC(const TBytes& inputBuffer, const TBytes& key, THash32& hmac);
    Integer HashMAC(const TBytes& inputBuffer, const TBytes& key, THash48& hmac);
    Integer HashMAC(const TBytes& inputBuffer, const TBytes& key, THash64& hmac);
    // Raises "Invalid hash length (shall be 32, 48 or 64 bytes)" for any other length.
    // inputBuffer and hmac may be the same array.
    Integer HashMAC(const TBytes& inputBuffer, const TBytes& key, TBytes& hmac);

    // 0 when hmac is the HMAC of inputBuffer under key, -106 otherwise; the comparison takes
    // the same time wherever the first difference lies.
    Integer VerifyHMAC(const TBytes& inputBuffer, const TBytes& key, const THash32& hmac);
    Integer VerifyHMAC(const TBytes& inputBuffer, const TBytes& key, const THash48& hmac);
    Integer VerifyHMAC(const TBytes& inputBuffer, const TBytes& key, const THash64& hmac);

    // Compression functions on one block with caller-given round constants K (64 or 80
    // entries) and state HB (8 words), updated in place. The SHA-256 block must hold at
    // least 64 bytes; short arguments raise.
    void BlockHash(const TBytes& aMessage, std::span<const Cardinal> K, std::span<Cardinal> HB);
    void BlockHash(const TMessage128& aMessage, std::span<const UInt64> K, std::span<UInt64> HB);

private:
    TSHAHSize FHashSize = TSHAHSize::hs256;
};

}  // namespace sekvora
