#pragma once

// Oracles of the cSHAKE, KMAC and TupleHash tests: OpenSSL 3's KMAC, pycryptodome's
// cSHAKE run by Python 3, and the SP 800-185 encodings written here once more,
// apart from the library's, so that TupleHash can be composed from cSHAKE.

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "HashTestSupport.h"
#include "support/PythonOracle.h"

namespace sp800185test {

using sekvora::TBytes;

inline TBytes LeftEncode(std::uint64_t x) {
    TBytes digits;
    do {
        digits.insert(digits.begin(), static_cast<std::uint8_t>(x & 0xFF));
        x >>= 8;
    } while (x != 0);
    digits.insert(digits.begin(), static_cast<std::uint8_t>(digits.size()));
    return digits;
}

inline TBytes RightEncode(std::uint64_t x) {
    TBytes encoded = LeftEncode(x);
    encoded.push_back(encoded.front());
    encoded.erase(encoded.begin());
    return encoded;
}

inline TBytes EncodeString(const TBytes& bytes) {
    TBytes out = LeftEncode(8 * static_cast<std::uint64_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// OpenSSL's KMAC128 (bits 128) or KMAC256 with output length = L / 8 bytes.
inline TBytes OpenSSLKmac(unsigned bits, const TBytes& key, const TBytes& message, const TBytes& custom,
                          std::size_t length) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, bits == 128 ? "KMAC-128" : "KMAC-256", nullptr);
    if (mac == nullptr) throw std::runtime_error("EVP_MAC_fetch KMAC");
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    std::size_t size = length;
    std::uint8_t none = 0;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(
            OSSL_MAC_PARAM_CUSTOM, custom.empty() ? &none : const_cast<std::uint8_t*>(custom.data()), custom.size()),
        OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
        OSSL_PARAM_construct_end(),
    };
    TBytes out(length);
    std::size_t written = 0;
    const bool ok = ctx != nullptr && EVP_MAC_init(ctx, key.data(), key.size(), params) == 1 &&
                    EVP_MAC_update(ctx, message.data(), message.size()) == 1 &&
                    EVP_MAC_final(ctx, out.data(), &written, out.size()) == 1 && written == length;
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    if (!ok) throw std::runtime_error("OpenSSL KMAC");
    return out;
}

struct CShakeCase {
    unsigned bits;  // 128 or 256
    TBytes data, custom, function;
    std::size_t length;
};

// pycryptodome's cSHAKE of each case. Releases that take the function name
// (cSHAKE128._new) are called as they are. Older ones (Debian's 3.11) take no
// function name and write left_encode least significant byte first, wrong from
// 256 on; for them the framing is written in the script and only their Keccak
// sponge, with the cSHAKE domain bits, is used.
inline std::vector<TBytes> PythonCShake(const std::vector<CShakeCase>& cases) {
    static const char* script = R"(import sys
from Cryptodome.Hash import cSHAKE128, cSHAKE256, SHAKE128, SHAKE256
from Cryptodome.Hash.keccak import _raw_keccak_lib
from Cryptodome.Util._raw_api import VoidPointer, SmartPointer, c_size_t

def left_encode(x):
    n = max(1, (x.bit_length() + 7) // 8)
    return bytes([n]) + x.to_bytes(n, 'big')

def encode_string(b):
    return left_encode(8 * len(b)) + b

def bytepad(z, w):
    z = left_encode(w) + z
    return z + bytes(-len(z) % w)

def cshake(bits, data, custom, function, length):
    module = cSHAKE128 if bits == 128 else cSHAKE256
    if hasattr(module, '_new'):
        return module._new(data, custom, function).read(length)
    if not custom and not function:
        return (SHAKE128 if bits == 128 else SHAKE256).new(data).read(length)
    capacity = 2 * bits
    state = VoidPointer()
    if _raw_keccak_lib.keccak_init(state.address_of(), c_size_t(capacity // 8), 0x04):
        raise ValueError('keccak_init')
    xof = object.__new__(cSHAKE128.cSHAKE_XOF)
    xof._state = SmartPointer(state.get(), _raw_keccak_lib.keccak_destroy)
    xof._is_squeezing = False
    xof.update(bytepad(encode_string(function) + encode_string(custom), (1600 - capacity) // 8))
    xof.update(data)
    return xof.read(length)

for line in sys.stdin:
    bits, data, custom, function, length = line.split()
    field = lambda text: b'' if text == '-' else bytes.fromhex(text)
    print(cshake(int(bits), field(data), field(custom), field(function), int(length)).hex())
)";
    const auto field = [](const TBytes& b) { return b.empty() ? std::string("-") : hashtest::HexEncode(b); };
    std::vector<std::string> lines;
    for (const auto& c : cases) {
        lines.push_back(std::to_string(c.bits) + " " + field(c.data) + " " + field(c.custom) + " " + field(c.function) +
                        " " + std::to_string(c.length));
    }
    const auto output = testsupport::RunPython(script, lines, "Cryptodome");
    if (output.size() != cases.size()) throw std::runtime_error("python cSHAKE: wrong number of results");
    std::vector<TBytes> results;
    for (const auto& hex : output) results.push_back(hashtest::HexDecode(hex));
    return results;
}

}  // namespace sp800185test
