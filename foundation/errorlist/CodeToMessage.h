#pragma once

#include "../Types.h"

namespace sekvora::errorlist {

// The text of an error code: "Error: " and the entry of the error list.
// Never fails; a code outside the list names itself.
String CodeToMessage(Integer code);

}  // namespace sekvora::errorlist
