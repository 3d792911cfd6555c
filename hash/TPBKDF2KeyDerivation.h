#pragma once

#include "../foundation/CryptoConst.h"
#include "../foundation/Export.h"
#include "../foundation/TConvert.h"
#include "../foundation/TVQKCryptBase.h"
#include "../foundation/Types.h"

namespace sekvora {

// PBKDF2 (RFC 8018, 5.2) over HMAC-SHA1, HMAC-SHA-256/384/512, HMAC-SHA3 of
// 224/256/384/512 bits, or, for any other multiple of 8 under hsha3, the
// SHAKE128-based HMACXOF of TSHA3Core. The password and salt are text in
// inputFormat turned into bytes one per character (its low 8 bits); the
// result is text in outputFormat.
class SEKVORA_API TPBKDF2KeyDerivation : public TVQKCryptBase {
public:
    // The defaults: 128 output bits, an empty salt, 10000 iterations, HMAC-SHA-256, hexa output.
    explicit TPBKDF2KeyDerivation(TComponent* AOwner);
    TPBKDF2KeyDerivation();
    // Applies the settings in this order: outputSizeBits (checked), salt,
    // counter, outputFormat, hashFunction, hashSizeBits (checked against
    // hashF), Unicode. inputFormat stays raw.
    TPBKDF2KeyDerivation(Integer outputSizeBits, const String& salt, Integer counter, TConvertType outputFormat,
                         TUnicode uni, THashFunction hashF, Integer hashSB);

    // Bits of key that GenerateKey derives.
    Integer outputSizeBits() const { return FOutputSizeBits; }
    // Raises ESekvora unless value is a multiple of 8.
    void SetOutputSizeBits(Integer value);
    const String& salt() const { return FSalt; }
    void SetSalt(const String& value) { FSalt = value; }
    Integer counter() const { return FCounter; }
    void SetCounter(Integer value) { FCounter = value; }
    THashFunction hashFunction() const { return FHashFunction; }
    void SetHashFunction(THashFunction value) { FHashFunction = value; }
    Integer hashSizeBits() const { return FHashSizeBits; }
    // Raises ESekvora unless value suits hashFunction: 160 (hsha1), 256, 384
    // or 512 (hsha2), a multiple of 8 (hsha3).
    void SetHashSizeBits(Integer value);
    TConvertType inputFormat() const { return FInputFormat; }
    void SetInputFormat(TConvertType value) { FInputFormat = value; }
    TConvertType outputFormat() const { return FOutputFormat; }
    void SetOutputFormat(TConvertType value) { FOutputFormat = value; }
    // Kept with the object; key derivation does not consult it.
    TUnicode Unicode() const { return FUni; }
    void SetUnicode(TUnicode value) { FUni = value; }

    // outputSizeBits / 8 bytes derived from the password s, as text in
    // outputFormat. The settings are only read. A hashSizeBits that does not
    // suit hashFunction (possible when hashFunction is changed afterwards),
    // a hashSizeBits of 0 or below, or a negative outputSizeBits raise
    // ESekvora; an unknown hashFunction raises "PBKDF2_BAD_HMAC_FUNCTION".
    String GenerateKey(const String& s) const;

private:
    Integer FOutputSizeBits = 128;
    String FSalt;
    Integer FCounter = 10000;
    THashFunction FHashFunction = THashFunction::hsha2;
    Integer FHashSizeBits = 256;
    TConvertType FInputFormat = TConvertType::raw;
    TConvertType FOutputFormat = TConvertType::hexa;
    TUnicode FUni = TUnicode::yesUni;
};

}  // namespace sekvora
