/*
 * Checks AES-GCM at three levels. The buffer operations are run over a table of known vectors,
 * then with damaged input, short tags and bad arguments, where the return code and the untouched
 * or cleared output both count. The helpers below them, field multiplication, GHASH, counter,
 * length block and the one-block loop steps, are compared with a bitwise multiplication and with
 * the buffer result. Last, each kernel the processor can run is compared with the portable one
 * over random keys, lengths and starting states. Random tests print their seed or use a fixed one,
 * so that a failure can be run again.
 */
#include <gtest/gtest.h>
#include <sekvora/sekvora.h>

#include <random>
#include <string>

#include "AESAuthTestSupport.h"
#include "aes/detail/AESReference.h"
#include "aes/detail/GcmKernel.h"
#include "aes/detail/Ghash.h"
#include "support/KernelTable.h"

using namespace sekvora;
using aes_test::HexDecode;

namespace {

// The fields are hex text, turned into bytes with HexDecode by the test that uses them. Tests that
// need a single vector pick it by array index, which is the number less one: kVectors[17] is test
// case 18. The rows therefore have to stay in order and without gaps.
struct GcmVector {
    int number;
    const char* key;
    const char* plain;
    const char* aad;
    const char* iv;
    const char* cipher;
    const char* tag;
};

// The three keys have 16, 24 and 32 bytes, so the cases built on them cover the three AES key
// sizes. The longest is the shortest written twice.
constexpr const char* kK3 = "feffe9928665731c6d6a8f9467308308";
constexpr const char* kK9 = "feffe9928665731c6d6a8f9467308308feffe9928665731c";
constexpr const char* kK15 = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
// 64 bytes, four whole blocks, so that no padding of the ciphertext takes place in GHASH.
constexpr const char* kP64 =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba"
    "637b391aafd255";
// The first 60 bytes of kP64. The last block has only 12 bytes, so the keystream is cut short and
// the hash pads the ciphertext with four zero bytes.
constexpr const char* kP60 =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba"
    "637b39";
// 20 bytes of additional data: one whole block and four bytes that GHASH must pad before the
// ciphertext begins.
constexpr const char* kA20 = "feedfacedeadbeeffeedfacedeadbeefabaddad2";
// GCM uses a 12-byte IV directly, followed by a 32-bit counter of 1. An IV of another length, such
// as the 8 and 60 bytes below, is put through GHASH to get the first counter block, so the three
// lengths reach both ways.
constexpr const char* kIV12 = "cafebabefacedbaddecaf888";
constexpr const char* kIV8 = "cafebabefacedbad";
constexpr const char* kIV60 =
    "9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2a318a728c3c0c95156809539fcf0e2429a6b525416aedbf5a0de6a57a6"
    "37b39b";
constexpr const char* kZero12 = "000000000000000000000000";
constexpr const char* kZero16 = "00000000000000000000000000000000";

// Test cases 1 to 18 of "The Galois/Counter Mode of Operation (GCM)", McGrew and Viega, the test vectors that
// SP 800-38D refers to.
const GcmVector kVectors[] = {
    {1, kZero16, "", "", kZero12, "", "58e2fccefa7e3061367f1d57a4e7455a"},
    {2, kZero16, kZero16, "", kZero12, "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
    {3, kK3, kP64, "", kIV12,
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973"
     "d58e091473f5985",
     "4d5c2af327cd64a62cf35abd2ba6fab4"},
    {4, kK3, kP60, kA20, kIV12,
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973"
     "d58e091",
     "5bc94fbc3221a5db94fae95ae7121a47"},
    {5, kK3, kP60, kA20, kIV8,
     "61353b4c2806934a777ff51fa22a4755699b2a714fcdc6f83766e5f97b6c742373806900e49f24b22b097544d4896b424989b5e1ebac0f07c"
     "23f4598",
     "3612d2e79e3b0785561be14aaca2fccb"},
    {6, kK3, kP60, kA20, kIV60,
     "8ce24998625615b603a033aca13fb894be9112a5c3a211a8ba262a3cca7e2ca701e4a9a4fba43c90ccdcb281d48c7c6fd62875d2aca417034"
     "c34aee5",
     "619cc5aefffe0bfa462af43c1699d050"},
    {7, "000000000000000000000000000000000000000000000000", "", "", kZero12, "", "cd33b28ac773f74ba00ed1f312572435"},
    {8, "000000000000000000000000000000000000000000000000", kZero16, "", kZero12, "98e7247c07f0fe411c267e4384b0f600",
     "2ff58d80033927ab8ef4d4587514f0fb"},
    {9, kK9, kP64, "", kIV12,
     "3980ca0b3c00e841eb06fac4872a2757859e1ceaa6efd984628593b40ca1e19c7d773d00c144c525ac619d18c84a3f4718e2448b2fe324d9c"
     "cda2710acade256",
     "9924a7c8587336bfb118024db8674a14"},
    {10, kK9, kP60, kA20, kIV12,
     "3980ca0b3c00e841eb06fac4872a2757859e1ceaa6efd984628593b40ca1e19c7d773d00c144c525ac619d18c84a3f4718e2448b2fe324d9c"
     "cda2710",
     "2519498e80f1478f37ba55bd6d27618c"},
    {11, kK9, kP60, kA20, kIV8,
     "0f10f599ae14a154ed24b36e25324db8c566632ef2bbb34f8347280fc4507057fddc29df9a471f75c66541d4d4dad1c9e93a19a58e8b473fa"
     "0f062f7",
     "65dcc57fcf623a24094fcca40d3533f8"},
    {12, kK9, kP60, kA20, kIV60,
     "d27e88681ce3243c4830165a8fdcf9ff1de9a1d8e6b447ef6ef7b79828666e4581e79012af34ddd9e2f037589b292db3e67c036745fa22e7e"
     "9b7373b",
     "dcf566ff291c25bbb8568fc3d376a6d9"},
    {13, "0000000000000000000000000000000000000000000000000000000000000000", "", "", kZero12, "",
     "530f8afbc74536b9a963b4f1c4cb738b"},
    {14, "0000000000000000000000000000000000000000000000000000000000000000", kZero16, "", kZero12,
     "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {15, kK15, kP64, "", kIV12,
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0ab"
     "cc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {16, kK15, kP60, kA20, kIV12,
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0ab"
     "cc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
    {17, kK15, kP60, kA20, kIV8,
     "c3762df1ca787d32ae47c13bf19844cbaf1ae14d0b976afac52ff7d79bba9de0feb582d33934a4f0954cc2363bc73f7862ac430e64abe499f"
     "47c9b1f",
     "3a337dbf46a792c45e454913fe2ea8f2"},
    {18, kK15, kP60, kA20, kIV60,
     "5a8def2f0c9e53f1f75d7853659e2a20eeb2b22aafde6419a058ab4f6f746bf40fc0c3b780f244452da3ebf1c5d82cdea2418997200ef82e4"
     "4ae7e3f",
     "a44a8266ee1c8eb0c8b5d4cf5ae9f19a"},
};

// Takes the first 16 bytes of b and ignores the rest, so callers may pass the whole tail of a
// message from the wanted block on. b must hold at least 16 bytes, because the copy does not check
// its length.
TCharArray16 Block(const TBytes& b) {
    TCharArray16 out{};
    std::copy(b.begin(), b.begin() + 16, out.begin());
    return out;
}

TCharArray16 RandomBlock(std::mt19937_64& rng) {
    return Block(aes_test::RandomBytes(rng, 16));
}

// Decryption is fed the published ciphertext and tag, not what the encryption just produced. A
// mistake made alike in both directions would otherwise cancel out and go unseen.
TEST(AESGcm, PublishedTestCasesThroughTheBufferOperations) {
    TAESModes modes;
    for (const GcmVector& v : kVectors) {
        SCOPED_TRACE(testing::Message() << "test case " << v.number);
        const TBytes key = HexDecode(v.key), plain = HexDecode(v.plain), aad = HexDecode(v.aad), iv = HexDecode(v.iv);
        // One byte more than the message, preset to 0xEE, shows a write past the end. It also
        // shows that an output array longer than the input is accepted.
        TBytes cipher(plain.size() + 1, 0xEE);
        TBytes tag(16);
        ASSERT_EQ(modes.GCM_EncryptBinaryBuffer(plain, aad, cipher, key, iv, tag, 128), 0);
        EXPECT_EQ(TBytes(cipher.begin(), cipher.begin() + plain.size()), HexDecode(v.cipher));
        EXPECT_EQ(cipher.back(), 0xEE) << "nothing is written past the input's length";
        EXPECT_EQ(tag, HexDecode(v.tag));

        // Again one byte too long, which is why only the first plain.size() bytes are compared
        // below.
        TBytes back(plain.size() + 1);
        const TBytes input = HexDecode(v.cipher);
        ASSERT_EQ(modes.GCM_DecryptBinaryBuffer(input, aad, back, key, iv, HexDecode(v.tag), 128), 0);
        EXPECT_EQ(TBytes(back.begin(), back.begin() + plain.size()), plain);
    }
}

// The same array is input and output. In decryption the hash is taken over the ciphertext, so each
// part has to be hashed or saved before the plaintext replaces it. Test case 18 has a 60-byte
// message, which takes the partial last block through this path as well.
TEST(AESGcm, EncryptsAndDecryptsInPlace) {
    const GcmVector& v = kVectors[17];
    TAESModes modes;
    TBytes data = HexDecode(v.plain);
    TBytes tag(16);
    ASSERT_EQ(modes.GCM_EncryptBinaryBuffer(data, HexDecode(v.aad), data, HexDecode(v.key), HexDecode(v.iv), tag, 128), 0);
    EXPECT_EQ(data, HexDecode(v.cipher));
    ASSERT_EQ(modes.GCM_DecryptBinaryBuffer(data, HexDecode(v.aad), data, HexDecode(v.key), HexDecode(v.iv), tag, 128), 0);
    EXPECT_EQ(data, HexDecode(v.plain));
}

// Test case 16 has 60 bytes of ciphertext, 20 of additional data and a 16-byte tag. One bit is
// flipped in one of the three at a time while the other two stay as published, so each part is
// shown to count on its own.
TEST(AESGcm, TamperingWithAnyBitFailsAndClearsThePlaintext) {
    const GcmVector& v = kVectors[15];
    TAESModes modes;
    const TBytes key = HexDecode(v.key), iv = HexDecode(v.iv), cipher = HexDecode(v.cipher), aad = HexDecode(v.aad), tag = HexDecode(v.tag);
    enum Part { kCipher, kData, kTag };
    for (Part part : {kCipher, kData, kTag}) {
        for (std::size_t bit : {std::size_t{0}, std::size_t{77}, std::size_t{127}}) {
            TBytes c = cipher, a = aad, t = tag;
            TBytes& target = part == kCipher ? c : part == kData ? a : t;
            // Bit 77 is byte 9 (77 / 8) with mask 0x20 (1 shifted left by 77 % 8 = 5), and bit 127
            // is the top bit of byte 15. The modulo keeps the index inside whichever array was
            // picked.
            target[(bit / 8) % target.size()] ^= static_cast<Byte>(1u << (bit % 8));
            // Filled with 0x5A so that the zeros expected after the failure can only have been
            // written by the call itself.
            TBytes out(c.size(), 0x5A);
            EXPECT_EQ(modes.GCM_DecryptBinaryBuffer(c, a, out, key, iv, t, 128), -200) << part << " bit " << bit;
            EXPECT_EQ(out, TBytes(c.size(), 0)) << "unauthenticated plaintext must not be left behind";
        }
    }
    // A changed IV authenticates nothing either.
    TBytes otherIv = iv;
    // Index 11 is the last byte of this 12-byte IV. The change gives another first counter block,
    // and with it another tag.
    otherIv[11] ^= 1;
    TBytes out(cipher.size());
    EXPECT_EQ(modes.GCM_DecryptBinaryBuffer(cipher, aad, out, key, otherIv, tag, 128), -200);
}

// A tag size is given in bits and rounded down to bytes: 32, 96, 100 and 127 bits give 4, 12, 12
// and 15 bytes. The short tag is the beginning of the full one, so the published tag serves for
// each size.
TEST(AESGcm, ShortTagsUseTheirWholeBytesOnly) {
    const GcmVector& v = kVectors[3];
    TAESModes modes;
    const TBytes key = HexDecode(v.key), iv = HexDecode(v.iv), plain = HexDecode(v.plain), aad = HexDecode(v.aad), full = HexDecode(v.tag);
    for (Integer bits : {32, 96, 100, 127}) {
        SCOPED_TRACE(bits);
        const std::size_t n = static_cast<std::size_t>(bits / 8);
        TBytes out(plain.size()), tag(16, 0xCC);
        ASSERT_EQ(modes.GCM_EncryptBinaryBuffer(plain, aad, out, key, iv, tag, bits), 0);
        EXPECT_EQ(TBytes(tag.begin(), tag.begin() + n), TBytes(full.begin(), full.begin() + n));
        // The tag array is longer than the tag, and the bytes after the first n must keep their
        // 0xCC.
        EXPECT_EQ(TBytes(tag.begin() + n, tag.end()), TBytes(16 - n, 0xCC));

        // Only the compared bytes count: a tag buffer of exactly n bytes, and a changed byte beyond them, both pass.
        TBytes exact(full.begin(), full.begin() + n), back(plain.size());
        EXPECT_EQ(modes.GCM_DecryptBinaryBuffer(out, aad, back, key, iv, exact, bits), 0);
        TBytes beyond = full;
        // Byte 15 lies past the compared part even for the longest size here, where bytes 0 to 14
        // are compared.
        beyond[15] ^= 0xFF;
        if (n < 16) {
            EXPECT_EQ(modes.GCM_DecryptBinaryBuffer(out, aad, back, key, iv, beyond, bits), 0);
        }
        // The last byte that still counts is changed, so a comparison that stopped one byte early
        // would be caught.
        exact[n - 1] ^= 0x01;
        EXPECT_EQ(modes.GCM_DecryptBinaryBuffer(out, aad, back, key, iv, exact, bits), -200);
    }
}

// Rows with two faults at once fix which code wins. Missing or short arrays (-201) come before a
// bad tag size (-204), and that comes before a bad key length (-206).
TEST(AESGcm, BufferCodesInTheirOrderBeforeAnythingIsWritten) {
    TAESModes modes;
    const TBytes key(16, 1), iv(12, 2), in(20, 3), aad(5, 4);
    // One call with its expected codes. The message and additional data are shared by the rows, so
    // a row only holds what may be wrong: key, IV, output array, tag array and tag size.
    struct Case {
        const char* what;
        TBytes key, iv, out, tag;
        Integer bits;
        Integer encrypt, decrypt;
    };
    // The sizes sit right at the limits. The message has 20 bytes, so 19 bytes of output are one
    // too few; 96 bits need 12 tag bytes, so 11 are one too few; 31 and 129 lie just outside the
    // 32 and 128 bits that other tests here see accepted.
    const Case cases[] = {
        {"empty key", {}, iv, TBytes(20), TBytes(16), 128, -201, -201},
        {"empty IV", key, {}, TBytes(20), TBytes(16), 128, -201, -201},
        {"empty tag", key, iv, TBytes(20), {}, 128, -201, -201},
        {"empty output", key, iv, {}, TBytes(16), 128, -201, -201},
        {"short output", key, iv, TBytes(19), TBytes(16), 128, -201, -201},
        {"tag size 31", key, iv, TBytes(20), TBytes(16), 31, -204, -204},
        {"tag size 129", key, iv, TBytes(20), TBytes(16), 129, -204, -204},
        {"empty key before tag size", {}, iv, TBytes(20), TBytes(16), 0, -201, -201},
        {"short tag array", key, iv, TBytes(20), TBytes(11), 96, -201, -201},
        {"tag size before key length", TBytes(20), iv, TBytes(20), TBytes(16), 20, -204, -204},
        {"key of 20 bytes", TBytes(20), iv, TBytes(20), TBytes(16), 128, -206, -206},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Working copies, since the rows are const and the calls take output arrays. The second
        // copies are the state that both refused calls must leave as it was.
        TBytes out = c.out, tag = c.tag;
        const TBytes outBefore = out, tagBefore = tag;
        EXPECT_EQ(modes.GCM_EncryptBinaryBuffer(in, aad, out, c.key, c.iv, tag, c.bits), c.encrypt);
        EXPECT_EQ(modes.GCM_DecryptBinaryBuffer(in, aad, out, c.key, c.iv, tag, c.bits), c.decrypt);
        EXPECT_EQ(out, outBefore);
        EXPECT_EQ(tag, tagBefore);
    }
    // An empty message needs no output array at all.
    TBytes none, tag(16);
    // The empty output that was refused with -201 for a 20-byte message is accepted here, because
    // nothing has to be stored in it. The tag written by the encryption is the one the decryption
    // then verifies.
    EXPECT_EQ(modes.GCM_EncryptBinaryBuffer({}, aad, none, key, iv, tag, 128), 0);
    EXPECT_EQ(modes.GCM_DecryptBinaryBuffer({}, aad, none, key, iv, tag, 128), 0);
}

// The bitwise multiplication is the yardstick for single blocks, and modes.GHASH for whole runs.
// The direct helper, the table helper and each GHASH kernel must agree with them for the same H.
TEST(AESGcmHelpers, BitwiseTableAndFastMultiplicationAgree) {
    const std::uint64_t seed = aes_test::TestSeed();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937_64 rng(seed);
    TAESModes modes;
    for (int round = 0; round < 4; ++round) {
        const TCharArray16 H = RandomBlock(rng);
        // The table depends on H alone, so it is built once a round and shared by the kernels
        // tried in it. It is held on the heap, not in the test's frame.
        auto M = std::make_unique<TCharArray16_256_16>();
        ASSERT_EQ(modes.PrecomputeM(H, *M), 0);
        testsupport::ForEachRunnableKernel(aes::detail::GhashKernels(), [&](const auto& kernel) {
            // The key is prepared by the same entry whose blocks function then reads it.
            aes::detail::GhashKey key;
            kernel.run.prepare(H, key);
            for (int i = 0; i < 50; ++i) {
                const TCharArray16 X = RandomBlock(rng);
                // fast starts at zero because a GHASH step computes (state xor X) times H. From a
                // zero state a single block gives plain X times H, which can be compared with the
                // other three products.
                TCharArray16 bitwise, direct, table, fast{};
                aes::detail::GfMultiplyBitwise(X, H, bitwise);
                modes.MultGCM(X, H, direct);
                EXPECT_EQ(direct, bitwise);
                ASSERT_EQ(modes.MultGCM2(X, table, *M), 0);
                EXPECT_EQ(table, bitwise);
                kernel.run.blocks(key, fast, X.data(), 1);
                EXPECT_EQ(fast, bitwise);
            }
            // Runs of every length up to two folds of sixteen, the helper one step at a time against the bulk path.
            const TBytes data = aes_test::RandomBytes(rng, 16 * 40);
            // Length 0 is included: no step runs, and the hash must stay at its zero start.
            for (std::size_t blocks = 0; blocks <= 40; ++blocks) {
                const TBytes part(data.begin(), data.begin() + 16 * blocks);
                const TCharArray16 expected = modes.GHASH(H, part);
                TCharArray16 fast{}, table{};
                kernel.run.blocks(key, fast, part.data(), blocks);
                // Both states must start at zero for each length. The helper takes one block a
                // call, and Block cuts that block from the front of the remaining bytes.
                for (std::size_t b = 0; b < blocks; ++b)
                    modes.PartCGHASH2(Block(TBytes(part.begin() + 16 * b, part.end())), table, *M);
                EXPECT_EQ(fast, expected) << blocks;
                EXPECT_EQ(table, expected) << blocks;
            }
            aes::detail::WipeGhashKey(key);
        });
    }
}

TEST(AESGcmHelpers, KnownGhashOfTestCaseTwo) {
    // H and GHASH(H, {}, C) of test case 2, as the GCM document lists them.
    TAESModes modes;
    const TCharArray16 H = Block(HexDecode("66e94bd4ef8a2c3b884cfa59ca342b2e"));
    TCharArray16 lengths;
    // The lengths are in bits: no additional data, and 16 bytes of ciphertext make 128.
    modes.ConcatlenAlenC(0, 128, lengths);
    TBytes auth = HexDecode("0388dace60b6a392f328c2b971b2fe78");
    // The length block goes straight after the ciphertext, as GCM hashes it last. The ciphertext
    // is exactly one block, so no padding is needed between them.
    auth.insert(auth.end(), lengths.begin(), lengths.end());
    EXPECT_EQ(modes.GHASH(H, auth), Block(HexDecode("f38cbb1ad69223dcc3457ae5b6b0f885")));
    EXPECT_EQ(modes.GHASH(H, {}), TCharArray16{});
    // A partial last block is padded with zeros.
    EXPECT_EQ(modes.GHASH(H, HexDecode("0388dace")), modes.GHASH(H, HexDecode("0388dace000000000000000000000000")));
}

TEST(AESGcmHelpers, CounterLengthBlockAndLeftmostBits) {
    TAESModes modes;
    // The counter is the last four bytes, highest byte first. Starting at fffffffe, three steps
    // pass through ffffffff and 00000000 to 00000001, so the wrap and the step after it are both
    // seen.
    TCharArray16 a = Block(HexDecode("0102030405060708090a0b0c fffffffe"));
    modes.Increment32(a);
    EXPECT_EQ(a, Block(HexDecode("0102030405060708090a0b0c ffffffff")));
    modes.Increment32(a);
    EXPECT_EQ(a, Block(HexDecode("0102030405060708090a0b0c 00000000"))) << "wraps without touching the first twelve";
    modes.Increment32(a);
    EXPECT_EQ(a, Block(HexDecode("0102030405060708090a0b0c 00000001")));

    TCharArray16 len;
    // 2^31 bytes of additional data: a bit count past 32 bits must not be cut.
    modes.ConcatlenAlenC(UInt64{1} << 34, 0x1234, len);
    // Each length takes eight bytes, highest byte first. 2^34 is 4 times 2^32, which puts the 4
    // into the upper four bytes of the first half.
    EXPECT_EQ(len, Block(HexDecode("0000000400000000 0000000000001234")));

    const TCharArray16 x = Block(HexDecode("ffffffffffffffffffffffffffffffff"));
    struct Case {
        Integer bits;
        Integer code;
        const char* res;
    };
    // 100 bits are twelve whole bytes and the upper four bits of the next, so byte 12 becomes f0
    // and the rest zero. 135 is still 16 whole bytes after division by 8 and gives the full block,
    // while 136 would be 17 and is refused. Zero bits succeed without writing.
    const Case cases[] = {
        {100, 0, "fffffffffffffffffffffffff0000000"},    {8, 0, "ff000000000000000000000000000000"},
        {1, 0, "80000000000000000000000000000000"},      {128, 0, "ffffffffffffffffffffffffffffffff"},
        {135, 0, "ffffffffffffffffffffffffffffffff"},    {0, 0, "abababababababababababababababab"},
        {136, -210, "abababababababababababababababab"}, {-1, -210, "abababababababababababababababab"},
    };
    for (const Case& c : cases) {
        TCharArray16 res;
        // The 0xAB filling separates the two outcomes: a result that is written has its unused
        // bits set to zero, while zero bits and the refused sizes leave the block as it was.
        res.fill(0xAB);
        EXPECT_EQ(modes.MSB(c.bits, x, res), c.code) << c.bits;
        EXPECT_EQ(res, Block(HexDecode(c.res))) << c.bits;
    }
}

// The one-block helpers, driven as the stream operations describe it, give what the buffer operation gives.
TEST(AESGcmHelpers, LoopStepsRebuildTheBufferOperation) {
    // The message has nine whole blocks, as the loop steps take 16 bytes at a time. The 21 bytes
    // of additional data leave a partial block for GHASH to pad.
    std::mt19937_64 rng(7);
    TAESModes modes;
    TAESCore core;
    for (std::size_t keyBytes : {16, 24, 32}) {
        const TBytes key = aes_test::RandomBytes(rng, keyBytes), iv = aes_test::RandomBytes(rng, 12);
        const TBytes plain = aes_test::RandomBytes(rng, 16 * 9), aad = aes_test::RandomBytes(rng, 21);
        TBytes cipher(plain.size()), tag(16);
        ASSERT_EQ(modes.GCM_EncryptBinaryBuffer(plain, aad, cipher, key, iv, tag, 128), 0);

        TCharArray60_4 w{};
        // The key length in 32-bit words: 4, 6 or 8. The schedule and each later cipher call must
        // be given the same value.
        const Cardinal nk = static_cast<Cardinal>(keyBytes / 4);
        core.KeyExpansion(key, w, nk);
        TCharArray16 H{}, J0{};
        // H is the encryption of the zero block. The array starts as zeros and is encrypted in
        // place, so it must not be written before this call.
        core.Cipher(H, H, w, nk);
        auto M = std::make_unique<TCharArray16_256_16>();
        modes.PrecomputeM(H, *M);
        std::copy(iv.begin(), iv.end(), J0.begin());
        // With a 12-byte IV the first counter block is the IV followed by 00000001. J0 stays
        // unchanged for the tag, and the loops work on a copy, which each step advances before
        // using it: the first message block takes counter 2.
        J0[15] = 1;
        for (bool table : {false, true}) {
            for (bool decrypt : {false, true}) {
                // The hash starts from the padded additional data, not from zero. X and counter
                // are carried from block to block by the loop steps, so each of the four variants
                // needs fresh ones.
                TCharArray16 X = modes.GHASH(H, aad), counter = J0;
                for (std::size_t b = 0; b < plain.size() / 16; ++b) {
                    const TCharArray16 in =
                        Block(TBytes((decrypt ? cipher : plain).begin() + 16 * b, (decrypt ? cipher : plain).end()));
                    TCharArray16 out;
                    if (decrypt)
                        table ? modes.GCMDecryptionLoop(in, out, counter, X, *M, w, nk)
                              : modes.GCMDecryptionLoop(in, out, counter, X, H, w, nk);
                    else
                        table ? modes.GCMEncryptionLoop(in, out, counter, X, *M, w, nk)
                              : modes.GCMEncryptionLoop(in, out, counter, X, H, w, nk);
                    EXPECT_EQ(out, Block(TBytes((decrypt ? plain : cipher).begin() + 16 * b,
                                                (decrypt ? plain : cipher).end())));
                }
                TCharArray16 len, T;
                // Bit lengths again: 21 bytes give 168 and 144 bytes give 1152. This block must be
                // hashed after the last message block and before the tag is formed.
                modes.ConcatlenAlenC(8 * aad.size(), 8 * plain.size(), len);
                modes.PartCGHASH(H, len, X);
                // The tag is the encrypted first counter block xor the final hash. Both directions
                // hash the ciphertext, so decryption has to arrive at the same tag as encryption.
                core.Cipher(J0, T, w, nk);
                for (std::size_t i = 0; i < 16; ++i) T[i] ^= X[i];
                EXPECT_EQ(TBytes(T.begin(), T.end()), tag) << keyBytes << " table " << table << " decrypt " << decrypt;
            }
        }
    }
}

using GcmKernel = sekvora::detail::Kernel<aes::detail::GcmRuns>;

// A kernel against the portable one, with counters that wrap within a run, in place and not; where the run starts
// from a zero hash and its counter does not wrap, against OpenSSL's counter mode and the bitwise GHASH too.
void ExpectKernelMatchesPortable(const GcmKernel& kernel) {
    const aes::detail::GcmRuns& portable = testsupport::PortableKernel(aes::detail::GcmKernels()).run;
    const std::uint64_t seed = aes_test::TestSeed();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937_64 rng(seed);
    for (int round = 0; round < 120; ++round) {
        aes::detail::GcmKey key;
        // Gives 4, 6 and 8 words in turn, thus keys of 16, 24 and 32 bytes.
        key.nk = 4 + 2 * static_cast<Cardinal>(round % 3);
        const TBytes keyBytes = aes_test::RandomBytes(rng, 4 * key.nk);
        aes::detail::ReferenceKeyExpansion(keyBytes.data(), key.w, key.nk);
        // H is random here and not derived from the AES key, since a run takes its hash key from
        // key.ghash as it finds it.
        const TCharArray16 H = RandomBlock(rng);
        aes::detail::PrepareGhashKey(H, key.ghash);
        // The first 70 rounds try each length from 0 to 69 blocks, so the borders between bulk and
        // remainder handling are met. Later rounds pick a length below 300.
        const std::size_t blocks = round < 70 ? static_cast<std::size_t>(round) : rng() % 300;
        const TBytes in = aes_test::RandomBytes(rng, 16 * blocks);
        const bool wraps = round % 2 == 1;
        // With three bytes of FF the counter wraps after at most 256 steps: a last byte of F0
        // wraps on the 16th. With byte 12 at zero it starts no higher than 00FFFFFF, and fewer
        // than 300 blocks cannot take it past 32 bits.
        const TCharArray16 counter0 = [&] {
            TCharArray16 c = RandomBlock(rng);
            if (wraps)
                c[12] = c[13] = c[14] = 0xFF;
            else
                c[12] = 0;
            return c;
        }();
        // A zero hash is the start of a message without additional data. A random one stands for a
        // run that continues after earlier blocks.
        const TCharArray16 X0 = round % 4 < 2 ? TCharArray16{} : RandomBlock(rng);
        const bool encrypt = (round / 2) % 2 == 0;
        auto run = [&](aes::detail::GcmRun fast, aes::detail::GcmRun reference) {
            // A run updates its counter and hash in place, so each of the three calls gets its own
            // copies. The end values are compared too, because the next run of a longer message
            // would start from them.
            TCharArray16 counter = counter0, X = X0, counter2 = counter0, X2 = X0, counter3 = counter0, X3 = X0;
            TBytes out(in.size()), expected(in.size()), inPlace = in;
            fast(key, counter, X, in.data(), out.data(), blocks);
            reference(key, counter2, X2, in.data(), expected.data(), blocks);
            fast(key, counter3, X3, inPlace.data(), inPlace.data(), blocks);
            ASSERT_EQ(out, expected) << "blocks " << blocks << " encrypt " << encrypt;
            EXPECT_EQ(counter, counter2);
            EXPECT_EQ(X, X2);
            EXPECT_EQ(inPlace, expected);
            EXPECT_EQ(counter3, counter2);
            EXPECT_EQ(X3, X2);
            // OpenSSL's counter mode carries through all 16 bytes, whereas GCM wraps within the
            // last four, so the two agree only without a wrap. The GHASH helper starts from zero
            // and cannot continue a random state.
            if (wraps || X0 != TCharArray16{} || blocks == 0) return;
            TCharArray16 first = counter0;
            // The kernel advances the counter before its first block, so OpenSSL has to begin one
            // step later to produce the same keystream.
            aes::detail::Increment32Block(first.data());
            EXPECT_EQ(out, aes_test::OpenSSLRun(keyBytes, in, true, TBytes(first.begin(), first.end())));
            EXPECT_EQ(X, TAESModes().GHASH(H, encrypt ? out : in));
        };
        if (encrypt)
            run(kernel.run.encrypt, portable.encrypt);
        else
            run(kernel.run.decrypt, portable.decrypt);
        aes::detail::WipeGhashKey(key.ghash);
    }
}

TEST(AESGcmKernel, EveryKernelMatchesThePortableOne) {
    testsupport::ForEachRunnableKernel(aes::detail::GcmKernels(), ExpectKernelMatchesPortable);
}

TEST(AESGcmKernel, SeamsKeepTheirShape) {
    testsupport::ExpectSeamShape(aes::detail::GcmKernels(), aes::detail::GcmProvider());
    testsupport::ExpectSeamShape(aes::detail::GhashKernels(), aes::detail::GhashProvider());
}

}  // namespace
