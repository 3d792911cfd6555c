#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>

#include "Export.h"
#include "TVQKCryptBase.h"
#include "Types.h"

namespace sekvora {

enum class TConvertType : std::uint8_t { base64, hexa, base64url, base32, raw };

enum class TUnicode : std::uint8_t { noUni, yesUni };

// The converter between bytes and text. A byte string carries one byte per
// UTF-16 code unit (its low 8 bits); UTF-8 only where an operation says so.
class SEKVORA_API TConvert : public TVQKCryptBase {
public:
    // The format is hexa unless given.
    explicit TConvert(TComponent* AOwner);
    TConvert();
    explicit TConvert(TConvertType AType);

    // The current format, which the operations "in the current format" use.
    TConvertType AType() const { return FType; }
    void SetAType(TConvertType value) { FType = value; }

    // In the current format.
    String CharToFormat(const String& charstring);
    String FormatToChar(const String& str);
    String StringToFormat(const String& charstring);
    String UnicodeStringToFormat(const String& str);
    String FormatToString(const String& str);
    String FormatToUnicodeString(const String& str);
    Integer OutputFormatLength(Integer charlen);
    Integer CharLength(const String& charstring);

    // Hexadecimal, whatever AType is.
    String ToHexString(const String& InCharString);
    void ToHexString(const String& InCharString, String& OutHexString);
    void ToHexString(const String& InCharString, TBytes& OutHexArray);
    String ToCharString(const String& InHexString);
    void ToCharString(const String& InHexString, String& OutCharString);
    void ToCharString(const String& InHexString, TBytes& OutCharArray);

    // Base64, base64url and Base32, whatever AType is.
    void ToBase64String(const String& InCharString, String& Base64String);
    void ToBase64urlString(const String& InCharString, String& Base64String);
    void ToBase32String(const String& InCharString, String& Base32String);
    void Base64ToChar(const String& Base64String, String& OutCharString);
    void Base64urlToChar(const String& Base64UrlString, String& OutCharString);
    void Base32ToChar(const String& Base32String, String& OutCharString);

    // Cross-format converters; AType is restored afterwards.
    String Base64ToHexa(const String& base64String);
    String HexaToBase64(const String& hexaString);
    String Base64ToBase64url(const String& inString);
    String Base64urlToBase64(const String& inString);
    String Base64urlToHexa(const String& inString);
    String HexaToBase64url(const String& inString);
    String Base32ToHexa(const String& base32String);
    String HexaToBase32(const String& hexaString);
    String Base32ToBase64url(const String& inString);
    String Base64urlToBase32(const String& inString);
    String Base32ToBase64(const String& inString);
    String Base64ToBase32(const String& inString);

    // Strings and byte arrays.
    String TBytesToString(const TBytes& t);
    String ByteArrayToString(std::span<const Byte> aob);
    // An array written in place, ByteArrayToString({0x61, 0xE9}): a span cannot be built from braces.
    String ByteArrayToString(std::initializer_list<Byte> aob);
    TBytes StringToTBytes(const String& str);
    TBytes StringToByteArray(const String& str);
    TBytes StringToByteArray(const String& str, TUnicode u);
    TBytes UnicodeToByteArray(const String& str);
    String StringToUnicode(const String& str);
    Integer TestUnicode(const String& str);

    // 8-bit buffers, each ending in a zero byte; the caller owns them.
    std::unique_ptr<char[]> StringToPAnsiChar(const String& str);
    std::unique_ptr<char[]> UnicodeToPAnsiChar(const String& str);
    Integer PAnsiCharFromUnicodeLength(const String& str);
    std::unique_ptr<char[]> StringToBuffer(const String& str, TUnicode u, Integer& msgLen);
    std::unique_ptr<char[]> StringToBufferA(const String& str, TUnicode u);

    // Auxiliary.
    void FormatBeforeConvert(const String& InCharString, String& OutCharStringString);
    String FormatBeforeConvert(const String& InCharString, TConvertType aType);
    String RandomString(Integer len);

    // ---- Base58, big decimal numbers and key texts ----
    // Base58 in the alphabet "123456789abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ"
    // (value 0 first, lower case before upper case): 0 gives "1", 58 gives "21".
    String Base58Encode(UInt64 value);
    // The sum of each character's value times 58 to the power of its distance
    // from the end, modulo 2^64. A character outside the alphabet counts -1;
    // the empty text gives 0. Never raises.
    UInt64 Base58Decode(const String& encoded);
    // The decimal digits of the hexadecimal number s, of any length; each
    // leading zero digit of s leaves leading zeros ("00F" gives "015"), and
    // the empty text gives the empty text. Raises what HexToInt raises.
    String BigHexToBigInt(const String& s);
    // The sum of two decimal digit strings, leading zeros kept: the result is
    // as long as the longer operand, or one longer for a final carry. An
    // empty x gives y as it stands. A character that is not a decimal digit
    // raises Exception naming it ("'%s' is not a valid integer value").
    String Add(const String& x, const String& y);
    // 0-9, A-F and a-f give their value. A code whose low 8 bits are 0 gives 0,
    // one whose low 8 bits are a decimal digit but is no digit itself raises
    // Exception naming it ("'%s' is not a valid integer value"), and any other
    // raises Exception "HexToInt: Invalid value".
    Integer HexToInt(char16_t a);
    // The UTF-16 code units of inString in reverse order.
    String Reverse(const String& inString);
    // The key text strKey, in the format AType, with the order of its bytes
    // reversed, in the same format; the two are the same reversal, which is
    // its own inverse. hexa reverses the digit pairs (an odd length raises the
    // converter's Exception "Invalid Hexadecimal String Length (must be even):
    // '%s'"); base64, base64url and base32 go by way of hexadecimal text and
    // raise their decoders' errors; raw reverses the characters.
    String KeyRSAOpenSSLToKeyTRSAEncSign(const String& strKey);
    String KeyTRSAEncSignToKeyRSAOpenSSL(const String& strKey);

private:
    String AddPadding(const String& str);

    TConvertType FType = TConvertType::hexa;
};

}  // namespace sekvora
