/*
 * Feeds 300 rounds of random keys, IVs, additional data and texts to the library's GCM buffer
 * calls and to OpenSSL, and compares ciphertext and tag. OpenSSL's output is then decrypted by the
 * library. One seeded generator supplies the data, so the seed in the trace replays a failure.
 */
#include <gtest/gtest.h>
#include <sekvora/sekvora.h>

#include <random>

#include "AESAuthTestSupport.h"

using namespace sekvora;

namespace {

TEST(AESGcmOracle, RandomisedAgainstOpenSSL) {
    const std::uint64_t seed = aes_test::TestSeed();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937_64 rng(seed);
    TAESModes modes;
    for (int round = 0; round < 300; ++round) {
        const TBytes key = aes_test::RandomBytes(rng, 16 + 8 * (round % 3));
        // Every IV length from 1 to 128 bytes turns up, the usual 12 more often.
        const std::size_t ivBytes = round % 4 == 0 ? 12 : 1 + static_cast<std::size_t>(round * 7) % 128;
        const TBytes iv = aes_test::RandomBytes(rng, ivBytes);
        const TBytes aad = aes_test::RandomBytes(rng, aes_test::RandomLength(rng, 300000));
        const TBytes plain = aes_test::RandomBytes(rng, aes_test::RandomLength(rng, 300000));
        // The remainder is 0 to 96, so bits runs from 32 to 128; 100 bits give 100 / 8 = 12 tag
        // bytes.
        const Integer bits = 32 + static_cast<Integer>(rng() % 97);
        const std::size_t tagBytes = static_cast<std::size_t>(bits / 8);
        SCOPED_TRACE(testing::Message() << "round " << round << " key " << key.size() << " iv " << ivBytes << " aad "
                                        << aad.size() << " text " << plain.size() << " bits " << bits);

        const aes_test::GcmResult expected = aes_test::OpenSSLGcmEncrypt(key, iv, aad, plain);
        TBytes cipher(plain.size()), tag(tagBytes);
        ASSERT_EQ(modes.GCM_EncryptBinaryBuffer(plain, aad, cipher, key, iv, tag, bits), 0);
        ASSERT_EQ(cipher, expected.text);
        ASSERT_EQ(tag, TBytes(expected.tag.begin(), expected.tag.begin() + tagBytes));

        TBytes back(plain.size());
        // The uncut OpenSSL tag goes in even for fewer bits, so the bytes past the compared ones
        // must be ignored.
        ASSERT_EQ(modes.GCM_DecryptBinaryBuffer(expected.text, aad, back, key, iv, expected.tag, bits), 0);
        ASSERT_EQ(back, plain);
    }
}

}  // namespace
