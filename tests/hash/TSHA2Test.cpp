/*
 * Checks TSHA2 against published vectors and against digests and MACs computed by OpenSSL. The
 * length of the output array picks SHA-256, SHA-384 or SHA-512, and a successful call leaves that
 * choice in hashSize, which the overloads returning a String then use. Several tests therefore
 * depend on the order of calls on one object, while others start from a fresh hasher to keep cases
 * apart. Output arrays are filled with a marker value before calls expected to fail, so that a
 * partial write shows. Failures come back either as negative codes or as exceptions whose text is
 * compared.
 */
#include <gtest/gtest.h>
#include <sekvora/sekvora.h>

#include <filesystem>
#include <random>

#include "TSHA1TestSupport.h"
#include "hash/detail/Sha2Compress.h"

using namespace sekvora;
using namespace shatest;

namespace {

// Hashes with a fresh object, so no hashSize from an earlier call plays a part. The size must be
// 32, 48 or 64, because the length of out is what selects the algorithm: 48 gives SHA-384. Other
// lengths make BufferHash raise.
TBytes Digest(std::size_t size, const TBytes& message) {
    TSHA2 sha;
    TBytes out(size);
    sha.BufferHash(message, out);
    return out;
}

// The key comes before the message here, the reverse of HashMAC. Both are byte arrays, so the
// compiler accepts swapped arguments and only a wrong MAC would reveal them.
TBytes Mac(std::size_t size, const TBytes& key, const TBytes& message) {
    TSHA2 sha;
    TBytes out(size);
    sha.HashMAC(message, key, out);  // the message comes first
    return out;
}

// Turns a digest returned as a String, one byte per UTF-16 code unit, into a byte array that can
// be compared with the oracle. The range check is not fatal: a unit such as 0x141 is reported as a
// failure and then stored as 0x41.
TBytes Bytes(const String& byteString) {
    TBytes out;
    for (char16_t c : byteString) {
        EXPECT_LE(c, 0xff);
        out.push_back(static_cast<Byte>(c));
    }
    return out;
}

// 56 bytes, or 448 bits. With the 0x80 marker and the 8-byte length field that makes 65 bytes, one
// more than a SHA-256 block holds, so the padding needs a second block.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// The same edge for the 128-byte block of SHA-384 and SHA-512: 112 bytes, the marker and a 16-byte
// length field make 129.
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

}  // namespace

// FIPS 180-4 example computations (NIST CSRC "SHA256.pdf", "SHA384.pdf", "SHA512.pdf").
TEST(TSHA2, FipsExamples) {
    // The size is in bytes and picks the algorithm through Digest, so it must match the digest
    // text, which has two hex digits per byte.
    struct Case {
        std::size_t size;
        std::string message;
        const char* digest;
    } cases[] = {
        {32, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {32, k448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {48, "abc", "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {48, k896, "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        {64, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce"
         "80e2a9ac94fa54ca49f"},
        {64, k896,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd2"
         "6545e96e55b874be909"},
        {32, std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The message is cut to 60 characters in the failure text, otherwise the case of a million
    // letters would print in full.
    for (const auto& c : cases)
        EXPECT_EQ(HexEncode(Digest(c.size, Ascii(c.message))), c.digest) << c.size << " " << c.message.substr(0, 60);
}

// Each sized call asks for another algorithm than the one before, so hashSize has to move every
// time: 256, 512, 384, 256, 512, 384. The String overloads called in between have no array to
// measure and show which algorithm was left behind. Reordering the steps could leave two equal
// sizes in a row, and a missing update would then pass unnoticed.
TEST(TSHA2, FixedArraysChooseTheAlgorithmAndLeaveHashSizeBehind) {
    TSHA2 sha;
    EXPECT_EQ(sha.hashSize(), TSHAHSize::hs256);
    const String abc = sha.BufferHash(String(u"abc"));
    EXPECT_EQ(Bytes(abc), OracleDigest(32, Ascii("abc")));

    const TBytes message = Ascii("abc");
    THash64 h64;
    EXPECT_EQ(sha.BufferHash(message, h64), 0);
    EXPECT_EQ(sha.hashSize(), TSHAHSize::hs512);
    EXPECT_EQ(Bytes(sha.BufferHash(String(u"abc"))), OracleDigest(64, message));

    THash48 h48;
    EXPECT_EQ(sha.HashMAC(message, Ascii("k"), h48), 0);
    EXPECT_EQ(sha.hashSize(), TSHAHSize::hs384);
    EXPECT_EQ(sha.BufferHash(String(u"abc")).size(), 48u);

    THash32 h32;
    ScratchFile file(message);
    EXPECT_EQ(sha.FileHash(file.Path(), h32), 0);
    EXPECT_EQ(sha.hashSize(), TSHAHSize::hs256);
    EXPECT_EQ(Bytes(sha.FileHash(file.Path())), OracleDigest(32, message));

    TMemoryStream stream(message);
    // HashStream gives no return value to check, so its effect is seen through hashSize and
    // through the file digest that follows, which must now be SHA-512 instead of SHA-256.
    sha.HashStream(stream, h64);
    EXPECT_EQ(sha.hashSize(), TSHAHSize::hs512);
    EXPECT_EQ(Bytes(sha.FileHash(file.Path())), OracleDigest(64, message));

    // h48 still holds the tag written by HashMAC above. Verifying changes hashSize too, here from
    // hs512 to hs384, although it produces no output.
    EXPECT_EQ(sha.VerifyHMAC(message, Ascii("k"), h48), 0);
    EXPECT_EQ(sha.hashSize(), TSHAHSize::hs384);

    TSHA2 sized(TSHAHSize::hs384);
    EXPECT_EQ(sized.hashSize(), TSHAHSize::hs384);
    EXPECT_EQ(Bytes(sized.BufferHash(String(u"abc"))), OracleDigest(48, message));
    // Only the low byte of each code unit is hashed.
    EXPECT_EQ(sized.BufferHash(String(u"A")), sized.BufferHash(String(u"\u0141")));
}

// Runs all nine pairs of array length and earlier hashSize, so the array has to win both when the
// two agree and when they differ.
TEST(TSHA2, ByteArraysChooseTheAlgorithmByLengthWhateverHashSizeWas) {
    const TBytes message = Ascii("abc");
    for (std::size_t size : {32, 48, 64}) {
        for (TSHAHSize before : {TSHAHSize::hs256, TSHAHSize::hs384, TSHAHSize::hs512}) {
            TSHA2 sha(before);
            TBytes digest(size), mac(size), streamed(size), filed(size);
            EXPECT_EQ(sha.BufferHash(message, digest), 0);
            EXPECT_EQ(digest, OracleDigest(size, message));
            // The previous call left hashSize at the algorithm it chose. Without putting the old
            // value back before each call, only the first one would really start from it.
            sha.SetHashSize(before);
            EXPECT_EQ(sha.HashMAC(message, Ascii("key"), mac), 0);
            EXPECT_EQ(mac, OracleHmac(size, Ascii("key"), message));
            TMemoryStream stream(message);
            sha.SetHashSize(before);
            sha.HashStream(stream, streamed);
            EXPECT_EQ(streamed, digest);
            ScratchFile file(message);
            sha.SetHashSize(before);
            EXPECT_EQ(sha.FileHash(file.Path(), filed), 0);
            EXPECT_EQ(filed, digest);
            EXPECT_EQ(sha.hashSize(), size == 32 ? TSHAHSize::hs256 : size == 48 ? TSHAHSize::hs384 : TSHAHSize::hs512);
        }
    }
}

// The array overloads report a bad length in two ways: BufferHash, HashStream and HashMAC raise,
// while FileHash returns -104. The lengths sit next to the valid ones, plus zero and 20, which is
// the SHA-1 size. Starting from hs384, which is not the default, means that a reset of hashSize
// would be noticed as well as a change to another algorithm.
TEST(TSHA2, OtherByteArrayLengthsAreRefusedUntouched) {
    const TBytes message = Ascii("abc");
    ScratchFile file(message);
    for (std::size_t size : {0, 20, 31, 33, 63, 65}) {
        TSHA2 sha(TSHAHSize::hs384);
        TBytes out(size, 0x77);
        // A copy of the marker bytes, compared once after all four refusals, so a write by any of
        // them fails the test.
        const TBytes before = out;
        TMemoryStream stream(message);
        EXPECT_EQ(MessageOf([&] { sha.BufferHash(message, out); }), u"Illegal hash size in TSHA2 BufferHash");
        EXPECT_EQ(MessageOf([&] { sha.HashStream(stream, out); }), u"Illegal hash size in TSHA2 HashStream");
        EXPECT_EQ(MessageOf([&] { sha.HashMAC(message, message, out); }),
                  u"Invalid hash length (shall be 32, 48 or 64 bytes)");
        EXPECT_EQ(sha.FileHash(file.Path(), out), -104);
        EXPECT_EQ(out, before) << size;
        EXPECT_EQ(sha.hashSize(), TSHAHSize::hs384);
    }
}

// RFC 4231, section 4: test cases 1 to 7 for HMAC-SHA-256, -384 and -512. Case 5 publishes
// only the first 128 bits of each output.
TEST(TSHA2, Rfc4231HmacCases) {
    TBytes key4;
    // Builds the 25-byte key 01, 02, ... 19 in hex.
    for (int i = 1; i <= 25; ++i) key4.push_back(static_cast<Byte>(i));
    // 131 bytes exceed both the 64-byte and the 128-byte block, so all three variants have to hash
    // this key before using it.
    const TBytes longKey = Repeat(0xaa, 131);
    struct Case {
        TBytes key;
        TBytes data;
        const char* sha256;
        const char* sha384;
        const char* sha512;
    } cases[] = {
        {Repeat(0x0b, 20), Ascii("Hi There"), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
         "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f"
         "1702e696c203a126854"},
        {Ascii("Jefe"), Ascii("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6"
         "b4b636e070a38bce737"},
        {Repeat(0xaa, 20), Repeat(0xdd, 50), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
         "88062608d3e6ad8a0aa2ace014c8a86f0aa635d947ac9febe83ef4e55966144b2a5ab39dc13814b94e3ab6e101a34f27",
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807b946a337bee89"
         "42674278859e13292fb"},
        {key4, Repeat(0xcd, 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
         "3e8a69b7783c25851933ab6290af6ca77a9981480850009cc5577c6e1f573b4e6801dd23c4a7d679ccf8a386c674cffb",
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120c4"
         "f2de2adebeb10a298dd"},
        {Repeat(0x0c, 20), Ascii("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b",
         "3abf34c3503b2a23a46efc619baef897", "415fad6271580a531d4179bc891d87a6"},
        {longKey, Ascii("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
         "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0"
         "aec8b915a985d786598"},
        {longKey,
         Ascii("This is a test using a larger than block-size key and a larger than block-size data. The key needs to "
               "be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
         "6617178e941f020d351e2f254e8fd32c602420feb0b8fb9adccebb82461e99c5a678cc31e799176d3860e6110c46523e",
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de04"
         "46065c97440fa8c6a58"},
    };
    int number = 1;
    for (const auto& c : cases) {
        // One object computes all three MACs, so the algorithm switches between calls and nothing
        // of the previous key or state may carry over.
        TSHA2 sha;
        THash32 h32;
        THash48 h48;
        THash64 h64;
        EXPECT_EQ(sha.HashMAC(c.data, c.key, h32), 0);
        EXPECT_EQ(sha.HashMAC(c.data, c.key, h48), 0);
        EXPECT_EQ(sha.HashMAC(c.data, c.key, h64), 0);
        const std::string expected[] = {c.sha256, c.sha384, c.sha512};
        const std::string actual[] = {HexEncode(h32), HexEncode(h48), HexEncode(h64)};
        // Only as many hex digits are compared as the table holds. Case 5 lists 32 digits, so the
        // first 16 bytes are checked there; the full-length entries compare the whole MAC.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(actual[i].substr(0, expected[i].size()), expected[i])
                << "test case " << number << " variant " << i;
        ++number;
    }
}

// HMAC replaces a key longer than the block by its digest, uses a key of exactly one block
// unchanged, and fills a shorter one with zeros. Hence a key of block + 1 bytes equals its digest
// as key, a key of block bytes must not, and an empty key equals a whole block of zeros.
TEST(TSHA2, HmacKeysLongerThanTheBlockAreHashed) {
    const TBytes message = Ascii("message");
    for (std::size_t block : {64, 128}) {
        for (std::size_t size : {32, 48, 64}) {
            // Keeps the pairs that exist: 32 bytes with the 64-byte block, 48 and 64 bytes with
            // the 128-byte block.
            if ((size == 32) != (block == 64)) continue;
            const TBytes atBlock = Repeat(0x42, block), overBlock = Repeat(0x42, block + 1);
            EXPECT_EQ(Mac(size, overBlock, message), Mac(size, Digest(size, overBlock), message)) << size;
            EXPECT_NE(Mac(size, atBlock, message), Mac(size, Digest(size, atBlock), message)) << size;
            EXPECT_EQ(Mac(size, TBytes{}, message), Mac(size, Repeat(0, block), message)) << size;
        }
    }
    // The message is consumed before the result is written, so one array can be both.
    TSHA2 sha;
    // 48 bytes, because the same array is the message and, by its length, the choice of SHA-384.
    // The expected MAC has to be computed before the call, which overwrites the message.
    TBytes buffer = Repeat(0x61, 48);
    const TBytes expected = OracleHmac(48, Ascii("key"), buffer);
    sha.HashMAC(buffer, Ascii("key"), buffer);
    EXPECT_EQ(buffer, expected);
}

TEST(TSHA2, VerifyHmacRefusesEverySingleByteChange) {
    TSHA2 sha;
    const TBytes message = Ascii("what do ya want for nothing?");
    const TBytes key = Ascii("Jefe");
    // Taking the tag as auto lets one lambda serve the three array types, each of which selects
    // its own VerifyHMAC overload. The tag arrives as zeros and is filled by HashMAC, then must
    // verify before any altered copy is tried.
    auto check = [&](auto tag) {
        EXPECT_EQ(sha.HashMAC(message, key, tag), 0);
        EXPECT_EQ(sha.VerifyHMAC(message, key, tag), 0);
        for (std::size_t i = 0; i < tag.size(); ++i) {
            // Flips the lowest and the highest bit of each byte in turn, 64 altered tags for a
            // 32-byte one. A comparison that stopped early or ignored some bits would accept one
            // of them instead of returning -106.
            for (Byte flip : {0x01, 0x80}) {
                auto altered = tag;
                altered[i] ^= flip;
                EXPECT_EQ(sha.VerifyHMAC(message, key, altered), -106) << tag.size() << " byte " << i;
            }
        }
        // The tag stays correct while one character of the message, and then one of the key,
        // differs.
        EXPECT_EQ(sha.VerifyHMAC(Ascii("what do ya want for nothing!"), key, tag), -106);
        EXPECT_EQ(sha.VerifyHMAC(message, Ascii("Jeff"), tag), -106);
    };
    check(THash32{});
    check(THash48{});
    check(THash64{});
}

// 55/56/64 bytes for SHA-256 and 111/112/128 for SHA-384/512 are where the padding spills
// into another block.
TEST(TSHA2, PaddingBoundariesAgreeAcrossBufferStreamAndFile) {
    // For SHA-256, 55 bytes plus the marker and 8 length bytes fill exactly one 64-byte block, and
    // 56 need two. For the larger variants 111 + 1 + 16 is 128, and 112 spills over. Each length
    // runs through all sizes, and length 0 also checks that an empty file is hashed and not
    // treated as an error.
    std::mt19937 rng(5);
    for (std::size_t size : {32, 48, 64}) {
        for (std::size_t length : {0, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129}) {
            const TBytes message = RandomBytes(rng, length);
            const TBytes expected = OracleDigest(size, message);
            TSHA2 sha;
            TBytes fromBuffer(size), fromStream(size), fromFile(size);
            sha.BufferHash(message, fromBuffer);
            TMemoryStream stream(message);
            sha.HashStream(stream, fromStream);
            ScratchFile file(message);
            EXPECT_EQ(sha.FileHash(file.Path(), fromFile), 0);
            EXPECT_EQ(fromBuffer, expected) << size << "/" << length;
            EXPECT_EQ(fromStream, expected) << size << "/" << length;
            EXPECT_EQ(fromFile, expected) << size << "/" << length;
        }
    }
}

TEST(TSHA2, HashStreamStartsAtZeroAndEndsAtTheEnd) {
    const TBytes message = Ascii("The quick brown fox jumps over the lazy dog");
    TMemoryStream stream(message);
    // Moves into the message first. The digest must still cover all 43 bytes, so HashStream has to
    // rewind by itself, and it leaves the position at 43.
    stream.SetPosition(20);
    TSHA2 sha;
    THash48 digest;
    sha.HashStream(stream, digest);
    EXPECT_EQ(TBytes(digest.begin(), digest.end()), OracleDigest(48, message));
    EXPECT_EQ(stream.Position(), static_cast<Int64>(message.size()));
}

// The overloads with an output array answer -103 both when the file cannot be opened and when
// reading it fails. The overload returning a String has no code to give back, so it raises, and
// its text tells the two causes apart.
TEST(TSHA2, FileFailuresReturnTheFileCodeAndLeaveTheOutput) {
    const String missing = MissingPath();
    // A directory opens for reading on Linux but every read of it fails.
    const String directory = Utf8Decode(std::filesystem::temp_directory_path().string());
    for (const String& path : {missing, directory}) {
        TSHA2 sha;
        THash32 h32;
        THash48 h48;
        THash64 h64;
        // A different marker per array, so the checks below also notice bytes written into the
        // wrong one.
        h32.fill(1);
        h48.fill(2);
        h64.fill(3);
        EXPECT_EQ(sha.FileHash(path, h32), -103);
        EXPECT_EQ(sha.FileHash(path, h48), -103);
        EXPECT_EQ(sha.FileHash(path, h64), -103);
        EXPECT_EQ(TBytes(h32.begin(), h32.end()), Repeat(1, 32));
        EXPECT_EQ(TBytes(h48.begin(), h48.end()), Repeat(2, 48));
        EXPECT_EQ(TBytes(h64.begin(), h64.end()), Repeat(3, 64));
        for (std::size_t size : {32, 48, 64}) {
            TBytes out(size, 4);
            EXPECT_EQ(sha.FileHash(path, out), -103);
            EXPECT_EQ(out, Repeat(4, size));
        }
    }
    TSHA2 sha;
    EXPECT_EQ(MessageOf([&] { sha.FileHash(missing); }), u"Cannot open file " + missing + u" in TSHA2 FileHash");
    EXPECT_EQ(MessageOf([&] { sha.FileHash(directory); }), u"File read error (" + directory + u") in TSHA2 FileHash");
}

// The two faults surface differently. An exception raised by the stream reaches the caller with
// its own text, while data ending too soon becomes the read error of TSHA2. In both cases the
// marker bytes in out must survive, so no digest of the partial data is handed over.
TEST(TSHA2, StreamFaultsRaiseInsteadOfHashingPartOfTheData) {
    std::mt19937 rng(6);
    const TBytes data = RandomBytes(rng, 150000);
    TSHA2 sha;
    THash64 out;
    out.fill(9);
    FailingStream failing(data, 70000, FailingStream::Fault::raise);
    EXPECT_EQ(MessageOf([&] { sha.HashStream(failing, out); }), u"device error");
    FailingStream truncated(data, 70000, FailingStream::Fault::endEarly);
    EXPECT_EQ(MessageOf([&] { sha.HashStream(truncated, out); }), u"Stream read error in TSHA2 HashStream");
    EXPECT_EQ(TBytes(out.begin(), out.end()), Repeat(9, 64));
}

TEST(TSHA2, BlockHashIsTheCompressionFunction) {
    // The single padded block of "abc", compressed from the initial value with the standard
    // constants, is the digest; other constants give another result, so K is really used.
    TSHA2 sha;
    TBytes block(64, 0);
    // The padding of a 3-byte message: the marker follows the text directly, and the length, 24
    // bits, sits in the last byte of the big-endian length field.
    block[0] = 'a', block[1] = 'b', block[2] = 'c', block[3] = 0x80, block[63] = 24;
    std::vector<Cardinal> K256(hash::detail::kSha256RoundConstants, hash::detail::kSha256RoundConstants + 64);
    std::array<Cardinal, 8> H256 = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // BlockHash updates the chaining value in place, so the starting value is kept for the second
    // run with altered constants.
    const auto initial256 = H256;
    sha.BlockHash(block, K256, H256);
    EXPECT_EQ(H256, (std::array<Cardinal, 8>{0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223, 0xb00361a3, 0x96177a9c,
                                             0xb410ff61, 0xf20015ad}));
    // The last constant enters only the final round, so a changed result shows that the table is
    // used to its end.
    K256[63] ^= 1;
    auto other256 = initial256;
    sha.BlockHash(block, K256, other256);
    EXPECT_NE(other256, H256);

    TMessage128 block512{};
    // Same message in a 128-byte block, whose 16-byte length field ends at byte 127.
    block512[0] = 'a', block512[1] = 'b', block512[2] = 'c', block512[3] = 0x80, block512[127] = 24;
    std::vector<UInt64> K512(hash::detail::kSha512RoundConstants, hash::detail::kSha512RoundConstants + 80);
    std::array<UInt64, 8> H512 = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
                                  0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
    const auto initial512 = H512;
    sha.BlockHash(block512, K512, H512);
    EXPECT_EQ(H512,
              (std::array<UInt64, 8>{0xddaf35a193617aba, 0xcc417349ae204131, 0x12e6fa4e89a97ea2, 0x0a9eeee64b55d39a,
                                     0x2192992a274fc1a8, 0x36ba3c23a3feebbd, 0x454d4423643ce80e, 0x2a9ac94fa54ca49f}));
    K512[79] ^= 1;
    auto other512 = initial512;
    sha.BlockHash(block512, K512, other512);
    EXPECT_NE(other512, H512);

    // One byte short of a block, then one entry short of the 80 constants. Both are refused with
    // the same text, so a wrong table size is reported as a block size too.
    const TBytes shortBlock(63);
    EXPECT_EQ(MessageOf([&] { sha.BlockHash(shortBlock, K256, H256); }), u"Illegal block size in TSHA2 BlockHash");
    const std::vector<UInt64> shortTable(79);
    EXPECT_EQ(MessageOf([&] { sha.BlockHash(block512, shortTable, H512); }), u"Illegal block size in TSHA2 BlockHash");
}

TEST(TSHA2, AgreesWithOpenSsl) {
    std::mt19937 rng(7);
    for (std::size_t size : {32, 48, 64}) {
        TSHA2 sha;
        // Lengths up to 300 pass four block ends of SHA-256 and two of the larger variants. The
        // hasher is shared by all rounds, so state left over from one message would spoil the
        // next. ASSERT stops at the first mismatch instead of reporting hundreds.
        for (std::size_t length = 0; length <= 300; ++length) {
            const TBytes message = RandomBytes(rng, length);
            TBytes digest(size);
            sha.BufferHash(message, digest);
            ASSERT_EQ(digest, OracleDigest(size, message)) << size << " length " << length;
        }
        const std::size_t block = size == 32 ? 64 : 128;
        // Key lengths run from empty to one byte past two blocks, 0 to 129 or 0 to 257, and so
        // cross the point where keys start to be hashed.
        for (std::size_t keyLength = 0; keyLength <= 2 * block + 1; ++keyLength) {
            const TBytes key = RandomBytes(rng, keyLength);
            const TBytes message = RandomBytes(rng, rng() % 300);
            TBytes mac(size);
            sha.HashMAC(message, key, mac);
            ASSERT_EQ(mac, OracleHmac(size, key, message)) << size << " key length " << keyLength;
        }
    }
}

TEST(TSHA2, MultiMebibyteMessageInEveryForm) {
    std::mt19937 rng(8);
    // The 201 extra bytes keep the total off a block boundary: 9 bytes remain for SHA-256 and 73
    // for the 128-byte blocks. Reading the stream or file in pieces must therefore handle a
    // partial last block.
    const TBytes message = RandomBytes(rng, (3 << 20) + 201);
    ScratchFile file(message);
    for (std::size_t size : {32, 48, 64}) {
        const TBytes expected = OracleDigest(size, message);
        TSHA2 sha;
        TBytes fromBuffer(size), fromStream(size), fromFile(size), mac(size);
        sha.BufferHash(message, fromBuffer);
        TMemoryStream stream(message);
        sha.HashStream(stream, fromStream);
        EXPECT_EQ(sha.FileHash(file.Path(), fromFile), 0);
        EXPECT_EQ(fromBuffer, expected) << size;
        EXPECT_EQ(fromStream, expected) << size;
        EXPECT_EQ(fromFile, expected) << size;
        sha.HashMAC(message, Ascii("key"), mac);
        EXPECT_EQ(mac, OracleHmac(size, Ascii("key"), message)) << size;
    }
}

TEST(TSHA2, OwnerIsAcceptedButNotRegistered) {
    // Passing an owner must not add the hasher to the owner's components, so the count stays 0,
    // nor change the default hashSize.
    TVQKCryptBase owner;
    TSHA2 sha(&owner);
    EXPECT_EQ(owner.ComponentCount(), 0);
    EXPECT_EQ(sha.hashSize(), TSHAHSize::hs256);
}
