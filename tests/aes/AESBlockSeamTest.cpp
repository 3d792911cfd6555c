/*
 * Compares the fast AES block paths with the portable reference, byte for byte, on the same key
 * schedule, input and run length. One table holds the paths that treat blocks independently, the
 * other those that carry a chaining value, and the tests walk both tables over key sizes and run
 * lengths. A Fixture refills schedule, data and chaining value before each combination. Further
 * tests check which provider the seam reports and that bad key lengths are refused.
 */
#include <gtest/gtest.h>
#include <sekvora/sekvora.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "aes/detail/AESNI.h"
#include "aes/detail/BlockCipher.h"
#include "foundation/detail/CpuFeatures.h"

using namespace sekvora;
namespace ad = sekvora::aes::detail;

namespace {

using PlainRun = void (*)(const TCharArray60_4&, Cardinal, const Byte*, Byte*, std::size_t);
using SeamChainRun = void (*)(const TCharArray60_4&, Cardinal, TCharArray16&, const Byte*, Byte*, std::size_t);
using KernelChainRun = void (*)(const TCharArray60_4&, Cardinal, Byte*, const Byte*, Byte*, std::size_t);

// Every fast path under test, named, next to the reference it must equal. Kernels the processor lacks are left out.
struct PlainCase {
    std::string name;
    PlainRun run, reference;
};
// The two signatures differ in how they take the chaining value: run gets a raw pointer to 16
// bytes, reference gets the array itself.
struct ChainCase {
    std::string name;
    KernelChainRun run;
    SeamChainRun reference;
};

// Gives a seam function the signature of a kernel, so both fit in one table. Seam is a template
// argument, which makes each instantiation a plain function that can be stored as a pointer. The
// chaining value is copied back after the run, because a following run over the rest of the
// message continues from it.
template <SeamChainRun Seam>
void ThroughSeam(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out, std::size_t blocks) {
    TCharArray16 v;
    std::memcpy(v.data(), chain, 16);
    Seam(w, nk, v, in, out, blocks);
    std::memcpy(chain, v.data(), 16);
}

std::vector<PlainCase> PlainCases() {
    std::vector<PlainCase> cases = {{"seam encrypt", ad::EncryptBlocks, ad::ReferenceEncryptBlocks},
                                    {"seam decrypt", ad::DecryptBlocks, ad::ReferenceDecryptBlocks}};
#if defined(__x86_64__)
    // The kernels are called directly here, past the choice the seam makes, so the processor must
    // be asked first: an unsupported instruction would end the whole test program.
    if (sekvora::detail::CpuHasVaes()) {
        cases.push_back({"vaes encrypt", ad::VaesEncryptBlocks, ad::ReferenceEncryptBlocks});
        cases.push_back({"vaes decrypt", ad::VaesDecryptBlocks, ad::ReferenceDecryptBlocks});
    }
#endif
    return cases;
}

std::vector<ChainCase> ChainCases() {
    std::vector<ChainCase> cases = {
        {"seam cbc encrypt", ThroughSeam<ad::CbcEncryptBlocks>, ad::ReferenceCbcEncryptBlocks},
        {"seam cbc decrypt", ThroughSeam<ad::CbcDecryptBlocks>, ad::ReferenceCbcDecryptBlocks},
        {"seam ofb", ThroughSeam<ad::OfbXorBlocks>, ad::ReferenceOfbXorBlocks}};
#if defined(__x86_64__)
    if (sekvora::detail::CpuHasAesNi()) {
        cases.push_back({"aes-ni cbc encrypt", ad::AesNiCbcEncrypt, ad::ReferenceCbcEncryptBlocks});
        cases.push_back({"aes-ni cbc decrypt", ad::AesNiCbcDecrypt, ad::ReferenceCbcDecryptBlocks});
        cases.push_back({"aes-ni ofb", ad::AesNiOfbXor, ad::ReferenceOfbXorBlocks});
    }
    // CBC decryption can work on many blocks at once, since each block needs only ciphertext that
    // is already present. CBC encryption and OFB feed each result into the next block.
    if (sekvora::detail::CpuHasVaes())
        cases.push_back({"vaes cbc decrypt", ad::VaesCbcDecrypt, ad::ReferenceCbcDecryptBlocks});
#endif
    return cases;
}

// Run lengths around the eight- and sixteen-block groups of the parallel kernels, their tails and both together.
const std::size_t kBlockCounts[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 18, 31, 32, 33, 47, 100};

// The seed is fixed, so a failure repeats with the same bytes. The schedule is not cleared between
// fills: after an nk of 8, an nk of 4 leaves old words behind its own, and both sides of a
// comparison receive that same array.
struct Fixture {
    std::mt19937_64 rng{0xB10C5EA3};
    TCharArray60_4 w{};
    TBytes data;
    TCharArray16 chain{};

    void Fill(Cardinal nk, std::size_t blocks) {
        TBytes key(4 * nk);
        for (Byte& b : key) b = static_cast<Byte>(rng());
        TAESCore().KeyExpansion(key, w, nk);
        data.resize(16 * blocks);
        for (Byte& b : data) b = static_cast<Byte>(rng());
        for (Byte& b : chain) b = static_cast<Byte>(rng());
    }
};

TEST(AESBlockSeam, NamesThePathItTakes) {
    const std::string provider = ad::BlockCipherProvider();
    // VAES is asked about first, so a processor that has both must report "vaes".
    if (sekvora::detail::CpuHasVaes())
        EXPECT_EQ(provider, "vaes");
    else if (sekvora::detail::CpuHasAesNi())
        EXPECT_EQ(provider, "aes-ni");
    else
        EXPECT_EQ(provider, "reference");
    EXPECT_EQ(ad::BlockCipherUsesAesNi(), provider != "reference");
}

TEST(AESBlockSeam, EveryParallelPathMatchesTheReferenceInAndOutOfPlace) {
    Fixture f;
    for (const PlainCase& c : PlainCases())
        for (Cardinal nk : {4u, 6u, 8u})
            for (std::size_t blocks : kBlockCounts) {
                SCOPED_TRACE(testing::Message() << c.name << ", nk " << nk << ", " << blocks << " blocks");
                f.Fill(nk, blocks);
                TBytes expected(f.data.size()), actual(f.data.size());
                // The reference has to run before the in-place call below, which overwrites
                // f.data.
                c.reference(f.w, nk, f.data.data(), expected.data(), blocks);
                c.run(f.w, nk, f.data.data(), actual.data(), blocks);
                ASSERT_EQ(actual, expected);
                // With input and output the same, a kernel that stored a block before loading all
                // it still needs would give wrong bytes.
                c.run(f.w, nk, f.data.data(), f.data.data(), blocks);
                ASSERT_EQ(f.data, expected);
            }
}

// A chained run must give what the reference gives, leave the chaining value the reference leaves, and give the same
// again when the message is cut into two runs at any block.
TEST(AESBlockSeam, EveryChainedPathMatchesTheReferenceAcrossCuts) {
    Fixture f;
    for (const ChainCase& c : ChainCases())
        for (Cardinal nk : {4u, 6u, 8u})
            for (std::size_t blocks : kBlockCounts) {
                SCOPED_TRACE(testing::Message() << c.name << ", nk " << nk << ", " << blocks << " blocks");
                f.Fill(nk, blocks);
                TBytes expected(f.data.size());
                TCharArray16 expectedChain = f.chain;
                c.reference(f.w, nk, expectedChain, f.data.data(), expected.data(), blocks);

                // The cut may fall at either end: for 8 blocks the remainder by 9 gives 0 to 8. A
                // cut of 3 makes runs of 3 and 5 blocks, the second starting at byte 48; a cut of
                // 0 or 8 makes one run empty, which must leave the chaining value alone.
                const std::size_t cut = blocks == 0 ? 0 : f.rng() % (blocks + 1);
                TBytes actual(f.data.size());
                TCharArray16 chain = f.chain;
                c.run(f.w, nk, chain.data(), f.data.data(), actual.data(), cut);
                c.run(f.w, nk, chain.data(), f.data.data() + 16 * cut, actual.data() + 16 * cut, blocks - cut);
                ASSERT_EQ(actual, expected) << "cut at " << cut;
                ASSERT_EQ(chain, expectedChain);

                // The two runs have advanced the chaining value, so it is reset. In place, CBC
                // decryption overwrites the ciphertext that the next block still needs, so that
                // must be kept aside.
                chain = f.chain;
                c.run(f.w, nk, chain.data(), f.data.data(), f.data.data(), blocks);
                ASSERT_EQ(f.data, expected) << "in place";
            }
}

TEST(AESBlockSeam, RefusesABadKeyLengthBeforeWriting) {
    const TCharArray60_4 w{};
    TCharArray16 chain{};
    // The same buffer serves as input and output, so a block written before the refusal would
    // disturb the 0x5A pattern checked at the end.
    TBytes data(32, 0x5A);
    EXPECT_THROW(ad::CbcEncryptBlocks(w, 5, chain, data.data(), data.data(), 2), Exception);
    EXPECT_THROW(ad::CbcDecryptBlocks(w, 10, chain, data.data(), data.data(), 2), Exception);
    EXPECT_THROW(ad::OfbXorBlocks(w, 0, chain, data.data(), data.data(), 2), Exception);
    EXPECT_EQ(data, TBytes(32, 0x5A));
}

}  // namespace
