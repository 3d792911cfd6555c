// After a keyed operation returns, neither the stack below its caller nor the vector registers hold the key or any of
// the keyed states that stand in for the key or the password: the HMAC inner and outer chaining values, the keyed
// sponges of HMAC-SHA3 and KMAC.
#include <gtest/gtest.h>

#include <functional>

#include "hash/TPBKDF2KeyDerivation.h"
#include "hash/TSHA1.h"
#include "hash/TSHA2.h"
#include "hash/TSHA3Core.h"
#include "hash/detail/Keccak.h"
#include "hash/detail/Sha1Hasher.h"
#include "hash/detail/Sha2Hasher.h"
#include "hash/detail/Sp800185Encoding.h"
#include "support/StackScan.h"

using namespace sekvora;
namespace hd = sekvora::hash::detail;

namespace {

// Each case pairs an operation with a function that recomputes the secret states that operation
// passes through. The test turns those states and both keys into 64-bit needles, clears the stack
// below itself, runs the operation, and then counts needles in the stack and in the saved vector
// registers. The order matters: computing needles leaves the same secrets on the stack, so it has
// to come before the clearing, and the scan has to follow the operation.
const TBytes kKey = {'k', 'e', 'y', ' ', 'o', 'f', ' ', 't', 'w', 'e', 'n', 't', 'y', ' ', 'b', 'y', 't', 'e', 's', '!'};
const TBytes kMessage(300, 0x61);
// 200 bytes exceed the 168-byte rate of KMAC128, so the encoded key fills two blocks. The step 29
// is odd, so no byte value repeats within the key.
const TBytes kLongKey = [] {
    TBytes key(200);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<Byte>(i * 29 + 7);
    return key;
}();

template <class Hmac>
std::unordered_set<std::uint64_t> HmacNeedles(const TBytes& key) {
    const Hmac mac(key.data(), key.size());
    std::unordered_set<std::uint64_t> needles;
    // The pointers refer to hashers inside mac, which therefore has to live until the loop ends.
    for (const auto* hasher : {&mac.Inner(), &mac.Outer()}) {
        const auto& state = hasher->ChainValue();
        // sizeof covers the words only while the chaining value stores them inline, not behind a
        // pointer.
        auto part = stackscan::Needles(reinterpret_cast<const std::uint8_t*>(state.data()), sizeof state);
        needles.insert(part.begin(), part.end());
    }
    return needles;
}

// The lanes of the keyed inner and outer sponges of HMAC-SHA3 (one key block of one rate).
std::unordered_set<std::uint64_t> KeccakHmacNeedles(const TBytes& key, std::size_t rate) {
    std::unordered_set<std::uint64_t> needles;
    // HMAC's inner and outer pad bytes; each starts a fresh sponge from the zero state.
    for (std::uint8_t pad : {0x36, 0x5c}) {
        std::vector<std::uint8_t> block(rate, pad);
        // The key is not hashed down first, so it must be no longer than the rate: 20 bytes
        // against 136 for SHA3-256.
        for (std::size_t i = 0; i < key.size(); ++i) block[i] ^= key[i];
        hd::KeccakLanes lanes{};
        hd::KeccakAbsorbBlocks(lanes, block.data(), 1, rate);
        for (std::uint64_t lane : lanes) needles.insert(lane);
    }
    return needles;
}

// The keyed sponge of KMAC under customization S after each block of its key; a key longer than the rate takes
// several.
std::unordered_set<std::uint64_t> KmacNeedles(const TBytes& key, const TBytes& S, std::size_t rate) {
    TBytes strings = hd::EncodeString(TBytes{'K', 'M', 'A', 'C'});
    hd::AppendEncodedString(strings, S);
    // KMAC absorbs its function name and customization, padded to whole blocks, before the key.
    // The state after this prefix holds nothing secret, so it is not made a needle.
    const TBytes prefix = hd::BytePad(strings, rate);
    const TBytes keyBlocks = hd::BytePad(hd::EncodeString(key), rate);
    hd::KeccakLanes lanes{};
    hd::KeccakAbsorbBlocks(lanes, prefix.data(), prefix.size() / rate, rate);
    std::unordered_set<std::uint64_t> needles;
    // BytePad makes the length a multiple of the rate, so each step reads a full block. kLongKey
    // with its length prefixes takes 205 bytes, padded to 336, and so yields two states.
    for (std::size_t i = 0; i < keyBlocks.size(); i += rate) {
        hd::KeccakAbsorbBlocks(lanes, keyBlocks.data() + i, 1, rate);
        needles.insert(lanes.begin(), lanes.end());
    }
    return needles;
}

// The needles are a function rather than a ready set, so the test can compute them just before it
// clears the stack.
struct ScrubCase {
    const char* name;
    std::function<std::unordered_set<std::uint64_t>()> needles;
    std::function<void()> operation;
};

std::vector<ScrubCase> Cases() {
    const String password = u"key of twenty bytes!";  // the same bytes as kKey
    // The returned lambda copies its values, since it runs after Cases() has returned. Bits
    // selects the hash size and outputBits the key length: 528 gives 66 bytes, three SHA-1 blocks
    // and six bytes of a fourth.
    auto pbkdf2 = [password](THashFunction function, Integer bits, Integer outputBits) {
        return [=] {
            TPBKDF2KeyDerivation kdf(outputBits, u"salt", 3, TConvertType::hexa, TUnicode::yesUni, function, bits);
            kdf.GenerateKey(password);
        };
    };
    return {
        {"TSHA1 HashMAC", [] { return HmacNeedles<hd::HmacSha1>(kKey); },
         [] {
             TBytes mac(20);
             TSHA1().HashMAC(kKey, kMessage, mac);
         }},
        {"TSHA2 HashMAC 256", [] { return HmacNeedles<hd::HmacSha256>(kKey); },
         [] {
             // The message comes before the key here, the reverse of the TSHA1 call. Both are
             // TBytes, so swapped arguments would still compile, but the operation would then pass
             // through other states than the needles describe.
             THash32 mac;
             TSHA2().HashMAC(kMessage, kKey, mac);
         }},
        {"TSHA2 HashMAC 512", [] { return HmacNeedles<hd::HmacSha512>(kKey); },
         [] {
             THash64 mac;
             TSHA2().HashMAC(kMessage, kKey, mac);
         }},
        {"TSHA3Core HashMAC 256", [] { return KeccakHmacNeedles(kKey, hd::Sha3RateBytes(256)); },
         [] {
             TBytes mac(32);
             TSHA3Core().HashMAC(kMessage, kKey, 256, mac);
         }},
        {"TSHA3Core HMACXOF 256", [] { return KeccakHmacNeedles(kKey, hd::kShake128RateBytes); },
         [] {
             TBytes mac(64);
             TSHA3Core().HMACXOF(kMessage, kKey, 512, 256, mac);
         }},
        {"PBKDF2 HMAC-SHA1", [] { return HmacNeedles<hd::HmacSha1>(kKey); },
         pbkdf2(THashFunction::hsha1, 160, 528)},
        {"PBKDF2 HMAC-SHA-256", [] { return HmacNeedles<hd::HmacSha256>(kKey); },
         pbkdf2(THashFunction::hsha2, 256, 256)},
        {"PBKDF2 HMAC-SHA-512", [] { return HmacNeedles<hd::HmacSha512>(kKey); },
         pbkdf2(THashFunction::hsha2, 512, 512)},
        {"PBKDF2 HMAC-SHA3-256", [] { return KeccakHmacNeedles(kKey, hd::Sha3RateBytes(256)); },
         pbkdf2(THashFunction::hsha3, 256, 256)},
        {"KMAC128, a key of two blocks", [] { return KmacNeedles(kLongKey, {'s'}, hd::kShake128RateBytes); },
         [] {
             TBytes mac(64);
             // The customization must equal the one given to KmacNeedles, or the needles describe
             // another sponge. A failed ASSERT leaves only this lambda; the scan still follows.
             ASSERT_EQ(TSHA3Core().BufferHashKMAC(kLongKey, kMessage, 512, {'s'}, mac, 256), 0);
         }},
        {"KMAC256", [] { return KmacNeedles(kKey, {'s'}, hd::Sha3RateBytes(256)); },
         [] {
             TBytes mac(64);
             ASSERT_EQ(TSHA3Core().BufferHashKMAC(kKey, kMessage, 512, {'s'}, mac, 512), 0);
         }},
    };
}

TEST(StackScrub, NoKeyOrKeyedStateIsLeftBelowTheCallerOrInRegisters) {
    for (const ScrubCase& c : Cases()) {
        auto needles = c.needles();
        // Both keys are searched for in every case, whichever one the operation uses.
        for (const TBytes* key : {&kKey, &kLongKey}) {
            const auto keyNeedles = stackscan::Needles(key->data(), key->size());
            needles.insert(keyNeedles.begin(), keyNeedles.end());
        }
        // The needles' own computation left them below us too.
        stackscan::ClearStackBelow();
        const stackscan::VectorRegisters registers = stackscan::RunAndSaveVectorRegisters(c.operation);
        // The stack is scanned first because later calls overwrite it, while the registers are
        // already a saved copy. EXPECT lets the remaining cases run after a failure.
        EXPECT_EQ(stackscan::CountInStackBelow(needles), 0u) << c.name;
        EXPECT_EQ(stackscan::CountInRegisters(registers, needles), 0u) << c.name;
    }
}

}  // namespace
