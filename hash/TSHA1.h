#pragma once

#include <array>
#include <span>

#include "../foundation/Export.h"
#include "../foundation/TConvert.h"
#include "../foundation/TStream.h"
#include "../foundation/TVQKCryptBase.h"
#include "../foundation/Types.h"

namespace sekvora {

using TMessage64 = std::array<Byte, 64>;          // one SHA-1 (or SHA-256) message block
using TUInt32Array16 = std::array<Cardinal, 16>;  // one 64-byte block as big-endian words

// SHA-1 digests (FIPS 180-4) and HMAC-SHA1 (RFC 2104). Every failure raises Exception.
// Output arrays are not resized: they must hold at least 20 bytes, of which the first 20
// receive the result and the rest keep their values; a shorter array is refused untouched.
class SEKVORA_API TSHA1 : public TVQKCryptBase {
public:
    // The owner is accepted for symmetry with the other components but not registered:
    // the caller frees the object.
    explicit TSHA1(TComponent* AOwner);
    TSHA1();
    explicit TSHA1(TConvertType AType);

    // The format of Hash's result.
    TConvertType outputFormat() const { return FOutputFormat; }
    void SetOutputFormat(TConvertType value) { FOutputFormat = value; }

    // Digest of the string's bytes (the low 8 bits of each code unit) as text in outputFormat.
    String Hash(const String& inputString);

    // The digest of the bytes, into the first 20 bytes of bHash.
    void BufferHash(const TBytes& inputBuffer, TBytes& bHash);
    // The whole file, streamed; a file that cannot be opened or read completely raises.
    void FileHash(const String& inputFilePath, TBytes& fHash);
    // The stream's whole content from position 0; the stream is left at its end.
    void HashStream(TStream& s, TBytes& sHash);

    // The compression function on one block: K is the 80-entry round-constant table, H the
    // five chaining words in the low halves of UInt64 (the upper halves come back zero).
    void BlockHash(const TMessage64& aMessage, std::span<const Cardinal> K, std::span<UInt64> H);

    // HMAC-SHA1 of inputBuffer under key: the key comes first. inputBuffer and hmac may be
    // the same array.
    void HashMAC(const TBytes& key, const TBytes& inputBuffer, TBytes& hmac);

private:
    TConvertType FOutputFormat = TConvertType::hexa;
};

}  // namespace sekvora
