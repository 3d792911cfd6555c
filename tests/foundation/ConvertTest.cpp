/*
 * Holds the five text formats of TConvert to known answers, to OpenSSL's Base64 and to each other,
 * in both directions. A String stands for bytes here, one in each 16-bit code unit, so the
 * encoders look at the low byte while raw passes the units through unchanged. A converter's type
 * decides what CharToFormat and FormatToChar do. FormatToChar cleans and pads its text before
 * decoding, whereas the decoders called directly take the text as it is. The methods that go from
 * one format to another have to leave the type as they found it, even after an error.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sekvora/sekvora.h>

#include <algorithm>
#include <climits>
#include <random>
#include <typeinfo>

#include "ConvertTestSupport.h"

using namespace sekvora;
using converttest::BaseExceptionMessage;

namespace {

// The expected lengths in the Lengths test follow this order and are indexed by it, so a type
// added or moved here needs the same change there.
constexpr TConvertType kAllTypes[] = {TConvertType::base64, TConvertType::hexa, TConvertType::base64url,
                                      TConvertType::base32, TConvertType::raw};

// Takes numbers because a String made from a plain literal would end at the first zero. Values
// above 255 are kept whole, which the tests of raw text need.
String Bytes(std::initializer_list<int> codes) {
    String s;
    for (int c : codes) s += static_cast<char16_t>(c);
    return s;
}

// Gives the numeric value of the type, only to tell cases apart in failure messages.
std::string Name(TConvertType t) {
    return std::to_string(static_cast<int>(t));
}

}  // namespace

// RFC 4648, section 10 (test vectors): BASE64, BASE32 and BASE16.
TEST(Convert, Rfc4648Vectors) {
    struct Vector {
        const char16_t* in;
        const char16_t* base64;
        const char16_t* base32;
        const char16_t* base16;
    };
    // The lengths 0 to 6 reach every amount of padding: Base64 works in groups of three bytes and
    // Base32 in groups of five, and six bytes start a second Base32 group.
    const Vector vectors[] = {
        {u"", u"", u"", u""},
        {u"f", u"Zg==", u"MY======", u"66"},
        {u"fo", u"Zm8=", u"MZXQ====", u"666F"},
        {u"foo", u"Zm9v", u"MZXW6===", u"666F6F"},
        {u"foob", u"Zm9vYg==", u"MZXW6YQ=", u"666F6F62"},
        {u"fooba", u"Zm9vYmE=", u"MZXW6YTB", u"666F6F6261"},
        {u"foobar", u"Zm9vYmFy", u"MZXW6YTBOI======", u"666F6F626172"},
    };
    TConvert base64(TConvertType::base64), base64url(TConvertType::base64url), base32(TConvertType::base32),
        hexa(TConvertType::hexa);
    for (const auto& v : vectors) {
        SCOPED_TRACE(Utf8Encode(v.in));
        EXPECT_EQ(base64.CharToFormat(v.in), v.base64);
        EXPECT_EQ(base64.FormatToChar(v.base64), v.in);
        // None of these texts uses characters 62 and 63, so base64url reads the same.
        EXPECT_EQ(base64url.CharToFormat(v.in), v.base64);
        EXPECT_EQ(base64url.FormatToChar(v.base64), v.in);
        EXPECT_EQ(base32.CharToFormat(v.in), v.base32);
        EXPECT_EQ(base32.FormatToChar(v.base32), v.in);
        EXPECT_EQ(hexa.CharToFormat(v.in), v.base16);
        EXPECT_EQ(hexa.FormatToChar(v.base16), v.in);
    }
}

TEST(Convert, EncodingCases) {
    struct Case {
        TConvertType type;
        String in;
        String out;
    };
    // FB FF splits into the six-bit values 62, 63 and 60, which are "+/8" in base64 and "-_8" in
    // base64url. FB EF BE gives 62 four times. base64url keeps the "=" padding here.
    const Case cases[] = {
        {TConvertType::hexa, Bytes({0, 15, 255}), u"000FFF"},
        {TConvertType::hexa, Bytes({0x141}), u"41"},  // only the low byte of a code unit counts
        {TConvertType::base64, u"abc", u"YWJj"},
        {TConvertType::base64, u"ab", u"YWI="},
        {TConvertType::base64, u"a", u"YQ=="},
        {TConvertType::base64, Bytes({251, 255}), u"+/8="},
        {TConvertType::base64url, Bytes({251, 255}), u"-_8="},
        {TConvertType::base64url, Bytes({0xFB, 0xEF, 0xBE}), u"----"},
        {TConvertType::base32, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), u"77777777"},
        // The fourth character takes the last bit of the second byte and four of the third.
        {TConvertType::base32, Bytes({0x00, 0x01, 0xF0}), u"AAA7A==="},
        {TConvertType::raw, Bytes({0x20AC, 0, 'x'}), Bytes({0x20AC, 0, 'x'})},
    };
    for (const auto& c : cases) {
        TConvert convert(c.type);
        EXPECT_EQ(convert.CharToFormat(c.in), c.out) << "type " << Name(c.type);
    }
    // Empty text has to stay empty in both directions for each type, without padding and without
    // an error.
    for (TConvertType t : kAllTypes) {
        TConvert convert(t);
        EXPECT_EQ(convert.CharToFormat(u""), u"") << "type " << Name(t);
        EXPECT_EQ(convert.FormatToChar(u""), u"") << "type " << Name(t);
    }
}

TEST(Convert, DecodingCleansAndPads) {
    struct Case {
        TConvertType type;
        String in;
        String out;
    };
    // Blanks, line breaks and separators are dropped and missing "=" are filled up before
    // decoding, so "YQ" is read as "YQ==" and gives "a". Raw text skips all of this and keeps its
    // blank and its zero.
    const Case cases[] = {
        {TConvertType::hexa, u"4a:4B 4c", u"JKL"},
        {TConvertType::hexa, u"0a 1B:ff", Bytes({0x0A, 0x1B, 0xFF})},
        {TConvertType::hexa, u"\t\r\n:: -", u""},  // fully removed
        {TConvertType::base64, u"YW\r\nJj", u"abc"},
        {TConvertType::base64, u"YQ", u"a"},
        {TConvertType::base64, u"YWI", u"ab"},
        {TConvertType::base64, u" +/8= ", Bytes({251, 255})},
        {TConvertType::base64url, u"-_8", Bytes({251, 255})},
        {TConvertType::base64url, u"+/-_8=", Bytes({251, 255})},  // "+" and "/" vanish
        {TConvertType::base32, u"MZXW6===", u"foo"},
        {TConvertType::base32, u"MZXW6", u"foo"},
        {TConvertType::base32, u"MZ XW\n6YQ", u"foob"},
        {TConvertType::base32, u"MZXQ", u"fo"},
        // A letter whose low byte is 33 or below is dropped by the decoder's cleaning, not counted as text.
        {TConvertType::base32, u"MZXW6YTB\u0416", u"fooba"},
        {TConvertType::base32, u"\u0416", u""},
        {TConvertType::base32, u"MZ\u0100XW6\u0121===", u"foo"},
        {TConvertType::raw, Bytes({0x20AC, ' ', 0}), Bytes({0x20AC, ' ', 0})},
    };
    for (const auto& c : cases) {
        TConvert convert(c.type);
        EXPECT_EQ(convert.FormatToChar(c.in), c.out) << "type " << Name(c.type) << " input " << Utf8Encode(c.in);
    }
}

TEST(Convert, DecodingErrors) {
    TConvert hexa(TConvertType::hexa), base64(TConvertType::base64), base64url(TConvertType::base64url),
        base32(TConvertType::base32);
    // An odd number of digits is an error and is not completed with a zero.
    EXPECT_EQ(BaseExceptionMessage([&] { hexa.FormatToChar(u"4A4"); }),
              u"Invalid Hexadecimal String Length (must be even): '4A4'");
    // The message quotes the text after cleaning.
    EXPECT_EQ(BaseExceptionMessage([&] { hexa.FormatToChar(u"4 A:4"); }),
              u"Invalid Hexadecimal String Length (must be even): '4A4'");
    // ToCharString does no cleaning, so the blank counts as a character and stays in the quoted
    // text.
    EXPECT_EQ(BaseExceptionMessage([&] { hexa.ToCharString(u"4 A"); }),
              u"Invalid Hexadecimal String Length (must be even): '4 A'");
    // "=" is dropped by the cleaning, restored by the padding; lower case stays and is refused.
    EXPECT_EQ(BaseExceptionMessage([&] { base32.FormatToChar(u"mzxw6==="); }), u"Invalid Base32 String : 'mzxw6==='");
    // Letters beyond ASCII survive the cleaning and are refused by the decoders.
    EXPECT_EQ(BaseExceptionMessage([&] { base64.FormatToChar(u"YW\u00E9="); }), u"Invalid Base64 String : 'YW\u00E9='");
    EXPECT_EQ(BaseExceptionMessage([&] { base64url.FormatToChar(u"\u03A9abc"); }),
              u"Invalid Base64url String : '\u03A9abc'");
    // Six characters are left after the cleaning, so two "=" fill the group of eight, and the
    // message shows them.
    EXPECT_EQ(BaseExceptionMessage([&] { base32.FormatToChar(u"MZXW6\u0141"); }),
              u"Invalid Base32 String : 'MZXW6\u0141=='");

    // A failed conversion leaves the output parameter alone.
    String out = u"kept";
    // The direct decoders are called with an output parameter here; a half-decoded result must not
    // replace what the caller had in it.
    EXPECT_THROW(base64.Base64ToChar(u"Y\u00E9==", out), Exception);
    EXPECT_THROW(hexa.ToCharString(u"ABC", out), Exception);
    EXPECT_EQ(out, u"kept");

    // Characters that decode to 0 pass without an error.
    EXPECT_EQ(base32.FormatToChar(u"MZXW6918"), Bytes({0x66, 0x6F, 0x6F, 0x00, 0x00}));
}

TEST(Convert, HexadecimalWithNonDigitsKeepsItsLength) {
    TConvert hexa(TConvertType::hexa);
    for (const char16_t* text : {u"GG", u"0G1F", u"zzzzzz", u"A1xyB2"}) {
        // Only the length is promised for pairs that are not hexadecimal, one byte for two
        // characters: "A1xyB2" gives three bytes. The values are left unchecked except for "GG"
        // below.
        const String decoded = hexa.FormatToChar(text);
        EXPECT_EQ(decoded.size(), String(text).size() / 2) << Utf8Encode(text);
    }
    EXPECT_EQ(hexa.ToCharString(u"GG"), Bytes({0}));
}

TEST(Convert, BadTypeRaisesTheConversionsException) {
    // The constructor takes a value outside the enumeration without complaint; the error appears
    // only when a conversion is asked for.
    TConvert convert(static_cast<TConvertType>(9));
    // Encoding is tried first and decoding second, since each chooses by the type on its own.
    for (int step = 0; step < 2; ++step) {
        try {
            if (step == 0)
                convert.CharToFormat(u"a");
            else
                convert.FormatToChar(u"a");
            // Reached only when no exception came. One of another kind is not caught here and
            // fails the test as well.
            ADD_FAILURE() << "nothing raised in step " << step;
        } catch (const MiscObj::ESekvora& e) {
            EXPECT_EQ(e.Message(), u"Bad Type (9)");
            EXPECT_EQ(e.Code(), 0);
        }
    }
}

TEST(Convert, Lengths) {
    // For ten bytes: base64 takes 4 * ceil(10 / 3) = 16 characters, hexadecimal 2 * 10 = 20,
    // base32 8 * ceil(10 / 5) = 16, and raw stays at 10.
    const Integer expected[] = {16, 20, 16, 16, 10};  // in the order of kAllTypes
    for (std::size_t i = 0; i < std::size(kAllTypes); ++i) {
        EXPECT_EQ(TConvert(kAllTypes[i]).OutputFormatLength(10), expected[i]) << Name(kAllTypes[i]);
        EXPECT_EQ(TConvert(kAllTypes[i]).OutputFormatLength(0), 0);
    }
    // Twice this count does not fit an Integer, so the result stops at the largest value; the next
    // check does the same at the lower end.
    EXPECT_EQ(TConvert(TConvertType::hexa).OutputFormatLength(0x7FFFFFFF), 0x7FFFFFFF);  // no overflow
    EXPECT_EQ(TConvert(TConvertType::hexa).OutputFormatLength(INT_MIN), INT_MIN);

    // A negative count follows the same formulas, ceil rounding toward zero there.
    struct OutputCase {
        TConvertType type;
        Integer charlen, length;
    };
    // For -7 bytes in base64, -7 / 3 is -2.33, which rounds toward zero to -2 and gives -8. For -2
    // bytes the quotient rounds to 0. With 11 bytes in base32 three groups are started, hence 24.
    const OutputCase outputCases[] = {
        {TConvertType::hexa, -7, -14}, {TConvertType::base64, -7, -8}, {TConvertType::base64url, -3, -4},
        {TConvertType::base64, -2, 0}, {TConvertType::base32, -7, -8}, {TConvertType::base32, -4, 0},
        {TConvertType::raw, -7, -7},   {TConvertType::base64, 7, 12},  {TConvertType::base32, 11, 24},
    };
    for (const auto& c : outputCases) {
        EXPECT_EQ(TConvert(c.type).OutputFormatLength(c.charlen), c.length) << Name(c.type) << " " << c.charlen;
    }

    struct Case {
        TConvertType type;
        const char16_t* text;
        Integer bytes;
    };
    // Padding makes no difference to the count: "MZXW6" has 25 bits with or without "===", which
    // makes three whole bytes. Odd hexadecimal text is rounded up, so "ABC" counts as two although
    // decoding refuses it.
    const Case cases[] = {
        {TConvertType::base64, u"YQ==", 1},     {TConvertType::base64, u"YWI", 2},
        {TConvertType::base64, u"YWJj", 3},     {TConvertType::base64url, u"YQ", 1},
        {TConvertType::base64, u"", 0},         {TConvertType::hexa, u"ABC", 2},
        {TConvertType::hexa, u"ABCD", 2},       {TConvertType::base32, u"MY", 1},
        {TConvertType::base32, u"MZXQ", 2},     {TConvertType::base32, u"MZXW6===", 3},
        {TConvertType::base32, u"MZXW6YQ=", 4}, {TConvertType::base32, u"MZXW6YTB", 5},
        {TConvertType::raw, u"a b", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TConvert(c.type).CharLength(c.text), c.bytes) << Name(c.type) << " " << Utf8Encode(c.text);
    }
}

// Every format over random byte strings of every length from 0 to 300: the
// encoder agrees with OpenSSL's Base64 and the lengths, and the decoder
// restores the bytes from the padded text, from the text without its "="
// and from the text broken into lines.
TEST(Convert, RoundTripEveryFormat) {
    // The fixed seed makes the engine repeat its sequence, so a failing length can be run again.
    std::mt19937 rng(20260101);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int length = 0; length <= 300; ++length) {
        String bytes;
        std::vector<unsigned char> raw;
        for (int i = 0; i < length; ++i) {
            raw.push_back(static_cast<unsigned char>(byte(rng)));
            bytes += static_cast<char16_t>(raw.back());
        }
        // EVP_EncodeBlock writes four characters for each started group of three bytes and a
        // terminating zero, which is the extra 1. Four bytes need 4 * 2 + 1 = 9.
        std::vector<unsigned char> oracle(4 * ((raw.size() + 2) / 3) + 1);
        const int n = EVP_EncodeBlock(oracle.data(), raw.data(), static_cast<int>(raw.size()));
        // n does not count the terminating zero, so it stays out of the comparison.
        const String base64Oracle(oracle.begin(), oracle.begin() + n);

        for (TConvertType t : kAllTypes) {
            SCOPED_TRACE("type " + Name(t) + " length " + std::to_string(length));
            TConvert convert(t);
            const String text = convert.CharToFormat(bytes);
            if (t == TConvertType::base64) {
                EXPECT_EQ(text, base64Oracle);
            }
            // The two length methods are checked against real text: one has to predict its size
            // from the byte count, the other has to find the byte count in it.
            EXPECT_EQ(static_cast<Integer>(text.size()), convert.OutputFormatLength(length));
            EXPECT_EQ(convert.CharLength(text), length);
            EXPECT_EQ(convert.FormatToChar(text), bytes);

            String unpadded = text, wrapped;
            // In raw text "=" and line breaks are data, so removing or adding them would change
            // the bytes.
            if (t != TConvertType::raw) {
                while (!unpadded.empty() && unpadded.back() == u'=') unpadded.pop_back();
                for (std::size_t i = 0; i < text.size(); ++i) {
                    // A break goes before every 76th character except at the very start, so texts
                    // of up to 76 characters stay on one line.
                    if (i > 0 && i % 76 == 0) wrapped += u"\r\n";
                    wrapped += text[i];
                }
                EXPECT_EQ(convert.FormatToChar(unpadded), bytes);
                EXPECT_EQ(convert.FormatToChar(wrapped), bytes);
            }
        }
    }
}

TEST(Convert, CrossFormatConvertersRestoreAType) {
    TConvert convert(TConvertType::raw);
    // 00 FF splits into the six-bit values 0, 15 and 60, which read "AP8", and one "=" completes
    // the group. The way back below starts without the "=".
    EXPECT_EQ(convert.HexaToBase64(u"00FF"), u"AP8=");
    EXPECT_EQ(convert.Base64ToHexa(u"AP8"), u"00FF");
    EXPECT_EQ(convert.AType(), TConvertType::raw);

    // Each converter against decoding and encoding done by hand.
    const String bytes = Bytes({0, 0xFB, 0xFF, 0x10, 0x80, 0x7F, 0x3E});
    // A fresh converter makes the expected text, so nothing here depends on the state of the
    // converter under test.
    const auto text = [&](TConvertType t) { return TConvert(t).CharToFormat(bytes); };
    using T = TConvertType;
    struct Case {
        // A pointer to a member function lets one loop run all twelve converters on the same
        // bytes.
        String (TConvert::*op)(const String&);
        T from, to;
    };
    const Case cases[] = {
        {&TConvert::Base64ToHexa, T::base64, T::hexa},
        {&TConvert::HexaToBase64, T::hexa, T::base64},
        {&TConvert::Base64ToBase64url, T::base64, T::base64url},
        {&TConvert::Base64urlToBase64, T::base64url, T::base64},
        {&TConvert::Base64urlToHexa, T::base64url, T::hexa},
        {&TConvert::HexaToBase64url, T::hexa, T::base64url},
        {&TConvert::Base32ToHexa, T::base32, T::hexa},
        {&TConvert::HexaToBase32, T::hexa, T::base32},
        {&TConvert::Base32ToBase64url, T::base32, T::base64url},
        {&TConvert::Base64urlToBase32, T::base64url, T::base32},
        {&TConvert::Base32ToBase64, T::base32, T::base64},
        {&TConvert::Base64ToBase32, T::base64, T::base32},
    };
    for (const auto& c : cases) {
        convert.SetAType(T::base32);
        // The parentheses around convert.*c.op are needed because a call binds tighter than the
        // member pointer operator.
        EXPECT_EQ((convert.*c.op)(text(c.from)), text(c.to)) << Name(c.from) << " to " << Name(c.to);
        EXPECT_EQ(convert.AType(), T::base32);
    }

    // A blank in the input must not turn into an extra byte.
    EXPECT_EQ(convert.Base64ToHexa(u"YW Jj"), u"616263");
    EXPECT_EQ(convert.Base32ToHexa(u"MZXW 6"), u"666F6F");
    EXPECT_EQ(convert.Base32ToHexa(u"MZXW6YTB\u0416"), u"666F6F6261");

    // Restored when the decoding fails too.
    EXPECT_THROW(convert.HexaToBase64(u"ABC"), Exception);
    EXPECT_EQ(convert.AType(), T::base32);
}

TEST(Convert, FormatToStringAndUnicode) {
    TConvert convert(TConvertType::base64);
    // FormatToString follows the current type, so the type is changed before each format below.
    EXPECT_EQ(convert.FormatToString(u"YWJj"), u"abc");
    EXPECT_EQ(convert.AType(), TConvertType::base64);
    convert.SetAType(TConvertType::base32);
    EXPECT_EQ(convert.FormatToString(u"MZXW6"), u"foo");
    convert.SetAType(TConvertType::base64url);
    EXPECT_EQ(convert.FormatToString(u"-_8"), Bytes({251, 255}));
    convert.SetAType(TConvertType::raw);
    EXPECT_EQ(convert.FormatToString(u"\u20AC"), u"\u20AC");
    convert.SetAType(TConvertType::hexa);
    // The decoded bytes C3 A9 are read as UTF-8 here and become one character; FormatToString
    // would return them as two code units.
    EXPECT_EQ(convert.FormatToUnicodeString(u"C3A9"), u"\u00E9");
    // Hexadecimal text goes to the decoder as it is, without cleaning.
    EXPECT_EQ(BaseExceptionMessage([&] { convert.FormatToString(u"4a:4B"); }),
              u"Invalid Hexadecimal String Length (must be even): '4a:4B'");
    // This is not the reverse of FormatToUnicodeString: each code unit gives its low byte alone,
    // so U+00E9 becomes E9 and not C3A9.
    EXPECT_EQ(convert.UnicodeStringToFormat(u"\u0141\u00E9"), u"41E9");
    EXPECT_EQ(convert.StringToFormat(u"ab"), u"6162");
}

TEST(Convert, StringsAndByteArrays) {
    TConvert convert;
    EXPECT_EQ(convert.AType(), TConvertType::hexa);
    // Code units are cut to their low byte, so U+0141 comes out as 41, the same as "A".
    EXPECT_EQ(convert.StringToTBytes(u"A\u0141\u00FF"), (TBytes{0x41, 0x41, 0xFF}));
    // The TUnicode argument chooses the bytes: noUni takes one low byte for each unit, yesUni
    // writes UTF-8, so U+00E9 is one byte here and two in the next check.
    EXPECT_EQ(convert.StringToByteArray(u"\u00E9", TUnicode::noUni), (TBytes{0xE9}));
    EXPECT_EQ(convert.StringToByteArray(u"\u00E9\u20AC", TUnicode::yesUni), (TBytes{0xC3, 0xA9, 0xE2, 0x82, 0xAC}));
    EXPECT_EQ(convert.UnicodeToByteArray(u"a\u20AC"), (TBytes{0x61, 0xE2, 0x82, 0xAC}));
    EXPECT_EQ(convert.TBytesToString(TBytes{0, 0x80, 0xFF}), Bytes({0, 0x80, 0xFF}));
    const Byte aob[] = {0x61, 0xE9};
    // The same method has to accept both an array and a braced list, including an empty one.
    EXPECT_EQ(convert.ByteArrayToString(aob), u"a\u00E9");
    EXPECT_EQ(convert.ByteArrayToString({0x61, 0xE9}), u"a\u00E9");
    EXPECT_EQ(convert.ByteArrayToString({}), u"");
    EXPECT_EQ(convert.StringToUnicode(Bytes({0xC3, 0xA9, 0x21})), u"\u00E9!");
    // The result is 1 as soon as one code unit is above 255; U+00FF is the last that still counts
    // as 0.
    EXPECT_EQ(convert.TestUnicode(u"abc"), 0);
    EXPECT_EQ(convert.TestUnicode(u"\u00FF"), 0);
    EXPECT_EQ(convert.TestUnicode(u"a\u20AC"), 1);
}

TEST(Convert, EightBitBuffers) {
    TConvert convert;
    // Starts at -1 so that a call that leaves it unset is noticed.
    Integer msgLen = -1;
    auto narrow = convert.StringToBuffer(u"a\u00E9", TUnicode::noUni, msgLen);
    EXPECT_EQ(msgLen, 2);
    // Reading one byte more than msgLen checks the terminating zero, which the length does not
    // count.
    EXPECT_EQ(std::string(narrow.get(), 3), std::string("a\xE9\0", 3));
    auto utf8 = convert.StringToBuffer(u"a\u00E9", TUnicode::yesUni, msgLen);
    EXPECT_EQ(msgLen, 3);
    EXPECT_EQ(std::string(utf8.get(), 4), std::string("a\xC3\xA9\0", 4));
    // The temporary buffer lives until the end of the full expression, long enough for the string
    // to copy from it.
    EXPECT_EQ(std::string(convert.StringToBufferA(u"a\u00E9", TUnicode::yesUni).get(), 4),
              std::string("a\xC3\xA9\0", 4));
    // One, two and three bytes of UTF-8 add up to 6, without the terminating zero.
    EXPECT_EQ(convert.PAnsiCharFromUnicodeLength(u"a\u00E9\u20AC"), 6);
    // Empty text still gives a buffer that can be read, holding just the terminating zero.
    EXPECT_EQ(convert.StringToPAnsiChar(u"")[0], '\0');
    EXPECT_STREQ(convert.UnicodeToPAnsiChar(u"\u20AC").get(), "\xE2\x82\xAC");
}

TEST(Convert, IntoCallerArrays) {
    TConvert convert;
    // The EE filling shows which bytes a call left alone: two bytes give four digits, so the last
    // two must still be EE.
    TBytes hexDigits(6, 0xEE);
    convert.ToHexString(Bytes({0xAB, 0x01}), hexDigits);
    EXPECT_EQ(hexDigits, (TBytes{'A', 'B', '0', '1', 0xEE, 0xEE}));  // written from the start, not resized

    TBytes decoded(4, 0xEE);
    convert.ToCharString(u"0aFF", decoded);
    EXPECT_EQ(decoded, (TBytes{0x0A, 0xFF, 0xEE, 0xEE}));

    // A short array is refused instead of overrun, and left as it was.
    TBytes small(3, 0xEE);
    // Two bytes need four places and the array has three. The next call would need six.
    EXPECT_THROW(convert.ToHexString(u"ab", small), Exception);
    EXPECT_THROW(convert.ToCharString(u"000000000000", small), Exception);
    EXPECT_EQ(small, TBytes(3, 0xEE));

    // Empty input has to clear what the output held before, not return early and leave "old" in
    // it.
    String hex = u"old";
    convert.ToHexString(u"", hex);
    EXPECT_EQ(hex, u"");
    String b64 = u"old", b32 = u"old";
    convert.ToBase64urlString(u"", b64);
    convert.ToBase32String(u"", b32);
    // The joined text is empty only if both parts are.
    EXPECT_EQ(b64 + b32, u"");
}

TEST(Convert, Cleaning) {
    TConvert convert;
    String out;
    // "!" is 33, the last value dropped, and the quotation mark is 34, the first kept. U+0120 has
    // the low byte 20 and goes; U+0141 has 41 and stays.
    convert.FormatBeforeConvert(u" \t\r\n!\"a\x7F\u0120\u0141=", out);
    EXPECT_EQ(out, u"\"a\x7F\u0141=");  // only the low byte of a code unit is compared with 33

    // A supplementary letter (U+10400) arrives as two surrogates, which are not letters.
    const String text = u"a-b_c+d/e=f:g h\u00E9\u0661\u00B2\u2160\U00010400";
    EXPECT_EQ(convert.FormatBeforeConvert(text, TConvertType::base64), u"abc+d/e=fgh\u00E9\u0661");
    EXPECT_EQ(convert.FormatBeforeConvert(text, TConvertType::base64url), u"a-b_cde=fgh\u00E9\u0661");
    EXPECT_EQ(convert.FormatBeforeConvert(text, TConvertType::base32), u"abcdefgh\u00E9\u0661");
    EXPECT_EQ(convert.FormatBeforeConvert(text, TConvertType::hexa), u"abcdefgh\u00E9\u0661");
}

TEST(Convert, RandomString) {
    TConvert convert(TConvertType::hexa);
    // The argument counts random bytes, not characters, so 16 gives 32 hexadecimal digits. The
    // values differ from run to run, so only size and alphabet are checked.
    const String hex = convert.RandomString(16);
    ASSERT_EQ(hex.size(), 32u);
    for (char16_t c : hex) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));
    EXPECT_EQ(convert.FormatToChar(hex).size(), 16u);

    convert.SetAType(TConvertType::raw);
    const String raw = convert.RandomString(64);
    ASSERT_EQ(raw.size(), 64u);
    // Raw random text still holds one byte in each code unit.
    for (char16_t c : raw) EXPECT_LE(c, 255);
    convert.SetAType(TConvertType::base32);
    // Six bytes start a second group of five, so two groups of eight characters come out.
    EXPECT_EQ(convert.RandomString(6).size(), 16u);

    // Zero and negative lengths are both refused with an exception rather than answered with empty
    // text.
    for (Integer len : {0, -5}) {
        try {
            convert.RandomString(len);
            ADD_FAILURE() << "nothing raised for " << len;
        } catch (const MiscObj::ESekvora& e) {
            EXPECT_EQ(e.Code(), 1);
            EXPECT_EQ(e.Message(), u"Error: Unknown error (not in predefined list): 1");
        }
    }
}

TEST(Convert, ConstructorsAndOwner) {
    auto* owner = new TVQKCryptBase();
    // No type is given here, so hexadecimal applies as it does for a converter made without
    // arguments.
    auto* owned = new TConvert(owner);
    EXPECT_EQ(owned->AType(), TConvertType::hexa);
    EXPECT_EQ(owned->Owner(), owner);
    EXPECT_EQ(owner->ComponentCount(), 1);
    delete owner;  // frees the converter too: the sanitizer build would report a leak otherwise
    EXPECT_EQ(TConvert(TConvertType::base32).AType(), TConvertType::base32);
    // Without an owner nobody else deletes the converter; here it is a temporary that ends with
    // the statement.
    EXPECT_EQ(TConvert().Owner(), nullptr);
    EXPECT_EQ(TConvert().Version(), u"5.0.9.3");
}

// Hostile text: random mixes of alphabet characters, "=", blanks, control
// characters and code units far above 255, given to every decoder, directly
// and through FormatToChar. Nothing may be read or written out of bounds (the
// sanitizer build checks that), only Exception may leave, and every result
// is a byte string no longer than its text allows.
TEST(Convert, DecodersSurviveArbitraryText) {
    // "=" stands three times so that it is drawn more often. U+10400 is stored as two surrogates,
    // which are drawn singly and so mostly arrive without their partner.
    const String pool = u"AZaz09+/-_=== \t\r\n:!\u00E9\u0141\u0416\u20AC\U00010400\uFFFF7Gg";
    std::mt19937 rng(4648);
    // Both bounds are included, hence size() - 1. Length 0 brings empty texts into the mix.
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1), length(0, 40);
    for (int round = 0; round < 3000; ++round) {
        String text;
        for (std::size_t n = length(rng); n > 0; --n) text += pool[pick(rng)];
        for (TConvertType t : kAllTypes) {
            TConvert convert(t);
            String out;
            // Runs one decoder and judges its outcome. An Exception is an accepted answer to bad
            // text and ends the check at once, so an old value of out is not examined.
            const auto check = [&](auto&& decode) {
                try {
                    out = decode();
                } catch (const MiscObj::ESekvora&) {
                    ADD_FAILURE() << "the conversions' exception from a decoder";
                } catch (const Exception&) {
                    return;
                }
                // Raw text is returned as it came and may hold units above 255, so the byte checks
                // do not apply to it.
                if (t != TConvertType::raw) {
                    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](char16_t c) { return c <= 0xFF; }));
                    EXPECT_LE(out.size(), text.size() + 7);
                }
            };
            check([&] { return convert.FormatToChar(text); });
            check([&] { return convert.FormatToString(text); });
            // The three direct decoders get the text without cleaning or padding. They are tried
            // under every type, because the format is fixed by the method called.
            check([&] {
                String r;
                convert.Base64ToChar(text, r);
                return r;
            });
            check([&] {
                String r;
                convert.Base64urlToChar(text, r);
                return r;
            });
            check([&] {
                String r;
                convert.Base32ToChar(text, r);
                return r;
            });
            check([&] { return convert.ToCharString(text); });
            // The count must not fall below zero even for text that no decoder accepts.
            EXPECT_GE(convert.CharLength(text), 0);
        }
    }
}
