/*
 * Checks two helpers for secret bytes: one zeroes a range, the other compares two ranges of equal
 * length. Both take raw pointers and a length, and the tests check where that length ends as well
 * as the result.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/detail/ConstantTimeEqual.h"
#include "foundation/detail/SecureWipe.h"

using sekvora::detail::ConstantTimeEqual;
using sekvora::detail::SecureWipe;

TEST(SecureWipe, ClearsExactlyTheRangeItIsGiven) {
    std::array<std::uint8_t, 8> bytes{1, 2, 3, 4, 5, 6, 7, 8};
    // Offset 2 and length 4 cover indices 2 to 5; the neighbours on both sides must survive.
    SecureWipe(bytes.data() + 2, 4);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{1, 2, 0, 0, 0, 0, 7, 8}));
}

// An empty vector may hand over a null pointer; under UBSan a memset of it would be reported.
TEST(SecureWipe, AnEmptyRangeMayBeNull) {
    std::vector<std::uint8_t> empty;
    SecureWipe(empty.data(), empty.size());
    SecureWipe(nullptr, 0);
}

TEST(ConstantTimeEqual, EveryBytePositionCounts) {
    const std::array<std::uint8_t, 10> tag{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9};
    EXPECT_TRUE(ConstantTimeEqual(tag.data(), tag.data(), tag.size()));
    for (std::size_t at = 0; at < tag.size(); ++at) {
        // The two masks flip the lowest and the highest bit of the byte.
        for (const std::uint8_t flip : {0x01, 0x80}) {
            auto forged = tag;
            forged[at] ^= flip;
            EXPECT_FALSE(ConstantTimeEqual(tag.data(), forged.data(), tag.size())) << "byte " << at;
            // Only the given length is compared.
            EXPECT_TRUE(ConstantTimeEqual(tag.data(), forged.data(), at)) << "byte " << at;
        }
    }
}
