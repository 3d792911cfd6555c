#include <gtest/gtest.h>
#include <sekvora/sekvora.h>

#include <climits>

#include "foundation/detail/LetterDigitTable.h"

using namespace sekvora;

TEST(Text, Utf8DecodeReplacesEveryMaximalInvalidSubpart) {
    struct Case {
        std::string bytes;
        String text;
    };
    const Case cases[] = {
        // The Unicode Standard, section 3.9, table 3-8 (U+FFFD for maximal subparts).
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
        {"\xC0\x80", u"\uFFFD\uFFFD"},                      // overlong NUL
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"\xF5\xFF", u"\uFFFD\uFFFD"},
        {"a\xE2\x82", u"a\uFFFD"},  // cut off at the end
        {"\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9", u"\u20AC\U0001F600\u00E9"},
        {std::string("\0z", 2), String(u"\0z", 2)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8Decode(c.bytes), c.text);
        EXPECT_EQ(Utf8Decode(TBytes(c.bytes.begin(), c.bytes.end())), c.text);
    }
}

TEST(Text, Utf8Encode) {
    EXPECT_EQ(Utf8Encode(u"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // Unpaired surrogates, leading and trailing, cannot be encoded and become U+FFFD.
    const char16_t lone[] = {0xD800, u'x', 0xDC00, 0};
    EXPECT_EQ(Utf8Encode(lone), "\xEF\xBF\xBDx\xEF\xBF\xBD");
    const char16_t cut[] = {u'x', 0xDBFF, 0};
    EXPECT_EQ(Utf8Encode(cut), "x\xEF\xBF\xBD");
}

// Paths carry each byte of an ill-formed sequence as U+DC00 + byte and give it back, so that every Linux name
// round-trips; well-formed UTF-8 decodes as Utf8Decode decodes it.
TEST(Text, PathsKeepEveryByte) {
    struct Case {
        std::string bytes;
        String text;
    };
    const Case cases[] = {
        {"out\xFF.zip", u"out\xDCFF.zip"},                        // a lone byte that no sequence starts with
        {"a\xE2\x82", u"a\xDCE2\xDC82"},                          // a multibyte sequence cut short at the end
        {"\xE2\x82z", u"\xDCE2\xDC82z"},                          // and in the middle
        {"\xC0\xAF", u"\xDCC0\xDCAF"},                            // overlong "/": no second path separator
        {"\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},                  // overlong three-byte form
        {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},                  // a surrogate encoded in UTF-8
        {"\x80", u"\xDC80"},                                      // a continuation byte alone
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},        // beyond U+10FFFF
        {"\xF0\x90\x80\x80\xFF", u"\U00010000\xDCFF"},            // a pair, then a carried byte
        {"caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC"},        // well-formed: nothing carried
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(Utf8DecodePath(c.bytes), c.text);
        EXPECT_EQ(Utf8EncodePath(c.text), c.bytes);
        EXPECT_EQ(IsValidUtf8(c.bytes), Utf8Encode(Utf8Decode(c.bytes)) == c.bytes);
        EXPECT_EQ(IsValidUtf16(c.text), IsValidUtf8(c.bytes));
    }
    // Every byte value after every lead byte comes back.
    for (int lead = 0x80; lead < 0x100; ++lead) {
        for (int next = 1; next < 0x100; ++next) {
            const std::string bytes{static_cast<char>(lead), static_cast<char>(next), 'x'};
            ASSERT_EQ(Utf8EncodePath(Utf8DecodePath(bytes)), bytes) << lead << " " << next;
        }
    }
    // A surrogate that stands for no byte has no bytes to give: U+FFFD, as Utf8Encode writes it. Messages and names
    // never carry bytes.
    const char16_t noByte[] = {u'a', 0xDC7F, u'b', 0xD800, 0};
    EXPECT_EQ(Utf8EncodePath(noByte), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(Utf8Encode(u"out\xDCFF.zip"), "out\xEF\xBF\xBD.zip");
}

TEST(Text, IsValidUtf16RefusesEveryUnpairedSurrogate) {
    const struct {
        std::u16string text;
        bool valid;
    } cases[] = {
        {u"", true},
        {u"\U0001F600x", true},
        {std::u16string{0xD83D}, false},         // high at the end
        {std::u16string{0xD83D, u'x'}, false},   // high before a non-surrogate
        {std::u16string{0xD83D, 0xD83D, 0xDE00}, false},
        {std::u16string{u'x', 0xDE00}, false},   // low alone
        {std::u16string{0xDE00, 0xD83D}, false}, // the halves the wrong way round
        {std::u16string{u'a', 0xDCFF}, false},   // a byte a path carries
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf16(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(Text, FormatAndIntToStr) {
    EXPECT_EQ(Format(u"Bad Type (%d)", {Integer{9}}), u"Bad Type (9)");
    EXPECT_EQ(Format(u"%s: %d%%, %d", {String(u"\u00E9"), Integer{-5}, Int64{INT64_MIN}}),
              u"\u00E9: -5%, -9223372036854775808");
    EXPECT_EQ(Format(u"'%s' %d %x %", {u"a"}), u"'a' %d %x %");  // no argument left: kept as written
    EXPECT_EQ(Format(u"none", {Integer{1}}), u"none");
    EXPECT_EQ(Exception(u"%d/%s", {Integer{INT_MIN}, u"z"}).Message(), u"-2147483648/z");
    EXPECT_STREQ(Exception(u"\u20AC").what(), "\xE2\x82\xAC");
    EXPECT_EQ(IntToStr(0), u"0");
}

TEST(Text, IsLetterOrDigit) {
    struct Case {
        char32_t cp;
        bool expected;
    };
    const Case cases[] = {
        {U'0', true},    {U'9', true},     {U'A', true},      {U'z', true},      {U'_', false},
        {U' ', false},   {U'=', false},    {0x00AA, true},  // Lo: feminine ordinal indicator
        {0x00B2, false},                                    // No: superscript two
        {0x00B5, true},                                     // Ll: micro sign
        {0x00D7, false},                                    // Sm: multiplication sign
        {0x00E9, true},  {0x01C5, true},                    // Lt
        {0x02B0, true},                                     // Lm
        {0x0301, false},                                    // Mn: combining acute
        {0x0661, true},                                     // Nd: Arabic-Indic one
        {0x2160, false},                                    // Nl: Roman numeral one
        {0x20AC, false}, {0x3042, true},                    // Lo: hiragana a
        {0x4E00, true},  {0x9FFF, true},   {0xAC00, true},    {0xD7A3, true},    {0xD7A4, false},
        {0xD800, false}, {0xDFFF, false},  {0xE000, false},  // Cs, Co
        {0xFF10, true},  {0xFF21, true},   {0xFFFD, false},   {0xFFFF, false},   {0x10400, true},
        {0x1D7CE, true}, {0x1F600, false}, {0x10FFFF, false}, {0x110000, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLetterOrDigit(c.cp), c.expected) << std::hex << "U+" << uint32_t(c.cp);
}

TEST(Text, LetterDigitTableIsSortedAndDisjoint) {
    const auto& table = detail::kLetterDigitRanges;
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_LE(table[i].first, table[i].last);
        if (i > 0) {
            EXPECT_LT(table[i - 1].last + 1, table[i].first) << "ranges " << i - 1 << " and " << i;
        }
    }
    // Every code point at a range's edge answers as the range says.
    for (const auto& r : table) {
        EXPECT_TRUE(IsLetterOrDigit(r.first));
        EXPECT_TRUE(IsLetterOrDigit(r.last));
        EXPECT_FALSE(IsLetterOrDigit(r.last + 1));
        if (r.first > 0) {
            EXPECT_FALSE(IsLetterOrDigit(r.first - 1));
        }
    }
}
