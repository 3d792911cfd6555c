/*
 * Expected digests and MACs come from libcrypto here: each helper lets it write into a buffer of
 * the largest digest size, trims that to the length reported, and throws on failure so no test
 * compares against garbage.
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
#include "support/Bytes.h"
#include "support/ScratchFile.h"

namespace hashtest {

using sekvora::TBytes;

using testsupport::HexDecode;
using testsupport::HexEncode;
using testsupport::RandomBytes;

inline TBytes Ascii(const std::string& s) {
    // The string's length counts, so embedded NULs are kept and no terminator is added.
    return TBytes(s.begin(), s.end());
}

inline TBytes OpenSSLDigest(const EVP_MD* md, const TBytes& message) {
    TBytes out(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    if (EVP_Digest(message.data(), message.size(), out.data(), &length, md, nullptr) != 1)
        throw std::runtime_error("EVP_Digest");
    // For SHA-1 the reported length is 20, so 20 bytes remain.
    out.resize(length);
    return out;
}

inline TBytes OpenSSLHMAC(const EVP_MD* md, const TBytes& key, const TBytes& message) {
    TBytes out(EVP_MAX_MD_SIZE);
    unsigned length = 0;
    // An empty vector's data() may be null, which libcrypto can take as no key given; this byte
    // supplies a valid pointer, unread because the length stays 0.
    static const std::uint8_t none = 0;
    if (HMAC(md, key.empty() ? &none : key.data(), static_cast<int>(key.size()), message.data(), message.size(),
             out.data(), &length) == nullptr)
        throw std::runtime_error("HMAC");
    out.resize(length);
    return out;
}

using testsupport::ScratchFile;

}  // namespace hashtest
