/*
 * Converts between bytes and hex, makes test messages, and wraps OpenSSL's one-shot digest and
 * HMAC calls so that they return TBytes. Random data comes from a generator the caller passes in,
 * so a fixed seed repeats the same messages. A failing OpenSSL call throws, so it cannot pass for
 * an expected value.
 */
#pragma once

// Pieces every hash test needs: hex text, ASCII and random messages, OpenSSL's libcrypto as the
// independent oracle, and scratch files.

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "foundation/Text.h"
#include "foundation/Types.h"
#include "support/ScratchFile.h"

namespace hashtest {

using sekvora::TBytes;

inline std::string Hex(const std::uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}
template <class C>
std::string Hex(const C& c) {
    return Hex(c.data(), c.size());
}

// Takes two digits per byte, so "0aff" gives 0x0a and 0xff; a single digit left at the end is
// ignored.
inline TBytes FromHex(const std::string& hex) {
    TBytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline TBytes Ascii(const std::string& s) {
    return TBytes(s.begin(), s.end());
}

inline TBytes RandomBytes(std::mt19937& rng, std::size_t n) {
    TBytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

inline TBytes OpenSSLDigest(const EVP_MD* md, const TBytes& message) {
    // Sized for the longest digest, then cut to the length OpenSSL reports, such as 20 for SHA-1.
    TBytes out(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    if (EVP_Digest(message.data(), message.size(), out.data(), &length, md, nullptr) != 1)
        throw std::runtime_error("EVP_Digest");
    out.resize(length);
    return out;
}

inline TBytes OpenSSLHMAC(const EVP_MD* md, const TBytes& key, const TBytes& message) {
    TBytes out(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    // An empty vector's data() may be null, so an empty key goes in as a real pointer with length
    // zero.
    static const std::uint8_t none = 0;
    if (HMAC(md, key.empty() ? &none : key.data(), static_cast<int>(key.size()), message.data(), message.size(),
             out.data(), &length) == nullptr)
        throw std::runtime_error("HMAC");
    out.resize(length);
    return out;
}

using testsupport::ScratchFile;

}  // namespace hashtest
