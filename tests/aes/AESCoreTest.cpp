/*
 * Checks the AES block cipher at two levels: TAESCore with single blocks and its key schedule, and
 * the runs of many blocks in aes::detail. In both, KeyExpansion first fills a schedule of up to 60
 * words, which encryption and decryption then share. Published vectors settle the single-block
 * results, OpenSSL settles whole runs, and the portable kernel is the reference for the other
 * kernels. Separate and identical input and output buffers are both tried, because callers may
 * encrypt in place.
 */
#include <gtest/gtest.h>
#include <sekvora/sekvora.h>

#include <algorithm>
#include <ostream>
#include <random>

#include "AESTestSupport.h"
#include "aes/detail/BlockCipher.h"
#include "support/KernelTable.h"

using namespace sekvora;
using aes_test::HexDecode;

namespace {

// Takes the first 16 bytes and ignores the rest; the input must hold at least that many, as
// nothing here checks its length.
TCharArray16 Block(const TBytes& bytes) {
    TCharArray16 b{};
    std::copy_n(bytes.begin(), 16, b.begin());
    return b;
}

TBytes Bytes(const TCharArray16& b) {
    return TBytes(b.begin(), b.end());
}

// Returns one four-byte word of the schedule, so that it can be compared with decoded hex; i must
// stay below 60.
TBytes Word(const TCharArray60_4& w, std::size_t i) {
    return TBytes(w[i].begin(), w[i].end());
}

// nk is the key length in 32-bit words and must agree with the hex key: 32 digits are 16 bytes, so
// nk is 4.
struct AppendixCase {
    const char* name;
    const char* key;
    const char* ciphertext;
    Cardinal nk;
};

// GoogleTest finds this overload by argument lookup and prints the case name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const AppendixCase& c, std::ostream* os) {
    *os << c.name;
}

// FIPS 197, Appendix C (example vectors), C.1 to C.3; all use the same plaintext.
const AppendixCase kAppendixC[] = {
    {"AES128", "000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a", 4},
    {"AES192", "000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191", 6},
    {"AES256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089",
     8},
};
const char* const kAppendixCPlaintext = "00112233445566778899aabbccddeeff";

class AppendixC : public ::testing::TestWithParam<AppendixCase> {};

TEST_P(AppendixC, EncryptsAndDecryptsTheStandardBlock) {
    const AppendixCase& c = GetParam();
    TAESCore core;
    TCharArray60_4 w{};
    // Has to come before both directions, which read the same schedule; decryption gets no
    // schedule of its own.
    core.KeyExpansion(HexDecode(c.key), w, c.nk);

    const TCharArray16 plain = Block(HexDecode(kAppendixCPlaintext));
    TCharArray16 cipher{};
    core.Cipher(plain, cipher, w, c.nk);
    EXPECT_EQ(Bytes(cipher), HexDecode(c.ciphertext));
    TCharArray16 back{};
    core.InvCipher(cipher, back, w, c.nk);
    EXPECT_EQ(Bytes(back), HexDecode(kAppendixCPlaintext));

    // The same block as input and output: the input must be taken in before anything is written.
    TCharArray16 inPlace = plain;
    core.Cipher(inPlace, inPlace, w, c.nk);
    EXPECT_EQ(Bytes(inPlace), HexDecode(c.ciphertext));
    core.InvCipher(inPlace, inPlace, w, c.nk);
    EXPECT_EQ(Bytes(inPlace), HexDecode(kAppendixCPlaintext));
}

// The lambda makes the row name part of the test name, so names must be unique and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fips197, AppendixC, ::testing::ValuesIn(kAppendixC),
                         [](const auto& info) { return std::string(info.param.name); });

// The first derived word shows that the derivation starts correctly, and the last one depends on
// the long chain of words before it, so an error on the way is likely to surface there.
struct ExpansionCase {
    const char* key;
    Cardinal nk;
    std::size_t firstDerived;  // index of the first word not copied from the key
    const char* firstDerivedWord;
    const char* lastWord;
};

// FIPS 197, Appendix A (key expansion examples), A.1 to A.3: the first derived word and the last word.
const ExpansionCase kAppendixA[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c", 4, 4, "a0fafe17", "b6630ca6"},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 6, 6, "fe0c91f7", "01002202"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 8, 8, "9ba35411", "706c631e"},
};

TEST(AESCore, KeyExpansionFillsExactlyTheWordsOfItsKeySize) {
    const TAESCore core;
    for (const ExpansionCase& c : kAppendixA) {
        SCOPED_TRACE(c.key);
        TCharArray60_4 w;
        // A marker in every word, so that words beyond the end of a shorter schedule can be shown
        // to stay untouched.
        w.fill({0xAA, 0xAA, 0xAA, 0xAA});
        const TBytes key = HexDecode(c.key);
        core.KeyExpansion(key, w, c.nk);
        // AES uses nk + 6 rounds and one more round key than rounds, each of four words. That
        // gives 44, 52 or 60 words for nk 4, 6 or 8; in the last case the array is full and the
        // marker loop below has nothing to check.
        const std::size_t words = 4 * (c.nk + 7);
        EXPECT_EQ(Word(w, 0), TBytes(key.begin(), key.begin() + 4));
        EXPECT_EQ(Word(w, c.firstDerived), HexDecode(c.firstDerivedWord));
        EXPECT_EQ(Word(w, words - 1), HexDecode(c.lastWord));
        for (std::size_t i = words; i < 60; ++i) EXPECT_EQ(Word(w, i), HexDecode("aaaaaaaa")) << "word " << i;
    }
}

TEST(AESCore, KeyExpansionReadsOnlyTheKeyBytesOfItsSize) {
    const TAESCore core;
    TBytes key = HexDecode("000102030405060708090a0b0c0d0e0f");
    TCharArray60_4 plain{}, padded{};
    core.KeyExpansion(key, plain, 4);
    // The first 16 bytes stay and 16 others follow. With nk still 4 the added bytes must have no
    // influence, and since both arrays began as zeros, their unused words can be compared too.
    key.resize(32, 0xEE);
    core.KeyExpansion(key, padded, 4);
    EXPECT_EQ(plain, padded);
}

TEST(AESCore, RefusesKeyLengthsThatWouldRunPastTheSchedule) {
    const TAESCore core;
    TCharArray60_4 w{};
    TCharArray16 block{};
    // Long enough for the largest nk tried, 14 words or 56 bytes, so the refusals below are due to
    // nk and not to a short key. An nk of 9 would need 4 * 16 = 64 words, more than the 60
    // available.
    const TBytes key(64, 0x11);
    for (Cardinal nk : {0u, 2u, 5u, 7u, 9u, 14u}) {
        SCOPED_TRACE(nk);
        EXPECT_THROW(core.KeyExpansion(key, w, nk), Exception);
        EXPECT_THROW(core.Cipher(block, block, w, nk), Exception);
        EXPECT_THROW(core.InvCipher(block, block, w, nk), Exception);
    }
    // 31 bytes cannot fill the eight words of a 256-bit key.
    EXPECT_THROW(core.KeyExpansion(TBytes(31, 0x11), w, 8), Exception);
    // The schedule is still all zeros, so no refused expansion wrote part of a key before it
    // threw.
    EXPECT_EQ(w, TCharArray60_4{});
}

// The run-of-blocks entry point must agree with an independent AES in both directions, for runs of any length, in
// place or not.
TEST(AESBlockRun, MatchesOpenSSLEcbForRunsOfAnyLength) {
    std::mt19937 rng(20261222);
    const TAESCore core;
    for (std::size_t keyBytes : {16u, 24u, 32u}) {
        TBytes key(keyBytes);
        for (Byte& b : key) b = static_cast<Byte>(rng());
        const Cardinal nk = static_cast<Cardinal>(keyBytes / 4);
        TCharArray60_4 w{};
        core.KeyExpansion(key, w, nk);
        // Includes an empty run, a run of 7 that is shorter than a group of eight, and 65, which
        // leaves one block after eight full groups.
        for (std::size_t blocks : {0u, 1u, 2u, 7u, 64u, 65u, 200u}) {
            SCOPED_TRACE(testing::Message() << keyBytes << " key bytes, " << blocks << " blocks");
            TBytes plain(16 * blocks);
            for (Byte& b : plain) b = static_cast<Byte>(rng());
            const TBytes expected = aes_test::OpenSSLEcb(key, plain);

            TBytes cipher(plain.size());
            aes::detail::EncryptBlocks(w, nk, plain.data(), cipher.data(), blocks);
            EXPECT_EQ(cipher, expected);
            TBytes inPlace = plain;
            aes::detail::EncryptBlocks(w, nk, inPlace.data(), inPlace.data(), blocks);
            EXPECT_EQ(inPlace, expected);

            // At this point inPlace holds the ciphertext from the call above, so decrypting it
            // over itself must bring back the plaintext.
            aes::detail::DecryptBlocks(w, nk, inPlace.data(), inPlace.data(), blocks);
            EXPECT_EQ(inPlace, plain);
            TBytes back(plain.size());
            aes::detail::DecryptBlocks(w, nk, cipher.data(), back.data(), blocks);
            EXPECT_EQ(back, plain);
        }
    }
}

// Every block kernel against the portable one. Half the schedules are random bytes rather than expanded keys, so that
// every byte of every round key is checked for its place; the run lengths cover the eight-block groups, the
// single-block tail and both together.
TEST(AESBlockRun, EveryKernelMatchesThePortableOneOnAnySchedule) {
    const aes::detail::BlockCipherRuns& portable = testsupport::PortableKernel(aes::detail::BlockCipherKernels()).run;
    testsupport::ForEachRunnableKernel(aes::detail::BlockCipherKernels(), [&](const auto& kernel) {
        std::mt19937_64 rng(0x5EC0A35);
        const TAESCore core;
        for (int round = 0; round < 600; ++round) {
            // Cycles through 4, 6 and 8 while the kind of schedule alternates, so within any six
            // rounds each size meets both an expanded key and a random schedule.
            const Cardinal nk = 4 + 2 * (round % 3);
            TCharArray60_4 w{};
            if (round % 2 == 0) {
                TBytes key(4 * nk);
                for (Byte& b : key) b = static_cast<Byte>(rng());
                core.KeyExpansion(key, w, nk);
            } else {
                for (auto& word : w)
                    for (Byte& b : word) b = static_cast<Byte>(rng());
            }
            // The first 60 rounds walk through the lengths 0 to 19, each with all three key sizes:
            // rounds 24, 25 and 26 run 8 blocks. Later rounds draw a length from 0 to 99.
            const std::size_t blocks = round < 60 ? static_cast<std::size_t>(round / 3) : rng() % 100;
            SCOPED_TRACE(testing::Message() << "round " << round << ", nk " << nk << ", " << blocks << " blocks");
            TBytes data(16 * blocks);
            for (Byte& b : data) b = static_cast<Byte>(rng());

            TBytes expected(data.size()), actual(data.size());
            portable.encrypt(w, nk, data.data(), expected.data(), blocks);
            kernel.run.encrypt(w, nk, data.data(), actual.data(), blocks);
            ASSERT_EQ(actual, expected);
            TBytes inPlace = data;
            kernel.run.encrypt(w, nk, inPlace.data(), inPlace.data(), blocks);
            ASSERT_EQ(inPlace, expected);

            // Decryption of arbitrary blocks, not only of ciphertext that encryption just made.
            portable.decrypt(w, nk, data.data(), expected.data(), blocks);
            kernel.run.decrypt(w, nk, data.data(), actual.data(), blocks);
            ASSERT_EQ(actual, expected);
            // Starts again from the original data, since the buffer still holds the result of the
            // encryption in place.
            inPlace = data;
            kernel.run.decrypt(w, nk, inPlace.data(), inPlace.data(), blocks);
            ASSERT_EQ(inPlace, expected);
        }
    });
}

}  // namespace
