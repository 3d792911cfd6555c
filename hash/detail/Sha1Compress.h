#pragma once

#include <cstddef>
#include <cstdint>

namespace sekvora::hash::detail {

// The SHA-1 round constants, 20 of each, in the 80-entry layout that TSHA1::BlockHash takes.
extern const std::uint32_t kSha1RoundConstants[80];

// Folds `blockCount` consecutive 64-byte blocks into the five state words. This is the only
// place every SHA-1 computation of the library goes through, so an accelerated kernel is
// selected here and nowhere else.
void Sha1Compress(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t blockCount);

// The name of the kernel Sha1Compress runs in this process ("sha-ni" or "portable"), for benchmark and test output.
const char* Sha1Provider();

// The kernels behind the seam, exposed so that tests can hold them against each other.
using Sha1Kernel = void (*)(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t blockCount);
void Sha1CompressPortable(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t blockCount);
// The kernel on the x86 SHA extensions, or null where the processor or the build lacks them.
Sha1Kernel Sha1AcceleratedKernel();

// The portable kernel over one block with caller-chosen round constants (TSHA1::BlockHash
// exposes the constants as an argument, so they cannot be assumed).
void Sha1CompressWithConstants(std::uint32_t state[5], const std::uint8_t* block, const std::uint32_t K[80]);

}  // namespace sekvora::hash::detail
