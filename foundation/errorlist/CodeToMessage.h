#pragma once

#include "../Export.h"
#include "../Types.h"

namespace sekvora::errorlist {

// The text of an error code: "Error: " and the entry of the error list.
// Never fails; a code outside the list names itself.
SEKVORA_API String CodeToMessage(Integer code);

}  // namespace sekvora::errorlist
