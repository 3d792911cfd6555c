/*
 * Checks AES-CMAC as TAESModes offers it for files, streams, arrays and strings, against published
 * example tags and against OpenSSL. Return codes are compared as well as tag bytes: 0 means
 * success, and a negative code tells a refusal from a mismatch. The array form links the tests,
 * since it is held to the published tags and to OpenSSL, and the file form is then compared with
 * it around 64 KiB. The final test goes below TAESModes and runs the chaining kernels directly on
 * an expanded key, where neither subkeys nor padding take part.
 */
#include <gtest/gtest.h>
#include <sekvora/sekvora.h>

#include <random>

#include "AESAuthTestSupport.h"
#include "aes/detail/Cmac.h"
#include "support/KernelTable.h"
#include "support/ScratchFile.h"

using namespace sekvora;
using aes_test::HexDecode;

namespace {

// The longest example message, 64 bytes or four AES blocks. The shorter messages are prefixes of
// it, so one constant serves all four lengths.
constexpr const char* kM64 =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad"
    "2b417be66c3710";

// One key with its two derived subkeys and four tags, all in hex. CMAC mixes k1 into a complete
// last block and k2 into a padded one. k2 is k1 shifted left by one bit, with 0x87 folded into the
// last byte if a one was shifted out: in the first row fbeed618... becomes f7ddac30..., and its
// ending 7236a8de becomes e46d51bc, then e46d513b.
struct CmacKey {
    const char* key;
    const char* k1;
    const char* k2;
    const char* tags[4];  // messages of 0, 16, 40 and 64 bytes
};

// SP 800-38B, Appendix D.1 to D.3.
const CmacKey kKeys[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c",
     "fbeed618357133667c85e08f7236a8de",
     "f7ddac306ae266ccf90bc11ee46d513b",
     {"bb1d6929e95937287fa37d129b756746", "070a16b46b4d4144f79bdd9dd04a287c", "dfa66747de9ae63030ca32611497c827",
      "51f0bebf7e3b9d92fc49741779363cfe"}},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "448a5b1c93514b273ee6439dd4daa296",
     "8914b63926a2964e7dcc873ba9b5452c",
     {"d17ddf46adaacde531cac483de7a9367", "9e99a7bf31e710900662f65e617c5184", "8a1de5be2eb31aad089a82e6ee908b0e",
      "a1d5df0eed790f794d77589659f39a11"}},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "cad1ed03299eedac2e9a99808621502f",
     "95a3da06533ddb585d3533010c42a0d9",
     {"028962f61b7bf89efc6b551f4667d983", "28a7023f452e8f82bd4bf28d8c37c35c", "aaf3d8f1de5640c232f5b169b9c911e6",
      "e1992190549f6ed5696a2c056c315410"}},
};

// Runs parallel to CmacKey::tags, so both must keep the same order. Lengths 16 and 64 end in a
// complete block and exercise K1; 0 and 40 (two blocks and 8 bytes) need padding and exercise K2.
constexpr std::size_t kLengths[] = {0, 16, 40, 64};

// Turns each byte into one character of the same value, with no text decoding, because the stream
// and string forms carry raw tags and messages in a String.
String ByteString(const TBytes& b) {
    return String(b.begin(), b.end());
}

TEST(AESCmac, PublishedExamplesThroughEveryForm) {
    TAESModes modes;
    const TBytes all = HexDecode(kM64);
    for (const CmacKey& k : kKeys) {
        const TBytes key = HexDecode(k.key);
        const Integer keyBits = static_cast<Integer>(8 * key.size());
        TCharArray16 K1, K2;
        // The key length is given here in 32-bit words (4, 6 or 8), while the MAC calls below take
        // it in bits. A failure ends the test, since K1 and K2 would then hold nothing worth
        // comparing.
        ASSERT_EQ(modes.SubkeyGenerationCMAC_aesmode(key, static_cast<Cardinal>(key.size() / 4), K1, K2), 0);
        EXPECT_EQ(TBytes(K1.begin(), K1.end()), HexDecode(k.k1));
        EXPECT_EQ(TBytes(K2.begin(), K2.end()), HexDecode(k.k2));
        for (std::size_t m = 0; m < 4; ++m) {
            SCOPED_TRACE(testing::Message() << "key " << key.size() << " message " << kLengths[m]);
            const TBytes message(all.begin(), all.begin() + kLengths[m]);
            const TBytes expected = HexDecode(k.tags[m]);
            TBytes tag(16);

            testsupport::ScratchFile file(message);
            ASSERT_EQ(modes.MAC_GenerationFile(file.Path(), key, keyBits, tag, 128), 0);
            EXPECT_EQ(tag, expected);
            EXPECT_EQ(modes.MAC_VerificationFile(file.Path(), key, keyBits, expected, 128), 0);

            TMemoryStream stream(message);
            // The same stream goes to both calls with no rewind in between, so for a message that
            // is not empty the verification can match only if it reads from the beginning again.
            EXPECT_EQ(modes.GenerateFromStream(stream, key), ByteString(expected));
            EXPECT_EQ(modes.VerifyFromStream(stream, ByteString(expected), key), 0);
            EXPECT_EQ(modes.MAC_VerificationBinaryBuffer(message, key, keyBits, expected, 128), 0);
            if (message.empty()) continue;  // the array generation and the string form refuse an empty message

            // Clears the tag left by the file form; otherwise an array call that wrote nothing
            // would still pass the comparison.
            tag.assign(16, 0);
            ASSERT_EQ(modes.MAC_GenerationBinaryBuffer(message, key, keyBits, tag, 128), 0);
            EXPECT_EQ(tag, expected);
            EXPECT_EQ(modes.MAC_VerificationString(ByteString(message), 0, key, keyBits, expected, 128), 0);
        }
    }
}

// Generation from an array refuses an empty message with -201, yet verification computes the tag
// and accepts the right one. A wrong tag therefore gives -205, the mismatch code, and not a
// refusal.
TEST(AESCmac, EmptyMessageVerifiesAgainstItsOwnTag) {
    TAESModes modes;
    const TBytes key = HexDecode(kKeys[0].key);
    TBytes tag(16);
    EXPECT_EQ(modes.MAC_GenerationBinaryBuffer({}, key, 128, tag, 128), -201);
    EXPECT_EQ(modes.MAC_VerificationBinaryBuffer({}, key, 128, HexDecode(kKeys[0].tags[0]), 128), 0);
    // The tag of sixteen zero bytes belongs to another message.
    ASSERT_EQ(modes.MAC_GenerationBinaryBuffer(TBytes(16, 0), key, 128, tag, 128), 0);
    EXPECT_EQ(modes.MAC_VerificationBinaryBuffer({}, key, 128, tag, 128), -205);
}

TEST(AESCmac, Truncation) {
    TAESModes modes;
    const TBytes key = HexDecode(kKeys[1].key), message = HexDecode(kM64);
    const TBytes full = HexDecode(kKeys[1].tags[3]);
    // The bit count splits into whole bytes and the leading bits of one more byte: 100 is 12 * 8 +
    // 4, so the mask is 0xF0, and 9 is 8 + 1, so it is 0x80. A zero mask means that no partial
    // byte exists.
    struct Case {
        Integer bits;
        std::size_t wholeBytes;
        Byte partialMask;
    };
    for (const Case& c : {Case{64, 8, 0}, Case{100, 12, 0xF0}, Case{9, 1, 0x80}, Case{128, 16, 0}}) {
        SCOPED_TRACE(c.bits);
        // Four bytes longer than a full tag and filled with a marker, so that both the zeroing
        // inside the first sixteen bytes and any write behind them show up.
        TBytes tag(20, 0xAA);
        ASSERT_EQ(modes.MAC_GenerationBinaryBuffer(message, key, 192, tag, c.bits), 0);
        // Builds the expected array in stages. For 100 bits it is 12 tag bytes, the upper half of
        // the thirteenth, three zero bytes and four markers. The resize to 16 has to come before
        // the partial byte is stored, because that index does not exist until then.
        TBytes expected(full.begin(), full.begin() + c.wholeBytes);
        expected.resize(16, 0);
        if (c.partialMask != 0) expected[c.wholeBytes] = full[c.wholeBytes] & c.partialMask;
        expected.resize(20, 0xAA);  // bytes after the sixteenth are not touched
        EXPECT_EQ(tag, expected);
    }
    // Verification compares only the whole bytes: 64 bits ignore a difference in the ninth byte; and a tag array of
    // exactly those bytes is enough.
    TBytes changed = full;
    changed[8] ^= 1;
    EXPECT_EQ(modes.MAC_VerificationBinaryBuffer(message, key, 192, changed, 64), 0);
    EXPECT_EQ(modes.MAC_VerificationBinaryBuffer(message, key, 192, TBytes(full.begin(), full.begin() + 8), 64), 0);
    // Byte 7 is the last one that 64 bits cover, so this change must be noticed, whereas the one
    // in byte 8 still goes unnoticed.
    changed[7] ^= 1;
    EXPECT_EQ(modes.MAC_VerificationBinaryBuffer(message, key, 192, changed, 64), -205);
    // Below eight bits no byte would be compared: such a size is refused alike by generation and verification, so
    // that no tag is made that no check accepts.
    for (Integer bits : {1, 4, 7}) {
        TBytes tag(16);
        EXPECT_EQ(modes.MAC_GenerationBinaryBuffer(message, key, 192, tag, bits), -210) << bits;
        EXPECT_EQ(modes.MAC_VerificationBinaryBuffer(message, key, 192, full, bits), -210) << bits;
        EXPECT_EQ(modes.MAC_VerificationString(ByteString(message), 0, key, 192, full, bits), -210) << bits;
    }
    // Eight bits is the smallest accepted size, and it compares just the first byte.
    EXPECT_EQ(modes.MAC_VerificationBinaryBuffer(message, key, 192, full, 8), 0);
}

// When several arguments are wrong at once, the code returned shows which check comes first.
// Callers can see this order, so moving a check can change the result even if every check stays in
// place.
TEST(AESCmac, CodesInTheirOrderBeforeAnythingIsWritten) {
    TAESModes modes;
    const TBytes key(32, 9), message(40, 1);
    testsupport::ScratchFile file(message);
    const String missing = u"/nonexistent-sekvora-dir/none.bin";
    // One set of arguments with the code expected from each form. The two verification columns
    // differ for an empty message: the array form goes on to compare and reports -205, while the
    // string form refuses with -201.
    struct Case {
        const char* what;
        TBytes message, key;
        Integer keyBits;
        TBytes tag;
        Integer tagBits;
        Integer generate, verify, verifyString;
    };
    // Generation wants room for 16 tag bytes whatever the tag size, but verification wants only
    // the bytes it compares. So 15 bytes for 120 bits are refused by the first with -201, while
    // the second reaches the comparison and finds a mismatch, -205. With 7 bytes for 64 bits,
    // which need 8, both refuse. The row with key size 100 and tag size 200 shows that the key
    // size is checked first.
    const Case cases[] = {
        {"empty message", {}, key, 256, TBytes(16), 128, -201, -205, -201},
        {"empty key", message, {}, 256, TBytes(16), 128, -201, -201, -201},
        {"empty tag", message, key, 256, {}, 128, -201, -201, -201},
        {"key size 100", message, key, 100, TBytes(16), 128, -206, -206, -206},
        {"key size before tag size", message, key, 100, TBytes(16), 200, -206, -206, -206},
        {"key shorter than its size", message, TBytes(16), 192, TBytes(16), 128, -201, -201, -201},
        {"tag array of 15", message, key, 256, TBytes(15), 128, -201, -201, -201},
        {"tag array of 15 for 120 bits", message, key, 256, TBytes(15), 120, -201, -205, -205},
        {"tag array shorter than compared", message, key, 256, TBytes(7), 64, -201, -201, -201},
        {"tag size 129", message, key, 256, TBytes(16), 129, -210, -210, -210},
        {"tag size 0", message, key, 256, TBytes(16), 0, -210, -210, -210},
        {"tag size -8", message, key, 256, TBytes(16), -8, -210, -210, -210},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBytes tag = c.tag;
        // Kept to show that a refused generation leaves the caller's tag as it was.
        const TBytes before = tag;
        EXPECT_EQ(modes.MAC_GenerationBinaryBuffer(c.message, c.key, c.keyBits, tag, c.tagBits), c.generate);
        EXPECT_EQ(tag, before);
        EXPECT_EQ(modes.MAC_VerificationBinaryBuffer(c.message, c.key, c.keyBits, tag, c.tagBits), c.verify);
        EXPECT_EQ(modes.MAC_VerificationString(ByteString(c.message), 0, c.key, c.keyBits, tag, c.tagBits),
                  c.verifyString);
        // The scratch file always holds the 40-byte message, so the row with the empty message
        // says nothing about the file forms.
        if (c.message.empty()) continue;
        EXPECT_EQ(modes.MAC_GenerationFile(file.Path(), c.key, c.keyBits, tag, c.tagBits), c.generate);
        EXPECT_EQ(tag, before);
        EXPECT_EQ(modes.MAC_VerificationFile(file.Path(), c.key, c.keyBits, tag, c.tagBits), c.verify);
    }
    TBytes tag(16);
    EXPECT_EQ(modes.MAC_GenerationFile({}, key, 256, tag, 128), -201);
    EXPECT_EQ(modes.MAC_GenerationFile(missing, key, 256, tag, 128), -203);
    EXPECT_EQ(modes.MAC_GenerationFile(missing, key, 100, tag, 128), -203)
        << "the file is opened before the key size is checked";
    EXPECT_EQ(modes.MAC_VerificationFile(missing, key, 256, tag, 128), -203);
    const String directory = Utf8Decode(std::filesystem::temp_directory_path().string());
    EXPECT_EQ(modes.MAC_GenerationFile(directory, key, 256, tag, 128), -203) << "a directory cannot be read";
    TCharArray16 K1, K2;
    // Five words is no AES key size, hence -206. In the next call six words is a valid size but
    // needs 24 bytes, and 16 are given, hence -201.
    EXPECT_EQ(modes.SubkeyGenerationCMAC_aesmode(key, 5, K1, K2), -206);
    EXPECT_EQ(modes.SubkeyGenerationCMAC_aesmode(TBytes(16), 6, K1, K2), -201);

    TMemoryStream stream(message);
    // This form returns the tag itself and has no room for a code, so a key of 20 bytes raises an
    // exception. The verification returns a number and reports the same key as -206.
    EXPECT_THROW(modes.GenerateFromStream(stream, TBytes(20)), errorlist::ESekvora);
    EXPECT_EQ(modes.VerifyFromStream(stream, String(16, u'a'), TBytes(20)), -206);
    String text = modes.GenerateFromStream(stream, key);
    text[15] ^= 1;
    EXPECT_EQ(modes.VerifyFromStream(stream, text, key), -205);
    // A tag that is one character short counts as a mismatch here, not as an invalid argument.
    EXPECT_EQ(modes.VerifyFromStream(stream, text.substr(0, 15), key), -205);
}

// CMAC treats the last block differently from the rest, so a reader working in pieces must know
// whether more data follows. The lengths end one byte before 65536, exactly on it, one byte after
// it, and one full block after twice that size.
TEST(AESCmac, FilesAroundTheChunkSizeMatchTheArrayForm) {
    std::mt19937_64 rng(21);
    TAESModes modes;
    const TBytes key = aes_test::RandomBytes(rng, 16);
    for (std::size_t n : {std::size_t{65535}, std::size_t{65536}, std::size_t{65537}, std::size_t{131072 + 16}}) {
        const TBytes message = aes_test::RandomBytes(rng, n);
        TBytes fromArray(16), fromFile(16);
        ASSERT_EQ(modes.MAC_GenerationBinaryBuffer(message, key, 128, fromArray, 128), 0);
        testsupport::ScratchFile file(message);
        ASSERT_EQ(modes.MAC_GenerationFile(file.Path(), key, 128, fromFile, 128), 0);
        EXPECT_EQ(fromFile, fromArray) << n;
        // The array form is checked as well, since an error shared by both forms would pass the
        // comparison above.
        EXPECT_EQ(fromArray, aes_test::OpenSSLCmac(key, message)) << n;
    }
}

TEST(AESCmacOracle, RandomisedAgainstOpenSSL) {
    const std::uint64_t seed = aes_test::TestSeed();
    // Puts the seed and the provider into any failure message, so that the run can be repeated
    // with the same data.
    SCOPED_TRACE(testing::Message() << "seed " << seed << " provider " << aes::detail::CmacProvider());
    std::mt19937_64 rng(seed);
    TAESModes modes;
    for (int round = 0; round < 300; ++round) {
        // Cycles through keys of 16, 24 and 32 bytes, a hundred rounds each.
        const TBytes key = aes_test::RandomBytes(rng, 16 + 8 * (round % 3));
        const TBytes message = aes_test::RandomBytes(rng, aes_test::RandomLength(rng, 200000));
        const TBytes expected = aes_test::OpenSSLCmac(key, message);
        TMemoryStream stream(message);
        ASSERT_EQ(modes.GenerateFromStream(stream, key), ByteString(expected)) << message.size();
        // The stream form has already been checked with the empty message, which the array form
        // would refuse.
        if (message.empty()) continue;
        TBytes tag(16);
        ASSERT_EQ(modes.MAC_GenerationBinaryBuffer(message, key, static_cast<Integer>(8 * key.size()), tag, 128), 0);
        ASSERT_EQ(tag, expected) << message.size();
    }
}

TEST(AESCmacKernel, KeepsItsShape) {
    testsupport::ExpectSeamShape(aes::detail::CmacKernels(), aes::detail::CmacProvider());
}

// Every chain against the portable one and against the last block of OpenSSL's CBC encryption, from any chaining value.
TEST(AESCmacKernel, EveryChainMatchesThePortableOneAndOpenSSL) {
    const auto& portable = testsupport::PortableKernel(aes::detail::CmacKernels());
    testsupport::ForEachRunnableKernel(aes::detail::CmacKernels(), [&](const auto& kernel) {
        // Seeded inside the callback, so each kernel gets the same keys, data and chaining values.
        std::mt19937_64 rng(22);
        for (Cardinal nk : {4u, 6u, 8u}) {
            for (std::size_t blocks : {std::size_t{0}, std::size_t{1}, std::size_t{50}}) {
                TCharArray60_4 w{};
                const TBytes key = aes_test::RandomBytes(rng, 4 * nk);
                TAESCore().KeyExpansion(key, w, nk);
                const TBytes data = aes_test::RandomBytes(rng, 16 * blocks);
                TCharArray16 X0;
                // A random start value instead of the zero block with which CMAC begins, so a
                // kernel that ignored the incoming value would be caught.
                for (Byte& b : X0) b = static_cast<Byte>(rng());
                TCharArray16 fast = X0, reference = X0;
                // The chaining value is updated in place, which is why each kernel gets its own
                // copy of X0.
                kernel.run(w, nk, fast, data.data(), blocks);
                portable.run(w, nk, reference, data.data(), blocks);
                EXPECT_EQ(fast, reference) << nk << " " << blocks;
                TBytes cbc;
                ASSERT_TRUE(aes_test::OpenSSLEvp(aes_test::OpenSSLModeName(1, key.size()), key,
                                                 TBytes(X0.begin(), X0.end()), data, true, false, cbc));
                // With no blocks the chaining value must come back unchanged, and there is no
                // ciphertext from which to take sixteen bytes. With 50 blocks the value is bytes
                // 784 to 799 of the CBC output.
                const TBytes last = blocks == 0 ? TBytes(X0.begin(), X0.end()) : TBytes(cbc.end() - 16, cbc.end());
                EXPECT_EQ(TBytes(fast.begin(), fast.end()), last) << nk << " " << blocks;
            }
        }
    });
}

}  // namespace
