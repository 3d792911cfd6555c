// After counter mode returns, the stack below its caller holds no round key: the last two of an AES-256 schedule
// would give the key back.
#include <gtest/gtest.h>

#include "aes/TAESCore.h"
#include "aes/TAESModes.h"
#include "support/StackScan.h"

using namespace sekvora;

namespace {

TEST(AESCounterModeScrub, NoRoundKeyIsLeftBelowTheCaller) {
    for (std::size_t keyBytes : {16, 24, 32}) {
        TBytes key(keyBytes);
        for (std::size_t i = 0; i < keyBytes; ++i) key[i] = static_cast<Byte>(0xa5 ^ (17 * i));
        const auto nk = static_cast<Cardinal>(keyBytes / 4);
        std::unordered_set<std::uint64_t> needles;
        {
            TCharArray60_4 w{};
            TAESCore().KeyExpansion(key, w, nk);
            // The round keys after the first: the first is the key itself, which the caller holds anyway.
            const std::size_t scheduleBytes = 16 * (nk + 7);
            needles = stackscan::Needles(reinterpret_cast<const std::uint8_t*>(w.data()) + 16, scheduleBytes - 16);
        }
        for (TEndian endian : {TEndian::BigEndian, TEndian::LittleEndian}) {
            for (std::size_t length : {std::size_t{5}, std::size_t{100}, std::size_t{4096 + 3}}) {
                const TBytes input(length, 0x33);
                TBytes output(length);
                const TBytes ctr(16, 0xfe);
                TAESModes modes;
                modes.SetEndian(endian);
                stackscan::ClearStackBelow();
                ASSERT_EQ(modes.EncryptCTRBuffer(input, output, key, ctr), 0);
                EXPECT_EQ(stackscan::CountInStackBelow(needles), 0u) << keyBytes << " byte key, length " << length;
                stackscan::ClearStackBelow();
                ASSERT_EQ(modes.DecryptCTRBuffer(output, output, key, ctr), 0);
                EXPECT_EQ(stackscan::CountInStackBelow(needles), 0u) << keyBytes << " byte key, decrypting";
            }
        }
    }
}

}  // namespace
