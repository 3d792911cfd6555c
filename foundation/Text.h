#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "Export.h"
#include "Types.h"

namespace sekvora {

// The text services the library leans on: decimal text, "%d"/"%s"
// formatting, UTF-8 at the edges and the letter-or-digit test.

SEKVORA_API String IntToStr(Int64 value);

// Encodes UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
SEKVORA_API std::string Utf8Encode(std::u16string_view text);
// Decodes UTF-8 into UTF-16. Nothing is refused: every ill-formed
// sequence becomes one U+FFFD per maximal invalid subpart.
SEKVORA_API String Utf8Decode(std::string_view bytes);
SEKVORA_API String Utf8Decode(const TBytes& bytes);
SEKVORA_API bool IsValidUtf8(std::string_view bytes);

// A Linux path may hold any bytes but "/" and NUL, so paths take a form that
// gives every path back byte for byte: each byte of an ill-formed sequence
// becomes U+DC80..U+DCFF (U+DC00 + byte), and Utf8EncodePath turns an
// unpaired U+DC80..U+DCFF back into its byte. Other unpaired surrogates
// name no bytes and become U+FFFD. Every path that reaches or comes from the
// file system goes through this pair; names stored in archives, passwords
// and messages use Utf8Encode, which never yields ill-formed UTF-8.
SEKVORA_API std::string Utf8EncodePath(std::u16string_view path);
SEKVORA_API String Utf8DecodePath(std::string_view bytes);
// False when the text holds an unpaired surrogate (a byte a path carries
// among them), which no UTF-8 can spell. Its time depends on the length
// alone, since passwords are checked with it.
SEKVORA_API bool IsValidUtf16(std::u16string_view text);

// True for code points of the Unicode general categories L* (letters) and
// Nd (decimal digits).
SEKVORA_API bool IsLetterOrDigit(char32_t codePoint);

// One argument of Format: "%d" takes an Integer, "%s" a text.
class SEKVORA_API FormatArg {
public:
    // Implicit, so that Format and the formatted constructors take Integers and texts as they are.
    FormatArg(Integer value) : FValue(static_cast<Int64>(value)) {}
    FormatArg(Int64 value) : FValue(value) {}
    FormatArg(const String& value) : FValue(value) {}
    FormatArg(const char16_t* value) : FValue(String(value)) {}

    // The argument as "%d" or "%s" writes it.
    String Text() const;

private:
    std::variant<Int64, String> FValue;
};

// Substitutes "%d" and "%s" in order; "%%" is a literal percent sign.
// A directive without an argument left is kept as written.
SEKVORA_API String Format(const String& format, std::initializer_list<FormatArg> args);

}  // namespace sekvora
