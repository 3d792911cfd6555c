#pragma once

#include <cstddef>
#include <cstdint>

// PBKDF2 (RFC 8018, 5.2) over HMAC-SHA1 and HMAC-SHA-2. The output blocks T_i are independent, so the accelerated
// path runs the iteration chains of several blocks side by side on the SHA extensions, each chain kept in registers
// from the precomputed keyed states, with every iteration's input already in its final padded form. The serial form
// computes one block after another through HmacState and is the reference the lanes are tested against.
namespace sekvora::hash::detail {

enum class Pbkdf2Hash : std::uint8_t { sha1, sha256, sha384, sha512 };

// Writes outLength bytes of PBKDF2 to out. `iterations` below 2 mean one iteration (T_i = U_1). Never throws.
void Pbkdf2(Pbkdf2Hash hash, const std::uint8_t* password, std::size_t passwordLength, const std::uint8_t* salt,
            std::size_t saltLength, std::uint32_t iterations, std::uint8_t* out, std::size_t outLength);

// The same result one block after another, whatever the processor offers.
void Pbkdf2Serial(Pbkdf2Hash hash, const std::uint8_t* password, std::size_t passwordLength, const std::uint8_t* salt,
                  std::size_t saltLength, std::uint32_t iterations, std::uint8_t* out, std::size_t outLength);

// The name of the path Pbkdf2 takes for HMAC-SHA1 and HMAC-SHA-256 in this process ("sha-ni-lanes" or "serial"), for
// benchmark and test output. SHA-384 and SHA-512 always take the serial form over their compression seam.
const char* Pbkdf2Provider();

}  // namespace sekvora::hash::detail
