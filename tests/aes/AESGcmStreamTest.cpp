/*
 * Checks the GCM stream calls against the buffer call, which serves as the reference. Encryption
 * reads the text and optional additional data and writes ciphertext and tag to separate streams,
 * and reports a refusal by throwing ESekvora. Decryption returns 0 or a negative code. An empty IV
 * makes encryption draw one and write it ahead of the ciphertext, and makes decryption read it
 * from there. The tests also pin down how old stream content, short tags and refused arguments are
 * handled.
 */
#include <gtest/gtest.h>
#include <sekvora/sekvora.h>

#include <random>

#include "AESAuthTestSupport.h"

using namespace sekvora;

namespace {

struct Sealed {
    TBytes cipher;
    TBytes tag;
};

// The buffer call fills arrays sized by the caller, so the output gets the text's length and the
// tag 16 bytes. EXPECT records a failure because ASSERT cannot be used in a function that returns
// a value.
Sealed BufferEncrypt(const TBytes& plain, const TBytes& aad, const TBytes& key, const TBytes& iv) {
    Sealed s{TBytes(plain.size()), TBytes(16)};
    TBytes out = plain.empty() ? TBytes() : TBytes(plain.size());
    EXPECT_EQ(TAESModes().GCM_EncryptBinaryBuffer(plain, aad, out, key, iv, s.tag, 128), 0);
    s.cipher = out;
    return s;
}

// A stream that claims a size it never holds: enough to see the length limits refuse before any byte moves.
class HugeStream : public TStream {
public:
    explicit HugeStream(Int64 size) : FSize(size) {}
    // Throwing here turns a length check that came after the first read into a test failure.
    Int64 Read(void*, Int64) override { throw Exception(u"a refused call must not read"); }
    Int64 Write(const void*, Int64) override { throw Exception(u"not writable"); }
    Int64 Seek(Int64 offset, TSeekOrigin origin) override {
        FPosition = origin == TSeekOrigin::soBeginning ? offset
                    : origin == TSeekOrigin::soEnd     ? FSize + offset
                                                       : FPosition + offset;
        return FPosition;
    }
    void SetSize(Int64) override {}

private:
    Int64 FSize;
    Int64 FPosition = 0;
};

TEST(AESGcmStream, StreamsAroundTheTableThresholdGiveTheBufferResult) {
    std::mt19937_64 rng(12);
    TAESModes modes;
    // 65536 and 100000 bytes are whole blocks, while 15, 100001 and 200003 leave a partial last
    // one (100001 = 6250 * 16 + 1).
    for (std::size_t n : {std::size_t{0}, std::size_t{15}, std::size_t{65536}, std::size_t{100000}, std::size_t{100001},
                          std::size_t{200003}}) {
        for (bool withData : {false, true}) {
            SCOPED_TRACE(testing::Message() << n << " bytes, additional data " << withData);
            // The size also picks the key length through n % 3: 0 and 15 use 16 bytes, 65536 and
            // 100000 use 24, the last two 32.
            const TBytes key = aes_test::RandomBytes(rng, 16 + 8 * (n % 3)), iv = aes_test::RandomBytes(rng, 12);
            const TBytes plain = aes_test::RandomBytes(rng, n);
            const TBytes aad = withData ? aes_test::RandomBytes(rng, 70000) : TBytes();
            const Sealed expected = BufferEncrypt(plain, aad, key, iv);

            TMemoryStream in(plain), out, tags, data(aad);
            in.SetPosition(5);  // every stream is rewound first
            // Without additional data the pointer is null, and the tag must equal the one the
            // buffer call gives for an empty array.
            modes.EncryptAndGenerateFromStream(in, out, withData ? &data : nullptr, tags, key, iv);
            EXPECT_EQ(out.Bytes(), expected.cipher);
            EXPECT_EQ(tags.Bytes(), expected.tag);

            // Decryption starts from the buffer call's output, so a mistake shared by both stream
            // directions cannot cancel itself out.
            TMemoryStream cipherIn(expected.cipher), back, tagIn(expected.tag);
            EXPECT_EQ(modes.DecryptAndVerifyFromStream(cipherIn, back, withData ? &data : nullptr, tagIn, key, iv, 128),
                      0);
            EXPECT_EQ(back.Bytes(), plain);
        }
    }
}

TEST(AESGcmStream, DrawnIVTravelsAheadOfTheCiphertext) {
    std::mt19937_64 rng(13);
    TAESModes modes;
    const TBytes key = aes_test::RandomBytes(rng, 32), plain = aes_test::RandomBytes(rng, 1000);
    TMemoryStream in(plain), out, tags;
    modes.EncryptAndGenerateFromStream(in, out, nullptr, tags, key, {});
    ASSERT_EQ(out.Bytes().size(), 12 + plain.size());
    const TBytes iv(out.Bytes().begin(), out.Bytes().begin() + 12);
    // Encrypting again with the IV found in the stream proves that those twelve bytes are the IV
    // really used.
    const Sealed expected = BufferEncrypt(plain, {}, key, iv);
    EXPECT_EQ(TBytes(out.Bytes().begin() + 12, out.Bytes().end()), expected.cipher);
    EXPECT_EQ(tags.Bytes(), expected.tag);

    TMemoryStream again(plain), out2, tags2;
    modes.EncryptAndGenerateFromStream(again, out2, nullptr, tags2, key, {});
    EXPECT_NE(TBytes(out2.Bytes().begin(), out2.Bytes().begin() + 12), iv) << "each call draws a new IV";

    TMemoryStream cipherIn(out.Bytes()), back, tagIn(tags.Bytes());
    // With an empty IV the first twelve bytes of cipherIn are taken as the IV and do not show up
    // in the plaintext.
    EXPECT_EQ(modes.DecryptAndVerifyFromStream(cipherIn, back, nullptr, tagIn, key, {}, 128), 0);
    EXPECT_EQ(back.Bytes(), plain);
    // Only the first twelve bytes of a longer IVBytes are the IV.
    TBytes longIv = iv;
    longIv.insert(longIv.end(), {1, 2, 3, 4});
    // The IV is passed in this time, so the stream must hold bare ciphertext without the 12-byte
    // prefix.
    TMemoryStream bare(expected.cipher), back2, tagIn2(tags.Bytes());
    EXPECT_EQ(modes.DecryptAndVerifyFromStream(bare, back2, nullptr, tagIn2, key, longIv, 128), 0);
}

// Streams reused from a longer earlier content hold only what this call wrote, whatever the tag check says.
TEST(AESGcmStream, ReusedStreamsKeepNothingOfTheirOldContent) {
    std::mt19937_64 rng(15);
    TAESModes modes;
    const TBytes key = aes_test::RandomBytes(rng, 16), iv = aes_test::RandomBytes(rng, 12);
    // 300 old bytes are more than any call here writes (at most 12 + 100, and 16 for the tag), so
    // a stream that is not cut shows a tail.
    const TBytes plain = aes_test::RandomBytes(rng, 100), stale = aes_test::RandomBytes(rng, 300);
    const Sealed s = BufferEncrypt(plain, {}, key, iv);
    for (const TBytes& ivBytes : {iv, TBytes()}) {
        SCOPED_TRACE(ivBytes.empty() ? "drawn IV" : "given IV");
        TMemoryStream in(plain), out(stale), tags(stale);
        modes.EncryptAndGenerateFromStream(in, out, nullptr, tags, key, ivBytes);
        EXPECT_EQ(out.Size(), static_cast<Int64>(plain.size() + (ivBytes.empty() ? 12 : 0)));
        EXPECT_EQ(tags.Size(), 16);
    }
    // The plaintext is in the output for -200 as well, so the return code alone tells whether it
    // is authentic. The buffer call differs: it zeroes its output on a mismatch.
    for (const Integer code : {0, -200}) {
        SCOPED_TRACE(code);
        TBytes tag = s.tag;
        if (code != 0) tag[0] ^= 1;
        TMemoryStream in(s.cipher), out(stale), tagIn(tag);
        EXPECT_EQ(modes.DecryptAndVerifyFromStream(in, out, nullptr, tagIn, key, iv, 128), code);
        EXPECT_EQ(out.Bytes(), plain);
        // A device cannot be cut; the verdict is the tag's all the same.
        TMemoryStream again(s.cipher), tagAgain(tag);
        TFileStream device(u"/dev/null", TFileMode::fmOpenReadWrite);
        EXPECT_EQ(modes.DecryptAndVerifyFromStream(again, device, nullptr, tagAgain, key, iv, 128), code);
    }
}

TEST(AESGcmStream, TagChecksAndTruncation) {
    std::mt19937_64 rng(14);
    TAESModes modes;
    const TBytes key = aes_test::RandomBytes(rng, 24), iv = aes_test::RandomBytes(rng, 12);
    const TBytes plain = aes_test::RandomBytes(rng, 777), aad = aes_test::RandomBytes(rng, 9);
    const Sealed s = BufferEncrypt(plain, aad, key, iv);
    struct Case {
        const char* what;
        std::size_t flipCipher, flipData, flipTag;  // byte to flip, or npos
        std::size_t tagStreamBytes;
        Integer bits;
        Integer code;
    };
    constexpr std::size_t no = static_cast<std::size_t>(-1);
    // Only the bits / 8 whole bytes of the tag are compared. 100 bits compare bytes 0 to 11, so a
    // flip in byte 12 passes; 104 bits need 13 bytes, so a stream of 11 fails with -200. The
    // stream call takes tags from 8 bits, while the buffer call already refuses 31.
    const Case cases[] = {
        {"intact", no, no, no, 16, 128, 0},
        {"ciphertext bit", 400, no, no, 16, 128, -200},
        {"additional data bit", no, 3, no, 16, 128, -200},
        {"tag bit", no, no, 15, 16, 128, -200},
        {"8-bit tag ignores the rest", no, no, 1, 16, 8, 0},
        {"8-bit tag checks its byte", no, no, 0, 16, 8, -200},
        {"100 bits compare 12 bytes", no, no, 12, 16, 100, 0},
        {"tag stream too short", no, no, no, 11, 96 + 8, -200},
        {"tag stream exactly long enough", no, no, no, 12, 96, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TBytes cipher = s.cipher, data = aad, tag = s.tag;
        if (c.flipCipher != no) cipher[c.flipCipher] ^= 0x10;
        if (c.flipData != no) data[c.flipData] ^= 0x01;
        if (c.flipTag != no) tag[c.flipTag] ^= 0x80;
        tag.resize(c.tagStreamBytes);
        TMemoryStream in(cipher), out, dataIn(data), tagIn(tag);
        EXPECT_EQ(modes.DecryptAndVerifyFromStream(in, out, &dataIn, tagIn, key, iv, c.bits), c.code);
    }
}

TEST(AESGcmStream, RefusalsComeBeforeAnyOutput) {
    TAESModes modes;
    const TBytes key(16, 7), iv(12, 8);
    struct Case {
        const char* what;
        TBytes key, iv;
        Integer bits, code;
    };
    const Case cases[] = {
        {"key of 20 bytes", TBytes(20), iv, 128, -206},
        {"empty key", {}, iv, 128, -206},
        {"IV of 11 bytes", key, TBytes(11), 128, -201},
        {"IV of 1 byte", key, TBytes(1), 128, -201},
        {"tag size 7", key, iv, 7, -204},
        {"tag size 0", key, iv, 0, -204},
        {"tag size 129", key, iv, 129, -204},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMemoryStream in(TBytes(100, 1)), out, tags(TBytes(16)), outTags;
        EXPECT_EQ(modes.DecryptAndVerifyFromStream(in, out, nullptr, tags, c.key, c.iv, c.bits), c.code);
        EXPECT_EQ(out.Size(), 0);
        // Encryption takes no tag size, so -204 has no counterpart there.
        if (c.code == -204) continue;
        try {
            modes.EncryptAndGenerateFromStream(in, out, nullptr, outTags, c.key, c.iv);
            // Reached only when the call returns normally; without it a missing refusal would pass
            // unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const errorlist::ESekvora& e) {
            EXPECT_EQ(e.Code(), c.code);
        }
        EXPECT_EQ(out.Size(), 0);
        EXPECT_EQ(outTags.Size(), 0);
    }

    // A ciphertext that should start with its IV but is shorter than one.
    TMemoryStream tiny(TBytes(5)), out, tags(TBytes(16));
    EXPECT_EQ(modes.DecryptAndVerifyFromStream(tiny, out, nullptr, tags, key, {}, 128), -201);

    // More than one IV may protect: 2^36 - 32 bytes is the limit, the next byte is refused.
    const Int64 limit = (Int64{1} << 36) - 32;
    HugeStream huge(limit + 1);
    TMemoryStream sink, tagSink;
    EXPECT_EQ(modes.DecryptAndVerifyFromStream(huge, sink, nullptr, tags, key, iv, 128), -201);
    // 12 IV bytes plus limit + 1 bytes of ciphertext: one byte too many once the IV is taken off.
    HugeStream hugeWithIv(limit + 13);
    EXPECT_EQ(modes.DecryptAndVerifyFromStream(hugeWithIv, sink, nullptr, tags, key, {}, 128), -201);
    try {
        modes.EncryptAndGenerateFromStream(huge, sink, nullptr, tagSink, key, iv);
        ADD_FAILURE() << "no exception";
    } catch (const errorlist::ESekvora& e) {
        EXPECT_EQ(e.Code(), -201);
    }
    EXPECT_EQ(sink.Size(), 0);
    EXPECT_EQ(tagSink.Size(), 0);
}

}  // namespace
