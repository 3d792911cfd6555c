/*
 * Runs SHA-1 through each of its entrances (text, buffer, stream, file, HMAC and the bare
 * compression step) and compares the results with published values, OpenSSL and one another.
 * Binary results go into arrays the caller has already sized to at least 20 bytes. The failure
 * tests fill such an array with a marker, take the exception's text through MessageOf and then
 * check that the marker survived. Many tests reuse one object for several calls, so state carried
 * over from one message to the next would show up as a wrong digest.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sekvora/sekvora.h>

#include <filesystem>
#include <random>

#include "TSHA1TestSupport.h"

using namespace sekvora;
using namespace shatest;

namespace {

// A new object for each call keeps earlier messages out of the result. Other tests use this as
// their expected value, which rests on the published digests checked in FipsExamples.
TBytes Sha1(const TBytes& message) {
    TSHA1 sha;
    TBytes out(20);
    sha.BufferHash(message, out);
    return out;
}

}  // namespace

// FIPS 180-4 example computations (NIST CSRC "SHA1.pdf"): "abc" and the 448-bit message.
TEST(TSHA1, FipsExamples) {
    // "abc" fits one padded block. The second message is 56 bytes, and with the 0x80 byte and the
    // eight-byte length it comes to 65, so it needs two.
    struct Case {
        const char* message;
        const char* digest;
    } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    };
    for (const auto& c : cases) EXPECT_EQ(HexEncode(Sha1(Ascii(c.message))), c.digest) << c.message;
}

TEST(TSHA1, HashGivesTextInOutputFormat) {
    TSHA1 sha;
    EXPECT_EQ(sha.outputFormat(), TConvertType::hexa);
    EXPECT_EQ(sha.Hash(u"abc"), u"A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(sha.Hash(u""), u"DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");

    sha.SetOutputFormat(TConvertType::raw);
    const String raw = sha.Hash(u"abc");
    // Raw output holds one character per digest byte, so its size is 20 and each code unit is
    // compared with a byte directly.
    ASSERT_EQ(raw.size(), 20u);
    const TBytes expected = Sha1(Ascii("abc"));
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(raw[i], expected[i]) << i;

    TSHA1 base64(TConvertType::base64);
    // 20 bytes encode to 28 characters, and EVP_EncodeBlock adds a terminating zero, which lets
    // the buffer be read as a C string below.
    unsigned char encoded[64] = {};
    EVP_EncodeBlock(encoded, expected.data(), 20);
    EXPECT_EQ(Utf8Encode(base64.Hash(u"abc")), reinterpret_cast<const char*>(encoded));

    // Only the low byte of each code unit is hashed.
    EXPECT_EQ(sha.Hash(u"A"), sha.Hash(u"\u0141"));
    // U+20AC loses its high byte and is hashed as 0xAC, so it cannot be told from U+00AC. In the
    // same way U+0141 above becomes 0x41, the letter A.
    EXPECT_EQ(sha.Hash(u"x\u20ACy"), sha.Hash(u"x\u00ACy"));

    // A format outside the five reaches the converter, whose error the caller gets.
    const auto bad = static_cast<TConvertType>(9);
    // The expected text is taken from the converter itself, given 20 characters like a digest, so
    // this test does not fix its wording.
    TConvert converter(bad);
    const String expected20 = MessageOf([&] { converter.CharToFormat(String(20, u'x')); });
    sha.SetOutputFormat(bad);
    EXPECT_EQ(MessageOf([&] { sha.Hash(u"abc"); }), expected20);
    // Without this, two empty messages would count as agreement.
    EXPECT_NE(expected20, String());
}

// RFC 2202, section 3: the seven HMAC-SHA1 test cases.
TEST(TSHA1, Rfc2202HmacCases) {
    // The key of the fourth case is the 25 bytes 0x01 to 0x19.
    TBytes key4;
    for (int i = 1; i <= 25; ++i) key4.push_back(static_cast<Byte>(i));
    struct Case {
        TBytes key;
        TBytes data;
        const char* mac;
    } cases[] = {
        {Repeat(0x0b, 20), Ascii("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {Ascii("Jefe"), Ascii("what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {Repeat(0xaa, 20), Repeat(0xdd, 50), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {key4, Repeat(0xcd, 50), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {Repeat(0x0c, 20), Ascii("Test With Truncation"), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {Repeat(0xaa, 80), Ascii("Test Using Larger Than Block-Size Key - Hash Key First"),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {Repeat(0xaa, 80), Ascii("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    // One object serves all seven cases, including the 80-byte keys that exceed the 64-byte block
    // and are hashed first.
    TSHA1 sha;
    int number = 1;
    for (const auto& c : cases) {
        TBytes mac(20);
        sha.HashMAC(c.key, c.data, mac);  // the key comes first
        EXPECT_EQ(HexEncode(mac), c.mac) << "test case " << number++;
    }
}

TEST(TSHA1, HmacKeyLengthsAroundTheBlock) {
    TSHA1 sha;
    const TBytes message = Ascii("message");
    auto mac = [&](const TBytes& key) {
        TBytes out(20);
        sha.HashMAC(key, message, out);
        return out;
    };
    // 65 bytes is the shortest key that no longer fits the 64-byte block.
    const TBytes key65 = Repeat(0x42, 65);
    EXPECT_EQ(mac(key65), mac(Sha1(key65)));                        // a long key is replaced by its digest
    EXPECT_NE(mac(Repeat(0x42, 64)), mac(Sha1(Repeat(0x42, 64))));  // a block-sized one is not
    // Short keys are filled up with zeros to 64 bytes, so no key, 20 zeros and 64 zeros all give
    // the same MAC.
    EXPECT_EQ(mac(TBytes{}), mac(Repeat(0, 64)));                   // an empty key is the zero block
    EXPECT_EQ(mac(TBytes{}), mac(Repeat(0, 20)));
}

TEST(TSHA1, HmacIntoItsOwnInputAndIntoLongerArrays) {
    TSHA1 sha;
    const TBytes key = Ascii("key");
    // Exactly as long as a digest, so the same array can be both the data and the output.
    TBytes buffer = Ascii("twenty bytes exactly");
    ASSERT_EQ(buffer.size(), 20u);
    // Taken before the call, because HashMAC overwrites the message. The call itself must finish
    // reading the data before it writes any of the result.
    const TBytes expected = OracleHmac(20, key, buffer);
    sha.HashMAC(key, buffer, buffer);
    EXPECT_EQ(buffer, expected);

    // An output longer than the digest is accepted: the first 20 bytes are written and the 12
    // after them must keep their filler.
    TBytes wide(32, 0xee);
    sha.HashMAC(key, Ascii("abc"), wide);
    const TBytes mac = OracleHmac(20, key, Ascii("abc"));
    EXPECT_EQ(TBytes(wide.begin(), wide.begin() + 20), mac);
    EXPECT_EQ(TBytes(wide.begin() + 20, wide.end()), Repeat(0xee, 12));
}

// 55, 56, 64, 119 and 120 bytes give one, two, two, two and three padded blocks.
TEST(TSHA1, PaddingBoundariesAgreeAcrossBufferStreamAndFile) {
    std::mt19937 rng(1);
    // Padding takes at least 9 bytes, so 55 + 9 = 64 just fills a block while 56 + 9 = 65 spills
    // into another. Lengths 0, 64 and 128 leave no partial block, and their final block is padding
    // alone.
    for (std::size_t length : {0, 55, 56, 63, 64, 65, 119, 120, 128}) {
        const TBytes message = RandomBytes(rng, length);
        const TBytes expected = OracleDigest(20, message);
        TSHA1 sha;

        TBytes fromBuffer(20), fromStream(20), fromFile(20);
        sha.BufferHash(message, fromBuffer);
        TMemoryStream stream(message);
        sha.HashStream(stream, fromStream);
        ScratchFile file(message);
        sha.FileHash(file.Path(), fromFile);

        EXPECT_EQ(fromBuffer, expected) << length;
        EXPECT_EQ(fromStream, expected) << length;
        EXPECT_EQ(fromFile, expected) << length;
    }
}

TEST(TSHA1, HashStreamStartsAtZeroAndEndsAtTheEnd) {
    const TBytes message = Ascii("The quick brown fox jumps over the lazy dog");
    TMemoryStream stream(message);
    // The starting position must be ignored: a hash from byte 17 onwards would differ from the
    // digest of the whole message.
    stream.SetPosition(17);
    TSHA1 sha;
    TBytes out(20);
    sha.HashStream(stream, out);
    EXPECT_EQ(out, Sha1(message));
    // The stream is left at its end and not put back, so a caller who wants to read it again has
    // to rewind it.
    EXPECT_EQ(stream.Position(), static_cast<Int64>(message.size()));

    TMemoryStream empty;
    // The array still holds the previous digest, so a call that skipped writing for an empty
    // stream would be noticed.
    sha.HashStream(empty, out);
    EXPECT_EQ(HexEncode(out), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(TSHA1, ShortOutputArraysAreRefusedUntouched) {
    TSHA1 sha;
    const TBytes message = Ascii("abc");
    // One byte too short. The other arguments are valid, so the size alone causes each refusal,
    // and each message names the method that was called.
    TBytes out(19, 0x5a);
    const TBytes before = out;
    ScratchFile file(message);
    TMemoryStream stream(message);
    EXPECT_EQ(MessageOf([&] { sha.BufferHash(message, out); }), u"Illegal hash size in SHA1 BufferHash");
    EXPECT_EQ(MessageOf([&] { sha.FileHash(file.Path(), out); }), u"Illegal hash size in SHA1 FileHash");
    EXPECT_EQ(MessageOf([&] { sha.HashStream(stream, out); }), u"Illegal hash size in SHA1 HashStream");
    EXPECT_EQ(MessageOf([&] { sha.HashMAC(message, message, out); }), u"Illegal hash size in SHA1 HashMAC");
    // An empty array is refused in the same way as one that is merely too short.
    TBytes none;
    EXPECT_EQ(MessageOf([&] { sha.HashMAC(message, message, none); }), u"Illegal hash size in SHA1 HashMAC");
    // One comparison at the end covers the calls above, since they share this array.
    EXPECT_EQ(out, before);
}

TEST(TSHA1, FileFailuresRaiseAndLeaveTheOutput) {
    TSHA1 sha;
    TBytes out(20, 0x11);
    const String missing = MissingPath();
    EXPECT_EQ(MessageOf([&] { sha.FileHash(missing, out); }), u"Cannot open file " + missing + u" in SHA1");
    // A directory opens for reading on Linux but every read of it fails.
    const String directory = Utf8Decode(std::filesystem::temp_directory_path().string());
    // Opening succeeds here, so the failure comes from the read and carries a different message
    // from the missing file's.
    EXPECT_EQ(MessageOf([&] { sha.FileHash(directory, out); }), u"File read error (" + directory + u") in SHA1");
    EXPECT_EQ(out, Repeat(0x11, 20));
}

TEST(TSHA1, StreamFaultsRaiseInsteadOfHashingPartOfTheData) {
    std::mt19937 rng(2);
    const TBytes data = RandomBytes(rng, 200000);
    TSHA1 sha;
    TBytes out(20, 0x22);
    // The fault comes halfway through, at byte 100000 of 200000, when some data has already been
    // taken in. An exception thrown by the stream itself must reach the caller with its text
    // unchanged.
    FailingStream failing(data, 100000, FailingStream::Fault::raise);
    EXPECT_EQ(MessageOf([&] { sha.HashStream(failing, out); }), u"device error");
    // Here the stream simply ends early. That has to be an error, because the digest of the first
    // part would look like a valid result.
    FailingStream truncated(data, 100000, FailingStream::Fault::endEarly);
    EXPECT_EQ(MessageOf([&] { sha.HashStream(truncated, out); }), u"Stream read error in SHA1 HashStream");
    EXPECT_EQ(out, Repeat(0x22, 20));
}

TEST(TSHA1, BlockHashIsTheCompressionFunction) {
    // The single padded block of "abc", compressed from the initial value, is the digest.
    TMessage64 block{};
    // The padded block is laid out by hand: three message bytes, then 0x80, zeros, and the length
    // in bits in the last eight bytes, most significant first. 3 * 8 = 24 fits the last byte.
    block[0] = 'a';
    block[1] = 'b';
    block[2] = 'c';
    block[3] = 0x80;
    block[63] = 24;
    std::array<Cardinal, 80> K;
    // SHA-1 uses one constant for each 20 of its 80 rounds; the caller supplies the table already
    // expanded to one entry per round.
    for (int t = 0; t < 80; ++t) K[t] = t < 20 ? 0x5a827999 : t < 40 ? 0x6ed9eba1 : t < 60 ? 0x8f1bbcdc : 0xca62c1d6;
    // The words are 32 bits wide but held in 64-bit elements. The comparison below uses whole
    // elements, so a carry left in an upper half would fail it.
    std::array<UInt64, 5> H = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    TSHA1 sha;
    // H is both input and output: the initial value goes in and the chained value replaces it.
    sha.BlockHash(block, K, H);
    EXPECT_EQ(H, (std::array<UInt64, 5>{0xa9993e36, 0x4706816a, 0xba3e2571, 0x7850c26c, 0x9cd0d89d}));

    // One entry short of the 80 rounds, so the table must be refused by its size.
    std::array<Cardinal, 79> shortTable{};
    EXPECT_EQ(MessageOf([&] { sha.BlockHash(block, shortTable, H); }), u"Illegal table size in SHA1 BlockHash");
}

TEST(TSHA1, AgreesWithOpenSsl) {
    std::mt19937 rng(3);
    TSHA1 sha;
    // Each length up to 300 is tried, so every position of the message end within a block occurs,
    // with up to five padded blocks.
    for (std::size_t length = 0; length <= 300; ++length) {
        const TBytes message = RandomBytes(rng, length);
        TBytes digest(20);
        sha.BufferHash(message, digest);
        // Stops at the first mismatch, as a fault here would probably repeat for many lengths.
        ASSERT_EQ(digest, OracleDigest(20, message)) << "length " << length;
    }
    // Key lengths run from 0 to 129, one byte past two blocks, and so cross the 64-byte limit
    // where keys begin to be hashed.
    for (std::size_t keyLength = 0; keyLength <= 2 * 64 + 1; ++keyLength) {
        const TBytes key = RandomBytes(rng, keyLength);
        const TBytes message = RandomBytes(rng, rng() % 300);
        TBytes mac(20);
        sha.HashMAC(key, message, mac);
        ASSERT_EQ(mac, OracleHmac(20, key, message)) << "key length " << keyLength;
    }
}

TEST(TSHA1, MultiMebibyteMessageInEveryForm) {
    std::mt19937 rng(4);
    // 3 MiB is a multiple of 64, so the extra 77 bytes leave one more full block and 13 bytes
    // over. The message ends inside a block after a long run of whole ones.
    const TBytes message = RandomBytes(rng, (3 << 20) + 77);
    const TBytes expected = OracleDigest(20, message);
    TSHA1 sha;
    TBytes fromBuffer(20), fromStream(20), fromFile(20), mac(20);
    sha.BufferHash(message, fromBuffer);
    TMemoryStream stream(message);
    sha.HashStream(stream, fromStream);
    ScratchFile file(message);
    sha.FileHash(file.Path(), fromFile);
    EXPECT_EQ(fromBuffer, expected);
    EXPECT_EQ(fromStream, expected);
    EXPECT_EQ(fromFile, expected);
    sha.HashMAC(Ascii("key"), message, mac);
    EXPECT_EQ(mac, OracleHmac(20, Ascii("key"), message));
}

// The constructor takes an owner but no link is made on either side, so the owner will not free
// the object and its lifetime stays with the caller.
TEST(TSHA1, OwnerIsAcceptedButNotRegistered) {
    TVQKCryptBase owner;
    TSHA1 sha(&owner);
    EXPECT_EQ(owner.ComponentCount(), 0);
    EXPECT_EQ(sha.Owner(), nullptr);
}

// A file past 2 GiB, whose size no signed 32-bit count holds. It is sparse, so it costs no
// disk; a few bytes near both ends make its content more than zeros.
TEST(TSHA1, FilesPastTwoGibibytes) {
    // This is 2147483713, 66 above the largest signed 32-bit value, so a size or offset cut to 32
    // bits would give a wrong digest or an error.
    const Int64 size = (Int64{1} << 31) + 65;
    const TBytes head = Ascii("head of a large file"), tail = Ascii("tail");
    ScratchFile file(head);
    {
        std::error_code error;
        // Growing the file fills the new part with zeros. The overload with an error code does not
        // throw when the file system refuses, so the test can be skipped instead of failing.
        std::filesystem::resize_file(Utf8Encode(file.Path()), static_cast<std::uintmax_t>(size), error);
        if (error) GTEST_SKIP() << "cannot make a large sparse file here: " << error.message();
        TFileStream stream(file.Path(), TFileMode::fmOpenReadWrite);
        // Writing starts four bytes before the end, so the tail replaces the last zeros and the
        // size stays as set. The stream is closed at the end of this block, before the file is
        // hashed.
        stream.Seek(size - static_cast<Int64>(tail.size()), TSeekOrigin::soBeginning);
        stream.WriteBuffer(tail.data(), static_cast<Int64>(tail.size()));
    }
    auto oracle = [&](const EVP_MD* md) {  // fed the same content piece by piece
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, head.data(), head.size());
        const TBytes zeros(1 << 20, 0);
        // Head and tail take 24 bytes, which leaves 2^31 + 41 zeros: 2048 pieces of 1 MiB and a
        // last one of 41 bytes.
        Int64 left = size - static_cast<Int64>(head.size() + tail.size());
        while (left > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<Int64>(left, static_cast<Int64>(zeros.size())));
            EVP_DigestUpdate(ctx, zeros.data(), n);
            left -= static_cast<Int64>(n);
        }
        EVP_DigestUpdate(ctx, tail.data(), tail.size());
        // The array is sized from the digest type, because EVP_DigestFinal_ex writes that many
        // bytes without being told the room available.
        TBytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
        EVP_DigestFinal_ex(ctx, out.data(), nullptr);
        EVP_MD_CTX_free(ctx);
        return out;
    };
    TSHA1 sha1;
    TBytes digest1(20);
    sha1.FileHash(file.Path(), digest1);
    EXPECT_EQ(digest1, oracle(EVP_sha1()));
}
