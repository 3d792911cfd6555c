// TAESModes' block modes against OpenSSL's EVP ciphers as the independent implementation.
#include <gtest/gtest.h>
#include <sekvora/sekvora.h>

#include <cstdlib>
#include <random>

#include "AESTestSupport.h"

using namespace sekvora;
using aes_test::Concat;
using aes_test::OpenSSLEvp;
using aes_test::OpenSSLModeName;
using aes_test::Pkcs7;
using aes_test::RandomBytes;

namespace {

std::uint64_t Seed() {
    // A fresh seed each run widens the search; SEKVORA_AES_SEED replays a reported failure.
    const char* fixed = std::getenv("SEKVORA_AES_SEED");
    return fixed != nullptr ? std::strtoull(fixed, nullptr, 10) : std::random_device{}();
}

std::size_t RandomLength(std::mt19937_64& rng) {
    switch (rng() % 4) {
        case 0:
            return rng() % 49;
        case 1:
            return rng() % 2049;
        case 2:
            return 16 * (rng() % 300);
        default:
            return rng() % 300000;
    }
}

// What OpenSSL makes of the plaintext in this mode: PKCS#7 applied by hand (OpenSSL pads neither OFB nor counter
// mode), CS3 for CTS.
TBytes Expected(int mode, const TBytes& key, const TBytes& iv, const TBytes& plain, bool padding) {
    TBytes out;
    const TBytes input = padding && mode != 4 ? Pkcs7(plain) : plain;
    if (!OpenSSLEvp(OpenSSLModeName(mode, key.size()), key, mode == 0 ? TBytes{} : iv, input, true, false, out))
        throw std::runtime_error("OpenSSL refused to encrypt");
    return out;
}

TEST(AESBlockModesOracle, EveryModeKeySizeAndIvFormAgreesWithOpenSSL) {
    const std::uint64_t seed = Seed();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937_64 rng(seed);
    const TAESModes modes;
    for (int round = 0; round < 360; ++round) {
        const int mode = round % 5;
        const std::size_t keyBytes = 16 + 8 * ((round / 5) % 3);
        const bool ivIn = (round / 15) % 2 == 1;
        bool padding = mode == 4 || rng() % 3 != 0;
        std::size_t n = RandomLength(rng);
        if (mode == 4 && n < 16) n += 16;
        if (!padding) n -= n % 16;
        // Encryption reads only the first keySizeBits / 8 bytes of a longer key.
        const TBytes longKey = RandomBytes(rng, 32);
        const TBytes key(longKey.begin(), longKey.begin() + static_cast<std::ptrdiff_t>(keyBytes));
        const TBytes plain = RandomBytes(rng, n);
        const TBytes givenIv = RandomBytes(rng, 16);
        SCOPED_TRACE(testing::Message() << "round " << round << ", mode " << mode << ", key " << keyBytes << ", length "
                                        << n << (ivIn ? ", IV in" : ", IV given") << (padding ? ", padding" : ""));

        TBytes cipher(n + 48, 0);
        ASSERT_EQ(modes.EncryptBinaryBuffer(plain, cipher, longKey, static_cast<Integer>(8 * keyBytes), ivIn, givenIv,
                                            padding, mode),
                  0);
        const std::size_t front = ivIn && mode != 0 ? 16 : 0;
        const TBytes iv = front ? TBytes(cipher.begin(), cipher.begin() + 16) : givenIv;
        const TBytes expected = Expected(mode, key, iv, plain, padding);
        ASSERT_EQ(TBytes(cipher.begin() + static_cast<std::ptrdiff_t>(front),
                         cipher.begin() + static_cast<std::ptrdiff_t>(front + expected.size())),
                  expected);
        if (mode == 4) {
            ASSERT_EQ(cipher.size(), front + n);
        }

        const TBytes sent = Concat(front ? iv : TBytes{}, expected);
        TBytes back(sent.size() + 1, 0xEE);
        if (sent.empty()) {
            ASSERT_EQ(modes.DecryptBinaryBuffer(sent, back, key, 0, ivIn, givenIv, padding, mode), -201);
        } else {
            ASSERT_EQ(modes.DecryptBinaryBuffer(sent, back, key, 0, ivIn, givenIv, padding, mode), 0);
            ASSERT_EQ(back, plain);
        }
    }
}

// CS3 for every length that steals from the block before, and a few long ones, both ways.
TEST(AESBlockModesOracle, CiphertextStealingMatchesOpenSSLCs3) {
    std::mt19937_64 rng(0xC5C5C5);
    const TAESModes modes;
    std::vector<std::size_t> lengths;
    for (std::size_t n = 16; n <= 80; ++n) lengths.push_back(n);
    for (std::size_t n : {255u, 256u, 1000u, 4097u, 65541u, 200000u}) lengths.push_back(n);
    for (std::size_t keyBytes : {16u, 24u, 32u}) {
        for (std::size_t n : lengths) {
            SCOPED_TRACE(testing::Message() << "key " << keyBytes << ", length " << n);
            const TBytes key = RandomBytes(rng, keyBytes), iv = RandomBytes(rng, 16), plain = RandomBytes(rng, n);
            TBytes expected;
            ASSERT_TRUE(OpenSSLEvp(OpenSSLModeName(4, keyBytes), key, iv, plain, true, false, expected));
            TBytes cipher(n);
            ASSERT_EQ(
                modes.EncryptBinaryBuffer(plain, cipher, key, static_cast<Integer>(8 * keyBytes), false, iv, true, 4),
                0);
            ASSERT_EQ(cipher, expected);
            TBytes back(n);
            ASSERT_EQ(modes.DecryptBinaryBuffer(expected, back, key, 0, false, iv, true, 4), 0);
            ASSERT_EQ(back, plain);
        }
    }
}

// Last blocks whose padding is right, nearly right or wrong in every way: this library must accept exactly the
// tails OpenSSL accepts, give the same plaintext when it does, and leave nothing of it behind when it does not.
TEST(AESBlockModesOracle, PaddingIsAcceptedExactlyWhereOpenSSLAcceptsIt) {
    const std::uint64_t seed = Seed();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937_64 rng(seed);
    const TAESModes modes;
    int accepted = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        const int mode = round % 2;  // ECB and CBC, where OpenSSL checks the padding itself
        const TBytes key = RandomBytes(rng, 16 + 8 * (rng() % 3)), iv = RandomBytes(rng, 16);
        TBytes plain = RandomBytes(rng, 16 * (1 + rng() % 4));
        const std::size_t v = rng() % 19;
        for (std::size_t i = 1; i <= std::min<std::size_t>(v, 16); ++i) plain[plain.size() - i] = static_cast<Byte>(v);
        if (rng() % 3 == 0) plain[plain.size() - 1 - rng() % 16] ^= static_cast<Byte>(1 + rng() % 255);
        SCOPED_TRACE(testing::Message() << "round " << round << ", last block " << testing::PrintToString(plain));

        TBytes cipher, openssl;
        ASSERT_TRUE(OpenSSLEvp(OpenSSLModeName(mode, key.size()), key, iv, plain, true, false, cipher));
        const bool valid =
            OpenSSLEvp(OpenSSLModeName(mode, key.size()), key, mode ? iv : TBytes{}, cipher, false, true, openssl);
        TBytes ours(cipher.size(), 0xEE);
        const Integer result = modes.DecryptBinaryBuffer(cipher, ours, key, 0, false, iv, true, mode);
        if (valid) {
            ++accepted;
            ASSERT_EQ(result, 0);
            ASSERT_EQ(ours, openssl);
        } else {
            ++refused;
            ASSERT_EQ(result, -208);
            ASSERT_EQ(ours, TBytes(cipher.size(), 0)) << "the refused plaintext must be cleared";
        }
    }
    EXPECT_GT(accepted, 300);
    EXPECT_GT(refused, 300);
}

}  // namespace
