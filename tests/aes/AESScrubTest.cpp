// After an AES operation returns, neither the stack below its caller nor the vector registers hold the key, a round
// key of either direction (the last two of an AES-256 schedule would give the key back), the GHASH key H or a CMAC
// subkey.
#include <gtest/gtest.h>

#include <functional>

#include "aes/TAESCore.h"
#include "aes/TAESModes.h"
#include "aes/detail/BlockCipher.h"
#include "aes/detail/CounterMode.h"
#include "foundation/TMemoryStream.h"
#include "support/KernelTable.h"
#include "support/StackScan.h"

using namespace sekvora;

namespace {

// Multiplies in the AES field. The bits of b are taken from the lowest up while a is doubled, and
// a bit that falls out at the top is replaced by xor with 0x1b. Times(0x80, 2) skips bit 0,
// doubles 0x80 to 0x1b, and then adds that for bit 1, giving 0x1b.
Byte Times(Byte a, Byte b) {
    Byte product = 0;
    for (; b != 0; b >>= 1, a = static_cast<Byte>(a << 1 ^ (a & 0x80 ? 0x1b : 0)))
        if (b & 1) product ^= a;
    return product;
}

// The round keys of the equivalent inverse cipher, which hardware decryption keeps: InvMixColumns of rounds 1 to last
// but one.
void AddInverseRoundKeys(const TCharArray60_4& w, std::size_t rounds, std::unordered_set<std::uint64_t>& needles) {
    std::vector<std::uint8_t> inverse;
    // Four columns make a round key, so AES-128 with 10 rounds takes columns 4 to 39. The first
    // and last round keys are the same in both directions and are already among the forward
    // needles.
    for (std::size_t column = 4; column < 4 * rounds; ++column) {
        const auto& c = w[column];
        // The factors 14, 11, 13 and 9 move along with the row, and the index wraps within the
        // column of four bytes.
        for (std::size_t r = 0; r < 4; ++r)
            inverse.push_back(Times(c[r], 14) ^ Times(c[(r + 1) % 4], 11) ^ Times(c[(r + 2) % 4], 13) ^
                              Times(c[(r + 3) % 4], 9));
    }
    const auto part = stackscan::Needles(inverse.data(), inverse.size());
    needles.insert(part.begin(), part.end());
}

// Collects what must not be found later. Since this computes the secrets itself, it leaves traces
// of its own, and the stack has to be cleared between this call and the operation under test.
std::unordered_set<std::uint64_t> SecretsOf(const TBytes& key) {
    const auto nk = static_cast<Cardinal>(key.size() / 4);
    TCharArray60_4 w{};
    TAESCore().KeyExpansion(key, w, nk);
    // There are nk + 6 rounds and one key more than rounds, so 16 * (nk + 7) bytes: 176 for a
    // 16-byte key and 240 for a 32-byte one. The key itself is covered, as the schedule begins
    // with it.
    auto needles = stackscan::Needles(reinterpret_cast<const std::uint8_t*>(w.data()), 16 * (nk + 7));
    AddInverseRoundKeys(w, nk + 6, needles);
    TCharArray16 h{}, k1{}, k2{};
    // Encrypting the zero block gives the GHASH key.
    TAESCore().Cipher(TCharArray16{}, h, w, nk);
    TAESModes().SubkeyGenerationCMAC_aesmode(key, nk, k1, k2);
    for (const TCharArray16* block : {&h, &k1, &k2}) {
        const auto part = stackscan::Needles(block->data(), 16);
        needles.insert(part.begin(), part.end());
    }
    return needles;
}

// The name only serves the failure message. The operation receives the key as an argument, so the
// same list runs for each key size.
struct ScrubCase {
    std::string name;
    std::function<void(const TBytes& key)> operation;
};

// The input is zeros: a kernel that folds the last round key into the input (so that the last round does the keystream
// xor) and spills the sum then leaves the round key itself, which any other input would only disguise.
const TBytes kInput(4096 + 3, 0x00);

// The operations check return codes but do not compare the recovered text, since only what they
// leave behind matters here.
std::vector<ScrubCase> Cases() {
    // Static, so the lambdas can use these without capturing them and they are still there when
    // the list runs after this function has returned.
    static const TBytes& input = kInput;
    static const TBytes iv(16, 0x11), aad(40, 0x5a), tag(16, 0);
    std::vector<ScrubCase> cases;
    for (TEndian endian : {TEndian::BigEndian, TEndian::LittleEndian}) {
        // Less than one block, six blocks and four bytes, 256 whole blocks, and the same with
        // three bytes left over. Bulk and remainder code may keep key material in different
        // places.
        for (std::size_t length : {std::size_t{5}, std::size_t{100}, std::size_t{4096}, input.size()}) {
            const TBytes part(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(length));
            cases.push_back({"counter mode, endian " + std::to_string(static_cast<int>(endian)) + ", length " +
                                 std::to_string(length),
                             [=](const TBytes& key) {
                                 TAESModes modes;
                                 modes.SetEndian(endian);
                                 TBytes output(length);
                                 ASSERT_EQ(modes.EncryptCTRBuffer(part, output, key, iv), 0);
                                 ASSERT_EQ(modes.DecryptCTRBuffer(output, output, key, iv), 0);
                             }});
        }
    }
    for (Integer mode = 0; mode <= 4; ++mode) {
        cases.push_back({"block mode " + std::to_string(mode), [mode](const TBytes& key) {
                             // The three extra bytes are dropped, leaving 4096, a multiple of the
                             // block size. The output has room for 16 bytes more, and decryption
                             // is given that whole array of 4112 bytes, still whole blocks.
                             const TBytes plain(input.begin(), input.end() - 3);
                             const auto bits = static_cast<Integer>(8 * key.size());
                             TBytes cipher(plain.size() + 16), back(cipher.size());
                             ASSERT_EQ(TAESModes().EncryptBinaryBuffer(plain, cipher, key, bits, false, iv, mode != 4,
                                                                       mode),
                                       0);
                             ASSERT_EQ(TAESModes().DecryptBinaryBuffer(cipher, back, key, bits, false, iv, mode != 4,
                                                                       mode),
                                       0);
                         }});
    }
    cases.push_back({"GCM arrays", [](const TBytes& key) {
                         TBytes output(input.size()), t(16);
                         // The IV has 16 bytes here, so the first counter block is derived with
                         // GHASH. The stream case below takes 12 bytes of it and so uses the
                         // direct form.
                         ASSERT_EQ(TAESModes().GCM_EncryptBinaryBuffer(input, aad, output, key, iv, t, 128), 0);
                         ASSERT_EQ(TAESModes().GCM_DecryptBinaryBuffer(output, aad, output, key, iv, t, 128), 0);
                     }});
    cases.push_back({"GCM streams", [](const TBytes& key) {
                         TMemoryStream plain(input), cipher, added(aad), t, back;
                         const TBytes iv12(iv.begin(), iv.begin() + 12);
                         // The ciphertext, additional data and tag streams go on to the decryption
                         // without being rewound here.
                         TAESModes().EncryptAndGenerateFromStream(plain, cipher, &added, t, key, iv12);
                         ASSERT_EQ(TAESModes().DecryptAndVerifyFromStream(cipher, back, &added, t, key, iv12, 128), 0);
                     }});
    cases.push_back({"CMAC", [](const TBytes& key) {
                         const auto bits = static_cast<Integer>(8 * key.size());
                         TBytes t(16);
                         ASSERT_EQ(TAESModes().MAC_GenerationBinaryBuffer(input, key, bits, t, 128), 0);
                         ASSERT_EQ(TAESModes().MAC_VerificationBinaryBuffer(input, key, bits, t, 128), 0);
                         TMemoryStream stream(input);
                         TAESModes().GenerateFromStream(stream, key);
                     }});
    return cases;
}

TBytes KeyOf(std::size_t bytes) {
    TBytes key(bytes);
    // Multiplying by 17 gives different values modulo 256 for each index, so no byte repeats
    // within a key: a5, b4, 87 and so on. A key of equal bytes could match ordinary memory by
    // chance.
    for (std::size_t i = 0; i < bytes; ++i) key[i] = static_cast<Byte>(0xa5 ^ (17 * i));
    return key;
}

// Runs operation from this frame and expects nothing of needles below it or in the vector registers afterwards.
[[gnu::noinline]] void ExpectNothingLeft(const std::unordered_set<std::uint64_t>& needles,
                                         const std::function<void()>& operation, const std::string& what) {
    // The order matters. Clearing first removes copies left by earlier work, such as building the
    // needles. The registers are saved together with the run, before other code can overwrite
    // them, and the stack is searched before the register check makes calls of its own.
    stackscan::ClearStackBelow();
    const stackscan::VectorRegisters registers = stackscan::RunAndSaveVectorRegisters(operation);
    EXPECT_EQ(stackscan::CountInStackBelow(needles), 0u) << what;
    EXPECT_EQ(stackscan::CountInRegisters(registers, needles), 0u) << what;
}

TEST(AESScrub, NoKeyRoundKeyOrSubkeyIsLeftBelowTheCallerOrInRegisters) {
    for (std::size_t keyBytes : {16, 24, 32}) {
        const TBytes key = KeyOf(keyBytes);
        const auto needles = SecretsOf(key);
        for (const ScrubCase& c : Cases())
            ExpectNothingLeft(needles, [&] { c.operation(key); }, std::to_string(keyBytes) + " byte key, " + c.name);
    }
}

// The seams' entries each promise to clear what they used, so every entry this processor runs is held to it, not
// only the one the process chose.
TEST(AESScrub, EveryCounterModeAndBlockKernelClearsWhatItUsed) {
    namespace ad = aes::detail;
    for (Cardinal nk : {4u, 6u, 8u}) {
        const TBytes key = KeyOf(4 * nk);
        const auto needles = SecretsOf(key);
        // The schedule lies in this test's frame, above the frame the search starts from, so the
        // copy handed to the kernels is not counted as a leftover.
        TCharArray60_4 w{};
        TAESCore().KeyExpansion(key, w, nk);
        TBytes out(kInput.size());
        const std::string keyName = std::to_string(4 * nk) + " byte key, ";
        testsupport::ForEachRunnableKernel(ad::CounterModeKernels(), [&](const auto& kernel) {
            for (TEndian endian : {TEndian::BigEndian, TEndian::LittleEndian})
                for (std::size_t length : {std::size_t{5}, std::size_t{4096}, kInput.size()}) {
                    // A fresh zero block for each run, declared outside the operation and so
                    // outside the searched stack.
                    TCharArray16 T{};
                    ExpectNothingLeft(needles, [&] { kernel.run(w, nk, endian, T, kInput.data(), out.data(), length); },
                                      keyName + "length " + std::to_string(length));
                }
        });
        testsupport::ForEachRunnableKernel(ad::BlockCipherKernels(), [&](const auto& kernel) {
            // 4099 / 16 gives 256 blocks. These functions take a block count, so the last three
            // bytes of the input are not used.
            const std::size_t blocks = kInput.size() / 16;
            const auto& run = kernel.run;
            for (auto block : {run.encrypt, run.decrypt})
                ExpectNothingLeft(needles, [&] { block(w, nk, kInput.data(), out.data(), blocks); }, keyName + "ECB");
            // These three also take a chaining block, hence the separate loop. Each run gets a new
            // one, starting from zero.
            for (auto chained : {run.cbcEncrypt, run.cbcDecrypt, run.ofb}) {
                TCharArray16 chain{};
                ExpectNothingLeft(needles, [&] { chained(w, nk, chain, kInput.data(), out.data(), blocks); },
                                  keyName + "chained");
            }
            TCharArray60_4 expanded{};
            // The round keys are written to an array in this frame, so the search below only meets
            // what the key expansion kept for itself.
            ExpectNothingLeft(needles, [&] { ad::ExpandKey(key.data(), expanded, nk); }, keyName + "key schedule");
        });
    }
}

}  // namespace
