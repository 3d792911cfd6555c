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
