// The names SEKVORA_CPU_MASK takes. The mask's effect on every seam is shown where the whole suite runs with every
// set masked (the emulated aarch64 stage of scripts/test.sh), whose seam-shape tests then find "portable" chosen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "foundation/detail/CpuFeatures.h"

namespace isa = sekvora::detail::isa;
using sekvora::detail::IsaSet;
using sekvora::detail::ParseCpuMask;

TEST(CpuMask, NamesTheSetsItMasksAndIgnoresTheRest) {
    const struct {
        std::string_view mask;
        IsaSet expected;
    } cases[] = {
        {"", isa::none},
        {"aesni", isa::aesni},
        {"vaes,aesni,pclmul,vpclmulqdq,sha,avx,avx2,bmi2",
         isa::vaes | isa::aesni | isa::pclmul | isa::vpclmulqdq | isa::sha | isa::avx | isa::avx2 | isa::bmi2},
        {"aes,pmull,sha1,sha2,sha512,sha3", isa::aes | isa::pmull | isa::sha1 | isa::sha2 | isa::sha512 | isa::sha3},
        // Empty pieces, names of no set, other spellings and a trailing comma mask nothing more.
        {",vaes,,sse9,AESNI,aes ,sha3,", isa::vaes | isa::sha3},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseCpuMask(c.mask), c.expected) << c.mask;
}

TEST(CpuMask, TheProcessorNeverOffersAMaskedSet) {
    // Whatever this process was started with, what it may use lies within what it was not told to mask.
    const char* mask = std::getenv("SEKVORA_CPU_MASK");
    EXPECT_EQ(sekvora::detail::ProcessorIsa() & (mask ? ParseCpuMask(mask) : isa::none), isa::none);
}
