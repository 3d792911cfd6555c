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
