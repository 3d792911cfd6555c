#pragma once

#include <cstddef>
#include <cstdint>

#include "../../foundation/detail/KernelSeam.h"
#include "../TAESCore.h"
#include "Ghash.h"

// Counter-mode encryption and GHASH in one pass over whole blocks, the bulk of every GCM operation. On processors
// with the AES and carry-less multiply instructions and AVX both run interleaved in one kernel (over 256-bit
// registers where VAES and VPCLMULQDQ exist), so that neither waits for the other; elsewhere the block seam and
// GhashBlocks run one after the other. Every path gives the same bytes.
namespace sekvora::aes::detail {

// inc32: the last four bytes of the block step as a 32-bit big-endian number, wrapping to zero; the first twelve stay.
inline void Increment32Block(Byte* block) {
    for (int i = 15; i >= 12; --i)
        if (++block[i] != 0) break;
}

// A key schedule for nk (4, 6 or 8) key words with the GHASH key of its hash subkey. Its owner wipes it.
struct GcmKey {
    TCharArray60_4 w{};
    Cardinal nk = 0;
    GhashKey ghash;
};

// For each of `blocks` whole blocks: counter = inc32(counter), out = in xor Cipher(counter), then X = (X xor C) * H
// with C the ciphertext block (the output when encrypting, the input when decrypting). in and out are the same
// bytes or do not overlap. counter ends as the last counter block used.
void GcmEncryptBlocks(const GcmKey& key, TCharArray16& counter, TCharArray16& X, const Byte* in, Byte* out,
                      std::size_t blocks);
void GcmDecryptBlocks(const GcmKey& key, TCharArray16& counter, TCharArray16& X, const Byte* in, Byte* out,
                      std::size_t blocks);

// The implementations behind the two, fastest first: "vaes-vpclmulqdq", "aes-ni-pclmulqdq" (the 128-bit kernel, which
// processors without VAES and VPCLMULQDQ take), then "portable", the block seam and GhashBlocks one after the other.
using GcmRun = void (*)(const GcmKey& key, TCharArray16& counter, TCharArray16& X, const Byte* in, Byte* out,
                        std::size_t blocks);
struct GcmRuns {
    GcmRun encrypt;
    GcmRun decrypt;
};
sekvora::detail::KernelList<GcmRuns> GcmKernels();

// The name of the entry GcmEncryptBlocks and GcmDecryptBlocks take in this process.
const char* GcmProvider();

}  // namespace sekvora::aes::detail
