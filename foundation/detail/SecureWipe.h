#pragma once

#include <cstddef>
#include <cstring>

namespace sekvora::detail {

// Clears passwords, keys, key schedules and keystream before their memory is given back. The empty asm statement
// claims to read the cleared memory, so the compiler cannot drop the memset as a dead store; it lets the clearing run
// at memset's speed, which matters because AES round keys are cleared on every run of blocks. Elsewhere the writes go
// through a volatile pointer instead. An empty vector may hand over a null pointer, which memset must not see.
inline void SecureWipe(void* data, std::size_t size) noexcept {
    if (size == 0) return;
#if defined(__GNUC__) || defined(__clang__)
    std::memset(data, 0, size);
    __asm__ __volatile__("" : : "r"(data) : "memory");
#else
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
#endif
}

// Clears a container of secret bytes or characters (a password, key material) when the scope it was declared in is
// left, by a throw too. Declare it right after the container, which then outlives it.
template <class Container>
class WipeOnExit {
public:
    explicit WipeOnExit(Container& container) noexcept : FContainer(container) {}
    ~WipeOnExit() { SecureWipe(FContainer.data(), FContainer.size() * sizeof(*FContainer.data())); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    Container& FContainer;
};

}  // namespace sekvora::detail
