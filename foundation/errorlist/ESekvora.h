#pragma once

#include "../Exception.h"
#include "../Export.h"
#include "../Types.h"

namespace sekvora::errorlist {

// The library exception of the error list. Built from a code its message is
// "Invalid Operation : <code>"; built from a text it carries that text and code 0.
class SEKVORA_API ESekvora : public Exception {
public:
    explicit ESekvora(Integer Code);
    explicit ESekvora(const String& errorMessage);

    Integer Code() const noexcept { return FCode; }

private:
    Integer FCode = 0;
};

}  // namespace sekvora::errorlist
