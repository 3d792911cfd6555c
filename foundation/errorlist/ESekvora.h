#pragma once

#include "../Exception.h"
#include "../Export.h"
#include "../Types.h"

namespace sekvora::errorlist {

// The library exception of the error list. Built from a code its message is
// "Invalid Operation : <code>"; built from a text it carries that text and code 0.
// This is the one the cryptographic operations raise: the AES stream and GCM/CMAC stream forms (with the codes of
// ErrorCodes.h), TSHA3Core and TPBKDF2KeyDerivation. The conversions of TConvert raise its namesake,
// sekvora::MiscObj::ESekvora; both derive from sekvora::Exception, which catches either.
class SEKVORA_API ESekvora : public Exception {
public:
    // "Invalid Operation : <Code>", with that code.
    explicit ESekvora(Integer Code);
    // The text as given, with code 0.
    explicit ESekvora(const String& errorMessage);

    // The code it was built from, 0 when built from a text.
    Integer Code() const noexcept { return FCode; }

private:
    Integer FCode = 0;
};

}  // namespace sekvora::errorlist
