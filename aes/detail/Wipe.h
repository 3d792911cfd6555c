#pragma once

#include <cstddef>

namespace sekvora::aes::detail {

// Clears key schedules and keystream before their memory is given back. The writes go through a volatile pointer
// so that the compiler cannot drop them as dead stores.
inline void Wipe(void* data, std::size_t size) noexcept {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

}  // namespace sekvora::aes::detail
