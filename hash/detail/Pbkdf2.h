#pragma once

#include <cstddef>
#include <cstdint>

#include "../../foundation/detail/KernelSeam.h"

// PBKDF2 (RFC 8018, 5.2) over HMAC-SHA1 and HMAC-SHA-2. The output blocks T_i are independent, so the accelerated
// path runs the iteration chains of several blocks side by side on the SHA extensions, each chain kept in registers
// from the precomputed keyed states, with every iteration's input already in its final padded form. The serial form
// computes one block after another through HmacState and is the reference the lanes are tested against.
namespace sekvora::hash::detail {

enum class Pbkdf2Hash : std::uint8_t { sha1, sha256, sha384, sha512 };

// Writes outLength bytes of PBKDF2 to out. `iterations` below 2 mean one iteration (T_i = U_1). Never throws.
void Pbkdf2(Pbkdf2Hash hash, const std::uint8_t* password, std::size_t passwordLength, const std::uint8_t* salt,
            std::size_t saltLength, std::uint32_t iterations, std::uint8_t* out, std::size_t outLength);

// The implementations behind Pbkdf2, with its contract, fastest first: "sha-ni-lanes" (HMAC-SHA1 and HMAC-SHA-256 in
// lanes on the SHA extensions), then "portable", one block after another over the compression seams. SHA-384 and
// SHA-512 take the portable form in every entry.
using Pbkdf2Run = void (*)(Pbkdf2Hash hash, const std::uint8_t* password, std::size_t passwordLength,
                           const std::uint8_t* salt, std::size_t saltLength, std::uint32_t iterations,
                           std::uint8_t* out, std::size_t outLength);
sekvora::detail::KernelList<Pbkdf2Run> Pbkdf2Kernels();

// The name of the entry Pbkdf2 takes in this process, for benchmark and test output.
const char* Pbkdf2Provider();

}  // namespace sekvora::hash::detail
