/*
 * Converts text between raw characters, hexadecimal, Base64, base64url and Base32, with helpers
 * for byte arrays, UTF-8, Base58 and long decimal numbers. Raw text carries one byte per
 * character, and the encoders use the low 8 bits of each. CharToFormat and FormatToChar choose
 * their path by FType. The cross-format converters change FType for a while, pass through raw
 * characters and put it back, so one object must not serve two threads at once. The Base64 and
 * Base32 decoders clean the text, then pad it, then take the output length from the trailing "=".
 */
#include "TConvert.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>

#include "Exception.h"
#include "MiscObj/ESekvora.h"
#include "TRandomCore.h"
#include "Text.h"
#include "detail/SecureWipe.h"

namespace sekvora {

namespace {

constexpr char16_t kBase64Alphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char16_t kBase64urlAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char16_t kBase32Alphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Drops the high byte: U+0141 becomes 0x41, so a character above 255 does not survive encoding and
// decoding.
Byte LowByte(char16_t c) {
    return static_cast<Byte>(c & 0xFF);
}

// Expects 0 to 15 and gives capitals; the callers pass one nibble at a time.
char16_t HexDigit(unsigned v) {
    return static_cast<char16_t>(v < 10 ? u'0' + v : u'A' + v - 10);
}

// -1 for anything that is not a hexadecimal digit.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

String HexEncode(const String& in) {
    String out;
    out.reserve(in.size() * 2);
    for (char16_t c : in) {
        const Byte b = LowByte(c);
        out += HexDigit(b >> 4);
        out += HexDigit(b & 0x0F);
    }
    return out;
}

String Base64Encode(const String& in, const char16_t* alphabet) {
    String out;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        // Three bytes make 24 bits, cut into four 6-bit indexes: "Man" is 0x4D616E, which gives
        // 19, 22, 5 and 46, so "TWFu".
        const std::uint32_t v = (LowByte(in[i]) << 16) | (LowByte(in[i + 1]) << 8) | LowByte(in[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    const std::size_t rest = in.size() - i;
    if (rest == 1) {
        // Eight bits fill one character and part of a second, whose low four bits stay 0: "M"
        // gives "TQ==".
        const std::uint32_t v = LowByte(in[i]) << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += u"==";
    } else if (rest == 2) {
        // Sixteen bits need three characters, the last with two zero bits at its end: "Ma" gives
        // "TWE=".
        const std::uint32_t v = (LowByte(in[i]) << 16) | (LowByte(in[i + 1]) << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += u'=';
    }
    return out;
}

String Base32Encode(const String& in) {
    // Characters carried by a final group of 1 to 4 bytes; the rest is "=".
    static constexpr std::size_t kCharsForBytes[5] = {0, 2, 4, 5, 7};
    String out;
    out.reserve((in.size() + 4) / 5 * 8);
    for (std::size_t i = 0; i < in.size(); i += 5) {
        const std::size_t n = std::min<std::size_t>(5, in.size() - i);
        std::uint64_t v = 0;
        // Missing bytes enter as 0, so v holds 40 bits even for a short final group and the shifts
        // below stay the same.
        for (std::size_t k = 0; k < 5; ++k) v = (v << 8) | (k < n ? LowByte(in[i + k]) : 0);
        const std::size_t chars = n == 5 ? 8 : kCharsForBytes[n];
        for (std::size_t k = 0; k < 8; ++k) {
            // The first character takes the top 5 of the 40 bits (shift 35), the last the lowest
            // 5. The single byte "f" (0x66) gives 12 and 24, then padding: "MY======".
            out += k < chars ? kBase32Alphabet[(v >> (35 - 5 * k)) & 31] : u'=';
        }
    }
    return out;
}

// The Base64 decoding table: the alphabet's characters give 0 to 63, every
// other character up to "z" gives 0. Characters above "z" are refused by the caller.
int Base64Value(char16_t c, bool url) {
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'a' && c <= u'z') return c - u'a' + 26;
    if (c >= u'0' && c <= u'9') return c - u'0' + 52;
    if (c == (url ? u'-' : u'+')) return 62;
    if (c == (url ? u'_' : u'/')) return 63;
    return 0;
}

// Raises no error: "=", "0", "1", "8" and "9" count as 0, just like "A". Characters above "Z",
// lower case included, must be refused by the caller beforehand.
int Base32Value(char16_t c) {
    if (c >= u'A' && c <= u'Z') return c - u'A';
    if (c >= u'2' && c <= u'7') return c - u'2' + 26;
    return 0;
}

// Room that cleaned text keeps for its padding, so that padding never moves it and leaves a copy behind.
constexpr std::size_t kPaddingRoom = 8;

// Leaves an empty text empty and a text of the right length as it is. With a multiple of 8 it adds
// at most 7 characters, which fits in kPaddingRoom.
void PadTo(String& s, std::size_t multiple) {
    while (s.size() % multiple != 0) s += u'=';
}

// Decodes a cleaned Base64 or base64url text whose length is a multiple of 4.
TBytes Base64Decode(const String& s, bool url, const char16_t* errorFormat) {
    const std::size_t L = s.size();
    for (char16_t c : s) {
        if (c > u'z') throw Exception(errorFormat, {s});
    }
    // Each "=" at the end takes one byte off the full groups: "TQ==" has 4 characters, so 3 - 2 =
    // 1 byte. Both tests read from the end, so the text must not be empty.
    std::size_t length = L / 4 * 3;
    if (s[L - 1] == u'=') --length;
    if (s[L - 2] == u'=' && s[L - 1] == u'=') --length;
    TBytes out;
    // With the exact length reserved, the inserts below never move the bytes to a new block and
    // leave a copy in the old one.
    out.reserve(length);
    for (std::size_t i = 0; i < L; i += 4) {
        const std::uint32_t v = (Base64Value(s[i], url) << 18) | (Base64Value(s[i + 1], url) << 12) |
                                (Base64Value(s[i + 2], url) << 6) | Base64Value(s[i + 3], url);
        const Byte group[3] = {static_cast<Byte>(v >> 16), static_cast<Byte>(v >> 8), static_cast<Byte>(v)};
        // Full groups give 3 bytes; the last gives what is left of length, so the zero bits that
        // "=" stands for do not become bytes.
        const std::size_t take = std::min<std::size_t>(3, length - out.size());
        out.insert(out.end(), group, group + take);
    }
    return out;
}

// Restores AType when a cross-format conversion leaves, by return or by exception.
class TypeRestorer {
public:
    // Saves the type found at construction, so it has to be built before the first SetAType. It
    // holds a reference, and the converter must outlive it.
    explicit TypeRestorer(TConvert& convert) : FConvert(convert), FSaved(convert.AType()) {}
    ~TypeRestorer() { FConvert.SetAType(FSaved); }
    TypeRestorer(const TypeRestorer&) = delete;
    TypeRestorer& operator=(const TypeRestorer&) = delete;

private:
    TConvert& FConvert;
    TConvertType FSaved;
};

// Being noreturn, it lets the functions that switch on the type end with this call instead of a
// return value.
[[noreturn]] void ThrowBadType(TConvertType type) {
    throw MiscObj::ESekvora(u"Bad Type (%d)", {static_cast<Integer>(type)});
}

}  // namespace

TConvert::TConvert(TComponent* AOwner) : TVQKCryptBase(AOwner) {}

TConvert::TConvert() = default;

TConvert::TConvert(TConvertType AType) : FType(AType) {}

// ---- Format conversion in the current format ------------------------------

String TConvert::CharToFormat(const String& charstring) {
    String out;
    switch (FType) {
        case TConvertType::raw:
            // Raw text passes through whole, so a character above 255 is kept here, while the
            // other formats encode its low byte alone.
            return charstring;
        case TConvertType::hexa:
            ToHexString(charstring, out);
            return out;
        case TConvertType::base64:
            ToBase64String(charstring, out);
            return out;
        case TConvertType::base64url:
            ToBase64urlString(charstring, out);
            return out;
        case TConvertType::base32:
            ToBase32String(charstring, out);
            return out;
    }
    // Reached only when FType holds a value outside the enumeration, for instance one cast from an
    // integer.
    ThrowBadType(FType);
}

String TConvert::FormatToChar(const String& str) {
    if (FType == TConvertType::raw) return str;
    // Each decoder pads after cleaning in its own way. Padding here would count
    // characters that the Base32 decoder then drops (a letter whose low byte is
    // 33 or below) and so decode padding as a spurious zero byte.
    // The text may be a password in another form (PBKDF2 takes it so): no copy of it outlives the call.
    String s = FormatBeforeConvert(str, FType);
    // Declared after s and therefore destroyed before it, while the text still exists, on a return
    // as well as on an exception.
    const detail::WipeOnExit wipeText(s);
    String out;
    switch (FType) {
        case TConvertType::hexa:
            ToCharString(s, out);
            return out;
        case TConvertType::base64:
            Base64ToChar(s, out);
            return out;
        case TConvertType::base64url:
            Base64urlToChar(s, out);
            return out;
        case TConvertType::base32:
            Base32ToChar(s, out);
            return out;
        case TConvertType::raw:
            // Raw has already returned at the top; the case is here so that the switch names every
            // format.
            break;
    }
    ThrowBadType(FType);
}

String TConvert::StringToFormat(const String& charstring) {
    return CharToFormat(charstring);
}

String TConvert::UnicodeStringToFormat(const String& str) {
    return CharToFormat(str);
}

String TConvert::FormatToString(const String& str) {
    String hex;
    switch (FType) {
        case TConvertType::raw:
            return str;
        case TConvertType::hexa:
            // Hexadecimal text is taken as it stands. FormatToChar cleans it first, but here a
            // blank or line break counts towards the even length that HexDecode demands.
            hex = str;
            break;
        case TConvertType::base64:
            hex = Base64ToHexa(str);
            break;
        case TConvertType::base64url:
            hex = Base64urlToHexa(str);
            break;
        case TConvertType::base32:
            hex = Base32ToHexa(str);
            break;
        default:
            ThrowBadType(FType);
    }
    return ToCharString(hex);
}

String TConvert::FormatToUnicodeString(const String& str) {
    // The decoded characters are taken as the bytes of a UTF-8 text, so the pair 0xC3 0xA9 comes
    // back as the single character U+00E9.
    return Utf8Decode(StringToTBytes(FormatToString(str)));
}

Integer TConvert::OutputFormatLength(Integer charlen) {
    const Int64 n = charlen;
    // ceil(n / size) for either sign: below zero, truncating division already rounds up.
    const auto groups = [n](Int64 size) { return n > 0 ? (n + size - 1) / size : n / size; };
    // Raw keeps this value, one character for each input character. The arithmetic is in Int64 so
    // that doubling a large charlen cannot overflow before the clamp.
    Int64 length = n;
    switch (FType) {
        case TConvertType::hexa:
            length = 2 * n;
            break;
        case TConvertType::base64:
        case TConvertType::base64url:
            // Padding is counted: 4 characters make two groups, so 8.
            length = 4 * groups(3);
            break;
        case TConvertType::base32:
            length = 8 * groups(5);
            break;
        default:
            break;
    }
    // Past the Integer range the length cannot be given; no text that long can exist anyway.
    constexpr Int64 kLow = std::numeric_limits<Integer>::min(), kHigh = std::numeric_limits<Integer>::max();
    return static_cast<Integer>(std::clamp(length, kLow, kHigh));
}

Integer TConvert::CharLength(const String& charstring) {
    // Nothing is decoded or cleaned here: the result follows from the padded size and the trailing
    // "=" alone, so line breaks inside the text are counted too.
    const String s = AddPadding(charstring);
    const Int64 L = static_cast<Int64>(s.size());
    // Leaves before at(L) would index in front of the first character.
    if (L == 0) return 0;
    const auto at = [&](Int64 position) { return s[static_cast<std::size_t>(position - 1)]; };  // from 1
    Int64 length = L;
    switch (FType) {
        case TConvertType::hexa:
            length = (L + 1) / 2;
            break;
        case TConvertType::base64:
        case TConvertType::base64url:
            // After padding L is a multiple of 4, so the + 1 disappears in the division: L = 8
            // gives 9 / 4 * 3 = 6, less one for each "=" at the end.
            length = (L + 1) / 4 * 3;
            if (at(L) == u'=') {
                --length;
                if (L >= 2 && at(L - 1) == u'=') --length;
            }
            break;
        case TConvertType::base32: {
            // Bytes in the final group of 8 characters. No "=" means 5 bytes, one means 4, three
            // mean 3, four mean 2 and six mean 1. Padding has made L at least 8, so at(L - 4) is
            // in range.
            Int64 last = 5;
            if (at(L) == u'=') {
                last = 4;
                if (at(L - 1) == u'=') last = at(L - 3) != u'=' ? 3 : at(L - 4) != u'=' ? 2 : 1;
            }
            // For "MY======" last is 1, so 9 / 8 * 5 - (5 - 1) = 1 byte.
            length = (L + 1) / 8 * 5 - (5 - last);
            break;
        }
        default:
            break;
    }
    return static_cast<Integer>(std::min<Int64>(length, 0x7FFFFFFF));
}

// ---- Hexadecimal -------------------------------------------------------------

String TConvert::ToHexString(const String& InCharString) {
    return HexEncode(InCharString);
}

void TConvert::ToHexString(const String& InCharString, String& OutHexString) {
    OutHexString = HexEncode(InCharString);
}

namespace {

// The caller sizes an output array; a short one is refused rather than overrun.
void RequireRoom(std::size_t needed, const TBytes& array) {
    if (array.size() < needed) {
        throw Exception(u"Output array too small: %d bytes needed, %d given",
                        {static_cast<Int64>(needed), static_cast<Int64>(array.size())});
    }
}

}  // namespace

void TConvert::ToHexString(const String& InCharString, TBytes& OutHexArray) {
    const String hex = HexEncode(InCharString);
    RequireRoom(hex.size(), OutHexArray);
    // Each input character fills two elements with ASCII digits. A longer array is accepted, and
    // its tail keeps what it held.
    for (std::size_t i = 0; i < hex.size(); ++i) OutHexArray[i] = static_cast<Byte>(hex[i]);
}

namespace {

void RequireEvenHexLength(const String& text) {
    if (text.size() % 2 != 0) {
        throw Exception(u"Invalid Hexadecimal String Length (must be even): '%s'", {text});
    }
}

// Reads pairs of digits into exactly half as many bytes as the text has
// characters. A character that is not a digit is skipped where a high nibble
// is expected and leaves a low nibble of 0 where a low nibble is expected;
// the bytes it leaves unwritten stay 0. The last character is only ever a low nibble.
TBytes HexDecode(const String& text) {
    // Has to come first: the output size is half the text, and an odd digit would have no byte to
    // go to.
    RequireEvenHexLength(text);
    TBytes out(text.size() / 2, 0);
    std::size_t j = 0;
    bool expectHigh = true;
    // The bound on j is needed because characters that are not digits each move j on when a low
    // nibble is expected, so j can reach the end of out before i reaches the end of the text.
    for (std::size_t i = 0; i < text.size() && j < out.size(); ++i) {
        const int v = HexValue(text[i]);
        const bool last = i + 1 == text.size();
        // In "G41F" the G is skipped, 4 and 1 make 0x41, and the F, being last, goes into the low
        // nibble of the next byte: 0x41, 0x0F.
        if (expectHigh && !last) {
            if (v >= 0) {
                out[j] = static_cast<Byte>(v << 4);
                expectHigh = false;
            }
        } else {
            if (v >= 0) {
                out[j] = static_cast<Byte>(out[j] | v);
                expectHigh = true;
            }
            ++j;
        }
    }
    return out;
}

}  // namespace

// Does not clean the text: an odd length throws, and blanks follow the rules of HexDecode.
// FormatToChar is the way in that cleans first.
String TConvert::ToCharString(const String& InHexString) {
    TBytes bytes = HexDecode(InHexString);
    const detail::WipeOnExit wipeBytes(bytes);
    return TBytesToString(bytes);
}

void TConvert::ToCharString(const String& InHexString, String& OutCharString) {
    OutCharString = ToCharString(InHexString);
}

void TConvert::ToCharString(const String& InHexString, TBytes& OutCharArray) {
    TBytes bytes = HexDecode(InHexString);
    const detail::WipeOnExit wipeBytes(bytes);
    // Checked before the copy, so a refusal leaves OutCharArray unchanged. "4142" needs 2
    // elements.
    RequireRoom(bytes.size(), OutCharArray);
    std::copy(bytes.begin(), bytes.end(), OutCharArray.begin());
}

// ---- Base64, base64url, Base32 -----------------------------------------------

void TConvert::ToBase64String(const String& InCharString, String& Base64String) {
    Base64String = Base64Encode(InCharString, kBase64Alphabet);
}

void TConvert::ToBase64urlString(const String& InCharString, String& Base64String) {
    Base64String = Base64Encode(InCharString, kBase64urlAlphabet);
}

void TConvert::ToBase32String(const String& InCharString, String& Base32String) {
    Base32String = Base32Encode(InCharString);
}

void TConvert::Base64ToChar(const String& Base64String, String& OutCharString) {
    // The format is named here rather than taken from FType, so the method works whatever AType
    // is. Text from FormatToChar is cleaned a second time, which finds nothing more to drop.
    String s = FormatBeforeConvert(Base64String, TConvertType::base64);
    const detail::WipeOnExit wipeText(s);
    // Base64Decode looks at the last two characters, so an empty text must not get that far.
    if (s.empty()) {
        OutCharString.clear();
        return;
    }
    // Unpadded text given straight to the decoder is read as FormatToChar would read it.
    PadTo(s, 4);
    TBytes bytes = Base64Decode(s, false, u"Invalid Base64 String : '%s'");
    const detail::WipeOnExit wipeBytes(bytes);
    OutCharString = TBytesToString(bytes);
}

void TConvert::Base64urlToChar(const String& Base64UrlString, String& OutCharString) {
    String s = FormatBeforeConvert(Base64UrlString, TConvertType::base64url);
    const detail::WipeOnExit wipeText(s);
    if (s.empty()) {
        OutCharString.clear();
        return;
    }
    // Whatever AType is, base64url text is padded to a multiple of 4, never of 8.
    PadTo(s, 4);
    TBytes bytes = Base64Decode(s, true, u"Invalid Base64url String : '%s'");
    const detail::WipeOnExit wipeBytes(bytes);
    OutCharString = TBytesToString(bytes);
}

void TConvert::Base32ToChar(const String& Base32String, String& OutCharString) {
    String s;
    // This overload keeps "=", so padding in text passed in directly survives.
    FormatBeforeConvert(Base32String, s);
    const detail::WipeOnExit wipeText(s);
    if (s.empty()) {
        OutCharString.clear();
        return;
    }
    // Text that comes through FormatToChar has lost its "=" by now, as that cleaning keeps only
    // letters and digits for Base32. "MY======" arrives as "MY" and is filled up to 8 again, which
    // the length calculation relies on.
    PadTo(s, 8);
    for (char16_t c : s) {
        // "=" lies below "Z" and passes, while lower-case letters are refused.
        if (c > u'Z') throw Exception(u"Invalid Base32 String : '%s'", {s});
    }
    const std::size_t L = s.size();
    // Bytes in the final group, by the same rule as in CharLength. "MZXQ====" ends in four "=", so
    // last is 2 and length is 5 - (5 - 2) = 2.
    std::size_t last = 5;
    if (s[L - 1] == u'=') {
        last = 4;
        if (s[L - 2] == u'=') last = s[L - 4] != u'=' ? 3 : s[L - 5] != u'=' ? 2 : 1;
    }
    const std::size_t length = L / 8 * 5 - (5 - last);
    TBytes out;
    const detail::WipeOnExit wipeBytes(out);
    // Reserved in full so that push_back does not move the bytes out of a block that would then be
    // freed with its content.
    out.reserve(length);
    for (std::size_t i = 0; i < L; i += 8) {
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < 8; ++k) v = (v << 5) | static_cast<std::uint64_t>(Base32Value(s[i + k]));
        // Eight characters give 40 bits, so the first byte sits at shift 32 and the fifth at 0.
        // The test on length cuts off the bytes that come from padding.
        for (std::size_t k = 0; k < 5 && out.size() < length; ++k) out.push_back(static_cast<Byte>(v >> (32 - 8 * k)));
    }
    OutCharString = TBytesToString(out);
}

// ---- Cross-format converters -------------------------------------------------

namespace {

String Convert(TConvert& convert, TConvertType from, TConvertType to, const String& in) {
    // Must precede both SetAType calls, as it remembers the type in force now.
    TypeRestorer restore(convert);
    convert.SetAType(from);
    // FormatToChar cleans the text before it pads it: padding the raw input
    // first would count blanks and line breaks and add a spurious zero byte.
    const String bytes = convert.FormatToChar(in);
    convert.SetAType(to);
    // From hexadecimal to Base64, "4D" has become the character "M" above and leaves here as
    // "TQ==".
    return convert.CharToFormat(bytes);
}

}  // namespace

// Both formats are given to Convert outright, here as in the converters below, so the caller's
// AType has no influence on the result and is in place again afterwards.
String TConvert::Base64ToHexa(const String& base64String) {
    return Convert(*this, TConvertType::base64, TConvertType::hexa, base64String);
}
String TConvert::HexaToBase64(const String& hexaString) {
    return Convert(*this, TConvertType::hexa, TConvertType::base64, hexaString);
}
String TConvert::Base64ToBase64url(const String& inString) {
    return Convert(*this, TConvertType::base64, TConvertType::base64url, inString);
}
String TConvert::Base64urlToBase64(const String& inString) {
    return Convert(*this, TConvertType::base64url, TConvertType::base64, inString);
}
String TConvert::Base64urlToHexa(const String& inString) {
    return Convert(*this, TConvertType::base64url, TConvertType::hexa, inString);
}
String TConvert::HexaToBase64url(const String& inString) {
    return Convert(*this, TConvertType::hexa, TConvertType::base64url, inString);
}
String TConvert::Base32ToHexa(const String& base32String) {
    return Convert(*this, TConvertType::base32, TConvertType::hexa, base32String);
}
String TConvert::HexaToBase32(const String& hexaString) {
    return Convert(*this, TConvertType::hexa, TConvertType::base32, hexaString);
}
String TConvert::Base32ToBase64url(const String& inString) {
    return Convert(*this, TConvertType::base32, TConvertType::base64url, inString);
}
String TConvert::Base64urlToBase32(const String& inString) {
    return Convert(*this, TConvertType::base64url, TConvertType::base32, inString);
}
String TConvert::Base32ToBase64(const String& inString) {
    return Convert(*this, TConvertType::base32, TConvertType::base64, inString);
}
String TConvert::Base64ToBase32(const String& inString) {
    return Convert(*this, TConvertType::base64, TConvertType::base32, inString);
}

// ---- Strings and byte arrays -------------------------------------------------

String TConvert::TBytesToString(const TBytes& t) {
    return ByteArrayToString(t);
}

String TConvert::ByteArrayToString(std::span<const Byte> aob) {
    // Each byte becomes one character with the same number: 0xE9 gives U+00E9. No UTF-8 is
    // decoded, so StringToTBytes gets the same bytes back.
    return String(aob.begin(), aob.end());
}

String TConvert::ByteArrayToString(std::initializer_list<Byte> aob) {
    return ByteArrayToString(std::span<const Byte>(aob.begin(), aob.size()));
}

TBytes TConvert::StringToTBytes(const String& str) {
    TBytes out(str.size());
    for (std::size_t i = 0; i < str.size(); ++i) out[i] = LowByte(str[i]);
    return out;
}

TBytes TConvert::StringToByteArray(const String& str) {
    return StringToTBytes(str);
}

TBytes TConvert::StringToByteArray(const String& str, TUnicode u) {
    // For the character U+00E9, yesUni gives the two UTF-8 bytes 0xC3 0xA9, and the other way
    // gives the single byte 0xE9.
    return u == TUnicode::yesUni ? UnicodeToByteArray(str) : StringToByteArray(str);
}

TBytes TConvert::UnicodeToByteArray(const String& str) {
    const std::string utf8 = Utf8Encode(str);
    return TBytes(utf8.begin(), utf8.end());
}

String TConvert::StringToUnicode(const String& str) {
    return Utf8Decode(StringToByteArray(str));
}

// Gives 1 when a character does not fit in one byte and would lose its high part in
// StringToTBytes. U+00E9 still gives 0, as does an empty text.
Integer TConvert::TestUnicode(const String& str) {
    for (char16_t c : str) {
        if (c > 255) return 1;
    }
    return 0;
}

// ---- 8-bit buffers -----------------------------------------------------------

namespace {

std::unique_ptr<char[]> ZeroTerminated(const TBytes& bytes) {
    auto buffer = std::make_unique<char[]>(bytes.size() + 1);  // value-initialised: the last byte is 0
    // An empty vector may have a null data pointer, which memcpy must not be given even for a
    // length of 0. Zero bytes inside the data are copied too, so a reader that stops at the first
    // 0 may see less than the whole.
    if (!bytes.empty()) std::memcpy(buffer.get(), bytes.data(), bytes.size());
    return buffer;
}

}  // namespace

std::unique_ptr<char[]> TConvert::StringToPAnsiChar(const String& str) {
    return ZeroTerminated(StringToByteArray(str));
}

std::unique_ptr<char[]> TConvert::UnicodeToPAnsiChar(const String& str) {
    return ZeroTerminated(UnicodeToByteArray(str));
}

Integer TConvert::PAnsiCharFromUnicodeLength(const String& str) {
    // Counts UTF-8 bytes, not characters, and leaves out the terminating 0 of the buffer from
    // UnicodeToPAnsiChar.
    return static_cast<Integer>(Utf8Encode(str).size());
}

std::unique_ptr<char[]> TConvert::StringToBuffer(const String& str, TUnicode u, Integer& msgLen) {
    if (u == TUnicode::yesUni) {
        const TBytes bytes = UnicodeToByteArray(str);
        auto buffer = ZeroTerminated(bytes);
        // The length excludes the terminating 0, and is the way to tell the end when the data
        // itself contains zero bytes.
        msgLen = static_cast<Integer>(bytes.size());
        return buffer;
    }
    auto buffer = StringToPAnsiChar(str);
    // One byte per character on this path, so the text size is also the byte count.
    msgLen = static_cast<Integer>(str.size());
    return buffer;
}

std::unique_ptr<char[]> TConvert::StringToBufferA(const String& str, TUnicode u) {
    return u == TUnicode::yesUni ? UnicodeToPAnsiChar(str) : StringToPAnsiChar(str);
}

// ---- Auxiliary -----------------------------------------------------------------

void TConvert::FormatBeforeConvert(const String& InCharString, String& OutCharStringString) {
    String out;
    out.reserve(InCharString.size() + kPaddingRoom);
    for (char16_t c : InCharString) {
        // Looks at the low byte alone: blanks, line breaks and "!" (33) go, and so does U+0120,
        // whose low byte is 32.
        if (LowByte(c) > 33) out += c;
    }
    // The result is built aside and moved in last, so the same String may be given for both
    // parameters.
    OutCharStringString = std::move(out);
}

String TConvert::FormatBeforeConvert(const String& InCharString, TConvertType aType) {
    String out;
    out.reserve(InCharString.size() + kPaddingRoom);
    for (char16_t c : InCharString) {
        // Each code unit on its own: a surrogate is not a letter, so it is dropped.
        bool keep = IsLetterOrDigit(c);
        // What counts as text depends on the format: hexadecimal and Base32 lose even "=", and a
        // sign that belongs to the other Base64 alphabet is dropped, not refused.
        if (aType == TConvertType::base64) keep = keep || c == u'+' || c == u'/' || c == u'=';
        if (aType == TConvertType::base64url) keep = keep || c == u'-' || c == u'_' || c == u'=';
        if (keep) out += c;
    }
    return out;
}

String TConvert::RandomString(Integer len) {
    String text;
    {
        // The generator lives in its own block, so it is destroyed before the text is encoded.
        TRandomCore random;
        text = random.GetRandomString(len);
    }
    // len counts characters before encoding: 3 of them become 4 in Base64 and 6 in hexadecimal.
    if (FType != TConvertType::raw) text = CharToFormat(text);
    // Encoding an empty text gives an empty text, so this one test covers every format.
    if (text.empty()) throw MiscObj::ESekvora(1);
    return text;
}

// Pads the text as given, without cleaning: "TQ" becomes "TQ==" in Base64, while raw and
// hexadecimal text come back unchanged. Blanks count towards the multiple, so text that may hold
// them has to be cleaned first.
String TConvert::AddPadding(const String& str) {
    String s = str;
    switch (FType) {
        case TConvertType::base64:
        case TConvertType::base64url:
            PadTo(s, 4);
            break;
        case TConvertType::base32:
            PadTo(s, 8);
            break;
        default:
            break;
    }
    return s;
}

// ---- Base58, big decimal numbers and key texts -------------------------------

namespace {

// Lower case stands before upper case, and "0", "O", "I" and "l" are left out. The position of a
// character is its value, so another order would change what existing texts decode to.
constexpr char16_t kBase58Alphabet[] = u"123456789abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::size_t kBase58Size = 58;

// The value of one decimal digit. Nothing but "0" to "9" is a digit, as for
// the platform's text-to-integer conversion that the format was built on.
int DecimalDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    throw Exception(u"'%s' is not a valid integer value", {String(1, c)});
}

// decimal x d, by the schoolbook walk from the last digit: the product keeps
// the length of `decimal` (so d = 0 gives as many zeros), and a final carry
// goes in front.
String MultiplyDecimal(const String& decimal, unsigned d) {
    String reversed;
    reversed.reserve(decimal.size() + 3);
    unsigned carry = 0;
    for (auto it = decimal.rbegin(); it != decimal.rend(); ++it) {
        // "16" x 16 runs as 6 * 16 = 96, write 6 and carry 9, then 1 * 16 + 9 = 25, write 5 and
        // carry 2, which the loop below puts in front: "256".
        const unsigned v = d * static_cast<unsigned>(DecimalDigitValue(*it)) + carry;
        reversed += static_cast<char16_t>(u'0' + v % 10);
        carry = v / 10;
    }
    // The carry may have more than one digit: "9" x 16 = 144 leaves 14, written as 4 and then 1.
    for (; carry != 0; carry /= 10) reversed += static_cast<char16_t>(u'0' + carry % 10);
    return String(reversed.rbegin(), reversed.rend());
}

// 16 to the powers 0 to 44 in decimal, made once.
const std::array<String, 45>& PowersOfSixteen() {
    static const std::array<String, 45> table = [] {
        std::array<String, 45> powers;
        powers[0].push_back(u'1');
        for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = MultiplyDecimal(powers[i - 1], 16);
        return powers;
    }();
    return table;
}

// The text's digit pairs from the last to the first, each pair as written.
String ReverseHexPairs(const String& hex) {
    RequireEvenHexLength(hex);
    String out;
    out.reserve(hex.size());
    // "0A1B2C" becomes "2C1B0A". The length is even, so i ends at exactly 0, and testing for 2 or
    // more keeps the unsigned index from wrapping.
    for (std::size_t i = hex.size(); i >= 2; i -= 2) out.append(hex, i - 2, 2);
    return out;
}

}  // namespace

String TConvert::Base58Encode(UInt64 value) {
    String reversed;
    // Remainders come out lowest digit first, hence the reversal at the end: 58 gives "1", then
    // "2", so "21". The last digit is written outside the loop, so 0 gives "1" and not an empty
    // text.
    while (value >= kBase58Size) {
        reversed += kBase58Alphabet[value % kBase58Size];
        value /= kBase58Size;
    }
    reversed += kBase58Alphabet[value];
    return String(reversed.rbegin(), reversed.rend());
}

UInt64 TConvert::Base58Decode(const String& encoded) {
    const std::u16string_view alphabet(kBase58Alphabet, kBase58Size);
    UInt64 sum = 0;
    UInt64 weight = 1;
    for (auto it = encoded.rbegin(); it != encoded.rend(); ++it) {
        const std::size_t found = alphabet.find(*it);
        // Outside the alphabet the value is -1, which modulo 2^64 subtracts the weight.
        const UInt64 p = found == std::u16string_view::npos ? ~UInt64{0} : found;
        // Sum and weight wrap modulo 2^64, so a text too long for UInt64 raises no error. "21"
        // gives 0 * 1 + 1 * 58 = 58, and an empty text gives 0.
        sum += weight * p;
        weight *= kBase58Size;
    }
    return sum;
}

String TConvert::BigHexToBigInt(const String& s) {
    const auto& table = PowersOfSixteen();
    String power;  // beyond the table, each power is made from the one before
    String sum;
    // Adds digit times power of 16 from the last digit on: "1F" gives 15, then 15 + 16 = "31".
    // Zeros in front stay, as a product with 0 keeps its length: "01" gives "01". An empty text
    // gives an empty result.
    for (std::size_t j = 0; j < s.size(); ++j) {
        const Integer d = HexToInt(s[s.size() - 1 - j]);
        // Runs for each position past the table, even where the digit is 0, since the next power
        // is built from this one. The first step starts from the table's last entry.
        if (j >= table.size()) power = MultiplyDecimal(j == table.size() ? table.back() : power, 16);
        sum = Add(sum, MultiplyDecimal(j < table.size() ? table[j] : power, static_cast<unsigned>(d)));
    }
    return sum;
}

String TConvert::Add(const String& x, const String& y) {
    // Lets BigHexToBigInt start from an empty sum; y is returned without a check of its digits.
    if (x.empty()) return y;
    const String& shorter = y.size() < x.size() ? y : x;
    const String& longer = y.size() < x.size() ? x : y;
    String out(longer.size(), u'0');
    int carry = 0;
    for (std::size_t i = 0; i < longer.size(); ++i) {
        int sum = carry + DecimalDigitValue(longer[longer.size() - 1 - i]);
        // "95" + "7" runs as 5 + 7 = 12, write 2 and carry 1, then 9 + 1 = 10, write 0 and carry
        // 1, so "102".
        if (i < shorter.size()) sum += DecimalDigitValue(shorter[shorter.size() - 1 - i]);
        out[out.size() - 1 - i] = static_cast<char16_t>(u'0' + sum % 10);
        carry = sum / 10;
    }
    // Two digits and a carry make at most 19, so the carry is a single digit.
    if (carry != 0) out.insert(out.begin(), static_cast<char16_t>(u'0' + carry));
    return out;
}

Integer TConvert::HexToInt(char16_t a) {
    // The digit and zero tests look at the low 8 bits only, as the format always has.
    const Byte low = LowByte(a);
    // Passes on the whole character: U+0131 has the low byte of "1", yet DecimalDigitValue refuses
    // it.
    if (low >= '0' && low <= '9') return DecimalDigitValue(a);
    // Accepts any character with a low byte of 0, U+0100 for example, as the value 0.
    if (low == 0) return 0;
    const int v = HexValue(a);
    if (v < 0) throw Exception(String(u"HexToInt: Invalid value"));
    return v;
}

String TConvert::Reverse(const String& inString) {
    return String(inString.rbegin(), inString.rend());
}

String TConvert::KeyRSAOpenSSLToKeyTRSAEncSign(const String& strKey) {
    switch (FType) {
        case TConvertType::hexa:
            return ReverseHexPairs(strKey);
        case TConvertType::base64:
            // Bytes can be swapped only where each has its own two digits, so the key goes through
            // hexadecimal: "AQID" is 010203, reversed 030201, and returns as "AwIB".
            return HexaToBase64(ReverseHexPairs(Base64ToHexa(strKey)));
        case TConvertType::base64url:
            return HexaToBase64url(ReverseHexPairs(Base64urlToHexa(strKey)));
        case TConvertType::base32:
            return HexaToBase32(ReverseHexPairs(Base32ToHexa(strKey)));
        case TConvertType::raw:
            // One raw character is one byte, so reversing the characters reverses the bytes.
            return Reverse(strKey);
    }
    ThrowBadType(FType);
}

String TConvert::KeyTRSAEncSignToKeyRSAOpenSSL(const String& strKey) {
    // Reversing the byte order twice restores it, so the same method serves both directions.
    return KeyRSAOpenSSLToKeyTRSAEncSign(strKey);
}

}  // namespace sekvora
