/*
 * Builds the exception from a code, a text or a format; the last two leave Code() at 0.
 */
#include "ESekvora.h"

#include "../errorlist/CodeToMessage.h"

namespace sekvora::MiscObj {

ESekvora::ESekvora(Integer Code) : Exception(errorlist::CodeToMessage(Code)), FCode(Code) {}

ESekvora::ESekvora(const String& message) : Exception(message) {}

ESekvora::ESekvora(const String& format, std::initializer_list<FormatArg> args) : Exception(format, args) {}

}  // namespace sekvora::MiscObj
