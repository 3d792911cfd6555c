#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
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

namespace {

// An allocator that looks at every block it takes back: how many still held a byte other than zero.
inline std::size_t gDirtyFrees = 0;
template <class T>
struct CheckingAllocator {
    using value_type = T;
    CheckingAllocator() = default;
    template <class U>
    CheckingAllocator(const CheckingAllocator<U>&) {}
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(p);
        if (std::any_of(bytes, bytes + n * sizeof(T), [](unsigned char b) { return b != 0; })) ++gDirtyFrees;
        std::allocator<T>().deallocate(p, n);
    }
    bool operator==(const CheckingAllocator&) const { return true; }
};
using CheckedBytes = std::vector<std::uint8_t, CheckingAllocator<std::uint8_t>>;
using CheckedSecret = sekvora::detail::SecretBuffer<CheckedBytes>;

CheckedSecret Filled(std::size_t n) {
    CheckedSecret s(n);
    std::fill(s.begin(), s.end(), std::uint8_t{0xA5});
    return s;
}

}  // namespace

// Every way a secret buffer gives memory back finds it cleared: its end, a resize that moves it, a shrink (whose
// tail the next growth would hand over), and a move assignment over it.
TEST(SecretBuffer, NoBlockItGivesBackHoldsTheSecret) {
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"destroyed", [] { Filled(100); }},
        {"grown past its capacity", [] { Filled(100).Resize(5000); }},
        {"shrunk, then grown", [] {
             CheckedSecret s = Filled(100);
             s.Resize(10);
             s.Resize(5000);
             EXPECT_TRUE(std::all_of(s.begin() + 10, s.end(), [](std::uint8_t b) { return b == 0; }));
         }},
        {"assigned over", [] {
             CheckedSecret s = Filled(100);
             s = Filled(50);
         }},
        {"moved from", [] {
             CheckedSecret s = Filled(100);
             CheckedSecret t(std::move(s));
             EXPECT_EQ(t.size(), 100u);
         }},
    };
    for (const auto& [name, run] : cases) {
        gDirtyFrees = 0;
        run();
        EXPECT_EQ(gDirtyFrees, 0u) << name;
    }
    // The check itself sees a secret left behind.
    { CheckedBytes plain(100, 0xA5); }
    EXPECT_EQ(gDirtyFrees, 1u);
}

// A short string moves by copying its characters, which stay behind in the moved-from one unless it is cleared.
TEST(SecretBuffer, AShortTextMovedAwayLeavesNoCharacterBehind) {
    sekvora::detail::SecretText from(std::u16string(u"pw4!"));
    const char16_t* const place = from.data();
    const std::size_t room = from.Get().capacity();
    sekvora::detail::SecretText to(std::move(from));
    EXPECT_EQ(to.Get(), u"pw4!");
    EXPECT_TRUE(std::all_of(place, place + room, [](char16_t c) { return c == 0; }));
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
