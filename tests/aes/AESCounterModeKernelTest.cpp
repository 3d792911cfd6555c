// Every counter-mode kernel against the portable block-at-a-time one: every kernel the processor can run, not only
// the chosen one, over counters that carry inside and across a batch, in both byte orders.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "AESTestSupport.h"
#include "aes/TAESCore.h"
#include "aes/detail/CounterMode.h"
#include "support/KernelTable.h"

using namespace sekvora;

namespace {

using Kernel = sekvora::detail::Kernel<aes::detail::CounterModeRun>;

const Kernel& Portable() {
    return testsupport::PortableKernel(aes::detail::CounterModeKernels());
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
    TBytes key;
};

Schedule RandomSchedule(std::mt19937_64& rng) {
    static const Cardinal kWords[] = {4, 6, 8};
    Schedule s;
    s.nk = kWords[rng() % 3];
    s.key.resize(4 * s.nk);
    for (auto& b : s.key) b = static_cast<Byte>(rng());
    TAESCore().KeyExpansion(s.key, s.w, s.nk);
    return s;
}

TEST(AESCounterModeKernels, EveryKernelMatchesThePortableOne) {
    std::mt19937_64 rng(20261222);
    const std::size_t lengths[] = {0, 1, 15, 16, 17, 127, 128, 129, 255, 256, 257, 511, 4096 + 7, 65536 + 13};
    testsupport::ForEachRunnableKernel(aes::detail::CounterModeKernels(), [&](const Kernel& kernel) {
        for (std::size_t length : lengths) {
            for (int round = 0; round < 12; ++round) {
                const Schedule s = RandomSchedule(rng);
                const TEndian endian = round % 2 ? TEndian::LittleEndian : TEndian::BigEndian;
                const TCharArray16 start = BiasedCounter(rng);
                const std::size_t offset = rng() % 4;
                std::vector<Byte> in(length + offset), expected(length + offset), got(length + offset);
                for (auto& b : in) b = static_cast<Byte>(rng());

                TCharArray16 referenceT = start, kernelT = start;
                Portable().run(s.w, s.nk, endian, referenceT, in.data() + offset, expected.data() + offset, length);
                // OpenSSL's counter mode is the big-endian one.
                if (endian == TEndian::BigEndian && length > 0) {
                    ASSERT_EQ(TBytes(expected.begin() + offset, expected.end()),
                              aes_test::OpenSSLRun(s.key, TBytes(in.begin() + offset, in.end()), true,
                                                   TBytes(start.begin(), start.end())));
                }
                kernel.run(s.w, s.nk, endian, kernelT, in.data() + offset, got.data() + offset, length);
                ASSERT_EQ(got, expected) << kernel.name << " length " << length << " nk " << s.nk;
                ASSERT_EQ(kernelT, referenceT) << kernel.name << " length " << length;

                // In place, on a misaligned buffer.
                kernelT = start;
                kernel.run(s.w, s.nk, endian, kernelT, in.data() + offset, in.data() + offset, length);
                ASSERT_EQ(in,
                          [&] {
                              auto e = expected;
                              for (std::size_t i = 0; i < offset; ++i) e[i] = in[i];
                              return e;
                          }())
                    << kernel.name << " in place, length " << length;
            }
        }
    });
}

// A run of megabytes crosses many batches, with the low half carrying somewhere in the middle.
TEST(AESCounterModeKernels, LongRunsCarryingMidway) {
    std::mt19937_64 rng(7);
    const std::size_t length = 3 * 1024 * 1024 + 5;
    std::vector<Byte> in(length), expected(length), got(length);
    for (auto& b : in) b = static_cast<Byte>(rng());
    testsupport::ForEachRunnableKernel(aes::detail::CounterModeKernels(), [&](const Kernel& kernel) {
        for (TEndian endian : {TEndian::BigEndian, TEndian::LittleEndian}) {
            const Schedule s = RandomSchedule(rng);
            TCharArray16 start{};
            for (int i = 8; i < 16; ++i) start[i] = 0xff;
            start[13] = 0xfe;  // the low half carries after 0x10000 + a few blocks
            TCharArray16 referenceT = start, kernelT = start;
            Portable().run(s.w, s.nk, endian, referenceT, in.data(), expected.data(), length);
            kernel.run(s.w, s.nk, endian, kernelT, in.data(), got.data(), length);
            ASSERT_TRUE(got == expected) << kernel.name;
            ASSERT_EQ(kernelT, referenceT) << kernel.name;
        }
    });
}

TEST(AESCounterModeKernels, KeepsItsShape) {
    testsupport::ExpectSeamShape(aes::detail::CounterModeKernels(), aes::detail::CounterModeProvider());
}

}  // namespace
