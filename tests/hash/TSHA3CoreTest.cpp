/*
 * Checks SHA-3 digests, SHAKE outputs and SHA-3 based HMACs from TSHA3Core against published
 * digests, OpenSSL and a reference Keccak sponge, the last covering capacities that OpenSSL does
 * not offer. Three helpers push one message through the buffer, file and stream entry points, so a
 * single expected digest can test three paths. Other tests pin down status codes and exceptions,
 * what happens to the output array on failure, and the settings a call leaves in the object.
 * Several tests keep one object across many calls, where the order of calls matters because the
 * size and Shake settings persist. Random inputs come from generators with fixed seeds, so a
 * failing case recurs on the next run. The last tests compare the Keccak permutation kernels with
 * the portable one.
 */
#include <gtest/gtest.h>
#include <sekvora/sekvora.h>

#include <random>

#include "TSHA3CoreTestSupport.h"
#include "hash/detail/Keccak.h"
#include "support/KernelTable.h"

using namespace sekvora;
using namespace sha3test;

namespace {

// Digest lengths in bits that the size-driven loops run over. 160 and 1024 are tried separately,
// as sizes the hash calls refuse.
constexpr unsigned kSizes[] = {224, 256, 384, 512};

// The state is 200 bytes and the capacity is twice the digest length, which is 2 * bits / 8 = bits
// / 4 bytes. This gives 144, 136, 104 and 72 bytes for 224, 256, 384 and 512 bits. The same number
// is the HMAC block size in the tests below.
std::size_t RateBytes(unsigned bits) {
    return 200 - bits / 4;
}

TBytes Repeat(std::uint8_t value, std::size_t count) {
    return TBytes(count, value);
}

// The output is sized to exactly bits / 8 bytes, because BufferHash fills a longer array with
// further sponge output. The status is checked with EXPECT_EQ since ASSERT_EQ needs a function
// returning void; after a failure the caller still gets the array and its own comparison runs as
// well.
TBytes ViaBuffer(unsigned bits, const TBytes& message) {
    TSHA3Core sha3;
    TBytes out(bits / 8);
    EXPECT_EQ(sha3.BufferHash(message, bits, out), 0);
    return out;
}

TBytes ViaFile(unsigned bits, const TBytes& message) {
    ScratchFile file(message);
    TSHA3Core sha3;
    TBytes out(bits / 8);
    EXPECT_EQ(sha3.FileHash(file.Path(), bits, out), 0);
    return out;
}

// Here the digest size comes from the constructor and not from an argument of the hash call.
// Values of bits other than 224, 256 and 384 fall through to shs512, so callers must keep to the
// four sizes. With xof set, the result is the SHAKE-style output cut to bits / 8 bytes.
TBytes ViaStream(unsigned bits, const TBytes& message, bool xof = false) {
    const THSize3 size = bits == 224   ? THSize3::shs224
                         : bits == 256 ? THSize3::shs256
                         : bits == 384 ? THSize3::shs384
                                       : THSize3::shs512;
    TSHA3Core sha3(size);
    sha3.SetXof(xof);
    TMemoryStream stream(message);
    stream.SetPosition(static_cast<Int64>(message.size() / 2));  // hashed from 0 whatever the position
    TBytes out(bits / 8);
    const String text = sha3.HashStream(stream, out);
    EXPECT_EQ(text.size(), out.size());
    // The returned String carries one digest byte per character, not hex digits. The loop is
    // bounded by both lengths because the size check above does not stop the function, and a
    // mismatch there must not lead to reading past either end.
    for (std::size_t i = 0; i < text.size() && i < out.size(); ++i) EXPECT_EQ(text[i], out[i]);
    return out;
}

}  // namespace

// Digests from the NIST FIPS 202 example files (SHA3-224/256/384/512 of the
// empty message, of "abc", and of the 1600-bit message of 200 bytes 0xA3).
TEST(SHA3Vectors, FIPS202ExamplesThroughBufferFileAndStream) {
    struct Case {
        unsigned bits;
        TBytes message;
        const char* digest;
    };
    const Case cases[] = {
        {224, {}, "6b4e03423667dbb73b6e15454f0eb1abd4597f9a1b078e3f5b5a6bc7"},
        {256, {}, "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
        {384, {}, "0c63a75b845e4f7d01107d852e4c2485c51a50aaaa94fc61995e71bbee983a2ac3713831264adb47fb6bd1e058d5f004"},
        {512,
         {},
         "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a615b2123af1f5f94c11e3e9402c3ac558f500199d95b6d"
         "3e301758586281dcd26"},
        {224, Ascii("abc"), "e642824c3f8cf24ad09234ee7d3c766fc9a3a5168d0c94ad73b46fdf"},
        {256, Ascii("abc"), "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
        {384, Ascii("abc"),
         "ec01498288516fc926459f58e2c6ad8df9b473cb0fc08c2596da7cf0e49be4b298d88cea927ac7f539f1edf228376d25"},
        {512, Ascii("abc"),
         "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7ec57647e3934057340b4cf408d"
         "5a56592f8274eec53f0"},
        {224, Repeat(0xA3, 200), "9376816aba503f72f96ce7eb65ac095deee3be4bf9bbc2a1cb7e11e0"},
        {256, Repeat(0xA3, 200), "79f38adec5c20307a98ef76e8324afbfd46cfd81b22e3973c65fa1bd9de31787"},
        {384, Repeat(0xA3, 200),
         "1881de2ca7e41ef95dc4732b8f5f002b189cc1e42b74168ed1732649ce1dbcdd76197a31fd55ee989f2d7050dd473e8f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "SHA3-" << c.bits << " of " << c.message.size() << " bytes");
        EXPECT_EQ(HexEncode(ViaBuffer(c.bits, c.message)), c.digest);
        EXPECT_EQ(HexEncode(ViaFile(c.bits, c.message)), c.digest);
        EXPECT_EQ(HexEncode(ViaStream(c.bits, c.message)), c.digest);
    }
}

// SHAKE128/SHAKE256 of the empty message (FIPS 202 examples, 256- and
// 512-bit outputs) and the start of the 4096-bit outputs for 200 bytes 0xA3.
TEST(SHA3Vectors, ShakeExamples) {
    struct Case {
        // Capacity in bits, not the SHAKE name: 256 selects SHAKE128 and 512 selects SHAKE256.
        Cardinal version;
        TBytes message;
        std::size_t length;
        // Expected start of the output in hex. For the 512-byte rows it covers the first 32 bytes,
        // and the OpenSSL comparison covers the rest.
        const char* prefix;
    };
    const Case cases[] = {
        {256, {}, 32, "7f9c2ba4e88f827d616045507605853ed73b8093f6efbc88eb1a6eacfa66ef26"},
        {512,
         {},
         64,
         "46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762fd75dc4ddd8c0f200cb05019d67b592f6fc821c49479ab"
         "48640292eacb3b7c4be"},
        {256, Repeat(0xA3, 200), 512, "131ab8d2b594946b9c81333f9bb6e0ce75c3b93104fa3469d3917457385da037"},
        {512, Repeat(0xA3, 200), 512, "cd8a920ed141aa0407a22d59288652e9d9f1a7ee0c1e7c1ca699424da84a904d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << ", " << c.length << " bytes");
        TSHA3Core sha3;
        TBytes out(c.length);
        // The size of out decides how much is squeezed: with 0 as the second argument the whole
        // array is still filled.
        sha3.BufferHashXOF(c.message, 0, c.version, out);
        EXPECT_EQ(HexEncode(out).substr(0, std::string(c.prefix).size()), c.prefix);
        EXPECT_EQ(out, OpenSSLShake(c.version, c.message, c.length));
        EXPECT_EQ(sha3.Shake(), c.version == 256 ? THShake::hss128 : THShake::hss256);
    }
}

// Keccak-f[1600] of the all-zero state: first lane F1258F7940E1DDE7 in the
// Keccak team's KeccakF-1600 intermediate values; the rest against the
// reference permutation.
TEST(SHA3Vectors, PermuteStateOnZeroAndOnRandomStates) {
    TSHA3Core sha3;
    TBytes state(200, 0);
    sha3.PermuteState(state);
    // Lanes are stored with the lowest byte first, so the lane F1258F7940E1DDE7 reads as e7 dd e1
    // 40 79 8f 25 f1 in the byte array.
    EXPECT_EQ(HexEncode(TBytes(state.begin(), state.begin() + 8)), "e7dde140798f25f1");

    std::mt19937 rng(7);
    for (int round = 0; round < 4; ++round) {
        TBytes bytes = RandomBytes(rng, 200);
        std::array<std::uint64_t, 25> lanes{};
        // Packs bytes into lanes, lowest byte first: byte 13 goes to lane 1, shifted by 40 bits.
        // The widening to 64 bits must come before the shift, as shifting an int by 32 or more is
        // undefined. The lanes have to start at zero because the bytes are merged in with OR.
        for (int i = 0; i < 200; ++i) lanes[i / 8] |= std::uint64_t{bytes[i]} << (8 * (i % 8));
        ReferenceKeccak::Permute(lanes);
        // Permutes in place, so the lanes must have been packed from the bytes before this call.
        sha3.PermuteState(bytes);
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(bytes[i], static_cast<std::uint8_t>(lanes[i / 8] >> (8 * (i % 8)))) << i;
    }

    // One byte short of a full state: the call must throw and leave the array as it was.
    TBytes wrong(199, 0);
    EXPECT_THROW(sha3.PermuteState(wrong), errorlist::ESekvora);
    EXPECT_EQ(wrong, TBytes(199, 0));
}

// Messages of r - 1, r, r + 1 and 2r bytes at every rate: r - 1 puts the
// domain byte and the final bit into the same byte, r needs a whole block of
// padding. The stream form also runs across its 31824-byte pieces.
TEST(SHA3Padding, BufferStreamAndFileAgreeAtEveryRate) {
    std::mt19937 rng(11);
    for (unsigned bits : kSizes) {
        const std::size_t r = RateBytes(bits);
        // For SHA3-256 these are 135, 136, 137, 272 and 31963 bytes. 31824 is a multiple of all
        // four rates (221 * 144, 234 * 136, 306 * 104, 442 * 72), so a stream piece ends on a
        // block boundary, and the longest message leaves one whole block and 3 bytes after it.
        for (std::size_t length : {r - 1, r, r + 1, 2 * r, std::size_t{31824} + r + 3}) {
            SCOPED_TRACE(testing::Message() << "SHA3-" << bits << ", " << length << " bytes");
            const TBytes message = RandomBytes(rng, length);
            const TBytes expected = OpenSSLDigest(OpenSSLSHA3(bits), message);
            EXPECT_EQ(ViaBuffer(bits, message), expected);
            EXPECT_EQ(ViaStream(bits, message), expected);
            EXPECT_EQ(ViaFile(bits, message), expected);
        }
    }
    for (Cardinal version : {256u, 512u}) {
        // Rate in bytes from the capacity: (1600 - 256) / 8 = 168 and (1600 - 512) / 8 = 136.
        const std::size_t r = version == 256 ? 168 : 136;
        for (std::size_t length : {r - 1, r, r + 1}) {
            const TBytes message = RandomBytes(rng, length);
            TSHA3Core sha3;
            // Five bytes more than one block, so the output needs a second squeeze.
            TBytes out(r + 5);
            sha3.BufferHashXOF(message, 0, version, out);
            EXPECT_EQ(out, OpenSSLShake(version, message, out.size())) << version << " " << length;
        }
    }
}

// With xof, HashStream is SHAKE128 (shs256) or SHAKE256 (shs512) cut to the
// digest length, and for shs224/shs384 a sponge of capacity 224/384 bits.
TEST(SHA3Padding, HashStreamWithXofUsesHalfTheCapacity) {
    std::mt19937 rng(12);
    // Two full stream pieces and a remainder of 77 bytes.
    const TBytes message = RandomBytes(rng, 31824 * 2 + 77);
    EXPECT_EQ(ViaStream(256, message, true), OpenSSLShake(256, message, 32));
    EXPECT_EQ(ViaStream(512, message, true), OpenSSLShake(512, message, 64));
    const TBytes small = RandomBytes(rng, 400);
    // The arguments are the capacity in bits, the message, the bits appended before padding and
    // the output length in bytes. "1111" is the SHAKE suffix, where plain SHA-3 uses "01"; 28 and
    // 48 bytes are the 224- and 384-bit digest lengths.
    EXPECT_EQ(ViaStream(224, small, true), ReferenceKeccak::Sponge(224, small, "1111", 28));
    EXPECT_EQ(ViaStream(384, small, true), ReferenceKeccak::Sponge(384, small, "1111", 48));
}

// The randomised comparison with OpenSSL over every message length from 0
// to 300, output lengths across several squeezes, keys across each rate.
TEST(SHA3Oracle, DigestsAndShakeForLengthsUpTo300) {
    std::mt19937 rng(2026);
    // One object serves the whole loop, so sponge state left over from an earlier digest or XOF
    // call would show up as a mismatch.
    TSHA3Core sha3;
    for (std::size_t length = 0; length <= 300; ++length) {
        const TBytes message = RandomBytes(rng, length);
        for (unsigned bits : kSizes) {
            TBytes out(bits / 8);
            ASSERT_EQ(sha3.BufferHash(message, bits, out), 0);
            ASSERT_EQ(out, OpenSSLDigest(OpenSSLSHA3(bits), message)) << bits << " " << length;
        }
        for (Cardinal version : {256u, 512u}) {
            // Lengths run from 0 to 399 bytes, so an empty output can occur, and the longest needs
            // three blocks at either rate (168 or 136 bytes).
            TBytes out(rng() % 400);
            sha3.BufferHashXOF(message, 0, version, out);
            ASSERT_EQ(out, OpenSSLShake(version, message, out.size())) << version << " " << length;
        }
    }
}

TEST(SHA3Oracle, HMACAcrossKeyLengthsOfEachRate) {
    std::mt19937 rng(4231);
    TSHA3Core sha3;
    for (unsigned bits : kSizes) {
        const std::size_t block = RateBytes(bits);
        for (std::size_t keyLength = 0; keyLength <= 2 * block + 3;
             keyLength += (keyLength + 2 >= block && keyLength <= block + 1) ? 1 : 7) {
            const TBytes key = RandomBytes(rng, keyLength);
            // The key is drawn before the message from the same generator, so swapping the two
            // lines changes the test data. Message lengths run from 0 to 300 bytes.
            const TBytes message = RandomBytes(rng, rng() % 301);
            TBytes mac(bits / 8);
            ASSERT_EQ(sha3.HashMAC(message, key, bits, mac), 0);
            ASSERT_EQ(mac, OpenSSLHMAC(OpenSSLSHA3(bits), key, message)) << bits << " key " << keyLength;
            EXPECT_EQ(sha3.VerifyHMAC(message, key, bits, mac), 0);
        }
    }
}

TEST(SHA3Oracle, MessageOfSeveralMebibytes) {
    std::mt19937 rng(5);
    // 3158073 bytes is no whole number of blocks at either rate used here: 17 bytes remain at 136
    // and 9 at 72. In the stream form it spans 100 pieces, the last one partial.
    const TBytes message = RandomBytes(rng, 3 * 1024 * 1024 + 12345);
    for (unsigned bits : {256u, 512u}) {
        const TBytes expected = OpenSSLDigest(OpenSSLSHA3(bits), message);
        EXPECT_EQ(ViaBuffer(bits, message), expected);
        EXPECT_EQ(ViaStream(bits, message), expected);
        EXPECT_EQ(ViaFile(bits, message), expected);
    }
    TSHA3Core sha3;
    TBytes out(1000);
    sha3.BufferHashXOF(message, 0, 512, out);
    EXPECT_EQ(out, OpenSSLShake(512, message, out.size()));
    TBytes mac(32);
    const TBytes key = RandomBytes(rng, 40);
    ASSERT_EQ(sha3.HashMAC(message, key, 256, mac), 0);
    EXPECT_EQ(mac, OpenSSLHMAC(EVP_sha3_256(), key, message));
}

// Larger than the 8 MiB read piece, so the file is absorbed in two pieces.
TEST(SHA3Files, FileLargerThanOneReadPiece) {
    std::mt19937 rng(6);
    // The first 8 MiB are not a multiple of the 104-byte rate of SHA3-384: 72 bytes are left over,
    // so a block straddles the two read pieces. A loss at that seam would make the file digest
    // differ from the buffer digest.
    const TBytes message = RandomBytes(rng, 8 * 1024 * 1024 + 4099);
    ScratchFile file(message);
    TSHA3Core sha3;
    TBytes fromFile(48), fromBuffer(48);
    ASSERT_EQ(sha3.FileHash(file.Path(), 384, fromFile), 0);
    ASSERT_EQ(sha3.BufferHash(message, 384, fromBuffer), 0);
    EXPECT_EQ(fromFile, fromBuffer);
    TBytes xof(100);
    // The second argument is the output length in bits, 800 for 100 bytes, and the third is the
    // capacity.
    ASSERT_EQ(sha3.FileHashXOF(file.Path(), 800, 512, xof), 0);
    EXPECT_EQ(xof, OpenSSLShake(512, message, 100));
}

// FileHashXOF takes any capacity that is a multiple of 8 below 1600, so its
// rate may end inside a lane; the reference sponge covers what OpenSSL lacks.
TEST(SHA3Files, FileHashXOFWithAnyCapacity) {
    std::mt19937 rng(8);
    // The rates in bytes are 168, 136, 199, 86, 75, 1 and 200. A rate of 75, for example, is 9
    // whole lanes and 3 bytes. Capacity 0 leaves the whole state as rate.
    for (Cardinal version : {256u, 512u, 8u, 912u, 1000u, 1592u, 0u}) {
        // Three full blocks and 5 bytes at any of these rates; for capacity 1592, where a block is
        // one byte, that makes 8 bytes.
        const TBytes message = RandomBytes(rng, 3 * (1600 - version) / 8 + 5);
        ScratchFile file(message);
        ProbedSHA3 sha3;
        // Six bytes longer than the 64 requested. FileHashXOF stops at the requested length,
        // whereas BufferHash and BufferHashXOF fill the array they are given, so the trailing 0xEE
        // bytes must survive.
        TBytes out(70, 0xEE);
        ASSERT_EQ(sha3.FileHashXOF(file.Path(), 64 * 8, version, out), 0) << version;
        EXPECT_EQ(TBytes(out.begin(), out.begin() + 64), ReferenceKeccak::Sponge(version, message, "1111", 64))
            << version;
        EXPECT_EQ(TBytes(out.begin() + 64, out.end()), TBytes(6, 0xEE));
        EXPECT_EQ(sha3.Capacity(), version);
        EXPECT_EQ(sha3.Rate(), 1600 - version);
    }
}

TEST(SHA3Files, StatusCodesInTheirOrder) {
    ScratchFile file(Ascii("abc"));
    const String missing = file.Path() + u".missing";
    struct Case {
        String path;
        Cardinal bits;
        std::size_t outLength;
        Integer status;
    };
    // Rows combine several faults, and the returned code shows which check wins. A missing file
    // with size 160 gives -1004 and not -1003, and an empty output with size 160 gives -1001 and
    // not -1004. Reordering the checks in FileHash would break these rows.
    const Case fileHashCases[] = {
        {u"", 160, 0, -1001},                                           // path first
        {file.Path(), 160, 0, -1001},                                   // then an empty output
        {file.Path(), 160, 32, -1004}, {missing, 160, 32, -1004},       // the size before the file
        {file.Path(), 512, 32, -1001},                                  // output shorter than the digest
        {missing, 256, 32, -1003},     {String(u"/"), 256, 32, -1003},  // opens, but cannot be read
    };
    for (const auto& c : fileHashCases) {
        TSHA3Core sha3;
        // The fill value makes any write visible, since a refused call must leave the output
        // alone.
        TBytes out(c.outLength, 0x5A);
        EXPECT_EQ(sha3.FileHash(c.path, c.bits, out), c.status) << Utf8Encode(c.path) << " " << c.bits;
        EXPECT_EQ(out, TBytes(c.outLength, 0x5A));
    }
    struct XofCase {
        String path;
        Cardinal bits;
        Cardinal version;
        std::size_t outLength;
        Integer status;
    };
    // Capacity 7 is no multiple of 8, and 1600 and 1604 are not below 1600, so these give -1006,
    // even for a missing file. An empty output still comes first with -1001. The row with 264 bits
    // asks for 33 bytes and offers 32, hence -1001.
    const XofCase xofCases[] = {
        {u"", 256, 7, 0, -1001},          {file.Path(), 256, 7, 0, -1001},
        {file.Path(), 256, 7, 32, -1006}, {file.Path(), 256, 1600, 32, -1006},
        {missing, 256, 1604, 32, -1006},  {file.Path(), 264, 256, 32, -1001},
        {missing, 256, 256, 32, -1003},   {String(u"/"), 256, 256, 32, -1003},
    };
    for (const auto& c : xofCases) {
        TSHA3Core sha3;
        TBytes out(c.outLength, 0x5A);
        EXPECT_EQ(sha3.FileHashXOF(c.path, c.bits, c.version, out), c.status) << Utf8Encode(c.path) << " " << c.version;
        EXPECT_EQ(out, TBytes(c.outLength, 0x5A));
    }
}

TEST(SHA3Streams, ReadErrorRaisesAndWritesNothing) {
    std::mt19937 rng(9);
    FailingStream stream(RandomBytes(rng, 100000), 40000);
    TSHA3Core sha3;
    // A nonzero fill, so that an output cleared during the failed call would also be noticed.
    TBytes out(32, 0x11);
    EXPECT_THROW(sha3.HashStream(stream, out), Exception);
    EXPECT_EQ(out, TBytes(32, 0x11));
}

TEST(SHA3Streams, RefusesShs1024AndShortOutputs) {
    TMemoryStream stream(Ascii("abc"));
    // The constructor accepts shs1024; the refusal comes from HashStream. The output below has
    // 1024 / 8 = 128 bytes, so its length cannot be the cause.
    TSHA3Core sha3(THSize3::shs1024);
    TBytes out(128, 0x22);
    try {
        sha3.HashStream(stream, out);
        ADD_FAILURE() << "no exception";
    } catch (const errorlist::ESekvora& e) {
        EXPECT_EQ(e.Message(), u"Incorrect hash size (must be 224, 256, 384 or 512)");
    }
    sha3.SetHashSize(THSize3::shs384);
    // One byte short of the 48 that shs384 needs. The stream form throws here, where BufferHash
    // returns -1001.
    TBytes shortOut(47, 0x22);
    EXPECT_THROW(sha3.HashStream(stream, shortOut), errorlist::ESekvora);
    EXPECT_EQ(shortOut, TBytes(47, 0x22));
    TBytes longer(50, 0x22);
    // HashStream writes just the 48 digest bytes and leaves the rest of a longer array alone,
    // unlike BufferHash. The same stream can be used again after the refused calls because hashing
    // begins at position 0.
    sha3.HashStream(stream, longer);
    EXPECT_EQ(TBytes(longer.begin(), longer.begin() + 48), OpenSSLDigest(EVP_sha3_384(), Ascii("abc")));
    EXPECT_EQ(longer[48], 0x22);
    EXPECT_EQ(longer[49], 0x22);
}

TEST(SHA3Behaviour, BufferHashSizesAndStatuses) {
    TSHA3Core sha3;
    TBytes out(32, 0x33);
    EXPECT_EQ(sha3.BufferHash(Ascii("abc"), 160, out), -1004);
    EXPECT_EQ(out, TBytes(32, 0x33));
    // The refused size 160 must not disturb the stored setting, which is still the default.
    EXPECT_EQ(sha3.hashSize(), THSize3::shs256);
    TBytes shortOut(27, 0x33);
    EXPECT_EQ(sha3.BufferHash(Ascii("abc"), 224, shortOut), -1001);
    EXPECT_EQ(shortOut, TBytes(27, 0x33));
    // 1024 is treated differently from 160: it has an enum value, so the call stores shs1024 and
    // then throws instead of returning -1004. The size therefore stays changed after the
    // exception, as the check below the catch block expects.
    try {
        sha3.BufferHash(Ascii("abc"), 1024, out);
        ADD_FAILURE() << "no exception";
    } catch (const errorlist::ESekvora& e) {
        EXPECT_EQ(e.Code(), -1004);
        EXPECT_EQ(e.Message(), u"Invalid Operation : -1004");
    }
    EXPECT_EQ(out, TBytes(32, 0x33));
    EXPECT_EQ(sha3.hashSize(), THSize3::shs1024);
    TBytes fips(16);
    // FIPSSHA3 takes no size argument, and shs1024 is still stored from the call above, so this
    // check depends on its place in the sequence.
    EXPECT_THROW(sha3.FIPSSHA3(Ascii("abc"), fips), errorlist::ESekvora);

    // A longer output continues the squeeze of the same sponge.
    TBytes longOut(300);
    // Passing a valid size makes the object usable again after the exception. 300 bytes take three
    // blocks of 136, and the first 32 bytes are the ordinary SHA3-256 digest.
    ASSERT_EQ(sha3.BufferHash(Ascii("abc"), 256, longOut), 0);
    EXPECT_EQ(longOut, ReferenceKeccak::Sponge(512, Ascii("abc"), "01", 300));
}

TEST(SHA3Behaviour, SettingsLeftBehind) {
    ProbedSHA3 fresh;
    EXPECT_EQ(fresh.hashSize(), THSize3::shs256);
    EXPECT_EQ(fresh.Shake(), THShake::hss128);
    EXPECT_FALSE(fresh.xof());

    ProbedSHA3 created(THSize3::shs512);
    EXPECT_EQ(created.Shake(), THShake::hss128);  // stored directly
    // The stored size is already shs512, yet the setter must still move Shake to hss256. Returning
    // early on an unchanged value would break this.
    created.SetHashSize(THSize3::shs512);
    EXPECT_EQ(created.Shake(), THShake::hss256);

    TVQKCryptBase owner;
    ProbedSHA3 sha3(&owner);
    EXPECT_EQ(owner.ComponentCount(), 0);  // the owner is not used
    TBytes out(48);
    ASSERT_EQ(sha3.BufferHash({}, 384, out), 0);
    EXPECT_EQ(sha3.hashSize(), THSize3::shs384);
    // Rate and capacity are in bits and add up to 1600; the capacity is twice the digest length,
    // here 2 * 384 = 768.
    EXPECT_EQ(sha3.Rate(), 832u);
    EXPECT_EQ(sha3.Capacity(), 768u);

    sha3.BufferHashXOF({}, 0, 256, out);
    EXPECT_EQ(sha3.Shake(), THShake::hss128);
    EXPECT_EQ(sha3.Rate(), 1344u);
    // FileHashXOF takes its version as the actual capacity, but here 384 ends up with the capacity
    // of SHAKE256, which is 512.
    sha3.BufferHashXOF({}, 0, 384, out);  // anything but 256 is SHAKE256
    EXPECT_EQ(sha3.Shake(), THShake::hss256);
    EXPECT_EQ(out, OpenSSLShake(512, {}, out.size()));

    // BufferHash sets hashSize through its setter, so 512 also moves Shake.
    sha3.SetShake(THShake::hss128);
    TBytes digest(64);
    // Shake was already hss256 from the XOF call, so without the reset to hss128 just above, the
    // check after this call would pass even if BufferHash left Shake alone.
    ASSERT_EQ(sha3.BufferHash({}, 512, digest), 0);
    EXPECT_EQ(sha3.hashSize(), THSize3::shs512);
    EXPECT_EQ(sha3.Shake(), THShake::hss256);

    TBytes mac(28);
    ASSERT_EQ(sha3.HashMAC(Ascii("m"), Ascii("k"), 224, mac), 0);
    EXPECT_EQ(sha3.hashSize(), THSize3::shs224);
    EXPECT_EQ(sha3.Capacity(), 448u);

    sha3.HMACXOF(Ascii("m"), Ascii("k"), 256, 256, mac);
    EXPECT_EQ(sha3.Shake(), THShake::hss128);
    EXPECT_EQ(sha3.Rate(), 1344u);

    TMemoryStream stream(Ascii("abc"));
    // The size is already shs224 from HashMAC, with a capacity of 448 bits. Setting xof halves it
    // to 224 and raises the rate to 1376.
    sha3.SetHashSize(THSize3::shs224);
    sha3.SetXof(true);
    sha3.HashStream(stream, mac);
    EXPECT_EQ(sha3.Capacity(), 224u);
    EXPECT_EQ(sha3.Rate(), 1376u);
}

// hss256c: a sponge of 912-bit capacity with the SHAKE domain, so its rate
// (86 bytes) ends in the middle of a lane.
TEST(SHA3Behaviour, Hss256cSponge) {
    std::mt19937 rng(10);
    ProbedSHA3 sha3;
    sha3.SetShake(THShake::hss256c);
    // 85 bytes leave one byte for both the suffix and the final padding bit, 86 need a whole
    // padding block, and 87 start a second block. The 200 output bytes take three squeezes of 86.
    for (std::size_t length : {0, 85, 86, 87, 300}) {
        const TBytes message = RandomBytes(rng, length);
        TBytes out(200);
        sha3.FIPSSHAKE(message, out);
        EXPECT_EQ(out, ReferenceKeccak::Sponge(912, message, "1111", 200)) << length;
    }
    EXPECT_EQ(sha3.Rate(), 688u);
    EXPECT_EQ(sha3.Capacity(), 912u);
}

TEST(SHA3HMAC, KeyBlockLimitsAndLongerOutputs) {
    std::mt19937 rng(13);
    TSHA3Core sha3;
    const TBytes message = Ascii("Sample message for keylen=blocklen");
    for (unsigned bits : kSizes) {
        const std::size_t block = RateBytes(bits);
        // The last byte is dropped to form the exact-block key, so one random draw covers both
        // sides of the limit.
        const TBytes key = RandomBytes(rng, block + 1);
        // A key of exactly one block is used as it is; one byte more is hashed.
        const TBytes exact(key.begin(), key.end() - 1);
        // Hashes the oversized key by hand. Using this digest as the key must give the same MAC as
        // the long key, since HashMAC does that reduction itself.
        TBytes digest(bits / 8);
        ASSERT_EQ(sha3.BufferHash(key, bits, digest), 0);
        TBytes a(bits / 8), b(bits / 8);
        ASSERT_EQ(sha3.HashMAC(message, key, bits, a), 0);
        ASSERT_EQ(sha3.HashMAC(message, digest, bits, b), 0);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a, OpenSSLHMAC(OpenSSLSHA3(bits), key, message));
        ASSERT_EQ(sha3.HashMAC(message, exact, bits, a), 0);
        EXPECT_EQ(a, OpenSSLHMAC(OpenSSLSHA3(bits), exact, message));
    }

    // The outer sponge fills the whole array; its start is the HMAC.
    TBytes longMac(200, 0);
    const TBytes key = Ascii("key");
    ASSERT_EQ(sha3.HashMAC(message, key, 256, longMac), 0);
    const TBytes standard = OpenSSLHMAC(EVP_sha3_256(), key, message);
    EXPECT_EQ(TBytes(longMac.begin(), longMac.begin() + 32), standard);
    // Rebuilds the HMAC by hand for SHA3-256: the key is padded with zeros to the 136-byte rate,
    // then XORed with 0x36 for the inner hash and 0x5C for the outer one.
    TBytes k0(136, 0);
    std::copy(key.begin(), key.end(), k0.begin());
    TBytes outer(136);
    for (int i = 0; i < 136; ++i) outer[i] = k0[i] ^ 0x5C;
    TBytes inner(136);
    for (int i = 0; i < 136; ++i) inner[i] = k0[i] ^ 0x36;
    inner.insert(inner.end(), message.begin(), message.end());
    const TBytes innerDigest = ReferenceKeccak::Sponge(512, inner, "01", 32);
    outer.insert(outer.end(), innerDigest.begin(), innerDigest.end());
    // The outer input is 136 + 32 = 168 bytes. Squeezing it to 200 bytes checks the part of
    // longMac that the OpenSSL comparison cannot reach.
    EXPECT_EQ(longMac, ReferenceKeccak::Sponge(512, outer, "01", 200));

    TBytes untouched(32, 0x44);
    // HashMAC returns -1004 for 1024 as well as for 160, while BufferHash throws for 1024.
    EXPECT_EQ(sha3.HashMAC(message, key, 160, untouched), -1004);
    EXPECT_EQ(sha3.HashMAC(message, key, 1024, untouched), -1004);
    TBytes shortMac(31, 0x44);
    EXPECT_EQ(sha3.HashMAC(message, key, 256, shortMac), -1001);
    EXPECT_EQ(untouched, TBytes(32, 0x44));
    EXPECT_EQ(shortMac, TBytes(31, 0x44));

    // The message may be the output array itself.
    TBytes same = Ascii("0123456789abcdef0123456789abcdef");
    // Must be computed before the call below, which overwrites the message with the MAC. The
    // message is 32 bytes long, the same as the MAC.
    const TBytes expected = OpenSSLHMAC(EVP_sha3_256(), key, same);
    ASSERT_EQ(sha3.HashMAC(same, key, 256, same), 0);
    EXPECT_EQ(same, expected);
}

TEST(SHA3HMAC, VerifyHMAC) {
    TSHA3Core sha3;
    const TBytes message = Ascii("what do ya want for nothing?");
    const TBytes key = Ascii("Jefe");
    for (unsigned bits : kSizes) {
        TBytes mac(bits / 8);
        ASSERT_EQ(sha3.HashMAC(message, key, bits, mac), 0);
        EXPECT_EQ(sha3.VerifyHMAC(message, key, bits, mac), 0);
        TBytes longer = mac;
        longer.push_back(0x99);  // only the first hashSizeBits / 8 bytes count
        EXPECT_EQ(sha3.VerifyHMAC(message, key, bits, longer), 0);
        // One flipped bit in the first, middle and last byte shows that the comparison reaches
        // both ends of the tag.
        for (std::size_t i : {std::size_t{0}, mac.size() / 2, mac.size() - 1}) {
            TBytes altered = mac;
            altered[i] ^= 0x01;
            EXPECT_EQ(sha3.VerifyHMAC(message, key, bits, altered), -1007) << bits << " byte " << i;
        }
        // A tag that is too short counts as a mismatch, -1007, and not as a bad output length.
        EXPECT_EQ(sha3.VerifyHMAC(message, key, bits, TBytes(mac.begin(), mac.end() - 1)), -1007);
        EXPECT_EQ(sha3.VerifyHMAC(message, key, bits, {}), -1007);
    }
    // The tag has the right length for 160 bits, so the refusal comes from the size itself.
    EXPECT_EQ(sha3.VerifyHMAC(message, key, 160, TBytes(20)), -1004);
}

// HMACXOF: K0 of 168 bytes for both versions, SHAKE over K0^ipad || M for
// the inner value, SHAKE over K0^opad || inner for the result.
TEST(SHA3HMAC, HMACXOFConstruction) {
    std::mt19937 rng(14);
    TSHA3Core sha3;
    for (Cardinal version : {256u, 512u}) {
        // The lengths straddle 168 for both versions, although the rate of SHAKE256 is 136 bytes:
        // the key block does not follow the rate here.
        for (std::size_t keyLength : {0, 20, 167, 168, 169, 400}) {
            const TBytes key = RandomBytes(rng, keyLength);
            const TBytes message = RandomBytes(rng, 50);
            // Sets the length of the inner value, 40 bytes. The length of the final tag is the
            // size of mac, 90 bytes, so the two are independent.
            const Cardinal bits = 8 * 40;
            TBytes mac(90);
            sha3.HMACXOF(message, key, bits, version, mac);
            EXPECT_EQ(mac, OpenSSLHmacXof(version, key, message, 40, 90)) << version << " key " << keyLength;
            EXPECT_TRUE(sha3.VerifyHMACXOF(message, key, bits, version, mac));

            TBytes changed = message;
            changed[17] ^= 0x80;
            TBytes other(90);
            sha3.HMACXOF(changed, key, bits, version, other);
            EXPECT_NE(other, mac);
            EXPECT_FALSE(sha3.VerifyHMACXOF(changed, key, bits, version, mac));
            // back() on an empty vector is undefined, so the changed-key check is left out for the
            // empty key.
            if (!key.empty()) {
                TBytes changedKey = key;
                // A bit is flipped rather than a zero byte appended: short keys are padded with
                // zeros, so an appended zero would give the same K0 and the same tag.
                changedKey.back() ^= 0x01;
                sha3.HMACXOF(message, changedKey, bits, version, other);
                EXPECT_NE(other, mac);
            }
        }
    }
    const TBytes key = Ascii("k");
    TBytes mac(16);
    sha3.HMACXOF(Ascii("m"), key, 128, 256, mac);
    EXPECT_TRUE(sha3.VerifyHMACXOF(Ascii("m"), key, 128, 256, mac));
    mac[15] ^= 1;
    EXPECT_FALSE(sha3.VerifyHMACXOF(Ascii("m"), key, 128, 256, mac));
    // The altered byte was the last one, so the 15 bytes passed here are all correct and the tag
    // is refused for its length alone.
    EXPECT_FALSE(sha3.VerifyHMACXOF(Ascii("m"), key, 128, 256, TBytes(mac.begin(), mac.end() - 1)));
    EXPECT_FALSE(sha3.VerifyHMACXOF(Ascii("m"), key, 0, 256, TBytes{}));  // an empty tag proves nothing
}

// Megabytes through the chosen permutation, against OpenSSL.
TEST(KeccakPermutation, LongMessagesMatchOpenSSL) {
    std::mt19937 rng(14);
    TBytes message(3 * 1024 * 1024 + 5);
    for (auto& b : message) b = static_cast<Byte>(rng());
    TBytes ours(32);
    TSHA3Core().BufferHash(message, 256, ours);
    TBytes theirs(32);
    unsigned length = 0;
    // EVP_Digest returns 1 on success. It is called directly here, without the OpenSSLDigest
    // helper used in the other tests.
    ASSERT_EQ(EVP_Digest(message.data(), message.size(), theirs.data(), &length, EVP_sha3_256(), nullptr), 1);
    EXPECT_EQ(ours, theirs);
}

// The chosen permutation serves every sponge, so every other one is held against the portable one here.
TEST(KeccakPermutation, EveryPermutationMatchesThePortableOneFromRandomStates) {
    using namespace sekvora::hash::detail;
    const auto& portable = testsupport::PortableKernel(KeccakKernels());
    // The generator is created inside the callback, so each kernel sees the same 200 states. A
    // failed ASSERT_EQ returns from the callback alone and does not by itself end the walk over
    // the remaining kernels.
    testsupport::ForEachRunnableKernel(KeccakKernels(), [&](const auto& kernel) {
        std::mt19937_64 rng(12);
        for (int round = 0; round < 200; ++round) {
            KeccakLanes a;
            for (auto& lane : a) lane = rng();
            // Both kernels work in place, so the second needs its own copy of the state, taken
            // before the first one runs.
            KeccakLanes b = a;
            portable.run(a);
            kernel.run(b);
            ASSERT_EQ(a, b) << round;
        }
    });
}
