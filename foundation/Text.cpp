/*
 * Converts between UTF-16 text and UTF-8 bytes, checks both encodings, and formats message texts.
 * The encoders share EncodeUtf8 and the decoders DecodeUtf8; the callable passed in settles what
 * becomes of malformed input. The plain pair writes U+FFFD and so loses the original, while the
 * path pair maps stray bytes to lone low surrogates and back, so a file name that is not UTF-8
 * survives a round trip. ReadSequence alone defines well-formed UTF-8, for decoding and
 * IsValidUtf8 alike.
 */
#include "Text.h"

#include <algorithm>

#include "detail/LetterDigitTable.h"

namespace sekvora {

String IntToStr(Int64 value) {
    const std::string digits = std::to_string(value);
    return String(digits.begin(), digits.end());
}

namespace {

bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The one place that is not UTF-16 is an unpaired surrogate: `byteFor` says which byte it stands for, or -1.
template <class ByteFor>
std::string EncodeUtf8(std::u16string_view text, ByteFor&& byteFor) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (IsHighSurrogate(cp) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // Each half carries 10 bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = U+1F600. The extra step of i skips the low half just used.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
            if (const int byte = byteFor(cp); byte >= 0) {
                out += static_cast<char>(byte);
                continue;
            }
            // With no byte to stand for it, a lone surrogate is written as U+FFFD, the bytes EF BF
            // BD, since UTF-8 cannot carry surrogates.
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
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

void AppendCodePoint(String& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // The reverse of the pairing in EncodeUtf8: U+1F600 leaves 0xF600, whose top bits give
        // D83D and low ten bits DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// The well-formed sequence at `i`, as Unicode table 3-7 lists them: its code point and length, or false with
// `length` the bytes of its maximal invalid subpart. The second byte's range depends on the lead, which rules out
// overlongs and surrogates.
bool ReadSequence(std::string_view bytes, std::size_t i, char32_t& cp, std::size_t& length) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(i);
    unsigned char low = 0x80, high = 0xBF;
    length = 1;
    if (lead < 0x80) {
        cp = lead;
        return true;
    }
    std::size_t expected = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        expected = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        expected = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        expected = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return false;
    }
    // Each further byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC. On failure length counts
    // only the bytes accepted so far, so E2 82 41 reports 2 and the caller resumes at 41. It is at
    // least 1, which keeps the callers' loops moving.
    for (; length < expected; ++length) {
        if (i + length >= bytes.size()) return false;
        const unsigned char b = at(i + length);
        if (b < (length == 1 ? low : 0x80) || b > (length == 1 ? high : 0xBF)) return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    return true;
}

// `invalid(out, subpart)` writes what stands for each maximal invalid subpart.
template <class Invalid>
String DecodeUtf8(std::string_view bytes, Invalid&& invalid) {
    String out;
    out.reserve(bytes.size());
    for (std::size_t i = 0, length = 0; i < bytes.size(); i += length) {
        char32_t cp = 0;
        if (ReadSequence(bytes, i, cp, length)) {
            AppendCodePoint(out, cp);
        } else {
            invalid(out, bytes.substr(i, length));
        }
    }
    return out;
}

}  // namespace

std::string Utf8Encode(std::u16string_view text) {
    return EncodeUtf8(text, [](char32_t) { return -1; });
}

String Utf8Decode(std::string_view bytes) {
    return DecodeUtf8(bytes, [](String& out, std::string_view) { out += u'\uFFFD'; });
}

String Utf8Decode(const TBytes& bytes) {
    return Utf8Decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool IsValidUtf8(std::string_view bytes) {
    char32_t cp = 0;
    for (std::size_t i = 0, length = 0; i < bytes.size(); i += length) {
        if (!ReadSequence(bytes, i, cp, length)) return false;
    }
    return true;
}

std::string Utf8EncodePath(std::u16string_view path) {
    // Only units U+DC80 to U+DCFF turn back into a raw byte, the range Utf8DecodePath produces;
    // other lone surrogates become U+FFFD.
    return EncodeUtf8(path, [](char32_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF ? int(unit - 0xDC00) : -1; });
}

String Utf8DecodePath(std::string_view bytes) {
    return DecodeUtf8(bytes, [](String& out, std::string_view subpart) {
        // Bytes in an invalid subpart are 0x80 or above, so a stray FF becomes U+DCFF and stays
        // distinct from any decoded character.
        for (const char b : subpart) out += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(b));
    });
}

bool IsValidUtf16(std::u16string_view text) {
    // Masks, not branches: a unit is high (or low) exactly when its top six bits are 110110 (110111).
    unsigned bad = 0, previousHigh = 0;
    for (const char16_t unit : text) {
        const unsigned high = static_cast<unsigned>((unit & 0xFC00) == 0xD800);
        const unsigned low = static_cast<unsigned>((unit & 0xFC00) == 0xDC00);
        // Sets bad when a high unit is not followed by a low one, or a low one has no high before
        // it. For D800 0041 the fault shows at 0041, where previousHigh is 1 and low is 0.
        bad |= (previousHigh & (low ^ 1u)) | (low & (previousHigh ^ 1u));
        previousHigh = high;
    }
    // A high unit at the very end has no successor to expose it, so it is tested here; empty text
    // is valid.
    return (bad | previousHigh) == 0;
}

bool IsLetterOrDigit(char32_t codePoint) {
    const auto& table = detail::kLetterDigitRanges;
    // The first range whose last code point is not below codePoint is the only candidate.
    const auto it = std::lower_bound(table.begin(), table.end(), codePoint,
                                     [](const detail::CodePointRange& r, char32_t cp) { return r.last < cp; });
    // The search needs the table ordered by last. A code point in a gap lands on the next range,
    // whose first is above it, and one beyond the table gives end().
    return it != table.end() && it->first <= codePoint;
}

String FormatArg::Text() const {
    if (const auto* number = std::get_if<Int64>(&FValue)) return IntToStr(*number);
    return std::get<String>(FValue);
}

// Arguments are used in order, and %d and %s are interchangeable, since the argument's own type
// decides its text. "%d%% of %s" with 5 and "x" gives "5% of x". Inserted text is not scanned
// again, so a percent sign inside an argument is harmless.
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
            if ((d == u'd' || d == u's') && next != args.end()) {
                out += next->Text();
                ++next;
                ++i;
                continue;
            }
        }
        // Reached by ordinary characters, a final lone %, unknown specifiers and placeholders left
        // without an argument, which all stay in the text as written; surplus arguments are
        // dropped.
        out += c;
    }
    return out;
}

}  // namespace sekvora
