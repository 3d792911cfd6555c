#pragma once

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstddef>
#include <random>
#include <stdexcept>
#include <string>

#include "AESTestSupport.h"

// OpenSSL as the independent GCM and CMAC, and the random inputs the comparisons feed both sides.
namespace aes_test {

inline const EVP_CIPHER* OpenSSLGcm(std::size_t keyBytes) {
    switch (keyBytes) {
        case 16:
            return EVP_aes_128_gcm();
        case 24:
            return EVP_aes_192_gcm();
        case 32:
            return EVP_aes_256_gcm();
        default:
            throw std::invalid_argument("bad key size");
    }
}

struct GcmResult {
    TBytes text;
    TBytes tag;  // all 16 bytes
};

// OpenSSL's GCM encryption with an IV of any length.
inline GcmResult OpenSSLGcmEncrypt(const TBytes& key, const TBytes& iv, const TBytes& aad, const TBytes& plain) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    GcmResult r{TBytes(plain.size() + 16), TBytes(16)};
    int len = 0, fin = 0;
    bool ok = EVP_EncryptInit_ex(ctx, OpenSSLGcm(key.size()), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), iv.data()) == 1;
    if (ok && !aad.empty()) ok = EVP_EncryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1;
    len = 0;
    if (ok && !plain.empty())
        ok = EVP_EncryptUpdate(ctx, r.text.data(), &len, plain.data(), static_cast<int>(plain.size())) == 1;
    ok = ok && EVP_EncryptFinal_ex(ctx, r.text.data() + len, &fin) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, r.tag.data()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) throw std::runtime_error("OpenSSL GCM failed");
    r.text.resize(static_cast<std::size_t>(len + fin));
    return r;
}

// OpenSSL's CMAC through EVP_MAC: the full 16-byte tag.
inline TBytes OpenSSLCmac(const TBytes& key, const TBytes& message) {
    static const char* const names[] = {"", "", "AES-128-CBC", "AES-192-CBC", "AES-256-CBC"};
    if (key.size() != 16 && key.size() != 24 && key.size() != 32) throw std::invalid_argument("bad key size");
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    EVP_MAC_CTX* ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, const_cast<char*>(names[key.size() / 8]), 0),
        OSSL_PARAM_construct_end()};
    TBytes tag(16);
    std::size_t outLen = 0;
    const bool ok = ctx != nullptr && EVP_MAC_init(ctx, key.data(), key.size(), params) == 1 &&
                    EVP_MAC_update(ctx, message.data(), message.size()) == 1 &&
                    EVP_MAC_final(ctx, tag.data(), &outLen, tag.size()) == 1 && outLen == 16;
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    if (!ok) throw std::runtime_error("OpenSSL CMAC failed");
    return tag;
}

// Mostly short lengths, where the block and tail edges are, and now and then a long one.
inline std::size_t RandomLength(std::mt19937_64& rng, std::size_t longest) {
    switch (rng() % 4) {
        case 0:
            return rng() % 40;
        case 1:
            return 16 * (rng() % 40) + rng() % 2;
        case 2:
            return rng() % 4096;
        default:
            return rng() % (longest + 1);
    }
}

// A seed from the environment replays a reported failure; otherwise each run tries new inputs.
inline std::uint64_t TestSeed() {
    const char* fixed = std::getenv("SEKVORA_AES_SEED");
    return fixed != nullptr ? std::strtoull(fixed, nullptr, 10) : std::random_device{}();
}

}  // namespace aes_test
