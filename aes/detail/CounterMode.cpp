#include "CounterMode.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "BlockCipher.h"
#include "../../foundation/detail/SecureWipe.h"

namespace sekvora::aes::detail {

namespace {

// Counter blocks are made and encrypted this many at a time: enough for a pipelined cipher behind the block seam to
// stay busy, small enough to live on the stack.
constexpr std::size_t kBatchBlocks = 64;

inline std::uint64_t LoadBE64(const Byte* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

// Counter blocks are laid out once per block, so the halves go out as whole 64-bit stores: stored byte by byte,
// they cost more than the AES-NI encryption of the block itself.
inline void Store64(Byte* p, std::uint64_t v, std::endian order) {
    if (order != std::endian::native) v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

inline void StoreBE64(Byte* p, std::uint64_t v) {
    Store64(p, v, std::endian::big);
}

inline void StoreLE64(Byte* p, std::uint64_t v) {
    Store64(p, v, std::endian::little);
}

inline void XorInto(Byte* out, const Byte* in, const Byte* keystream, std::size_t length) {
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t a, k;
        std::memcpy(&a, in + i, 8);
        std::memcpy(&k, keystream + i, 8);
        a ^= k;
        std::memcpy(out + i, &a, 8);
    }
    for (; i < length; ++i) out[i] = static_cast<Byte>(in[i] ^ keystream[i]);
}

}  // namespace

void CounterModeXor(const TCharArray60_4& w, Cardinal nk, TEndian endian, TCharArray16& T, const Byte* in, Byte* out,
                    std::size_t length) {
    // T as two 64-bit halves of one big-endian number.
    std::uint64_t high = LoadBE64(T.data());
    std::uint64_t low = LoadBE64(T.data() + 8);
    const bool reversed = endian == TEndian::LittleEndian;

    alignas(16) Byte keystream[kBatchBlocks * 16];
    std::size_t done = 0;
    while (done < length) {
        const std::size_t bytes = std::min(length - done, sizeof keystream);
        const std::size_t blocks = (bytes + 15) / 16;
        for (std::size_t b = 0; b < blocks; ++b) {
            Byte* block = keystream + 16 * b;
            if (reversed) {
                StoreLE64(block, low);
                StoreLE64(block + 8, high);
            } else {
                StoreBE64(block, high);
                StoreBE64(block + 8, low);
            }
            if (++low == 0) ++high;
        }
        EncryptBlocks(w, nk, keystream, keystream, blocks);
        XorInto(out + done, in + done, keystream, bytes);
        done += bytes;
    }
    // Only the blocks of the first batch were ever filled when the run was short.
    sekvora::detail::SecureWipe(keystream, std::min(sizeof keystream, 16 * ((length + 15) / 16)));
    StoreBE64(T.data(), high);
    StoreBE64(T.data() + 8, low);
}

}  // namespace sekvora::aes::detail
