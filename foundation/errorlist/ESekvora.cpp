/*
 * Forms the base class message from a code or a ready text.
 */
#include "ESekvora.h"

namespace sekvora::errorlist {

ESekvora::ESekvora(Integer Code) : Exception(u"Invalid Operation : " + IntToStr(Code)), FCode(Code) {}

ESekvora::ESekvora(const String& errorMessage) : Exception(errorMessage) {}

}  // namespace sekvora::errorlist
