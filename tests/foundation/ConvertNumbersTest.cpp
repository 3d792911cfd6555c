/*
 * Compares TConvert's Base58, decimal addition, big hexadecimal and key reversal conversions with
 * tables of known answers, with round trips and, for long hexadecimal numbers, with Python's
 * integers. Each test builds its own converters, so no setting passes from one test to the next.
 * Failing input goes through BaseExceptionMessage and is compared with the complete message, which
 * makes the wording part of the expected behaviour. The random inputs come from fixed seeds, so a
 * failure shows up again on the next run.
 */
#include <gtest/gtest.h>
#include <sekvora/sekvora.h>

#include <random>

#include "ConvertTestSupport.h"
#include "support/PythonOracle.h"

using namespace sekvora;

using converttest::BaseExceptionMessage;

TEST(ConvertBase58, EncodeAndDecode) {
    TConvert convert;
    struct Case {
        UInt64 value;
        const char16_t* text;
    };
    // The digits run from "1" for 0 to "Z" for 57, so 58 is "21", one times 58 plus zero. 1947 is
    // 33 * 58 + 33 and therefore "zz".
    const Case cases[] = {
        {0, u"1"}, {57, u"Z"}, {58, u"21"}, {1947, u"zz"}, {33, u"z"}, {~UInt64{0}, u"JPwcyDCgEup"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convert.Base58Encode(c.value), c.text) << c.value;
        EXPECT_EQ(convert.Base58Decode(c.text), c.value) << c.value;
    }
    std::mt19937_64 rng(58);
    for (int i = 0; i < 1000; ++i) {
        // The random shift spreads the values over all bit lengths; without it nearly all texts
        // would have the full length.
        const UInt64 v = rng() >> (rng() % 64);
        const String text = convert.Base58Encode(v);
        ASSERT_EQ(convert.Base58Decode(text), v) << v;
        // "1" is the digit zero, so it may lead only when the value itself is 0.
        ASSERT_TRUE(v == 0 || text[0] != u'1') << v;
    }
}

TEST(ConvertBase58, DecodeWrapsAndCountsStrangersAsMinusOne) {
    TConvert convert;
    EXPECT_EQ(convert.Base58Decode(u""), 0u);
    EXPECT_EQ(convert.Base58Decode(u"0"), ~UInt64{0});
    // Traced: -1 * 58 + 1 is -57, taken modulo 2^64.
    EXPECT_EQ(convert.Base58Decode(u"l2"), UInt64{1} - 58);       // "l" is not in the alphabet
    EXPECT_EQ(convert.Base58Decode(u"2\u0132"), UInt64{58} - 1);  // nor is a code unit above 255
    EXPECT_EQ(convert.Base58Decode(u"111112"), 1u);               // leading "1" are zeros
    // One more than the largest value wraps to 0, twelve "Z" to 58^12 - 1 modulo 2^64.
    EXPECT_EQ(convert.Base58Decode(u"JPwcyDCgEuq"), 0u);
    // Unsigned multiplication drops the high bits, so power ends as 58^12 modulo 2^64, just what
    // the comparison needs.
    UInt64 power = 1;
    for (int i = 0; i < 12; ++i) power *= 58;
    EXPECT_EQ(convert.Base58Decode(u"ZZZZZZZZZZZZ"), power - 1);
}

TEST(ConvertNumbers, HexToInt) {
    TConvert convert;
    const String digits = u"0123456789abcdefABCDEF";
    // values[i] belongs to digits[i]; both have 22 entries and have to be changed together.
    const Integer values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < digits.size(); ++i) EXPECT_EQ(convert.HexToInt(digits[i]), values[i]) << i;
    // The zero test looks at the low 8 bits only.
    EXPECT_EQ(convert.HexToInt(u'\0'), 0);
    EXPECT_EQ(convert.HexToInt(u'\u0100'), 0);
    // U+0141 shares its low byte with "A" and still gets the plain message. The two characters
    // tested further down, whose low bytes are those of "1" and "9", get the other one.
    for (char16_t c : {u'g', u'G', u' ', u'\u0141', u'\u00c1'}) {
        EXPECT_EQ(BaseExceptionMessage([&] { convert.HexToInt(c); }), u"HexToInt: Invalid value") << int(c);
    }
    // Low 8 bits of a digit but no digit: the conversion error, naming the character.
    EXPECT_EQ(BaseExceptionMessage([&] { convert.HexToInt(u'\u0131'); }), u"'\u0131' is not a valid integer value");
    EXPECT_EQ(BaseExceptionMessage([&] { convert.HexToInt(u'\u0639'); }), u"'\u0639' is not a valid integer value");
}

TEST(ConvertNumbers, Add) {
    TConvert convert;
    struct Case {
        const char16_t *x, *y, *sum;
    };
    // The result is at least as long as the longer operand and keeps its leading zeros, so 007 + 5
    // is 012. The last row goes past 64 bits, which a sum in a machine integer could not hold.
    const Case cases[] = {
        {u"999", u"1", u"1000"},
        {u"1", u"999", u"1000"},
        {u"", u"42", u"42"},
        {u"42", u"", u"42"},
        {u"007", u"5", u"012"},
        {u"5", u"007", u"012"},
        {u"0", u"0", u"0"},
        {u"", u"", u""},
        {u"95", u"5", u"100"},
        {u"123", u"877", u"1000"},
        {u"18446744073709551615", u"1", u"18446744073709551616"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convert.Add(c.x, c.y), c.sum) << Utf8Encode(c.x) << " + " << Utf8Encode(c.y);
    }
    // An empty x hands y back as it stands; otherwise every digit is read.
    EXPECT_EQ(convert.Add(u"", u"x"), u"x");
    EXPECT_EQ(BaseExceptionMessage([&] { convert.Add(u"12", u"3a"); }), u"'a' is not a valid integer value");
    // A minus sign is read as a digit like any other character and refused, so there are no
    // negative operands. The Arabic digit one in the next check is refused as well.
    EXPECT_EQ(BaseExceptionMessage([&] { convert.Add(u"1-", u"345"); }), u"'-' is not a valid integer value");
    EXPECT_EQ(BaseExceptionMessage([&] { convert.Add(u"1", u"\u0661"); }), u"'\u0661' is not a valid integer value");
}

TEST(ConvertNumbers, BigHexToBigInt) {
    TConvert convert;
    struct Case {
        const char16_t *hex, *decimal;
    };
    // Leading zeros widen the result to the digits of the highest power of 16 in the text. "00F"
    // has three places, 16^2 is 256 with three digits, so 15 becomes "015".
    const Case cases[] = {
        {u"", u""},
        {u"0", u"0"},
        {u"FF", u"255"},
        {u"ff", u"255"},
        {u"00F", u"015"},
        {u"10000000000000000", u"18446744073709551616"},
        {u"FFFFFFFFFFFFFFFF", u"18446744073709551615"},
    };
    for (const auto& c : cases) EXPECT_EQ(convert.BigHexToBigInt(c.hex), c.decimal) << Utf8Encode(c.hex);
    EXPECT_EQ(BaseExceptionMessage([&] { convert.BigHexToBigInt(u"1G"); }), u"HexToInt: Invalid value");
}

// Random texts of 1 to 200 digits, past the 45 powers of the table, against Python's integers.
TEST(ConvertNumbers, BigHexToBigIntAgainstPython) {
    std::mt19937 rng(16);
    const char16_t digits[] = u"0123456789abcdefABCDEF";
    std::vector<String> texts;
    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i) {
        String hex;
        // The first 200 texts cover each length from 1 to 200 once; the other 100 take random
        // lengths.
        const std::size_t length = i < 200 ? i + 1 : 1 + rng() % 200;
        // The array also holds a terminating zero, so the index stops at 22 and not at the array
        // size.
        for (std::size_t k = 0; k < length; ++k) hex += digits[rng() % 22];
        if (i % 7 == 0) hex[0] = u'0';  // leading zeros stay as zeros
        texts.push_back(hex);
        lines.push_back(Utf8Encode(hex));
    }
    // The script states the padding rule on its own: the width is the number of digits of 16^(n -
    // 1) for n hexadecimal digits. It prints one line for each input line, in the same order.
    const std::string script =
        "import sys\n"
        "for line in sys.stdin:\n"
        "    h = line.strip()\n"
        "    print(str(int(h, 16)).rjust(len(str(16 ** (len(h) - 1))), '0'))\n";
    const auto expected = testsupport::RunPython(script, lines);
    // Asserted because the loop below indexes expected by the positions of texts.
    ASSERT_EQ(expected.size(), texts.size());
    TConvert convert;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(Utf8Encode(convert.BigHexToBigInt(texts[i])), expected[i]) << lines[i];
    }
}

TEST(ConvertKeyText, ReversesTheBytesInEveryFormat) {
    struct Case {
        TConvertType type;
        const char16_t *key, *reversed;
    };
    // Bytes are reversed, not characters. "AAEC" is 00 01 02 and "AgEA" is 02 01 00; hexadecimal
    // text swaps whole pairs, so 0A0B0C becomes 0C0B0A.
    const Case cases[] = {
        {TConvertType::hexa, u"0A0B0C", u"0C0B0A"},
        {TConvertType::hexa, u"0a0B", u"0B0a"},  // each pair kept as written
        {TConvertType::hexa, u"", u""},
        {TConvertType::raw, u"abc", u"cba"},
        {TConvertType::base64, u"AAEC", u"AgEA"},
        {TConvertType::base64url, u"-_8A", u"AP_7"},
        {TConvertType::base32, u"MZXW6===", u"N5XWM==="},
    };
    for (const auto& c : cases) {
        TConvert convert(c.type);
        EXPECT_EQ(convert.KeyRSAOpenSSLToKeyTRSAEncSign(c.key), c.reversed) << Utf8Encode(c.key);
        // Reversing is its own inverse, so the second method has to lead back to the key from the
        // same table row.
        EXPECT_EQ(convert.KeyTRSAEncSignToKeyRSAOpenSSL(c.reversed), c.key) << Utf8Encode(c.key);
        EXPECT_EQ(convert.AType(), c.type);
    }
    // Twice gives the text back in the form the encoder writes.
    TConvert base64(TConvertType::base64);
    EXPECT_EQ(base64.KeyTRSAEncSignToKeyRSAOpenSSL(base64.KeyRSAOpenSSLToKeyTRSAEncSign(u"AA EC")), u"AAEC");
    EXPECT_EQ(TConvert().Reverse(u""), u"");
}

TEST(ConvertKeyText, ErrorsOfTheConversions) {
    TConvert hexa(TConvertType::hexa);
    EXPECT_EQ(BaseExceptionMessage([&] { hexa.KeyRSAOpenSSLToKeyTRSAEncSign(u"A0B0C"); }),
              u"Invalid Hexadecimal String Length (must be even): 'A0B0C'");
    TConvert base64(TConvertType::base64);
    EXPECT_EQ(BaseExceptionMessage([&] { base64.KeyRSAOpenSSLToKeyTRSAEncSign(u"AA\u00e9C"); }),
              u"Invalid Base64 String : 'AA\u00e9C'");
    // The failed conversion must not leave the converter set to another type.
    EXPECT_EQ(base64.AType(), TConvertType::base64);
}
