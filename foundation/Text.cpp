/*
 * Converts between numbers, UTF-16 text and UTF-8 bytes, tests code points against a range table
 * and fills in format strings. Utf8Encode and Utf8Decode put U+FFFD in place of what they cannot
 * convert, so neither reports an error and damaged input does not survive a round trip. Format
 * walks its pattern once and takes the text of its arguments in order, with numbers going through
 * IntToStr.
 */
#include "Text.h"

#include <algorithm>

#include "detail/LetterDigitTable.h"

namespace sekvora {

String IntToStr(Int64 value) {
    const std::string digits = std::to_string(value);
    // The digits and the minus sign are ASCII, so widening char by char already gives valid
    // UTF-16.
    return String(digits.begin(), digits.end());
}

std::string Utf8Encode(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra increment below skips the low half, which would otherwise be read
            // again as unpaired.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // U+1F600 comes out as F0 9F 98 80.
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

namespace {

void AppendCodePoint(String& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // The reverse of the pairing in Utf8Encode: 0x1F600 leaves 0xF600, whose upper ten bits
        // give D83D and lower ten DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

}  // namespace

String Utf8Decode(std::string_view bytes) {
    String out;
    out.reserve(bytes.size());
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = at(i);
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        // Well-formed sequences as Unicode table 3-7 lists them; the second
        // byte's range depends on the lead, which rules out overlongs and surrogates.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        char32_t cp = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            // F4 90 would already start a value above U+10FFFF, the last code point.
            if (lead == 0xF4) high = 0x8F;
        } else {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        // Counts the bytes accepted so far, the lead included. A byte that does not fit is not
        // counted, so decoding resumes at it: E2 82 41 stops with taken at 2, yields one U+FFFD
        // and then reads 41 as "A".
        std::size_t taken = 1;
        bool valid = true;
        for (; taken < length; ++taken) {
            if (i + taken >= bytes.size()) {
                valid = false;
                break;
            }
            const unsigned char b = at(i + taken);
            const unsigned char lo = taken == 1 ? low : 0x80;
            const unsigned char hi = taken == 1 ? high : 0xBF;
            if (b < lo || b > hi) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        if (valid) {
            AppendCodePoint(out, cp);
            i += length;
        } else {
            // The maximal subpart read so far is replaced by one U+FFFD.
            out += u'\uFFFD';
            i += taken;
        }
    }
    return out;
}

String Utf8Decode(const TBytes& bytes) {
    return Utf8Decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool IsLetterOrDigit(char32_t codePoint) {
    const auto& table = detail::kLetterDigitRanges;
    // The first range whose last code point is not below codePoint is the only candidate.
    const auto it = std::lower_bound(table.begin(), table.end(), codePoint,
                                     [](const detail::CodePointRange& r, char32_t cp) { return r.last < cp; });
    // The candidate may still start above codePoint, which then lies in a gap between two ranges.
    return it != table.end() && it->first <= codePoint;
}

String FormatArg::Text() const {
    if (const auto* number = std::get_if<Int64>(&FValue)) return IntToStr(*number);
    return std::get<String>(FValue);
}

String Format(const String& format, std::initializer_list<FormatArg> args) {
    String out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char16_t c = format[i];
        if (c == u'%' && i + 1 < format.size()) {
            const char16_t d = format[i + 1];
            if (d == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            // The letter does not choose the conversion: the argument's own stored type does, so
            // "%d" with a text argument inserts that text. Arguments left over at the end are
            // ignored.
            if ((d == u'd' || d == u's') && next != args.end()) {
                out += next->Text();
                ++next;
                ++i;
                continue;
            }
        }
        // Reached by ordinary characters, a percent sign at the very end, and an unknown or
        // unfilled directive. In the last case only the percent sign is copied here and the next
        // pass copies the letter.
        out += c;
    }
    return out;
}

}  // namespace sekvora
