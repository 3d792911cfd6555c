#pragma once

#include "../Types.h"

// Named codes of the error list, beside their texts in CodeToMessage. Operations return (or raise) these names, never
// bare numbers.
namespace sekvora::errorlist {

// SHA-2, -100 .. -107.
inline constexpr Integer kSha2FileFailedToOpen = -103;
inline constexpr Integer kSha2UnsupportedSize = -104;
inline constexpr Integer kSha2IncorrectHmac = -106;

// AES, -200 .. -213.
inline constexpr Integer kAesGcmTagMismatch = -200;
inline constexpr Integer kAesEmptyInput = -201;  // also: an array too short for what is read or written
inline constexpr Integer kAesAllocationFailed = -202;
inline constexpr Integer kAesFileOpenFailed = -203;
inline constexpr Integer kAesBadTagSize = -204;
inline constexpr Integer kAesMacMismatch = -205;
inline constexpr Integer kAesBadKeySize = -206;
inline constexpr Integer kAesCipherTextNotBlocks = -207;
inline constexpr Integer kAesBadPadding = -208;
inline constexpr Integer kAesBadMode = -209;
inline constexpr Integer kAesBadBlockLength = -210;  // also: a tag size in bits outside 8 to 128
inline constexpr Integer kAesPlainTextNotBlocks = -211;
inline constexpr Integer kAesCipherTextTooShort = -212;
inline constexpr Integer kAesShortWrite = -213;

// The SHA-3 family's Integer operations, -1001 .. -1007.
inline constexpr Integer kSha3EmptyInput = -1001;
inline constexpr Integer kSha3AllocationFailed = -1002;
inline constexpr Integer kSha3FileFailed = -1003;
inline constexpr Integer kSha3SizeNotSupported = -1004;
inline constexpr Integer kSha3WrongRate = -1006;
inline constexpr Integer kSha3IncorrectHmac = -1007;

}  // namespace sekvora::errorlist
