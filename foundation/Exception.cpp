/*
 * Keeps the message both as String and as UTF-8, so what() needs no conversion.
 */
#include "Exception.h"

namespace sekvora {

Exception::Exception(const String& message) : FMessage(message), FWhat(Utf8Encode(message)) {}

Exception::Exception(const String& format, std::initializer_list<FormatArg> args)
    : Exception(Format(format, args)) {}

}  // namespace sekvora
