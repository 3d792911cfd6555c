#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

// Clears a container's whole storage, its capacity and not only its size: a vector or string cut shorter still
// holds what stood behind its new end.
template <class Container>
void WipeContainer(Container& container) noexcept {
    std::size_t count = container.size();
    if constexpr (requires { container.capacity(); }) count = container.capacity();
    SecureWipe(container.data(), count * sizeof(*container.data()));
}

// The one scope guard for secrets the code does not own in a SecretBuffer: clears a container of secret bytes or
// characters (a caller's password, an output the operation fills) when the scope it was declared in is left, by a
// throw too. Declare it right after the container, which then outlives it.
template <class Container>
class WipeOnExit {
public:
    explicit WipeOnExit(Container& container) noexcept : FContainer(container) {}
    ~WipeOnExit() { WipeContainer(FContainer); }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    Container& FContainer;
};

// The one owner of secret bytes or characters (keys, passwords, plaintext between a read and a write): cleared when
// it dies, however the scope is left; when it is resized, before its old storage is given back; and when it is
// moved from, since a short string moves by copying and leaves its characters behind.
template <class Container>
class SecretBuffer {
public:
    using value_type = typename Container::value_type;

    SecretBuffer() = default;
    explicit SecretBuffer(std::size_t size) : FData(size, value_type{}) {}
    SecretBuffer(const value_type* data, std::size_t size) : FData(data, data + size) {}
    explicit SecretBuffer(Container&& data) noexcept : FData(std::move(data)) { WipeContainer(data); }
    SecretBuffer(SecretBuffer&& other) noexcept : FData(std::move(other.FData)) { WipeContainer(other.FData); }
    SecretBuffer& operator=(SecretBuffer&& other) noexcept {
        if (this != &other) {
            WipeContainer(FData);
            FData = std::move(other.FData);
            WipeContainer(other.FData);
        }
        return *this;
    }
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;
    ~SecretBuffer() { WipeContainer(FData); }

    void Resize(std::size_t size) {
        if (size <= FData.capacity()) {
            if (size < FData.size()) SecureWipe(FData.data() + size, (FData.size() - size) * sizeof(value_type));
            FData.resize(size, value_type{});
            return;
        }
        Container grown;
        grown.reserve(size);
        grown.assign(FData.begin(), FData.end());
        grown.resize(size, value_type{});
        WipeContainer(FData);
        FData.swap(grown);
    }

    value_type* data() noexcept { return FData.data(); }
    const value_type* data() const noexcept { return FData.data(); }
    std::size_t size() const noexcept { return FData.size(); }
    bool empty() const noexcept { return FData.empty(); }
    value_type& operator[](std::size_t i) noexcept { return FData[i]; }
    const value_type& operator[](std::size_t i) const noexcept { return FData[i]; }
    auto begin() noexcept { return FData.begin(); }
    auto end() noexcept { return FData.end(); }
    auto begin() const noexcept { return FData.begin(); }
    auto end() const noexcept { return FData.end(); }
    // For the calls that read a plain container; they must not keep a copy.
    const Container& Get() const noexcept { return FData; }

private:
    Container FData;
};

using SecretBytes = SecretBuffer<std::vector<std::uint8_t>>;
using SecretText = SecretBuffer<std::u16string>;

}  // namespace sekvora::detail
