// The fused counter-mode kernels against the block-at-a-time reference: every kernel the processor can run, not only
// the chosen one, over counters that carry inside and across a batch, in both byte orders.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "aes/TAESCore.h"
#include "aes/detail/CounterMode.h"

using namespace sekvora;

namespace {

using aes::detail::CounterModeImplementation;

std::vector<CounterModeImplementation> Kernels() {
    CounterModeImplementation found[4];
    const std::size_t n = aes::detail::AvailableCounterModeKernels(found, 4);
    std::vector<CounterModeImplementation> kernels(found, found + n);
    kernels.push_back({"chosen", aes::detail::CounterModeXor});
    return kernels;
}

// Counters whose low half is a few steps short of carrying, or whose whole value is, or anything at all.
TCharArray16 BiasedCounter(std::mt19937_64& rng) {
    TCharArray16 T{};
    for (auto& b : T) b = static_cast<Byte>(rng());
    switch (rng() % 4) {
        case 0:  // the low half carries within the first batches
            for (int i = 8; i < 15; ++i) T[i] = 0xff;
            T[15] = static_cast<Byte>(0xff - rng() % 40);
            break;
        case 1:  // the whole number wraps to zero
            for (int i = 0; i < 15; ++i) T[i] = 0xff;
            T[15] = static_cast<Byte>(0xff - rng() % 40);
            break;
        case 2:  // low half carrying into a high half that carries too
            for (int i = 4; i < 15; ++i) T[i] = 0xff;
            T[15] = static_cast<Byte>(0xff - rng() % 300 % 256);
            break;
        default:
            break;
    }
    return T;
}

struct Schedule {
    TCharArray60_4 w{};
    Cardinal nk;
};

Schedule RandomSchedule(std::mt19937_64& rng) {
    static const Cardinal kWords[] = {4, 6, 8};
    Schedule s;
    s.nk = kWords[rng() % 3];
    TBytes key(4 * s.nk);
    for (auto& b : key) b = static_cast<Byte>(rng());
    TAESCore().KeyExpansion(key, s.w, s.nk);
    return s;
}

TEST(AESCounterModeKernels, EveryKernelMatchesTheReference) {
    std::mt19937_64 rng(20261222);
    const std::size_t lengths[] = {0, 1, 15, 16, 17, 127, 128, 129, 255, 256, 257, 511, 4096 + 7, 65536 + 13};
    for (const auto& kernel : Kernels()) {
        for (std::size_t length : lengths) {
            for (int round = 0; round < 12; ++round) {
                const Schedule s = RandomSchedule(rng);
                const TEndian endian = round % 2 ? TEndian::LittleEndian : TEndian::BigEndian;
                const TCharArray16 start = BiasedCounter(rng);
                const std::size_t offset = rng() % 4;
                std::vector<Byte> in(length + offset), expected(length + offset), got(length + offset);
                for (auto& b : in) b = static_cast<Byte>(rng());

                TCharArray16 referenceT = start, kernelT = start;
                aes::detail::ReferenceCounterModeXor(s.w, s.nk, endian, referenceT, in.data() + offset,
                                                     expected.data() + offset, length);
                kernel.run(s.w, s.nk, endian, kernelT, in.data() + offset, got.data() + offset, length);
                ASSERT_EQ(got, expected) << kernel.provider << " length " << length << " nk " << s.nk;
                ASSERT_EQ(kernelT, referenceT) << kernel.provider << " length " << length;

                // In place, on a misaligned buffer.
                kernelT = start;
                kernel.run(s.w, s.nk, endian, kernelT, in.data() + offset, in.data() + offset, length);
                ASSERT_EQ(in, [&] {
                    auto e = expected;
                    for (std::size_t i = 0; i < offset; ++i) e[i] = in[i];
                    return e;
                }()) << kernel.provider << " in place, length " << length;
            }
        }
    }
}

// A run of megabytes crosses many batches, with the low half carrying somewhere in the middle.
TEST(AESCounterModeKernels, LongRunsCarryingMidway) {
    std::mt19937_64 rng(7);
    const std::size_t length = 3 * 1024 * 1024 + 5;
    std::vector<Byte> in(length), expected(length), got(length);
    for (auto& b : in) b = static_cast<Byte>(rng());
    for (const auto& kernel : Kernels()) {
        for (TEndian endian : {TEndian::BigEndian, TEndian::LittleEndian}) {
            const Schedule s = RandomSchedule(rng);
            TCharArray16 start{};
            for (int i = 8; i < 16; ++i) start[i] = 0xff;
            start[13] = 0xfe;  // the low half carries after 0x10000 + a few blocks
            TCharArray16 referenceT = start, kernelT = start;
            aes::detail::ReferenceCounterModeXor(s.w, s.nk, endian, referenceT, in.data(), expected.data(), length);
            kernel.run(s.w, s.nk, endian, kernelT, in.data(), got.data(), length);
            ASSERT_TRUE(got == expected) << kernel.provider;
            ASSERT_EQ(kernelT, referenceT) << kernel.provider;
        }
    }
}

TEST(AESCounterModeKernels, ProviderNamesTheChosenPath) {
    const std::vector<CounterModeImplementation> kernels = Kernels();
    const std::string expected = kernels.size() > 1 ? kernels.front().provider : "reference";
    EXPECT_EQ(aes::detail::CounterModeProvider(), expected);
}

}  // namespace
