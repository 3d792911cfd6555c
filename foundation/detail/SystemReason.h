#pragma once

#include <cstring>
#include <string_view>

#include "../Text.h"
#include "../Types.h"

namespace sekvora::detail {

// The system's text for an errno value, which the messages of files and archives quote after their own words.
inline String SystemReason(int error) {
    return Utf8Decode(std::string_view(std::strerror(error)));
}

}  // namespace sekvora::detail
