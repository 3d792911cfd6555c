#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Fixed-order loads and stores of machine words, for the hash, sponge and counter-mode inner loops. The compilers we
// build with turn both forms below into single (byte-swapping) loads and stores.
namespace sekvora::detail {

template <typename Word>
inline Word LoadBigEndian(const std::uint8_t* p) {
    Word w = 0;
    for (std::size_t i = 0; i < sizeof(Word); ++i) w = static_cast<Word>((w << 8) | Word{p[i]});
    return w;
}

inline std::uint64_t LoadLittleEndian64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

inline void Store64(std::uint8_t* p, std::uint64_t v, std::endian order) {
    if (order != std::endian::native) v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

inline void StoreBigEndian64(std::uint8_t* p, std::uint64_t v) {
    Store64(p, v, std::endian::big);
}

inline void StoreLittleEndian64(std::uint8_t* p, std::uint64_t v) {
    Store64(p, v, std::endian::little);
}

}  // namespace sekvora::detail
