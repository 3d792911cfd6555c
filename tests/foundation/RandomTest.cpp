#include <gtest/gtest.h>
#include <sekvora/sekvora.h>

#include <algorithm>
#include <array>
#include <cfenv>
#include <vector>

#include "foundation/detail/RandomMapping.h"

using namespace sekvora;

TEST(Random, EmptyAndInvalidDraws) {
    std::array<Byte, 4> guard{1, 2, 3, 4};
    EXPECT_EQ(TRandomCore::GetRandomBytes(0, guard.data()), 0);
    EXPECT_EQ(guard, (std::array<Byte, 4>{1, 2, 3, 4}));
    EXPECT_EQ(TRandomCore::GetRandomBytes(0, nullptr), 0);
    TBytes empty;
    EXPECT_EQ(TRandomCore().GetRandomBytes(empty), 0);
    // Failures come back as HRESULTs of facility 7 carrying the system error (EINVAL is 22).
    EXPECT_EQ(static_cast<std::uint32_t>(TRandomCore::GetRandomBytes(-1, guard.data())), 0x80070016u);
    EXPECT_EQ(guard, (std::array<Byte, 4>{1, 2, 3, 4}));
}

// getrandom(2) hands out at most 32 MiB - 1 bytes a call, so a larger buffer
// is only filled if the short reads are looped over: its tail must be random too.
TEST(Random, LargeDrawIsFilledToTheEnd) {
    TBytes buffer(40u << 20, 0);
    ASSERT_EQ(TRandomCore().GetRandomBytes(buffer), 0);
    EXPECT_TRUE(std::any_of(buffer.end() - 64, buffer.end(), [](Byte b) { return b != 0; }));
    EXPECT_TRUE(std::any_of(buffer.begin(), buffer.begin() + 64, [](Byte b) { return b != 0; }));
}

TEST(Random, RangeMapping) {
    struct Case {
        Byte b, from, to, expected;
    };
    const Case cases[] = {
        {0, 65, 90, 65},
        {255, 65, 90, 90},
        {200, 65, 90, 85},  // 65 + round(19.61)
        {70, 65, 90, 70},
        {65, 65, 90, 65},
        {90, 65, 90, 90},
        {64, 65, 90, 71},  // 65 + round(6.27)
        {91, 65, 90, 74},
        {254, 0, 127, 127},  // 126.502 rounds up
        {254, 0, 128, 127},  // 127.498 rounds down
        {0, 0, 255, 0},
        {255, 0, 255, 255},
        {7, 9, 9, 9},
        // A reversed range is mapped as written, staying between its ends.
        {0, 200, 100, 200},
        {255, 200, 100, 100},
        {150, 200, 100, 141},
    };
    // Rounding to nearest whatever rounding mode the caller has set.
    const int saved = std::fegetround();
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        for (const auto& c : cases) {
            EXPECT_EQ(detail::MapRandomByte(c.b, c.from, c.to), c.expected)
                << int(c.b) << " into [" << int(c.from) << ", " << int(c.to) << "], rounding mode " << mode;
        }
    }
    std::fesetround(saved);
}

// An array longer than one draw can take is filled piece after piece to its end;
// the first failure stops the filling and is the result.
TEST(Random, DrawsInPieces) {
    struct Draw {
        Integer count;
        std::ptrdiff_t offset;
    };
    std::vector<Draw> draws;
    Byte buffer[10];
    const auto record = [&](Integer failAt) {
        return [&, failAt](Integer count, Byte* place) {
            draws.push_back({count, place - buffer});
            return static_cast<Integer>(draws.size()) == failAt ? -2147024883 : 0;
        };
    };
    EXPECT_EQ(detail::DrawInPieces(buffer, 10, 4, record(0)), 0);
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].count, 4);
    EXPECT_EQ(draws[1].offset, 4);
    EXPECT_EQ(draws[2].count, 2);
    EXPECT_EQ(draws[2].offset, 8);
    draws.clear();
    EXPECT_EQ(detail::DrawInPieces(buffer, 10, 4, record(2)), -2147024883);
    EXPECT_EQ(draws.size(), 2u);
    draws.clear();
    EXPECT_EQ(detail::DrawInPieces(buffer, 0, 4, record(1)), 0);
    EXPECT_TRUE(draws.empty());
    EXPECT_EQ(detail::DrawInPieces(buffer, 8, 8, record(0)), 0);
    EXPECT_EQ(draws.size(), 1u);
}

TEST(Random, RandomStrings) {
    TRandomCore random;
    const String letters = random.GetRandomString(2000, 65, 90);
    ASSERT_EQ(letters.size(), 2000u);
    for (char16_t c : letters) ASSERT_TRUE(c >= u'A' && c <= u'Z') << int(c);
    // Both ends of the range are reached (2000 draws; missing one is practically impossible).
    EXPECT_NE(letters.find(u'A'), String::npos);
    EXPECT_NE(letters.find(u'Z'), String::npos);

    // Without a range each character is one raw byte: all 8 bits are used, nothing above 255.
    const String raw = random.GetRandomString(4000);
    ASSERT_EQ(raw.size(), 4000u);
    EXPECT_TRUE(std::all_of(raw.begin(), raw.end(), [](char16_t c) { return c <= 0xFF; }));
    EXPECT_TRUE(std::any_of(raw.begin(), raw.end(), [](char16_t c) { return c >= 0x80; }));
    EXPECT_EQ(random.GetRandomString(0), u"");
    EXPECT_EQ(random.GetRandomString(-3, 1, 2), u"");
}

// Each bit is set in about half of 20000 draws. The band 45% to 55% is more
// than 14 standard deviations wide: a correct source never leaves it.
TEST(Random, EveryBitIsSetAboutHalfTheTime) {
    constexpr int kDraws = 20000;
    TRandomCore random;
    std::array<int, 32> intBits{};
    std::array<int, 64> longBits{};
    for (int i = 0; i < kDraws; ++i) {
        const Cardinal v = random.GetRandomInt();
        const UInt64 w = random.GetRandomLongInt();
        for (int bit = 0; bit < 32; ++bit) intBits[bit] += (v >> bit) & 1u;
        for (int bit = 0; bit < 64; ++bit) longBits[bit] += static_cast<int>((w >> bit) & 1u);
    }
    for (int bit = 0; bit < 32; ++bit) {
        EXPECT_GT(intBits[bit], kDraws * 45 / 100) << "GetRandomInt bit " << bit;
        EXPECT_LT(intBits[bit], kDraws * 55 / 100) << "GetRandomInt bit " << bit;
    }
    for (int bit = 0; bit < 64; ++bit) {
        EXPECT_GT(longBits[bit], kDraws * 45 / 100) << "GetRandomLongInt bit " << bit;
        EXPECT_LT(longBits[bit], kDraws * 55 / 100) << "GetRandomLongInt bit " << bit;
    }
}
