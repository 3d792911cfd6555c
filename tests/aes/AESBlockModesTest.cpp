/*
 * Pins the behaviour of TAESModes' buffer and string calls to fixed expectations: known
 * ciphertexts, return codes, exception messages and the state of the output afterwards. Two
 * table-driven suites cover the standard examples and the refusals; the plain tests after them
 * cover padding, IV handling, key size, counter mode, in-place use, ciphertext stealing and
 * strings. Mode numbers are 0 for ECB, 1 CBC, 2 OFB, 3 counter and 4 CTS. Output buffers are sized
 * before the call, because a call may shrink its output but refuses one that is too short.
 */
#include <gtest/gtest.h>
#include <sekvora/sekvora.h>

#include <functional>
#include <ostream>
#include <random>

#include "AESTestSupport.h"
#include "support/FailingRandom.h"

using namespace sekvora;
using aes_test::Concat;
using aes_test::HexDecode;
using aes_test::RandomBytes;

using testsupport::gFailRandom;

namespace {

// NIST SP 800-38A, appendix F: the four plaintext blocks shared by every example, the keys of F.1 to F.5, the IV of
// F.2 and F.4 and the initial counter block of F.5.
const char* const kPlain =
    "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710";
// Ordered by size, 16, 24 and 32 bytes, because Sp80038aCase::key is an index into this array. The
// test derives the key size in bits from the decoded length.
const char* const kKeys[] = {"2b7e151628aed2a6abf7158809cf4f3c", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
                             "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"};
const char* const kIv = "000102030405060708090a0b0c0d0e0f";
const char* const kCounter = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";

// One row of the table below. The ciphertext is the four blocks without padding, so it decodes to
// 64 bytes like kPlain.
struct Sp80038aCase {
    const char* name;
    Integer mode;
    int key;  // index into kKeys
    const char* cipher;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in a failure instead of
// the raw bytes of the struct.
void PrintTo(const Sp80038aCase& c, std::ostream* os) {
    *os << c.name;
}

const Sp80038aCase kSp80038a[] = {
    {"F11_ECB_AES128", 0, 0,
     "3ad77bb40d7a3660a89ecaf32466ef97 f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed030688 7b0c785e27e8ad3f8223207104725dd4"},
    {"F13_ECB_AES192", 0, 1,
     "bd334f1d6e45f25ff712a214571fa5cc 974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e 9a4b41ba738d6c72fb16691603c18e0e"},
    {"F15_ECB_AES256", 0, 2,
     "f3eed1bdb5d2a03c064b5a7e3db181f8 591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d 23304b7a39f9f3ff067d8d8f9e24ecc7"},
    {"F21_CBC_AES128", 1, 0,
     "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7"},
    {"F23_CBC_AES192", 1, 1,
     "4f021db243bc633d7178183a9fa071e8 b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e0 08b0e27988598881d920a9e64f5615cd"},
    {"F25_CBC_AES256", 1, 2,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461 b2eb05e2c39be9fcda6c19078c6a9d1b"},
    {"F41_OFB_AES128", 2, 0,
     "3b3fd92eb72dad20333449f8e83cfb4a 7789508d16918f03f53c52dac54ed825"
     "9740051e9c5fecf64344f7a82260edcc 304c6528f659c77866a510d9c1d6ae5e"},
    {"F43_OFB_AES192", 2, 1,
     "cdc80d6fddf18cab34c25909c99a4174 fcc28b8d4c63837c09e81700c1100401"
     "8d9a9aeac0f6596f559c6d4daf59a5f2 6d9f200857ca6c3e9cac524bd9acc92a"},
    {"F45_OFB_AES256", 2, 2,
     "dc7e84bfda79164b7ecd8486985d3860 4febdc6740d20b3ac88f6ad82a4fb08d"
     "71ab47a086e86eedf39d1c5bba97c408 0126141d67f37be8538f5a8be740e484"},
    {"F51_CTR_AES128", 3, 0,
     "874d6191b620e3261bef6864990db6ce 9806f66b7970fdff8617187bb9fffdff"
     "5ae4df3edbd5d35e5b4f09020db03eab 1e031dda2fbe03d1792170a0f3009cee"},
    {"F53_CTR_AES192", 3, 1,
     "1abc932417521ca24f2b0459fe7e6e0b 090339ec0aa6faefd5ccc2c6f4ce8e94"
     "1e36b26bd1ebc670d1bd1d665620abf7 4f78a7f6d29809585a97daec58c6b050"},
    {"F55_CTR_AES256", 3, 2,
     "601ec313775789a5b7a7f504bbf3d228 f443e3ca4d62b59aca84e990cacaf5c5"
     "2b0930daa23de94ce87017ba2d84988d dfc9c58db67aada613c2dd08457941a6"},
};

class Sp80038a : public ::testing::TestWithParam<Sp80038aCase> {};

TEST_P(Sp80038a, EncryptsAndDecryptsTheStandardExample) {
    const Sp80038aCase& c = GetParam();
    const TBytes key = HexDecode(kKeys[c.key]), plain = HexDecode(kPlain), expected = HexDecode(c.cipher);
    // Counter mode starts from the counter block and the chained modes from the IV. ECB is handed
    // kIv as well, but does not read it.
    const TBytes iv = HexDecode(c.mode == 3 ? kCounter : kIv);
    const Integer bits = static_cast<Integer>(8 * key.size());
    const TAESModes modes;

    // Without padding the result is as long as the plaintext, so 64 bytes is an exact fit.
    TBytes cipher(64);
    ASSERT_EQ(modes.EncryptBinaryBuffer(plain, cipher, key, bits, false, iv, false, c.mode), 0);
    EXPECT_EQ(cipher, expected);
    TBytes back(64);
    ASSERT_EQ(modes.DecryptBinaryBuffer(expected, back, key, bits, false, iv, false, c.mode), 0);
    EXPECT_EQ(back, plain);

    // With padding a fifth block follows: sixteen 0x10 bytes, chained on the fourth block where the mode chains.
    TBytes padded(80);
    // The plaintext already ends on a block edge, so padding adds a whole block: 64 + 16 = 80
    // bytes. The first 64 must not change because of it.
    ASSERT_EQ(modes.EncryptBinaryBuffer(plain, padded, key, bits, false, iv, true, c.mode), 0);
    EXPECT_EQ(TBytes(padded.begin(), padded.begin() + 64), expected);
    TBytes fifth(80);
    // Decrypted with padding off, so that the sixteen padding bytes stay in the output where they
    // can be compared. With padding on they would be removed and only 64 bytes would remain.
    ASSERT_EQ(modes.DecryptBinaryBuffer(padded, fifth, key, bits, false, iv, false, c.mode), 0);
    EXPECT_EQ(TBytes(fifth.begin() + 64, fifth.end()), TBytes(16, 0x10));
}

// The case name becomes part of the test name, so it has to be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Vectors, Sp80038a, ::testing::ValuesIn(kSp80038a),
                         [](const auto& info) { return std::string(info.param.name); });

// The defaults make a call that succeeds in both directions: two blocks, CBC, a 16-byte key with
// matching bits and a given IV. A case in kCodes changes only what it needs to provoke its code,
// so altering a default here can change what many cases test.
struct Call {
    TBytes input = TBytes(32, 0x61);
    // 64 bytes is exactly what the largest default-sized result needs: 32 bytes of input pad to
    // 48, and an IV in front makes 64. That is why the cases for a short output use 47 without the
    // IV and 63 with it.
    TBytes output = TBytes(64, 0xEE);
    TBytes key = TBytes(16, 0x4B);
    Integer bits = 128;
    bool ivIn = false;
    TBytes iv = TBytes(16, 0x49);
    bool padding = true;
    bool unpad = false;  // padding on decryption, where random blocks would otherwise fail their padding check
    Integer mode = 1;
};

// The change is a plain function pointer, so the lambdas in the table cannot capture anything. The
// value 1 can mark an unchecked direction because no case expects it as a result.
struct CodeCase {
    const char* name;
    void (*change)(Call&);
    Integer encrypt;  // 1: not checked for this direction
    Integer decrypt;
};

void PrintTo(const CodeCase& c, std::ostream* os) {
    *os << c.name;
}

// Each refusal with its code, and the order of the codes where two faults meet. A refused call leaves the output
// exactly as it was.
const CodeCase kCodes[] = {
    {"PlainNotBlocksWithoutPadding", [](Call& c) { c.input.resize(20), c.padding = false; }, -211, 1},
    {"CtsWithoutPaddingNotBlocks", [](Call& c) { c.input.resize(20), c.padding = false, c.mode = 4; }, -211, 1},
    {"CipherNotBlocks", [](Call& c) { c.input.resize(17); }, 1, -207},
    {"CipherNotBlocksBeforeEmptyOutput", [](Call& c) { c.input.resize(17), c.output.clear(); }, 1, -207},
    {"PlainNotBlocksBeforeEmptyOutput", [](Call& c) { c.input.resize(17), c.padding = false, c.output.clear(); }, -211,
     1},
    {"EmptyOutput", [](Call& c) { c.output.clear(); }, -201, -201},
    {"EmptyKey", [](Call& c) { c.key.clear(); }, -201, -206},
    {"EmptyInput", [](Call& c) { c.input.clear(); }, 1, -201},
    {"EmptyOutputBeforeBadKey", [](Call& c) { c.output.clear(), c.key.resize(20), c.bits = 100; }, -201, -201},
    {"BadKeySize", [](Call& c) { c.key.resize(20), c.bits = 100; }, -206, -206},
    {"BadKeySizeBeforeShortIv", [](Call& c) { c.key.resize(20), c.bits = 100, c.iv.resize(8); }, -206, -206},
    {"ShortIv", [](Call& c) { c.iv.resize(15); }, -201, -201},
    {"ShortIvIsNotReadInEcb", [](Call& c) { c.iv.clear(), c.mode = 0; }, 0, 0},
    {"ShortIvIsNotReadWithIvIn", [](Call& c) { c.iv.clear(), c.ivIn = true; }, 0, 0},
    {"KeyShorterThanItsSize", [](Call& c) { c.bits = 256, c.key.resize(24); }, -201, 1},
    {"OutputShorterThanTheResult", [](Call& c) { c.output.resize(47); }, -201, 1},
    {"OutputShorterThanTheCipherText", [](Call& c) { c.output.resize(31); }, 1, -201},
    {"OutputShorterThanResultAndIv", [](Call& c) { c.output.resize(63), c.ivIn = true; }, -201, 1},
    {"CounterNoIvInShortCipher", [](Call& c) { c.input.resize(15), c.ivIn = true, c.mode = 3; }, 1, -212},
    {"CtsNoIvInShortCipher", [](Call& c) { c.input.resize(15), c.ivIn = true, c.mode = 4; }, 1, -212},
    {"CtsShortCipher", [](Call& c) { c.input.resize(15), c.mode = 4; }, 1, -207},
    {"PaddingButNoBlockAfterIv", [](Call& c) { c.input.resize(16), c.ivIn = true, c.unpad = true; }, 1, -207},
};

class BufferCodes : public ::testing::TestWithParam<CodeCase> {};

// Applies the case's change to a fresh Call, then runs the directions that the case has a code
// for. With two faults in one call, the expected code also fixes which check comes first.
TEST_P(BufferCodes, ReturnsItsCodeAndLeavesTheOutputAlone) {
    const CodeCase& c = GetParam();
    Call call;
    c.change(call);
    const TAESModes modes;
    if (c.encrypt != 1) {
        // Each direction works on its own copy, so the decryption check does not start from what
        // the encryption wrote, and call.output stays as the reference.
        TBytes out = call.output;
        EXPECT_EQ(modes.EncryptBinaryBuffer(call.input, out, call.key, call.bits, call.ivIn, call.iv, call.padding,
                                            call.mode),
                  c.encrypt);
        // Code 0 means the call succeeded and wrote its result, so only a refusal is compared with
        // the original. The comparison covers the size as well as the bytes.
        if (c.encrypt != 0) {
            EXPECT_EQ(out, call.output);
        }
    }
    if (c.decrypt != 1) {
        TBytes out = call.output;
        // Decryption takes unpad where encryption takes padding. The case that sets it has 16
        // bytes of input that are all IV, so no block is left to hold any padding and the result
        // is -207.
        EXPECT_EQ(
            modes.DecryptBinaryBuffer(call.input, out, call.key, call.bits, call.ivIn, call.iv, call.unpad, call.mode),
            c.decrypt);
        if (c.decrypt != 0) {
            EXPECT_EQ(out, call.output);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, BufferCodes, ::testing::ValuesIn(kCodes),
                         [](const auto& info) { return std::string(info.param.name); });

// Returns the exception's text so that a test can compare it as a string. A call that returns
// normally gives a fixed text that matches no expected message; its return code is dropped. An
// exception of another type passes through and fails the test.
std::string MessageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Exception& e) {
        return e.what();
    }
    return "no exception";
}

// These faults are raised instead of returned. The key, IV and output size are all valid here, so
// none of the code-returning checks answers first.
TEST(AESBlockModes, RaisesTheThreeGeneralExceptionsWithTheirMessages) {
    const TAESModes modes;
    const TBytes key(16, 1), iv(16, 2);
    TBytes out(64, 0xEE);
    // 15 bytes is less than the one full block that CTS needs. Encryption raises here, while
    // decryption of a ciphertext that short returns -207 in the table above.
    EXPECT_EQ(MessageOf([&] { modes.EncryptBinaryBuffer(TBytes(15, 3), out, key, 128, false, iv, true, 4); }),
              "AES: Invalid input size for the CTS mode operation");
    EXPECT_EQ(MessageOf([&] { modes.EncryptBinaryBuffer(TBytes(20, 3), out, key, 128, false, iv, true, 5); }),
              "AES: Invalid mode in block operation");
    EXPECT_EQ(MessageOf([&] { modes.DecryptBinaryBuffer(TBytes(32, 3), out, key, 128, false, iv, true, 5); }),
              "AES: Invalid mode in InvBlock operation");
    EXPECT_EQ(MessageOf([&] { modes.DecryptBinaryBuffer(TBytes(32, 3), out, key, 128, false, iv, true, -1); }),
              "AES: Invalid mode in InvBlock operation");
    // The four failed calls share this buffer, so one comparison shows that none of them wrote to
    // it or resized it.
    EXPECT_EQ(out, TBytes(64, 0xEE));
    // With nothing to encrypt no block step runs, so an unknown mode is not noticed.
    EXPECT_EQ(modes.EncryptBinaryBuffer(TBytes{}, out, key, 128, false, iv, false, 5), 0);
}

// Decrypts one CBC block whose plaintext is `last`, with padding expected.
Integer DecryptLastBlock(const TBytes& last, TBytes& out) {
    const TBytes key(16, 7), iv(16, 9);
    const TAESModes modes;
    // Encrypting with padding off puts exactly these 16 bytes under the cipher, whether or not
    // they end in valid padding. The decryption then sees a tail chosen by the test.
    TBytes cipher(16);
    EXPECT_EQ(modes.EncryptBinaryBuffer(last, cipher, key, 128, false, iv, false, 1), 0);
    // Filled with a value other than zero, so that zeros found after a refusal must come from the
    // call clearing the output.
    out.assign(16, 0xEE);
    return modes.DecryptBinaryBuffer(cipher, out, key, 128, false, iv, true, 1);
}

TEST(AESBlockModes, AcceptsOnlyAValidPkcs7Tail) {
    TBytes out;
    // The last byte is 0x11, a padding length of 17, one more than a block can hold.
    TBytes last = HexDecode("000102030405060708090a0b0c0d0e11");
    EXPECT_EQ(DecryptLastBlock(last, out), -208);
    EXPECT_EQ(out, TBytes(16, 0)) << "nothing of the refused plaintext may remain";
    // A length of zero is invalid too, since PKCS#7 adds at least one byte.
    last[15] = 0x00;
    EXPECT_EQ(DecryptLastBlock(last, out), -208);
    // The last byte says 5, so the tail is bytes 11 to 15, and byte 13 holds 4.
    last = HexDecode("00010203040506070809 0a 05 05 04 05 05");  // a byte inside the tail disagrees
    EXPECT_EQ(DecryptLastBlock(last, out), -208);
    // Byte 13 is put right in the next line, which leaves byte 11 as the only wrong one. A check
    // that stopped one byte short would accept this block.
    last[11] = 0x06;  // so does the first byte of the tail
    last[13] = 0x05;
    EXPECT_EQ(DecryptLastBlock(last, out), -208);
    // Now all five bytes agree, and 16 - 5 = 11 bytes of plaintext remain.
    last[11] = 0x05;
    EXPECT_EQ(DecryptLastBlock(last, out), 0);
    EXPECT_EQ(out, HexDecode("00010203040506070809 0a"));
    // The longest valid padding, a whole block of 0x10, leaves an empty plaintext.
    EXPECT_EQ(DecryptLastBlock(TBytes(16, 0x10), out), 0);
    EXPECT_TRUE(out.empty());
    // The shortest valid padding, a single 0x01. The 0x0f before it is data and must be kept,
    // giving 15 bytes.
    last = HexDecode("0102030405060708090a0b0c0d0e0f01");
    EXPECT_EQ(DecryptLastBlock(last, out), 0);
    EXPECT_EQ(out, TBytes(last.begin(), last.end() - 1));
}

TEST(AESBlockModes, ARandomIvIsFreshAndTravelsInFront) {
    const TAESModes modes;
    const TBytes key(32, 5), plain(40, 0x41);
    // ECB is left out because it has no IV to draw.
    for (Integer mode : {1, 2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        // 40 bytes pad to 48, and the IV in front makes 64, so 80 leaves a block to spare.
        TBytes a(80), b(80);
        ASSERT_EQ(modes.EncryptBinaryBuffer(plain, a, key, 256, true, {}, true, mode), 0);
        ASSERT_EQ(modes.EncryptBinaryBuffer(plain, b, key, 256, true, {}, true, mode), 0);
        EXPECT_NE(TBytes(a.begin(), a.begin() + 16), TBytes(b.begin(), b.begin() + 16));
        // CTS adds no padding and cuts the output to 16 + 40 = 56 bytes. The other modes leave the
        // array at 80, so the test trims it to the 64 bytes in use before comparing and
        // decrypting.
        const std::size_t length = mode == 4 ? 56 : 64;
        EXPECT_EQ(a.size(), mode == 4 ? 56u : 80u);
        a.resize(length);
        b.resize(length);
        // Plaintext and key are the same in both runs, so a difference can only come from the IV,
        // and it has to reach every block. In CTS the last piece is only 8 bytes, hence the min.
        for (std::size_t i = 16; i < a.size(); i += 16) {
            const auto end = static_cast<std::ptrdiff_t>(std::min(i + 16, a.size()));
            const auto at = static_cast<std::ptrdiff_t>(i);
            EXPECT_NE(TBytes(a.begin() + at, a.begin() + end), TBytes(b.begin() + at, b.begin() + end)) << "at " << i;
        }
        TBytes back(a.size());
        ASSERT_EQ(modes.DecryptBinaryBuffer(a, back, key, 0, true, {}, true, mode), 0);
        EXPECT_EQ(back, plain);
    }
}

TEST(AESBlockModes, AFailedIvDrawRaisesAndWritesNothing) {
    const TAESModes modes;
    TBytes out(64, 0xEE);
    // This flag is shared state outside the test. It is cleared before the checks, so that a
    // failed check cannot leave it set for the tests that follow.
    gFailRandom = true;
    // Everything else about the call is valid: 20 bytes pad to 32, and with the IV that makes 48
    // of the 64 bytes available. Only the random draw can fail.
    const std::string message =
        MessageOf([&] { modes.EncryptBinaryBuffer(TBytes(20, 1), out, TBytes(16, 2), 128, true, {}, true, 1); });
    gFailRandom = false;
    EXPECT_NE(message.find("random"), std::string::npos) << message;
    EXPECT_EQ(out, TBytes(64, 0xEE));
}

TEST(AESBlockModes, KeySizeComesFromTheBitsOnEncryptionAndFromTheKeyOnDecryption) {
    std::mt19937_64 rng(3);
    const TAESModes modes;
    const TBytes key = RandomBytes(rng, 32), iv = RandomBytes(rng, 16), plain = RandomBytes(rng, 50);
    TBytes withLongKey(64), withShortKey(64);
    // The key has 32 bytes but the size says 128 bits, so only its first 16 bytes may count. The
    // second call passes just those 16 and must give the same ciphertext.
    ASSERT_EQ(modes.EncryptBinaryBuffer(plain, withLongKey, key, 128, false, iv, true, 1), 0);
    ASSERT_EQ(
        modes.EncryptBinaryBuffer(plain, withShortKey, TBytes(key.begin(), key.begin() + 16), 128, false, iv, true, 1),
        0);
    EXPECT_EQ(withLongKey, withShortKey);
    TBytes back(64);
    // The mismatch is turned round here: 256 bits are stated with a 16-byte key, and decryption
    // still has to work as AES-128.
    ASSERT_EQ(
        modes.DecryptBinaryBuffer(withLongKey, back, TBytes(key.begin(), key.begin() + 16), 256, false, iv, true, 1),
        0);
    EXPECT_EQ(back, plain);
}

// Counter mode here is the counter block of EncryptCTRBuffer: the same keystream under either Endian, and a
// ciphertext of any length decrypts whole, trailing bytes included.
TEST(AESBlockModes, CounterModeIsTheCounterBufferKeystream) {
    std::mt19937_64 rng(4);
    const TBytes key = RandomBytes(rng, 24), ctr = RandomBytes(rng, 16), plain = RandomBytes(rng, 70);
    for (TEndian endian : {TEndian::BigEndian, TEndian::LittleEndian}) {
        TAESModes modes;
        modes.SetEndian(endian);
        TBytes padded(80), stream(80);
        ASSERT_EQ(modes.EncryptBinaryBuffer(plain, padded, key, 192, false, ctr, true, 3), 0);
        // EncryptCTRBuffer adds no padding, so it is applied by hand: 70 bytes become 80, the same
        // input that the padded call above encrypts.
        ASSERT_EQ(modes.EncryptCTRBuffer(aes_test::Pkcs7(plain), stream, key, ctr), 0);
        EXPECT_EQ(padded, stream);

        // 70 bytes are four blocks and 6 trailing bytes. Padding is off on decryption because this
        // ciphertext carries none.
        TBytes odd(plain.size());
        ASSERT_EQ(modes.EncryptCTRBuffer(plain, odd, key, ctr), 0);
        TBytes back(odd.size());
        ASSERT_EQ(modes.DecryptBinaryBuffer(odd, back, key, 0, false, ctr, false, 3), 0);
        EXPECT_EQ(back, plain);
    }
}

TEST(AESBlockModes, WorksInPlaceWhereTheSignaturesAllowIt) {
    std::mt19937_64 rng(5);
    const TAESModes modes;
    const TBytes key = RandomBytes(rng, 16), iv = RandomBytes(rng, 16);
    for (Integer mode : {0, 1, 2, 3, 4}) {
        for (std::size_t n : {16u, 48u, 160u, 37u}) {
            // Without padding the other modes refuse a partial block with -211, so 37 bytes is
            // tried with CTS alone.
            if (n % 16 != 0 && mode != 4) continue;
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", length " << n);
            const TBytes plain = RandomBytes(rng, n);
            TBytes expected(n);
            // Padding is on for CTS only, because with it off CTS also refuses a partial block. It
            // adds no bytes in that mode, so the output still has n bytes.
            ASSERT_EQ(modes.EncryptBinaryBuffer(plain, expected, key, 128, false, iv, mode == 4, mode), 0);
            TBytes data = plain;
            ASSERT_EQ(modes.EncryptBinaryBuffer(data, data, key, 128, false, iv, mode == 4, mode), 0);
            EXPECT_EQ(data, expected);
            ASSERT_EQ(modes.DecryptBinaryBuffer(data, data, key, 128, false, iv, false, mode), 0);
            EXPECT_EQ(data, plain);
            // The IV in front shifts the plaintext by a block against the ciphertext it comes from.
            TBytes sealed(n + 32);
            // The extra 32 bytes hold the IV and up to a full block of padding.
            ASSERT_EQ(modes.EncryptBinaryBuffer(plain, sealed, key, 128, true, {}, true, mode), 0);
            // Trims to the bytes in use, as the next call takes the whole array as ciphertext. For
            // 48 bytes, CBC gives 16 + 16 * (3 + 1) = 80 and ECB, without an IV, 64; 37 bytes in
            // CTS give 16 + 37 = 53.
            sealed.resize((mode == 0 ? 0 : 16) + (mode == 4 ? n : 16 * (n / 16 + 1)));
            ASSERT_EQ(modes.DecryptBinaryBuffer(sealed, sealed, key, 128, true, {}, true, mode), 0);
            EXPECT_EQ(sealed, plain);
        }
    }
}

TEST(AESBlockModes, CtsOfOneBlockIsOneCbcBlockAndSeventeenBytesStealOne) {
    std::mt19937_64 rng(6);
    const TAESModes modes;
    const TBytes key = RandomBytes(rng, 16), iv = RandomBytes(rng, 16), plain = RandomBytes(rng, 17);
    TBytes cts(16), cbc(16);
    const TBytes block(plain.begin(), plain.begin() + 16);
    // A single block has no block before it to steal from, so CTS falls back to plain CBC.
    ASSERT_EQ(modes.EncryptBinaryBuffer(block, cts, key, 128, false, iv, true, 4), 0);
    ASSERT_EQ(modes.EncryptBinaryBuffer(block, cbc, key, 128, false, iv, false, 1), 0);
    EXPECT_EQ(cts, cbc);

    TBytes stolen(40, 0xEE);
    ASSERT_EQ(modes.EncryptBinaryBuffer(plain, stolen, key, 128, false, iv, true, 4), 0);
    ASSERT_EQ(stolen.size(), 17u);
    // CS3 puts the full final block first and then the block before it, cut to the length of the
    // plaintext's tail, which is one byte here.
    EXPECT_EQ(stolen[16], cbc[0]) << "the 17th byte is the first byte of the first CBC block";
}

TEST(AESBlockModes, StringsCarryOneBytePerCharacter) {
    const TAESModes modes;
    const TBytes key(16, 0x33), iv(16, 0x44);
    // The characters outside ASCII are all below 0x100, so they fit in one byte. The text has 29
    // characters and pads to 32 bytes.
    const String text = u"Gr\u00fc\u00dfe \u00ff and more than a block";
    TBytes cipher(64, 0);
    Integer size = 12345;
    ASSERT_EQ(modes.EncryptString(text, cipher, size, key, 128, true, iv, true, 1), 0);
    // The size argument is left as the caller set it, so the length of the ciphertext has to be
    // worked out: 16 bytes of IV and 32 of padded text.
    EXPECT_EQ(size, 12345);
    const String sent = TConvert().TBytesToString(TBytes(cipher.begin(), cipher.begin() + 16 + 32));
    String back = u"old";
    ASSERT_EQ(modes.DecryptString(sent, back, key, 128, true, iv, true, 1), 0);
    EXPECT_EQ(back, text);

    // A 16-byte ciphertext with the IV given decrypts: the working array holds the whole ciphertext.
    TBytes one(16);
    ASSERT_EQ(modes.EncryptString(u"short", one, size, key, 128, false, iv, true, 1), 0);
    ASSERT_EQ(modes.DecryptString(TConvert().TBytesToString(one), back, key, 128, false, iv, true, 1), 0);
    EXPECT_EQ(back, u"short");

    // A refused decryption leaves no plaintext behind.
    TBytes wrong = one;
    // Any change to a ciphertext block scrambles the whole block it decrypts to, including the
    // eleven 0x0B padding bytes after "short". Key and IV are fixed, so the outcome is the same on
    // each run.
    wrong[15] ^= 0x55;
    EXPECT_EQ(modes.DecryptString(TConvert().TBytesToString(wrong), back, key, 128, false, iv, true, 1), -208);
    // The string held "short" from the decryption before, so finding it empty shows that the
    // refused call cleared it.
    EXPECT_TRUE(back.empty());
    EXPECT_EQ(modes.DecryptString(String(), back, key, 128, false, iv, true, 1), -201);
}

}  // namespace
