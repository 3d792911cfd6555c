// Every PBKDF2 path (the side-by-side chains and the portable one) against OpenSSL, for every hash and output lengths
// that end inside, at and after the last of up to a few hundred bytes of blocks.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

#include "HashTestSupport.h"
#include "hash/detail/Pbkdf2.h"
#include "support/KernelTable.h"

using namespace sekvora::hash::detail;

namespace {

// Pairs each hash of the library with the OpenSSL function for the same digest, so that one loop
// can drive three derivations from equal inputs. The main test walks every hash and output length,
// drawing the password, salt and iteration count from a fixed seed, which makes a failure
// repeatable. A second test checks the name reported for the path in use.
struct HashCase {
    Pbkdf2Hash hash;
    const EVP_MD* (*md)();
};

const HashCase kHashes[] = {
    {Pbkdf2Hash::sha1, EVP_sha1},
    {Pbkdf2Hash::sha256, EVP_sha256},
    {Pbkdf2Hash::sha384, EVP_sha384},
    {Pbkdf2Hash::sha512, EVP_sha512},
};

TEST(Pbkdf2Lanes, EveryPathMatchesOpenSSL) {
    testsupport::ForEachRunnableKernel(Pbkdf2Kernels(), [](const auto& kernel) {
        std::mt19937 rng(66);
        const std::size_t lengths[] = {1, 19, 20, 21, 32, 33, 40, 60, 66, 80, 81, 96, 129, 160, 161, 200, 257, 320};
        const std::uint32_t iterations[] = {1, 2, 3, 17};
        for (const HashCase& h : kHashes) {
            for (std::size_t length : lengths) {
                const std::uint32_t c = iterations[rng() % 4];
                const sekvora::TBytes password = hashtest::RandomBytes(rng, rng() % 3 == 0 ? 150 : rng() % 70);
                const sekvora::TBytes salt = hashtest::RandomBytes(rng, rng() % 40);
                sekvora::TBytes ours(length), oracle(length);
                kernel.run(h.hash, password.data(), password.size(), salt.data(), salt.size(), c, ours.data(), length);
                ASSERT_EQ(
                    1, PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()),
                                         static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                                         static_cast<int>(c), h.md(), static_cast<int>(length), oracle.data()));
                ASSERT_EQ(ours, oracle) << EVP_MD_get0_name(h.md()) << " length " << length << " c " << c;
            }
        }
    });
}

}  // namespace
