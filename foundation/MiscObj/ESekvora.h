#pragma once

#include <initializer_list>

#include "../Exception.h"
#include "../Export.h"
#include "../Types.h"

namespace sekvora::MiscObj {

// The exception raised by the conversions. Built from a code its message is
// the error list's text for that code.
// Only TConvert raises this one (a bad conversion type, an empty text to convert); the cryptographic operations raise
// its namesake, sekvora::errorlist::ESekvora. Both derive from sekvora::Exception, which catches either.
class SEKVORA_API ESekvora : public Exception {
public:
    // From a code: the error list's message for it, and that code.
    explicit ESekvora(Integer Code);
    // From a text, plain or formatted as Exception formats it: that text, and code 0.
    explicit ESekvora(const String& message);
    ESekvora(const String& format, std::initializer_list<FormatArg> args);

    // The error list's code, 0 when built from a text.
    Integer Code() const noexcept { return FCode; }

private:
    Integer FCode = 0;
};

}  // namespace sekvora::MiscObj
