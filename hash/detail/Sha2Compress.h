#pragma once

#include <cstddef>
#include <cstdint>

namespace sekvora::hash::detail {

extern const std::uint32_t kSha256RoundConstants[64];
extern const std::uint64_t kSha512RoundConstants[80];

// Fold `blockCount` consecutive blocks (64 bytes for SHA-256, 128 bytes for SHA-384/512)
// into the eight state words. Every SHA-2 computation of the library goes through these two
// entry points, so accelerated kernels are selected here and nowhere else.
void Sha256Compress(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t blockCount);
void Sha512Compress(std::uint64_t state[8], const std::uint8_t* blocks, std::size_t blockCount);

// The kernels behind the seam, exposed so that tests can hold them against each other.
// There is an accelerated kernel for SHA-256 only (x86 SHA extensions; null where absent).
using Sha256Kernel = void (*)(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t blockCount);
void Sha256CompressPortable(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t blockCount);
Sha256Kernel Sha256AcceleratedKernel();

// Portable kernels over one block with caller-chosen round constants, for TSHA2::BlockHash.
void Sha256CompressWithConstants(std::uint32_t state[8], const std::uint8_t* block, const std::uint32_t K[64]);
void Sha512CompressWithConstants(std::uint64_t state[8], const std::uint8_t* block, const std::uint64_t K[80]);

}  // namespace sekvora::hash::detail
