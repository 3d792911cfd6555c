#pragma once

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstddef>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Types.h"
#include "support/Bytes.h"

namespace aes_test {

using sekvora::Byte;
using sekvora::TBytes;

using testsupport::HexDecode;
using testsupport::RandomBytes;

inline const EVP_CIPHER* OpenSSLCipher(std::size_t keyBytes, bool ctr) {
    switch (keyBytes) {
        case 16:
            return ctr ? EVP_aes_128_ctr() : EVP_aes_128_ecb();
        case 24:
            return ctr ? EVP_aes_192_ctr() : EVP_aes_192_ecb();
        case 32:
            return ctr ? EVP_aes_256_ctr() : EVP_aes_256_ecb();
        default:
            throw std::invalid_argument("bad key size");
    }
}

// OpenSSL as the independent AES: ECB over whole blocks, or its own counter mode (a 128-bit big-endian counter).
inline TBytes OpenSSLRun(const TBytes& key, const TBytes& input, bool ctr, const TBytes& iv, bool encrypt = true) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr) throw std::runtime_error("EVP_CIPHER_CTX_new");
    TBytes out(input.size() + 16);
    int len1 = 0, len2 = 0;
    bool ok = EVP_CipherInit_ex(ctx, OpenSSLCipher(key.size(), ctr), nullptr, key.data(), ctr ? iv.data() : nullptr,
                                encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_CipherUpdate(ctx, out.data(), &len1, input.data(), static_cast<int>(input.size())) == 1 &&
              EVP_CipherFinal_ex(ctx, out.data() + len1, &len2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) throw std::runtime_error("OpenSSL cipher failed");
    out.resize(static_cast<std::size_t>(len1 + len2));
    return out;
}

inline TBytes OpenSSLEcb(const TBytes& key, const TBytes& blocks, bool encrypt = true) {
    return OpenSSLRun(key, blocks, false, {}, encrypt);
}

// Counter mode built by hand from OpenSSL's ECB: keystream block i is the ECB encryption of counterBlocks[16i ..],
// which the caller lays out itself. Returns input xor keystream, cut to the input's length.
inline TBytes XorWithEcbKeystream(const TBytes& key, const TBytes& counterBlocks, const TBytes& input) {
    const TBytes keystream = OpenSSLEcb(key, counterBlocks);
    if (keystream.size() < input.size()) throw std::invalid_argument("too few counter blocks");
    TBytes out(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) out[i] = static_cast<Byte>(input[i] ^ keystream[i]);
    return out;
}

// OpenSSL's EVP cipher of the given name ("AES-128-CBC", "AES-256-OFB", "AES-192-CBC-CTS", ...) over input, with its
// PKCS#7 padding on or off and, for the CTS ciphers, the CS3 variant. Returns false where OpenSSL refuses the input,
// as it does a bad padding on decryption.
inline bool OpenSSLEvp(const std::string& name, const TBytes& key, const TBytes& iv, const TBytes& input, bool encrypt,
                       bool padding, TBytes& out) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (cipher == nullptr || ctx == nullptr) throw std::runtime_error("OpenSSL has no " + name);
    out.assign(input.size() + 32, 0);
    int len1 = 0, len2 = 0;
    char cs3[] = "CS3";
    const OSSL_PARAM cts[] = {OSSL_PARAM_construct_utf8_string(OSSL_CIPHER_PARAM_CTS_MODE, cs3, 0),
                              OSSL_PARAM_construct_end()};
    const bool isCts = name.size() > 4 && name.compare(name.size() - 4, 4, "-CTS") == 0;
    bool ok = EVP_CipherInit_ex2(ctx, cipher, key.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0,
                                 isCts ? cts : nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0) == 1 &&
              EVP_CipherUpdate(ctx, out.data(), &len1, input.data(), static_cast<int>(input.size())) == 1 &&
              EVP_CipherFinal_ex(ctx, out.data() + len1, &len2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    out.resize(ok ? static_cast<std::size_t>(len1 + len2) : 0);
    return ok;
}

// The OpenSSL name of a block mode of TAESModes (0 ECB, 1 CBC, 2 OFB, 3 counter, 4 CTS) for a key of keyBytes.
inline std::string OpenSSLModeName(int mode, std::size_t keyBytes) {
    static const char* const kSuffix[] = {"ECB", "CBC", "OFB", "CTR", "CBC-CTS"};
    return "AES-" + std::to_string(8 * keyBytes) + "-" + kSuffix[mode];
}

// PKCS#7 as this library pads: 1 to 16 bytes, each equal to their count, always at least one.
inline TBytes Pkcs7(TBytes data) {
    const std::size_t pad = 16 - data.size() % 16;
    data.insert(data.end(), pad, static_cast<Byte>(pad));
    return data;
}

inline TBytes Concat(TBytes a, const TBytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace aes_test
