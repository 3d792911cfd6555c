#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/Types.h"

namespace aes_test {

using sekvora::Byte;
using sekvora::TBytes;

// Hex text to bytes; blanks are skipped so that vectors can be typed in as the documents print them.
inline TBytes Hex(std::string_view text) {
    TBytes out;
    int pending = -1;
    for (char ch : text) {
        if (ch == ' ') continue;
        int v;
        if (ch >= '0' && ch <= '9')
            v = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            v = ch - 'A' + 10;
        else
            throw std::invalid_argument("bad hex digit");
        if (pending < 0) {
            pending = v;
        } else {
            out.push_back(static_cast<Byte>(pending * 16 + v));
            pending = -1;
        }
    }
    if (pending >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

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

}  // namespace aes_test
