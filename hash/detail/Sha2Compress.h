#pragma once

#include <cstddef>
#include <cstdint>

#include "../../foundation/detail/KernelSeam.h"

namespace sekvora::hash::detail {

extern const std::uint32_t kSha256RoundConstants[64];
extern const std::uint64_t kSha512RoundConstants[80];

// Fold `blockCount` consecutive blocks (64 bytes for SHA-256, 128 bytes for SHA-384/512)
// into the eight state words. Every SHA-2 computation of the library goes through these two
// entry points, so accelerated kernels are selected here and nowhere else.
void Sha256Compress(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t blockCount);
void Sha512Compress(std::uint64_t state[8], const std::uint8_t* blocks, std::size_t blockCount);

// The kernels behind the seams, fastest first: SHA-256 on the x86 SHA extensions ("sha-ni"), SHA-512 on AVX2
// (message schedule, four blocks at a time) with BMI2 rotates ("avx2-bmi2"), each list ending in "portable".
using Sha256Kernel = void (*)(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t blockCount);
using Sha512Kernel = void (*)(std::uint64_t state[8], const std::uint8_t* blocks, std::size_t blockCount);
sekvora::detail::KernelList<Sha256Kernel> Sha256Kernels();
sekvora::detail::KernelList<Sha512Kernel> Sha512Kernels();

// The name of the kernel each seam runs in this process, for benchmark and test output.
const char* Sha256Provider();
const char* Sha512Provider();

// Portable kernels over one block with caller-chosen round constants, for TSHA2::BlockHash.
void Sha256CompressWithConstants(std::uint32_t state[8], const std::uint8_t* block, const std::uint32_t K[64]);
void Sha512CompressWithConstants(std::uint64_t state[8], const std::uint8_t* block, const std::uint64_t K[80]);

}  // namespace sekvora::hash::detail
