#pragma once

#include <cstddef>

#include "foundation/Types.h"

namespace benchsupport {

// Bytes that are not all alike, the same in every run.
inline sekvora::TBytes Filled(std::size_t n, sekvora::Byte seed) {
    sekvora::TBytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<sekvora::Byte>(seed + 31 * i);
    return b;
}

}  // namespace benchsupport
