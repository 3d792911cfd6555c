/*
 * Compares the block cipher kernels that can run on this machine with the portable kernel, with
 * OpenSSL and with the table-based reference cipher. Tables of member pointers name the runs, and
 * nested loops take each through the three key sizes and a list of block counts. Fixture supplies
 * a key, its schedule, the data and a chaining value from one seeded generator. The portable
 * result is checked against OpenSSL first and then serves as the expected value for the kernel
 * under test. In-place runs come last because they overwrite the input.
 */
#include <gtest/gtest.h>
#include <sekvora/sekvora.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "AESTestSupport.h"
#include "aes/detail/AESBitsliced.h"
#include "aes/detail/AESReference.h"
#include "aes/detail/BlockCipher.h"
#include "support/KernelTable.h"

using namespace sekvora;
namespace ad = sekvora::aes::detail;

namespace {

// Every run of the seam, with the OpenSSL cipher that does the same over whole blocks without padding.
struct PlainOp {
    // The pointer to member lets the same loop call one run on the portable table and on the
    // kernel under test.
    const char* name;
    ad::BlockRun ad::BlockCipherRuns::*run;
    int mode;
    bool encrypt;
};
// Apart from PlainOp because a chained run also takes the chaining value, which it updates for the
// run that follows.
struct ChainOp {
    const char* name;
    ad::ChainRun ad::BlockCipherRuns::*run;
    int mode;
    bool encrypt;
};
const PlainOp kPlainOps[] = {{"encrypt", &ad::BlockCipherRuns::encrypt, 0, true},
                             {"decrypt", &ad::BlockCipherRuns::decrypt, 0, false}};
// OFB has one entry because it XORs the same keystream in both directions, so decrypting is the
// same run.
const ChainOp kChainOps[] = {{"cbc encrypt", &ad::BlockCipherRuns::cbcEncrypt, 1, true},
                             {"cbc decrypt", &ad::BlockCipherRuns::cbcDecrypt, 1, false},
                             {"ofb", &ad::BlockCipherRuns::ofb, 2, true}};

// A null iv stands for ECB and passes an empty one on. The check is an EXPECT because GoogleTest's
// ASSERT macros return without a value and do not compile in a function that returns one.
TBytes OpenSSL(int mode, bool encrypt, const TBytes& key, const TCharArray16* iv, const TBytes& data) {
    TBytes out;
    const TBytes ivBytes = iv ? TBytes(iv->begin(), iv->end()) : TBytes{};
    EXPECT_TRUE(
        aes_test::OpenSSLEvp(aes_test::OpenSSLModeName(mode, key.size()), key, ivBytes, data, encrypt, false, out));
    return out;
}

// Run lengths around the eight- and sixteen-block groups of the parallel kernels, their tails and both together.
const std::size_t kBlockCounts[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 18, 31, 32, 33, 47, 100};

// The seed is fixed, so a failure repeats. Each Fill continues the random sequence, and a new
// Fixture starts it again, which gives each kernel the same inputs.
struct Fixture {
    std::mt19937_64 rng{0xB10C5EA3};
    TCharArray60_4 w{};
    TBytes key;
    TBytes data;
    TCharArray16 chain{};

    // Replaces all the inputs for one combination. nk counts four-byte key words, so 6 means a
    // 24-byte key. The schedule is expanded from the finished key, since the kernels read w while
    // OpenSSL reads key, and the two must belong together.
    void Fill(Cardinal nk, std::size_t blocks) {
        key.resize(4 * nk);
        for (Byte& b : key) b = static_cast<Byte>(rng());
        TAESCore().KeyExpansion(key, w, nk);
        data.resize(16 * blocks);
        for (Byte& b : data) b = static_cast<Byte>(rng());
        for (Byte& b : chain) b = static_cast<Byte>(rng());
    }
};

TEST(AESBlockSeam, KeepsItsShape) {
    testsupport::ExpectSeamShape(ad::BlockCipherKernels(), ad::BlockCipherProvider());
}

TEST(AESBlockSeam, EveryParallelPathMatchesThePortableOneAndOpenSSLInAndOutOfPlace) {
    const ad::BlockCipherRuns& portable = testsupport::PortableKernel(ad::BlockCipherKernels()).run;
    testsupport::ForEachRunnableKernel(ad::BlockCipherKernels(), [&](const auto& kernel) {
        Fixture f;
        for (const PlainOp& op : kPlainOps)
            for (Cardinal nk : {4u, 6u, 8u})
                for (std::size_t blocks : kBlockCounts) {
                    SCOPED_TRACE(testing::Message() << op.name << ", nk " << nk << ", " << blocks << " blocks");
                    f.Fill(nk, blocks);
                    TBytes expected(f.data.size()), actual(f.data.size());
                    (portable.*op.run)(f.w, nk, f.data.data(), expected.data(), blocks);
                    // Once this holds, a mismatch in the next assertion points at the kernel and
                    // not at the portable code.
                    ASSERT_EQ(expected, OpenSSL(op.mode, op.encrypt, f.key, nullptr, f.data));
                    (kernel.run.*op.run)(f.w, nk, f.data.data(), actual.data(), blocks);
                    ASSERT_EQ(actual, expected);
                    (kernel.run.*op.run)(f.w, nk, f.data.data(), f.data.data(), blocks);
                    // That run read and wrote f.data, so the original input is gone; the next Fill
                    // makes new data.
                    ASSERT_EQ(f.data, expected);
                }
    });
}

// A chained run must give what the portable one and OpenSSL give, leave the chaining value the portable one leaves,
// and give the same again when the message is cut into two runs at any block.
TEST(AESBlockSeam, EveryChainedPathMatchesThePortableOneAndOpenSSLAcrossCuts) {
    const ad::BlockCipherRuns& portable = testsupport::PortableKernel(ad::BlockCipherKernels()).run;
    testsupport::ForEachRunnableKernel(ad::BlockCipherKernels(), [&](const auto& kernel) {
        Fixture f;
        for (const ChainOp& op : kChainOps)
            for (Cardinal nk : {4u, 6u, 8u})
                for (std::size_t blocks : kBlockCounts) {
                    SCOPED_TRACE(testing::Message() << op.name << ", nk " << nk << ", " << blocks << " blocks");
                    f.Fill(nk, blocks);
                    TBytes expected(f.data.size());
                    // Runs work on a copy, because they advance the chaining value. f.chain keeps
                    // the starting value for OpenSSL and for the two later checks.
                    TCharArray16 expectedChain = f.chain;
                    (portable.*op.run)(f.w, nk, expectedChain, f.data.data(), expected.data(), blocks);
                    ASSERT_EQ(expected, OpenSSL(op.mode, op.encrypt, f.key, &f.chain, f.data));

                    // The cut may fall at either end, so one of the two runs can be empty. With 9
                    // blocks cut at 4, the second run starts at byte 64, does 5 blocks and
                    // continues from the chain the first one left.
                    const std::size_t cut = blocks == 0 ? 0 : f.rng() % (blocks + 1);
                    TBytes actual(f.data.size());
                    TCharArray16 chain = f.chain;
                    (kernel.run.*op.run)(f.w, nk, chain, f.data.data(), actual.data(), cut);
                    (kernel.run.*op.run)(f.w, nk, chain, f.data.data() + 16 * cut, actual.data() + 16 * cut,
                                         blocks - cut);
                    ASSERT_EQ(actual, expected) << "cut at " << cut;
                    ASSERT_EQ(chain, expectedChain);

                    // Goes back to the starting value, since the cut runs moved the chain to the
                    // end of the message.
                    chain = f.chain;
                    (kernel.run.*op.run)(f.w, nk, chain, f.data.data(), f.data.data(), blocks);
                    ASSERT_EQ(f.data, expected) << "in place";
                }
    });
}

// The bitsliced cipher against the table cipher it replaced: schedules of random keys (from every entry's key
// expansion), and runs that fill a batch of eight, leave it short or spill into the next, so that every slot of the
// planes carries a block of its own.
TEST(AESBlockSeam, TheBitslicedCipherAndScheduleMatchTheTableCipher) {
    std::mt19937_64 rng(0x5B0C);
    for (Cardinal nk : {4u, 6u, 8u}) {
        SCOPED_TRACE(testing::Message() << "nk " << nk);
        for (int round = 0; round < 50; ++round) {
            Byte key[32];
            for (Byte& b : key) b = static_cast<Byte>(rng());
            TCharArray60_4 table{};
            ad::ReferenceKeyExpansion(key, table, nk);
            testsupport::ForEachRunnableKernel(ad::BlockCipherKernels(), [&](const auto& kernel) {
                TCharArray60_4 w{};
                kernel.run.expand(key, w, nk);
                // A failed ASSERT inside the lambda leaves only the lambda, so the checks below
                // still run for this key.
                ASSERT_EQ(w, table);
            });

            // 50 rounds go through the 16 counts at least three times for each key size.
            const std::size_t blocks = kBlockCounts[round % std::size(kBlockCounts)];
            std::vector<Byte> in(16 * blocks), expected(in.size()), actual(in.size());
            for (Byte& b : in) b = static_cast<Byte>(rng());
            for (std::size_t i = 0; i < blocks; ++i) ad::ReferenceEncryptBlock(table, nk, &in[16 * i], &expected[16 * i]);
            ad::BitslicedEncryptBlocks(table, nk, in.data(), actual.data(), blocks);
            ASSERT_EQ(actual, expected) << blocks << " blocks";
            // Decrypts the same random input instead of the ciphertext made above, so this check
            // does not depend on encryption being right.
            for (std::size_t i = 0; i < blocks; ++i) ad::ReferenceDecryptBlock(table, nk, &in[16 * i], &expected[16 * i]);
            ad::BitslicedDecryptBlocks(table, nk, in.data(), actual.data(), blocks);
            ASSERT_EQ(actual, expected) << blocks << " blocks";
        }
    }
}

// Only 4, 6 and 8 are valid key lengths in words. Input and output are the same buffer, so a block
// processed before the check would show up as changed data.
TEST(AESBlockSeam, RefusesABadKeyLengthBeforeWriting) {
    const TCharArray60_4 w{};
    TCharArray16 chain{};
    TBytes data(32, 0x5A);
    EXPECT_THROW(ad::CbcEncryptBlocks(w, 5, chain, data.data(), data.data(), 2), Exception);
    EXPECT_THROW(ad::CbcDecryptBlocks(w, 10, chain, data.data(), data.data(), 2), Exception);
    EXPECT_THROW(ad::OfbXorBlocks(w, 0, chain, data.data(), data.data(), 2), Exception);
    EXPECT_EQ(data, TBytes(32, 0x5A));
}

}  // namespace
