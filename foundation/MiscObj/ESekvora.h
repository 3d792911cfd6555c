#pragma once

#include <initializer_list>

#include "../Exception.h"
#include "../Export.h"
#include "../Types.h"

namespace sekvora::MiscObj {

// The exception raised by the conversions. Built from a code its message is
// the error list's text for that code.
class SEKVORA_API ESekvora : public Exception {
public:
    explicit ESekvora(Integer Code);
    explicit ESekvora(const String& message);
    ESekvora(const String& format, std::initializer_list<FormatArg> args);

    Integer Code() const noexcept { return FCode; }

private:
    Integer FCode = 0;
};

}  // namespace sekvora::MiscObj
