#include "CounterMode.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "../../foundation/detail/Endian.h"
#include "../../foundation/detail/SecureWipe.h"
#include "BlockCipher.h"

namespace sekvora::aes::detail {

namespace {

// Counter blocks are made and encrypted this many at a time: enough for a pipelined cipher behind the block seam to
// stay busy, small enough to live on the stack.
constexpr std::size_t kBatchBlocks = 64;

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
    std::uint64_t high = sekvora::detail::LoadBigEndian<std::uint64_t>(T.data());
    std::uint64_t low = sekvora::detail::LoadBigEndian<std::uint64_t>(T.data() + 8);
    const bool reversed = endian == TEndian::LittleEndian;

    alignas(16) Byte keystream[kBatchBlocks * 16];
    std::size_t done = 0;
    while (done < length) {
        const std::size_t bytes = std::min(length - done, sizeof keystream);
        const std::size_t blocks = (bytes + 15) / 16;
        // The halves go out as whole 64-bit stores: stored byte by byte, the counter blocks cost more than the
        // AES-NI encryption of the blocks themselves.
        for (std::size_t b = 0; b < blocks; ++b) {
            Byte* block = keystream + 16 * b;
            if (reversed) {
                sekvora::detail::StoreLittleEndian64(block, low);
                sekvora::detail::StoreLittleEndian64(block + 8, high);
            } else {
                sekvora::detail::StoreBigEndian64(block, high);
                sekvora::detail::StoreBigEndian64(block + 8, low);
            }
            if (++low == 0) ++high;
        }
        EncryptBlocks(w, nk, keystream, keystream, blocks);
        XorInto(out + done, in + done, keystream, bytes);
        done += bytes;
    }
    // Only the blocks of the first batch were ever filled when the run was short.
    sekvora::detail::SecureWipe(keystream, std::min(sizeof keystream, 16 * ((length + 15) / 16)));
    sekvora::detail::StoreBigEndian64(T.data(), high);
    sekvora::detail::StoreBigEndian64(T.data() + 8, low);
}

}  // namespace sekvora::aes::detail
