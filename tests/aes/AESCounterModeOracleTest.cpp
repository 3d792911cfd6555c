#include <gtest/gtest.h>
#include <sekvora/sekvora.h>

#include <cstdlib>
#include <random>

#include "AESTestSupport.h"

using namespace sekvora;

namespace {

// A counter block whose low bytes are often all ones, so that carries across bytes and across the 64-bit halves
// turn up within a few blocks.
TBytes RandomCounter(std::mt19937_64& rng) {
    TBytes ctr(16);
    for (Byte& b : ctr) b = static_cast<Byte>(rng());
    const std::size_t ones = rng() % 17;
    const bool fromFront = rng() & 1;  // the low end is byte 15 when big-endian, byte 0 when little-endian
    for (std::size_t i = 0; i < ones; ++i) ctr[fromFront ? i : 15 - i] = 0xFF;
    if (ones > 0 && ones < 16 && (rng() & 1)) ctr[fromFront ? ones - 1 : 16 - ones] = 0xFE;
    return ctr;
}

// Under LittleEndian the cipher sees the counter reversed, counting up from byte 0.
TBytes LittleEndianCounterBlocks(const TBytes& ctr, std::size_t blocks) {
    TBytes block(ctr.rbegin(), ctr.rend());
    TBytes all;
    for (std::size_t i = 0; i < blocks; ++i) {
        all.insert(all.end(), block.begin(), block.end());
        for (std::size_t j = 0; j < 16 && ++block[j] == 0; ++j) {
        }
    }
    return all;
}

TEST(AESCounterModeOracle, RandomisedAgainstOpenSSL) {
    // A fresh seed each run widens the search; SEKVORA_AES_SEED replays a reported failure.
    const char* fixed = std::getenv("SEKVORA_AES_SEED");
    const std::uint64_t seed = fixed != nullptr ? std::strtoull(fixed, nullptr, 10) : std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937_64 rng(seed);

    for (int round = 0; round < 400; ++round) {
        const std::size_t keyBytes = 16 + 8 * (round % 3);
        const TEndian endian = (round / 3) % 2 ? TEndian::LittleEndian : TEndian::BigEndian;
        std::size_t n;
        switch (rng() % 4) {
            case 0:
                n = 1 + rng() % 48;
                break;
            case 1:
                n = 1 + rng() % 2048;
                break;
            case 2:
                n = 16 * (1 + rng() % 200);
                break;
            default:
                n = 1 + rng() % 200000;
                break;
        }
        TBytes key(keyBytes), plain(n);
        for (Byte& b : key) b = static_cast<Byte>(rng());
        for (Byte& b : plain) b = static_cast<Byte>(rng());
        const TBytes ctr = RandomCounter(rng);
        SCOPED_TRACE(testing::Message() << "round " << round << ", key " << keyBytes << ", length " << n
                                        << (endian == TEndian::LittleEndian ? ", little" : ", big"));

        const TBytes expected =
            endian == TEndian::BigEndian
                ? aes_test::OpenSSLRun(key, plain, true, ctr)
                : aes_test::XorWithEcbKeystream(key, LittleEndianCounterBlocks(ctr, (n + 15) / 16), plain);

        TAESModes modes;
        modes.SetEndian(endian);
        TBytes cipher(n);
        ASSERT_EQ(modes.EncryptCTRBuffer(plain, cipher, key, ctr), 0);
        ASSERT_EQ(cipher, expected);
        TBytes back(n);
        ASSERT_EQ(modes.DecryptCTRBuffer(cipher, back, key, ctr), 0);
        ASSERT_EQ(back, plain);
    }
}

}  // namespace
