/*
 * Checks the counter mode of TAESModes in both byte orders against three sources: the standard's
 * published vectors, counter blocks written out by hand, and OpenSSL's AES run over counter blocks
 * built in the test. In the last two, the expected ciphertext is the encrypted counter blocks
 * xored with the plaintext, so a wrong increment, carry or byte reversal shows as a mismatch.
 * Table rows reach the parameterised tests through GetParam, and their name field labels the test.
 * The remaining tests fix the object's settings and ownership, in-place use, output lengths and
 * the status codes of refused calls.
 */
#include <gtest/gtest.h>
#include <sekvora/sekvora.h>

#include <ostream>

#include "AESTestSupport.h"

using namespace sekvora;
using aes_test::HexDecode;

namespace {

const char* const kKey256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";

TBytes Concat(std::initializer_list<TBytes> parts) {
    TBytes out;
    for (const TBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// 7 * i taken modulo 256 repeats every 256 bytes, so i >> 8 is added to shift each 256-byte run by
// one. With seed 3, b[0] is 3 and b[256] is 3 + 1792 + 1, which truncates to 4. Data put at the
// wrong block offset therefore shows up until the pattern repeats after 65536 bytes.
TBytes Pattern(std::size_t n, Byte seed) {
    TBytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<Byte>(seed + 7 * i + (i >> 8));
    return b;
}

// Each call builds its own TAESModes, so no setting carries over from an earlier one. The caller
// must size out to at least the input's length beforehand, since a shorter array is refused with
// -201.
Integer Encrypt(TEndian endian, const TBytes& in, TBytes& out, const TBytes& key, const TBytes& ctr) {
    TAESModes modes;
    modes.SetEndian(endian);
    return modes.EncryptCTRBuffer(in, out, key, ctr);
}

TEST(AESModes, SettingsAfterCreateAreTheFirstMemberOfEachEnumeration) {
    TAESModes modes;
    EXPECT_EQ(modes.AType(), TAESType::atECB);
    EXPECT_EQ(modes.IVMode(), TIVMode::rand);
    EXPECT_EQ(modes.Endian(), TEndian::BigEndian);
    EXPECT_EQ(modes.Version(), u"5.0.9.3");

    // Each value set here differs from the one checked above, so a setter that did nothing would
    // fail the test.
    modes.SetAType(TAESType::atCTS);
    modes.SetIVMode(TIVMode::userdefined);
    modes.SetEndian(TEndian::LittleEndian);
    EXPECT_EQ(modes.AType(), TAESType::atCTS);
    EXPECT_EQ(modes.IVMode(), TIVMode::userdefined);
    EXPECT_EQ(modes.Endian(), TEndian::LittleEndian);

    // Stored settings and callers rely on the numeric values.
    EXPECT_EQ(static_cast<int>(TAESType::atCTR), 3);
    EXPECT_EQ(static_cast<int>(TAESType::atCTS), 4);
    EXPECT_EQ(static_cast<int>(TIVMode::userdefined), 1);
    EXPECT_EQ(static_cast<int>(TPaddingMode::nopadding), 1);
}

TEST(AESModes, AnOwnerFreesTheModesObjectAndItsCore) {
    // Run under the leak checker: the core must go with the object.
    TVQKCryptBase owner;
    // Nothing here deletes the raw pointer: the object registers with owner, which has to free it
    // when it goes out of scope. The count of 0 below shows that the object lists no component of
    // its own, so its core is not released through that list.
    auto* modes = new TAESModes(&owner);
    EXPECT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(modes->ComponentCount(), 0);
}

// All fields are hex text. Some pairs of blocks are split by a space and others join directly
// where two literals meet, so HexDecode has to accept both.
struct Sp80038aCase {
    const char* name;
    const char* key;
    const char* ciphertext;
};

// googletest finds this overload by argument lookup and prints the row's name instead of a dump of
// the struct's bytes.
void PrintTo(const Sp80038aCase& c, std::ostream* os) {
    *os << c.name;
}

// NIST SP 800-38A, Appendix F.5.1, F.5.3 and F.5.5 (CTR-AES128/192/256.Encrypt): initial counter block
// f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff and the four plaintext blocks of F.1.
const char* const kSpCounter = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
const char* const kSpPlaintext =
    "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710";
const Sp80038aCase kF5[] = {
    {"AES128", "2b7e151628aed2a6abf7158809cf4f3c",
     "874d6191b620e3261bef6864990db6ce 9806f66b7970fdff8617187bb9fffdff"
     "5ae4df3edbd5d35e5b4f09020db03eab 1e031dda2fbe03d1792170a0f3009cee"},
    {"AES192", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "1abc932417521ca24f2b0459fe7e6e0b 090339ec0aa6faefd5ccc2c6f4ce8e94"
     "1e36b26bd1ebc670d1bd1d665620abf7 4f78a7f6d29809585a97daec58c6b050"},
    {"AES256", kKey256,
     "601ec313775789a5b7a7f504bbf3d228 f443e3ca4d62b59aca84e990cacaf5c5"
     "2b0930daa23de94ce87017ba2d84988d dfc9c58db67aada613c2dd08457941a6"},
};

// The fixture is empty and serves only to bind the suite to its row type.
class Sp80038aF5 : public ::testing::TestWithParam<Sp80038aCase> {};

TEST_P(Sp80038aF5, BigEndianCounterGivesTheStandardCiphertext) {
    const Sp80038aCase& c = GetParam();
    // No byte order is set, so this test also relies on BigEndian being the default. The
    // standard's counter ends in fe ff, so the first step already carries from byte 15 into byte
    // 14 and gives ff 00.
    TAESModes modes;
    const TBytes plain = HexDecode(kSpPlaintext);
    const TBytes ctr = HexDecode(kSpCounter);
    TBytes cipher(plain.size());
    ASSERT_EQ(modes.EncryptCTRBuffer(plain, cipher, HexDecode(c.key), ctr), 0);
    EXPECT_EQ(cipher, HexDecode(c.ciphertext));
    EXPECT_EQ(ctr, HexDecode(kSpCounter)) << "the caller's counter must not change";

    TBytes back(cipher.size());
    ASSERT_EQ(modes.DecryptCTRBuffer(cipher, back, HexDecode(c.key), ctr), 0);
    EXPECT_EQ(back, plain);
}

// The lambda turns the row's name into the last part of the test's name, as in the suffix /AES128.
// googletest requires these names to be unique within the suite and made of plain letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Standard, Sp80038aF5, ::testing::ValuesIn(kF5),
                         [](const auto& info) { return std::string(info.param.name); });

// ctr is what the caller passes, while blocks holds what the cipher must see. Under LittleEndian
// the first block is ctr with its bytes reversed: a ctr ending in ff gives a block starting with
// ff, and the next step carries into byte 1, giving 00 01.
struct CounterCase {
    const char* name;
    TEndian endian;
    const char* ctr;
    // The cipher inputs the first three steps must use, laid out by hand.
    const char* blocks[3];
};

void PrintTo(const CounterCase& c, std::ostream* os) {
    *os << c.name;
}

// Apart from the plain count from one, each row forces a carry at a chosen place. In
// LittleCarryAcrossHalves the low eight bytes go from fe ff .. ff to all ones and then to zero,
// which puts 01 in byte 8. The all-ones rows show that the counter wraps to zero modulo 2^128
// instead of being refused.
const CounterCase kCounterCases[] = {
    // The archive format's counter: 1, 2, 3 as little-endian numbers.
    {"LittleFromOne",
     TEndian::LittleEndian,
     "00000000000000000000000000000001",
     {"01000000000000000000000000000000", "02000000000000000000000000000000", "03000000000000000000000000000000"}},
    {"LittleCarryFromByte0",
     TEndian::LittleEndian,
     "000000000000000000000000000000ff",
     {"ff000000000000000000000000000000", "00010000000000000000000000000000", "01010000000000000000000000000000"}},
    {"LittleCarryAcrossHalves",
     TEndian::LittleEndian,
     "0000000000000000fffffffffffffffe",
     {"feffffffffffffff0000000000000000", "ffffffffffffffff0000000000000000", "00000000000000000100000000000000"}},
    {"LittleAllOnesWraps",
     TEndian::LittleEndian,
     "ffffffffffffffffffffffffffffffff",
     {"ffffffffffffffffffffffffffffffff", "00000000000000000000000000000000", "01000000000000000000000000000000"}},
    {"BigCarryFromByte15",
     TEndian::BigEndian,
     "000000000000000000000000000000ff",
     {"000000000000000000000000000000ff", "00000000000000000000000000000100", "00000000000000000000000000000101"}},
    {"BigCarryAcrossHalves",
     TEndian::BigEndian,
     "0102030405060708fffffffffffffffe",
     {"0102030405060708fffffffffffffffe", "0102030405060708ffffffffffffffff", "01020304050607090000000000000000"}},
    {"BigAllOnesWraps",
     TEndian::BigEndian,
     "ffffffffffffffffffffffffffffffff",
     {"ffffffffffffffffffffffffffffffff", "00000000000000000000000000000000", "00000000000000000000000000000001"}},
};

class CounterBlocks : public ::testing::TestWithParam<CounterCase> {};

// 33 bytes take three steps, the last of them for a single byte; each is checked against OpenSSL's AES applied to
// the counter blocks listed above.
TEST_P(CounterBlocks, EachStepEncryptsTheExpectedCounterBlock) {
    const CounterCase& c = GetParam();
    const TBytes key = HexDecode(kKey256);
    const TBytes plain = Pattern(33, 0x5A);
    const TBytes expected =
        aes_test::XorWithEcbKeystream(key, Concat({HexDecode(c.blocks[0]), HexDecode(c.blocks[1]), HexDecode(c.blocks[2])}), plain);

    TBytes cipher(plain.size());
    ASSERT_EQ(Encrypt(c.endian, plain, cipher, key, HexDecode(c.ctr)), 0);
    EXPECT_EQ(cipher, expected);
}

INSTANTIATE_TEST_SUITE_P(Carry, CounterBlocks, ::testing::ValuesIn(kCounterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The writer's call: a 256-bit key, LittleEndian, counter 00 .. 00 01, over a run long enough to span several
// batches of counter blocks and end in a partial block.
TEST(AESCounterMode, ArchiveCounterMatchesOpenSSLOverManyBlocks) {
    const TBytes key = HexDecode(kKey256);
    // The lengths sit on and around the block size and around 1024 bytes, which is 64 blocks.
    // 70001 bytes take 4376 blocks, the last of them for a single byte.
    for (std::size_t n : {1u, 15u, 16u, 17u, 1023u, 1024u, 5000u, 70001u}) {
        SCOPED_TRACE(n);
        const std::size_t blocks = (n + 15) / 16;
        TBytes counters(16 * blocks, 0);
        for (std::size_t i = 0; i < blocks; ++i) {
            // The first block carries the value 1, not 0, to match the counter passed below. Three
            // bytes are ample for these lengths: 4376 is below 65536, so the third stays zero,
            // while the 256th block is the first to need the second byte and is written 00 01.
            const std::size_t value = i + 1;
            counters[16 * i] = static_cast<Byte>(value);
            counters[16 * i + 1] = static_cast<Byte>(value >> 8);
            counters[16 * i + 2] = static_cast<Byte>(value >> 16);
        }
        const TBytes plain = Pattern(n, 3);
        const TBytes expected = aes_test::XorWithEcbKeystream(key, counters, plain);

        TBytes cipher(n);
        ASSERT_EQ(Encrypt(TEndian::LittleEndian, plain, cipher, key, HexDecode("00000000000000000000000000000001")), 0);
        EXPECT_EQ(cipher, expected);
    }
}

TEST(AESCounterMode, DecryptionNeedsTheSameByteOrder) {
    const TBytes key = HexDecode(kKey256);
    // The value must read differently in the two directions. Here the first cipher input is 00 ..
    // 01 for one order and 01 .. 00 for the other, so the keystreams differ from the first block
    // on.
    const TBytes ctr = HexDecode("00000000000000000000000000000001");
    const TBytes plain = Pattern(100, 9);
    for (TEndian endian : {TEndian::BigEndian, TEndian::LittleEndian}) {
        TAESModes modes;
        modes.SetEndian(endian);
        TBytes cipher(plain.size());
        ASSERT_EQ(modes.EncryptCTRBuffer(plain, cipher, key, ctr), 0);

        TBytes back(plain.size());
        ASSERT_EQ(modes.DecryptCTRBuffer(cipher, back, key, ctr), 0);
        EXPECT_EQ(back, plain);

        // The order is changed on the same object, which shows that the setting is applied at each
        // call and not fixed by the first one.
        modes.SetEndian(endian == TEndian::BigEndian ? TEndian::LittleEndian : TEndian::BigEndian);
        // Counter mode carries no integrity check, so decrypting with the wrong order still
        // returns 0. Only the plaintext is wrong, and a caller gets no other sign of it.
        ASSERT_EQ(modes.DecryptCTRBuffer(cipher, back, key, ctr), 0);
        EXPECT_NE(back, plain);
    }
}

TEST(AESCounterMode, SameArrayAsInputAndOutput) {
    const TBytes key = HexDecode("2b7e151628aed2a6abf7158809cf4f3c");
    const TBytes ctr = HexDecode(kSpCounter);
    for (std::size_t n : {5u, 16u, 1500u}) {
        SCOPED_TRACE(n);
        const TBytes plain = Pattern(n, 1);
        // The result written to a separate array is the reference for the in-place run, where a
        // byte overwritten before it was read would change the ciphertext. The lengths cover a
        // lone partial block, one whole block, and 93 blocks with 12 bytes left over.
        TBytes separate(n);
        ASSERT_EQ(Encrypt(TEndian::LittleEndian, plain, separate, key, ctr), 0);

        TBytes buffer = plain;
        TAESModes modes;
        modes.SetEndian(TEndian::LittleEndian);
        ASSERT_EQ(modes.EncryptCTRBuffer(buffer, buffer, key, ctr), 0);
        EXPECT_EQ(buffer, separate);
        ASSERT_EQ(modes.DecryptCTRBuffer(buffer, buffer, key, ctr), 0);
        EXPECT_EQ(buffer, plain);
    }
}

TEST(AESCounterMode, OutputLengthRules) {
    const TBytes key = HexDecode(kKey256);
    const TBytes ctr = HexDecode(kSpCounter);
    TAESModes modes;
    const TBytes plain = Pattern(20, 4);
    TBytes expected(20);
    ASSERT_EQ(modes.EncryptCTRBuffer(plain, expected, key, ctr), 0);

    // Encryption cuts a larger output array to the input's length.
    TBytes out(64, 0xCC);
    ASSERT_EQ(modes.EncryptCTRBuffer(plain, out, key, ctr), 0);
    EXPECT_EQ(out, expected);

    // Decryption leaves the length alone and the bytes past the input as they were.
    TBytes back(64, 0xCC);
    ASSERT_EQ(modes.DecryptCTRBuffer(expected, back, key, ctr), 0);
    EXPECT_EQ(TBytes(back.begin(), back.begin() + 20), plain);
    EXPECT_EQ(back.size(), 64u);
    EXPECT_EQ(TBytes(back.begin() + 20, back.end()), TBytes(44, 0xCC));

    // An empty input encrypts to an empty output.
    TBytes emptied(8, 0xCC);
    // Decryption differs here: the DecryptEmptyInput row below expects -201 for an empty input.
    EXPECT_EQ(modes.EncryptCTRBuffer(TBytes{}, emptied, key, ctr), 0);
    EXPECT_TRUE(emptied.empty());

    // Only the first 16 bytes of the counter count.
    TBytes longCtr = ctr;
    // The 24 added bytes are nonzero and differ from the counter's own, so using them in any block
    // would alter the result.
    longCtr.resize(40, 0x77);
    TBytes viaLong(20);
    ASSERT_EQ(modes.EncryptCTRBuffer(plain, viaLong, key, longCtr), 0);
    EXPECT_EQ(viaLong, expected);
}

// A row gives only the array lengths; the test fills in the contents. In this table -201 stands
// for an input, output or counter length that is refused, and -206 for a key that is not 16, 24 or
// 32 bytes long.
struct StatusCase {
    const char* name;
    bool decrypt;
    std::size_t input, output, key, ctr;
    Integer status;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

const StatusCase kStatusCases[] = {
    {"EncryptEmptyOutput", false, 10, 0, 32, 16, -201},
    {"EncryptShortOutput", false, 33, 32, 32, 16, -201},
    {"EncryptShortCounter", false, 10, 10, 32, 15, -201},
    {"EncryptNoCounter", false, 10, 10, 32, 0, -201},
    {"EncryptKey20", false, 10, 10, 20, 16, -206},
    {"EncryptKey0", false, 10, 10, 0, 16, -206},
    {"EncryptKey33", false, 10, 10, 33, 16, -206},
    {"EncryptEmptyInputBadKey", false, 0, 10, 20, 16, -206},
    // The counter is taken before the key is looked at when encrypting, after it when decrypting.
    {"EncryptShortCounterBeforeKey", false, 10, 10, 20, 8, -201},
    {"DecryptEmptyInput", true, 0, 10, 32, 16, -201},
    {"DecryptEmptyOutput", true, 10, 0, 32, 16, -201},
    {"DecryptShortOutput", true, 17, 16, 32, 16, -201},
    {"DecryptShortCounter", true, 10, 10, 32, 15, -201},
    {"DecryptKey20", true, 10, 10, 20, 16, -206},
    {"DecryptKeyBeforeShortCounter", true, 10, 10, 20, 8, -206},
};

class StatusCodes : public ::testing::TestWithParam<StatusCase> {};

// Comparing the whole array checks its length as well as its bytes. This matters for
// EncryptEmptyInputBadKey: a successful call would cut the 10-byte output to nothing, so the key
// has to be refused before the output is resized.
TEST_P(StatusCodes, RefusedCallsLeaveTheOutputUntouched) {
    const StatusCase& c = GetParam();
    const TBytes input = Pattern(c.input, 2);
    TBytes output(c.output, 0xCC);
    const TBytes key(c.key, 0x11);
    const TBytes ctr(c.ctr, 0x22);
    TAESModes modes;
    const Integer status =
        c.decrypt ? modes.DecryptCTRBuffer(input, output, key, ctr) : modes.EncryptCTRBuffer(input, output, key, ctr);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(output, TBytes(c.output, 0xCC));
}

INSTANTIATE_TEST_SUITE_P(Refusals, StatusCodes, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
