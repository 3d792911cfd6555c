#pragma once

#include <cstddef>
#include <cstdint>

#include "../../foundation/detail/KernelSeam.h"

namespace sekvora::hash::detail {

// The SHA-1 round constants, 20 of each, in the 80-entry layout that TSHA1::BlockHash takes.
extern const std::uint32_t kSha1RoundConstants[80];

// Folds `blockCount` consecutive 64-byte blocks into the five state words. This is the only
// place every SHA-1 computation of the library goes through, so an accelerated kernel is
// selected here and nowhere else.
void Sha1Compress(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t blockCount);

// The kernels behind Sha1Compress, fastest first: "sha-ni", then "portable".
using Sha1Kernel = void (*)(std::uint32_t state[5], const std::uint8_t* blocks, std::size_t blockCount);
sekvora::detail::KernelList<Sha1Kernel> Sha1Kernels();

// The name of the kernel Sha1Compress runs in this process, for benchmark and test output.
const char* Sha1Provider();

// The portable kernel over one block with caller-chosen round constants (TSHA1::BlockHash
// exposes the constants as an argument, so they cannot be assumed).
void Sha1CompressWithConstants(std::uint32_t state[5], const std::uint8_t* block, const std::uint32_t K[80]);

}  // namespace sekvora::hash::detail
