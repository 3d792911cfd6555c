#include <gtest/gtest.h>

#include <random>

#include "TSHA1TestSupport.h"
#include "hash/detail/Keccak.h"
#include "hash/detail/Pbkdf2.h"
#include "hash/detail/Sha1Hasher.h"
#include "hash/detail/Sha2Hasher.h"
#include "support/KernelTable.h"

using namespace sekvora::hash::detail;
using namespace shatest;

namespace {

// Feeds the message in pieces of random length (empty pieces included), so that every way of
// straddling the block buffer is met.
template <class Hasher>
TBytes SplitDigest(const TBytes& message, std::mt19937& rng) {
    Hasher hasher;
    std::size_t at = 0;
    while (at < message.size()) {
        const std::size_t piece = std::min<std::size_t>(message.size() - at, rng() % 300);
        hasher.Update(message.data() + at, piece);
        at += piece;
    }
    TBytes out(Hasher::DigestSize);
    hasher.Final(out.data());
    return out;
}

template <class Hasher>
void CheckHasher() {
    std::mt19937 rng(9);
    for (int round = 0; round < 200; ++round) {
        const TBytes message = RandomBytes(rng, rng() % 2000);
        ASSERT_EQ(SplitDigest<Hasher>(message, rng), OracleDigest(Hasher::DigestSize, message)) << message.size();
    }
    Hasher reused;
    reused.Update(reinterpret_cast<const std::uint8_t*>("junk"), 4);
    TBytes first(Hasher::DigestSize), second(Hasher::DigestSize);
    reused.Final(first.data());
    reused.Reset();
    reused.Final(second.data());
    EXPECT_EQ(second, OracleDigest(Hasher::DigestSize, TBytes{}));
}

// The keyed state is kept and copied between messages, as a PBKDF2 loop does, and the output
// may overwrite the message it was computed from.
template <class Hasher>
void CheckHmacState() {
    std::mt19937 rng(10);
    for (std::size_t keyLength : {0, 1, 20, 63, 64, 65, 127, 128, 129, 300}) {
        const TBytes key = RandomBytes(rng, keyLength);
        const HmacState<Hasher> mac(key.data(), key.size());
        const HmacState<Hasher> copy = mac;
        TBytes chain = RandomBytes(rng, Hasher::DigestSize);
        for (int iteration = 0; iteration < 5; ++iteration) {
            const TBytes expected = OracleHmac(Hasher::DigestSize, key, chain);
            (iteration % 2 ? copy : mac).Compute(chain.data(), chain.size(), chain.data());
            ASSERT_EQ(chain, expected) << keyLength << " iteration " << iteration;
        }
        const TBytes message = RandomBytes(rng, 500);
        Hasher inner = mac.Inner();
        inner.Update(message.data(), 123);
        inner.Update(message.data() + 123, message.size() - 123);
        TBytes pieced(Hasher::DigestSize);
        mac.Finish(inner, pieced.data());
        EXPECT_EQ(pieced, OracleHmac(Hasher::DigestSize, key, message)) << keyLength;
    }
}

}  // namespace

TEST(MdHasher, IncrementalUpdatesGiveTheOneShotDigest) {
    CheckHasher<Sha1Hasher>();
    CheckHasher<Sha256Hasher>();
    CheckHasher<Sha384Hasher>();
    CheckHasher<Sha512Hasher>();
}

TEST(MdHasher, HmacStateIsReusableAndCopyable) {
    CheckHmacState<Sha1Hasher>();
    CheckHmacState<Sha256Hasher>();
    CheckHmacState<Sha384Hasher>();
    CheckHmacState<Sha512Hasher>();
}

// The chosen kernel serves every hash on a machine, so each of the others would go untested without this: every
// kernel the machine can run must agree with the portable one from any state, over runs of any length (SHA-512's AVX2
// kernel schedules four blocks at a time and finishes the rest one by one).
template <class Word, class Kernel>
void CheckAgainstPortable(const Kernel& kernel, const Kernel& portable, std::size_t stateWords,
                          std::size_t blockBytes) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        const std::size_t blocks = rng() % 14;
        const std::size_t offset = rng() % 8;
        const TBytes data = RandomBytes(rng, blockBytes * blocks + offset);
        Word a[8], b[8];
        for (auto& word : a) word = static_cast<Word>((std::uint64_t{rng()} << 32) ^ rng());
        std::copy(a, a + 8, b);
        portable.run(a, data.data() + offset, blocks);
        kernel.run(b, data.data() + offset, blocks);
        ASSERT_TRUE(std::equal(a, a + stateWords, b)) << blocks << " blocks";
    }
}

// Megabytes at an odd offset: many of SHA-512's four-block groups, each scheduled during the one before.
template <class Word, class Kernel>
void CheckLongRun(const Kernel& kernel, const Kernel& portable, std::size_t stateWords, std::size_t blockBytes) {
    std::mt19937 rng(13);
    const std::size_t blocks = (3u << 20) / blockBytes + 7;
    const TBytes data = RandomBytes(rng, blocks * blockBytes + 3);
    Word a[8], b[8];
    for (auto& word : a) word = static_cast<Word>(rng());
    std::copy(a, a + 8, b);
    portable.run(a, data.data() + 3, blocks);
    kernel.run(b, data.data() + 3, blocks);
    EXPECT_TRUE(std::equal(a, a + stateWords, b));
}

template <class Word, class Run>
void CheckEveryKernel(sekvora::detail::KernelList<Run> list, std::size_t stateWords, std::size_t blockBytes) {
    const auto& portable = testsupport::PortableKernel(list);
    testsupport::ForEachRunnableKernel(list, [&](const sekvora::detail::Kernel<Run>& kernel) {
        CheckAgainstPortable<Word>(kernel, portable, stateWords, blockBytes);
        CheckLongRun<Word>(kernel, portable, stateWords, blockBytes);
    });
}

TEST(MdHasher, EveryKernelMatchesThePortableOne) {
    {
        SCOPED_TRACE("SHA-1");
        CheckEveryKernel<std::uint32_t>(Sha1Kernels(), 5, 64);
    }
    {
        SCOPED_TRACE("SHA-256");
        CheckEveryKernel<std::uint32_t>(Sha256Kernels(), 8, 64);
    }
    {
        SCOPED_TRACE("SHA-512");
        CheckEveryKernel<std::uint64_t>(Sha512Kernels(), 8, 128);
    }
}

TEST(MdHasher, SeamsKeepTheirShape) {
    testsupport::ExpectSeamShape(Sha1Kernels(), Sha1Provider());
    testsupport::ExpectSeamShape(Sha256Kernels(), Sha256Provider());
    testsupport::ExpectSeamShape(Sha512Kernels(), Sha512Provider());
    testsupport::ExpectSeamShape(KeccakKernels(), KeccakProvider());
    testsupport::ExpectSeamShape(Pbkdf2Kernels(), Pbkdf2Provider());
}
