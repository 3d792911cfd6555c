#pragma once

#include <cstddef>
#include <cstdint>

#include "GcmKernel.h"

// One GCM computation from key and IV to tag, fed in pieces. The buffer and stream operations of TAESModes both run
// through it; it owns the only copies of the key schedule and the hash subkey and wipes them when it dies.
namespace sekvora::aes::detail {

// The most plaintext one IV may protect: 2^39 - 256 bits. Beyond it the 32-bit block counter would wrap onto J0.
inline constexpr std::uint64_t kGcmMaxTextBytes = (std::uint64_t{1} << 36) - 32;

class GcmComputation {
public:
    // key holds 4 * nk bytes, nk is 4, 6 or 8 (the caller has checked both); the IV has any non-zero length.
    GcmComputation(const Byte* key, Cardinal nk, const Byte* iv, std::size_t ivLength);
    ~GcmComputation();
    GcmComputation(const GcmComputation&) = delete;
    GcmComputation& operator=(const GcmComputation&) = delete;

    // Additional data, then text, each in pieces whose lengths are multiples of 16 except the last piece of each.
    // Text pieces may be encrypted or decrypted in place; the caller keeps the total within kGcmMaxTextBytes.
    void AddData(const Byte* data, std::size_t length);
    void Encrypt(const Byte* in, Byte* out, std::size_t length);
    void Decrypt(const Byte* in, Byte* out, std::size_t length);

    // The full 16-byte tag over everything given so far.
    TCharArray16 Tag();

private:
    void Text(const Byte* in, Byte* out, std::size_t length, bool encrypt);

    GcmKey FKey;
    TCharArray16 FJ0{};
    TCharArray16 FCounter{};
    TCharArray16 FX{};
    std::uint64_t FDataBytes = 0;
    std::uint64_t FTextBytes = 0;
};

}  // namespace sekvora::aes::detail
