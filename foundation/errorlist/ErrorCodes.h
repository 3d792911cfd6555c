#pragma once

#include "../Types.h"

// The codes of the error list that operations return, by name, so that no folder spells them as bare numbers. Their
// texts are in CodeToMessage.cpp.
namespace sekvora::errorlist {

// AES modes, GCM and CMAC.
inline constexpr Integer kAESGcmTagMismatch = -200;
inline constexpr Integer kAESEmptyInput = -201;  // also: an array too short for what is read or written
inline constexpr Integer kAESAllocationFailed = -202;
inline constexpr Integer kAESFileFailedToOpen = -203;
inline constexpr Integer kAESBadTagSize = -204;
inline constexpr Integer kAESMacTagMismatch = -205;
inline constexpr Integer kAESBadKeySize = -206;
inline constexpr Integer kAESCipherTextNotBlockMultiple = -207;
inline constexpr Integer kAESBadPadding = -208;
inline constexpr Integer kAESBadMode = -209;
inline constexpr Integer kAESBadBlockLength = -210;  // also: a tag size in bits outside 1 to 128
inline constexpr Integer kAESClearTextNotBlockMultiple = -211;
inline constexpr Integer kAESCipherTextTooShort = -212;

}  // namespace sekvora::errorlist
