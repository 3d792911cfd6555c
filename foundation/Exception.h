#pragma once

#include <exception>
#include <initializer_list>
#include <string>

#include "Export.h"
#include "Text.h"
#include "Types.h"

namespace sekvora {

// The base exception of the system: a message text, with what() giving it as UTF-8.
class SEKVORA_API Exception : public std::exception {
public:
    // The message as given.
    explicit Exception(const String& message);
    // Formatted constructor: "%d" a decimal Integer, "%s" a text.
    Exception(const String& format, std::initializer_list<FormatArg> args);

    // The message, and the same text as UTF-8.
    const String& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FWhat.c_str(); }

private:
    String FMessage;
    std::string FWhat;
};

}  // namespace sekvora
