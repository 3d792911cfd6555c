#pragma once

// Helpers of the SHA-3 and PBKDF2 tests: hex text, OpenSSL as an oracle, a
// bit-level Keccak sponge written from the FIPS 202 text (for the sponges
// OpenSSL does not offer), temporary files and a stream that fails.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

#include "HashTestSupport.h"
#include "foundation/Exception.h"
#include "foundation/TStream.h"
#include "foundation/Text.h"
#include "foundation/Types.h"
#include "hash/TSHA3Core.h"
#include "support/Streams.h"

namespace sha3test {

using sekvora::TBytes;

using hashtest::Ascii;
using hashtest::HexDecode;
using hashtest::HexEncode;
using hashtest::OpenSSLDigest;
using hashtest::OpenSSLHMAC;
using hashtest::RandomBytes;
using hashtest::ScratchFile;

inline const EVP_MD* OpenSSLSHA3(unsigned bits) {
    switch (bits) {
        case 224:
            return EVP_sha3_224();
        case 256:
            return EVP_sha3_256();
        case 384:
            return EVP_sha3_384();
        case 512:
            return EVP_sha3_512();
    }
    throw std::invalid_argument("SHA3 size");
}

// SHAKE128 for version 256, SHAKE256 for 512.
inline TBytes OpenSSLShake(unsigned version, const TBytes& message, std::size_t length) {
    TBytes out(length);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = EVP_DigestInit_ex(ctx, version == 256 ? EVP_shake128() : EVP_shake256(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx, message.data(), message.size()) == 1 &&
                    (length == 0 || EVP_DigestFinalXOF(ctx, out.data(), length) == 1);
    EVP_MD_CTX_free(ctx);
    if (!ok) throw std::runtime_error("SHAKE");
    return out;
}

// HMACXOF built from OpenSSL's SHAKE: K0 of 168 bytes for both versions (a
// longer key replaced by 168 bytes of SHAKE), SHAKE over K0^ipad || M for an
// inner value of innerLength bytes, SHAKE over K0^opad || inner for outLength bytes.
inline TBytes OpenSSLHmacXof(unsigned version, const TBytes& key, const TBytes& message, std::size_t innerLength,
                             std::size_t outLength) {
    TBytes k0(168, 0);
    if (key.size() > 168)
        k0 = OpenSSLShake(version, key, 168);
    else
        std::copy(key.begin(), key.end(), k0.begin());
    TBytes inner(168), outer(168);
    for (int i = 0; i < 168; ++i) {
        inner[i] = k0[i] ^ 0x36;
        outer[i] = k0[i] ^ 0x5C;
    }
    inner.insert(inner.end(), message.begin(), message.end());
    const TBytes innerValue = OpenSSLShake(version, inner, innerLength);
    outer.insert(outer.end(), innerValue.begin(), innerValue.end());
    return OpenSSLShake(version, outer, outLength);
}

// Keccak-f[1600] and the sponge as FIPS 202 states them (sections 3.2, 4,
// 5.1, 6): rho offsets and round constants derived by their algorithms,
// padding built bit by bit. Slow and independent of the library's tables.
class ReferenceKeccak {
public:
    static void Permute(std::array<std::uint64_t, 25>& a) {
        const auto& t = Tables();
        for (int round = 0; round < 24; ++round) {
            std::uint64_t c[5], d[5];
            for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
            for (int x = 0; x < 5; ++x) d[x] = c[(x + 4) % 5] ^ Rot(c[(x + 1) % 5], 1);
            for (int i = 0; i < 25; ++i) a[i] ^= d[i % 5];
            std::array<std::uint64_t, 25> b{};
            for (int x = 0; x < 5; ++x)
                for (int y = 0; y < 5; ++y) b[y + 5 * ((2 * x + 3 * y) % 5)] = Rot(a[x + 5 * y], t.rho[x + 5 * y]);
            for (int x = 0; x < 5; ++x)
                for (int y = 0; y < 5; ++y)
                    a[x + 5 * y] = b[x + 5 * y] ^ (~b[(x + 1) % 5 + 5 * y] & b[(x + 2) % 5 + 5 * y]);
            a[0] ^= t.rc[round];
        }
    }

    // Keccak[c](M || suffix, outBytes) with the suffix bits in FIPS 202
    // order ("01" for SHA-3, "1111" for SHAKE).
    static TBytes Sponge(unsigned capacityBits, const TBytes& message, const std::string& suffix,
                         std::size_t outBytes) {
        const unsigned r = 1600 - capacityBits;
        std::vector<int> bits;
        for (auto byte : message)
            for (int i = 0; i < 8; ++i) bits.push_back((byte >> i) & 1);
        for (char ch : suffix) bits.push_back(ch == '1');
        bits.push_back(1);
        while ((bits.size() + 1) % r != 0) bits.push_back(0);
        bits.push_back(1);
        std::array<std::uint64_t, 25> a{};
        for (std::size_t block = 0; block < bits.size(); block += r) {
            for (unsigned i = 0; i < r; ++i)
                if (bits[block + i]) a[i / 64] ^= std::uint64_t{1} << (i % 64);
            Permute(a);
        }
        TBytes out;
        for (;;) {
            for (unsigned i = 0; i < r / 8; ++i) {
                if (out.size() == outBytes) return out;
                out.push_back(static_cast<std::uint8_t>(a[i / 8] >> (8 * (i % 8))));
            }
            Permute(a);
        }
    }

private:
    struct TableSet {
        int rho[25];
        std::uint64_t rc[24];
    };
    static std::uint64_t Rot(std::uint64_t v, int n) { return n == 0 ? v : (v << n) | (v >> (64 - n)); }
    static int Rc(int t) {
        if (t % 255 == 0) return 1;
        unsigned R = 0x80;  // R = 10000000, bit 0 the leftmost
        for (int i = 1; i <= t % 255; ++i) {
            unsigned bits[9];
            bits[0] = 0;
            for (int j = 0; j < 8; ++j) bits[j + 1] = (R >> (7 - j)) & 1;
            bits[0] ^= bits[8];
            bits[4] ^= bits[8];
            bits[5] ^= bits[8];
            bits[6] ^= bits[8];
            R = 0;
            for (int j = 0; j < 8; ++j) R |= bits[j] << (7 - j);
        }
        return (R >> 7) & 1;
    }
    static const TableSet& Tables() {
        static const TableSet tables = [] {
            TableSet t{};
            int x = 1, y = 0;
            for (int step = 0; step < 24; ++step) {
                t.rho[x + 5 * y] = ((step + 1) * (step + 2) / 2) % 64;
                const int nx = y, ny = (2 * x + 3 * y) % 5;
                x = nx;
                y = ny;
            }
            for (int round = 0; round < 24; ++round)
                for (int j = 0; j <= 6; ++j)
                    if (Rc(j + 7 * round)) t.rc[round] |= std::uint64_t{1} << ((1 << j) - 1);
            return t;
        }();
        return tables;
    }
};

// Exposes the sponge parameters that every operation leaves behind.
class ProbedSHA3 : public sekvora::TSHA3Core {
public:
    using sekvora::TSHA3Core::TSHA3Core;
    sekvora::UInt64 Rate() const { return FRate; }
    sekvora::UInt64 Capacity() const { return FCapacity; }
};

using testsupport::FailingStream;

}  // namespace sha3test
