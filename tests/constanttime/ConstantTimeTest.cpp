// Every portable path that handles a key, a plaintext or a password, run with those bytes marked undefined for
// Valgrind's memcheck: a conditional jump or a memory address computed from them is then an error, which the checks
// count. Results are marked defined again only where a caller may rely on them (a verdict, an output to compare).
#include <gtest/gtest.h>
#include <valgrind/memcheck.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "aes/TAESCore.h"
#include "aes/TAESModes.h"
#include "aes/detail/AESReference.h"
#include "aes/detail/BlockCipher.h"
#include "aes/detail/BlockModes.h"
#include "aes/detail/Cmac.h"
#include "aes/detail/CounterMode.h"
#include "aes/detail/GcmKernel.h"
#include "aes/detail/Ghash.h"
#include "foundation/Text.h"
#include "foundation/detail/ConstantTimeEqual.h"
#include "hash/detail/Keccak.h"
#include "hash/detail/Pbkdf2.h"
#include "hash/detail/Sha1Compress.h"
#include "hash/detail/Sha2Compress.h"
#include "support/KernelTable.h"
#include "zip/detail/TraditionalCipher.h"

using namespace sekvora;
namespace ad = sekvora::aes::detail;
namespace hd = sekvora::hash::detail;

namespace {

// Marks the sizeof value bytes of the object itself, so it suits types that hold their data
// inline, such as the fixed arrays and local word buffers here. Given a container with heap
// storage it would mark the internal pointers instead of the contents.
template <class T>
void Secret(T& value) {
    VALGRIND_MAKE_MEM_UNDEFINED(&value, sizeof value);
}

// For a TBytes argument this non-template overload wins over the template above, and the marking
// lands on the elements. The pointer and size inside the vector stay defined, so code under test
// may loop over a length without raising an error.
void Secret(TBytes& bytes) {
    VALGRIND_MAKE_MEM_UNDEFINED(bytes.data(), bytes.size());
}

// Memcheck carries the undefined state through copies and arithmetic, so a verdict computed from
// secret bytes is itself undefined, and branching on it would count as an error until it passes
// through here. The value does not change, just its tracked state, hence the const reference.
template <class T>
void Declassify(const T& value) {
    VALGRIND_MAKE_MEM_DEFINED(&value, sizeof value);
}

// Bytes that are neither all equal nor zero, so that a path which tests for a special value has one to miss.
TBytes Filled(std::size_t length, Byte seed) {
    TBytes out(length);
    // The sum wraps modulo 256. With seed 0x10 the bytes start 0x10, 0x35, 0x5a, and byte 8 is 16
    // + 296 + 1 = 313, stored as 0x39.
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<Byte>(seed + 37 * i + (i >> 3));
    return out;
}

// A running total for the whole process, not for one case. Callers read it before and after the
// code they watch and compare the two.
unsigned ErrorsSoFar() {
    return VALGRIND_COUNT_ERRORS;
}

// One path to run under memcheck. The name appears in the failure message; run builds its own
// inputs and marks them. The closures capture nk or hash by value because they run after the loops
// that created them have ended.
struct Case {
    std::string name;
    std::function<void()> run;
};

// Key lengths in 32-bit words: 4 * nk gives 16, 24 and 32 bytes.
const Cardinal kKeyWords[] = {4, 6, 8};

// A schedule expanded from a secret key, itself secret.
TCharArray60_4 SecretSchedule(Cardinal nk) {
    // The raw key stays defined during expansion and the finished schedule is marked afterwards,
    // so an error in a case that starts from this schedule belongs to the cipher and not to the
    // expansion, which has its own case. Returning w by value keeps the marking.
    TBytes key = Filled(4 * nk, 0x2b);
    TCharArray60_4 w{};
    ad::ExpandKey(key.data(), w, nk);
    Secret(w);
    return w;
}

void AddAesCases(std::vector<Case>& cases) {
    // Nineteen blocks: two whole batches of eight and a short one.
    constexpr std::size_t kBlocks = 19;
    for (Cardinal nk : kKeyWords) {
        const std::string size = " nk " + std::to_string(nk);
        cases.push_back({"key expansion" + size, [nk] {
                             TBytes key = Filled(4 * nk, 0x11);
                             Secret(key);
                             TCharArray60_4 w{};
                             TAESCore().KeyExpansion(key, w, nk);
                         }});
        cases.push_back({"block runs" + size, [nk] {
                             const ad::BlockCipherRuns& runs =
                                 testsupport::PortableKernel(ad::BlockCipherKernels()).run;
                             const TCharArray60_4 w = SecretSchedule(nk);
                             TBytes data = Filled(16 * kBlocks, 0x5c);
                             Secret(data);
                             TCharArray16 chain{};
                             // The runs work in place and feed one another. Because the schedule
                             // is secret, the data stays undefined from one run to the next and
                             // needs no second marking.
                             runs.encrypt(w, nk, data.data(), data.data(), kBlocks);
                             runs.decrypt(w, nk, data.data(), data.data(), kBlocks);
                             runs.cbcEncrypt(w, nk, chain, data.data(), data.data(), kBlocks);
                             runs.cbcDecrypt(w, nk, chain, data.data(), data.data(), kBlocks);
                             runs.ofb(w, nk, chain, data.data(), data.data(), kBlocks);
                         }});
        cases.push_back({"TAESCore block operations" + size, [nk] {
                             const TCharArray60_4 w = SecretSchedule(nk);
                             TCharArray16 block{};
                             // The block holds zeros, but memcheck goes by the undefined state and
                             // not by the value.
                             Secret(block);
                             TAESCore().Cipher(block, block, w, nk);
                             TAESCore().InvCipher(block, block, w, nk);
                         }});
        cases.push_back({"counter mode" + size, [nk] {
                             const TCharArray60_4 w = SecretSchedule(nk);
                             // 16 * 19 + 5 = 309 bytes, so the run ends in a partial block of five
                             // bytes.
                             TBytes data = Filled(16 * kBlocks + 5, 0x77);
                             Secret(data);
                             // Counting up big-endian from 0d ff fe goes to 0d ff ff and then 0e
                             // 00 00, so the carry leaves the last two bytes within the first few
                             // blocks. The counter stays defined, since it is not a secret.
                             TCharArray16 counter = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0xff, 0xfe};
                             testsupport::PortableKernel(ad::CounterModeKernels())
                                 .run(w, nk, TEndian::BigEndian, counter, data.data(), data.data(), data.size());
                         }});
        cases.push_back({"GCM" + size, [nk] {
                             ad::GcmKey key;
                             key.nk = nk;
                             key.w = SecretSchedule(nk);
                             TCharArray16 H{};
                             // H is the zero block encrypted under the secret schedule, so it
                             // becomes undefined by derivation and needs no call to Secret. It
                             // must be computed before PrepareGhashKey builds the hash key from
                             // it.
                             ad::EncryptBlocks(key.w, nk, H.data(), H.data(), 1);
                             ad::PrepareGhashKey(H, key.ghash);
                             TBytes data = Filled(16 * kBlocks, 0x42);
                             Secret(data);
                             TCharArray16 counter{}, X{};
                             const ad::GcmRuns& runs = testsupport::PortableKernel(ad::GcmKernels()).run;
                             runs.encrypt(key, counter, X, data.data(), data.data(), kBlocks);
                             runs.decrypt(key, counter, X, data.data(), data.data(), kBlocks);
                         }});
        cases.push_back({"CMAC" + size, [nk] {
                             // The constructor below takes the raw key, so the key is marked here
                             // instead of a schedule. 16 * 19 + 9 = 313 bytes leave an incomplete
                             // last block, which CMAC has to pad.
                             TBytes key = Filled(4 * nk, 0x3c), data = Filled(16 * kBlocks + 9, 0x19);
                             Secret(key);
                             Secret(data);
                             ad::CmacComputation cmac(key.data(), nk);
                             cmac.Update(data.data(), data.size());
                             cmac.Tag();
                         }});
    }
    cases.push_back({"buffer operations of TAESModes", [] {
                         // CTR and GCM keep the length, so out has 100 bytes. The padded output
                         // grows to the next multiple of 16, which is 112.
                         TBytes key = Filled(32, 0x61), plain = Filled(100, 0x62), out(100), padded(112), tag(16);
                         const TBytes iv = Filled(16, 0x63);
                         Secret(key);
                         Secret(plain);
                         TAESModes modes;
                         // Expecting 0 keeps a call that refused its arguments from passing
                         // unnoticed. The comparison also branches on the return code, so a code
                         // derived from secret bytes would itself count as an error.
                         EXPECT_EQ(modes.EncryptCTRBuffer(plain, out, key, iv), 0);
                         EXPECT_EQ(modes.EncryptBinaryBuffer(plain, padded, key, 256, false, iv, true, 1), 0);
                         EXPECT_EQ(modes.GCM_EncryptBinaryBuffer(plain, iv, out, key, TBytes(iv.begin(), iv.end() - 4),
                                                                 tag, 128),
                                   0);
                     }});
    cases.push_back({"GHASH and the GCM block arithmetic", [] {
                         TCharArray16 H = {0x66, 0xe9, 0x4b, 0xd4, 0xef, 0x8a, 0x2c, 0x3b,
                                           0x88, 0x4c, 0xfa, 0x59, 0xca, 0x34, 0x2b, 0x2e};
                         Secret(H);
                         ad::GhashKey key;
                         ad::PrepareGhashKey(H, key);
                         TBytes data = Filled(16 * 9, 0x24);
                         Secret(data);
                         TCharArray16 X{};
                         ad::GhashBlocks(key, X, data.data(), 9);
                         TAESModes modes;
                         auto M = std::make_unique<TCharArray16_256_16>();
                         // Fills the table that MultGCM2 and PartCGHASH2 read below, so it has to
                         // come first.
                         modes.PrecomputeM(H, *M);
                         modes.MultGCM(X, H, X);
                         modes.MultGCM2(X, X, *M);
                         modes.PartCGHASH(H, X, X);
                         modes.PartCGHASH2(X, X, *M);
                     }});
    cases.push_back({"padding check and tag comparison", [] {
                         TBytes data = Filled(48, 0x10);
                         // The last byte claims three bytes of padding, but the two before it are
                         // 0x96 and 0xbb, so the check meets a mismatch inside the claimed
                         // padding.
                         data.back() = 3;
                         Secret(data);
                         const std::size_t padding = ad::Pkcs7PaddingLength(data.data(), data.size());
                         // Compares the first two blocks, which already differ in their first
                         // byte, 0x10 against 0x62. A comparison that stopped at the first
                         // difference would branch on a secret there.
                         const bool equal = sekvora::detail::ConstantTimeEqual(data.data(), data.data() + 16, 16);
                         Declassify(padding);
                         Declassify(equal);
                     }});
}

void AddHashCases(std::vector<Case>& cases) {
    cases.push_back({"SHA-1, SHA-256 and SHA-512 compression", [] {
                         // 384 bytes serve as six 64-byte blocks for SHA-1 and SHA-256, or as
                         // three 128-byte blocks for SHA-512.
                         TBytes data = Filled(3 * 128, 0x35);
                         Secret(data);
                         // The starting states are arbitrary defined words. No digest is compared,
                         // so just the handling of the message bytes matters.
                         std::uint32_t s1[5] = {1, 2, 3, 4, 5}, s256[8] = {1, 2, 3, 4, 5, 6, 7, 8};
                         std::uint64_t s512[8] = {1, 2, 3, 4, 5, 6, 7, 8};
                         testsupport::PortableKernel(hd::Sha1Kernels()).run(s1, data.data(), 6);
                         testsupport::PortableKernel(hd::Sha256Kernels()).run(s256, data.data(), 6);
                         testsupport::PortableKernel(hd::Sha512Kernels()).run(s512, data.data(), 3);
                     }});
    cases.push_back({"Keccak permutation", [] {
                         hd::KeccakLanes lanes{};
                         // Using i + 1 keeps lane 0 from being zero, and the odd multiplier makes
                         // the lanes differ from one another.
                         for (std::size_t i = 0; i < lanes.size(); ++i) lanes[i] = 0x9e3779b97f4a7c15u * (i + 1);
                         Secret(lanes);
                         testsupport::PortableKernel(hd::KeccakKernels()).run(lanes);
                     }});
    for (hd::Pbkdf2Hash hash : {hd::Pbkdf2Hash::sha1, hd::Pbkdf2Hash::sha256, hd::Pbkdf2Hash::sha384,
                                hd::Pbkdf2Hash::sha512}) {
        cases.push_back({"PBKDF2, hash " + std::to_string(static_cast<int>(hash)), [hash] {
                             // A password longer than a SHA-1 block is hashed first, one shorter is padded.
                             for (std::size_t length : {std::size_t{11}, std::size_t{150}}) {
                                 // 150 bytes also exceed the 128-byte block of SHA-384 and
                                 // SHA-512, so both password paths are reached for each of the
                                 // four hashes.
                                 TBytes password = Filled(length, 0x70);
                                 Secret(password);
                                 const TBytes salt = Filled(16, 0x71);
                                 // 66 bytes exceed the longest digest, 64 bytes, so more than one
                                 // output block is derived and the last is cut short: SHA-1 needs
                                 // four blocks and uses 6 bytes of the fourth, SHA-512 needs two
                                 // and uses 2 bytes of the second.
                                 TBytes out(66);
                                 testsupport::PortableKernel(hd::Pbkdf2Kernels())
                                     .run(hash, password.data(), password.size(), salt.data(), salt.size(), 3,
                                          out.data(), out.size());
                             }
                         }});
    }
}

void AddZipCases(std::vector<Case>& cases) {
    cases.push_back({"Password refused for an unpaired surrogate", [] {
                         // The first string holds a proper surrogate pair, the second a lone low
                         // surrogate. The second literal is split because the hex escape would
                         // otherwise take the letters e and c as further digits.
                         for (String password : {String(u"p\u00E4ss \U0001F600 word"), String(u"inf\xDCFF" u"ected")}) {
                             // The size counts char16_t units, so it is multiplied to get bytes.
                             // Calling Secret on the string would mark the string object instead
                             // of its characters.
                             VALGRIND_MAKE_MEM_UNDEFINED(password.data(), password.size() * sizeof(char16_t));
                             const bool valid = IsValidUtf16(password);
                             Declassify(valid);  // the verdict is the caller's to act on
                         }
                     }});
    cases.push_back({"ZipCrypto keys, header check and decryption", [] {
                         String password = u"legacy password";
                         VALGRIND_MAKE_MEM_UNDEFINED(password.data(), password.size() * sizeof(char16_t));
                         TBytes data = Filled(64, 0x44);
                         Secret(data);
                         sekvora::zip::detail::TraditionalDecryptor decryptor(password);
                         // The header comes first because the ZipCrypto keys advance with every
                         // byte decrypted, and the data after it depends on that state.
                         const bool accepted = decryptor.AcceptHeader(data.data(), 0x5A);
                         Declassify(accepted);  // the verdict is the caller's to act on
                         // Decrypts the remaining 52 bytes in place whatever the verdict was, so
                         // this path runs even when the header is refused.
                         decryptor.Apply(data.data() + 12, data.data() + 12, data.size() - 12);
                     }});
}

class ConstantTime : public testing::Test {
protected:
    void SetUp() override {
        // Outside Valgrind the marking requests do nothing and the error count stays at zero, so
        // the comparison of counts would pass without proving anything. Skipping in SetUp keeps
        // the test bodies from running.
        if (!RUNNING_ON_VALGRIND) GTEST_SKIP() << "only meaningful under valgrind's memcheck";
    }
};

// Every seam must run its portable entry here: the test sets SEKVORA_CPU_MASK, and a seam that ignored it would let
// a case above run a hardware kernel without anyone noticing.
TEST_F(ConstantTime, EverySeamRunsItsPortableEntry) {
    // Several cases, such as those using TAESCore, TAESModes or CmacComputation, do not pick a
    // kernel from a table by name, so they depend on what the seams select in this process.
    for (const char* provider : {ad::BlockCipherProvider(), ad::CounterModeProvider(), ad::GhashProvider(),
                                 ad::GcmProvider(), ad::CmacProvider(), hd::Sha1Provider(), hd::Sha256Provider(),
                                 hd::Sha512Provider(), hd::KeccakProvider(), hd::Pbkdf2Provider()})
        EXPECT_STREQ(provider, "portable");
}

TEST_F(ConstantTime, NoPortablePathBranchesOrIndexesMemoryOnASecret) {
    std::vector<Case> cases;
    AddAesCases(cases);
    AddHashCases(cases);
    AddZipCases(cases);
    for (const Case& c : cases) {
        // Read afresh for every case, so errors raised by one are not charged to the next. The
        // expectation does not stop the loop, and one run reports each offending case by name.
        const unsigned before = ErrorsSoFar();
        c.run();
        EXPECT_EQ(ErrorsSoFar(), before) << c.name << ": memcheck saw a secret decide a branch or an address";
    }
}

// The check itself: the table cipher and the bitwise GHASH product, which index and branch on their inputs, must be
// caught, or the test above proves nothing.
TEST_F(ConstantTime, TheCheckCatchesATableIndexAndABranchOnASecret) {
    // The errors provoked in this test are intended and stay in the process-wide total, another
    // reason to compare differences instead of expecting zero.
    const TCharArray60_4 w = SecretSchedule(4);
    // The block can stay defined: mixing in the secret round key makes the cipher state undefined
    // before it is used as a table index.
    TCharArray16 block{};
    unsigned before = ErrorsSoFar();
    ad::ReferenceEncryptBlock(w, 4, block.data(), block.data());
    EXPECT_GT(ErrorsSoFar(), before) << "a table lookup indexed by key bytes went unseen";

    TCharArray16 X = {1, 2, 3}, H = {4, 5, 6};
    Secret(X);
    // Taken again after the cipher call; otherwise the errors it raised would satisfy the second
    // expectation even if the branch went unseen.
    before = ErrorsSoFar();
    ad::GfMultiplyBitwise(X, H, X);
    EXPECT_GT(ErrorsSoFar(), before) << "a branch on a secret bit went unseen";
}

}  // namespace
