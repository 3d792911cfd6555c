#pragma once

#include "../../foundation/Types.h"

namespace sekvora::hash::detail::sha3status {

// The status codes of the SHA-3 family's Integer operations.
inline constexpr Integer kEmptyInput = -1001;
inline constexpr Integer kAllocationFailed = -1002;
inline constexpr Integer kFileFailed = -1003;
inline constexpr Integer kSizeNotSupported = -1004;
inline constexpr Integer kWrongRate = -1006;
inline constexpr Integer kIncorrectHMAC = -1007;

}  // namespace sekvora::hash::detail::sha3status
