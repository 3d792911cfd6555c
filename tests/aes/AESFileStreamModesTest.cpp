#include <gtest/gtest.h>
#include <sekvora/sekvora.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "AESTestSupport.h"
#include "support/Streams.h"
#include "support/ScratchFile.h"

using namespace sekvora;
using aes_test::RandomBytes;
using testsupport::ScratchFile;

namespace {

const std::size_t kChunkBoundaries[] = {0, 15, 16, 65535, 65536, 65537, 200000};

struct Keys {
    std::mt19937_64 rng{0xF11E5};
    TBytes key = RandomBytes(rng, 32);
    TBytes ivBytes = RandomBytes(rng, 16);
    TCharArray16 iv = Block(ivBytes);

    static TCharArray16 Block(const TBytes& b) {
        TCharArray16 out;
        std::copy_n(b.begin(), 16, out.begin());
        return out;
    }
};

// The buffer form's ciphertext, the yardstick of the file and stream forms.
TBytes BufferCipher(const TAESModes& modes, const TBytes& plain, const Keys& k, Integer mode, bool padding = true) {
    TBytes out(plain.size() + 16);
    EXPECT_EQ(modes.EncryptBinaryBuffer(plain, out, k.key, 256, false, k.ivBytes, padding, mode), 0);
    out.resize(padding ? 16 * (plain.size() / 16 + 1) : plain.size());
    return out;
}

// The file pair's ciphertext: the buffer form's whole blocks, then the PKCS#7 block Q as Cipher(Q xor V), V the
// chaining value after the last whole block. In ECB and CBC that is the buffer form itself; in OFB V is the last
// keystream block (the IV when there is none), in counter mode the counter after the whole blocks, a big-endian number
// whatever Endian says. The final block comes from OpenSSL's bare AES.
TBytes FileCipher(const TAESModes& modes, const TBytes& plain, const Keys& k, Integer mode) {
    if (mode == 0 || mode == 1 || mode == 4) return BufferCipher(modes, plain, k, mode == 4 ? 1 : mode);
    const std::size_t whole = 16 * (plain.size() / 16);
    const TBytes head(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(whole));
    TBytes out = BufferCipher(modes, head, k, mode, false);
    TBytes chain = k.ivBytes;
    if (mode == 2 && whole > 0) {
        for (std::size_t i = 0; i < 16; ++i) chain[i] = out[whole - 16 + i] ^ plain[whole - 16 + i];
    }
    if (mode == 3) {
        std::size_t carry = whole / 16;
        for (std::size_t i = 16; i-- > 0 && carry != 0;) {
            carry += chain[i];
            chain[i] = static_cast<Byte>(carry);
            carry >>= 8;
        }
    }
    TBytes q(plain.begin() + static_cast<std::ptrdiff_t>(whole), plain.end());
    q.resize(16, static_cast<Byte>(16 - (plain.size() - whole)));
    for (std::size_t i = 0; i < 16; ++i) q[i] ^= chain[i];
    const TBytes last = aes_test::OpenSSLEcb(k.key, q);
    out.insert(out.end(), last.begin(), last.end());
    return out;
}

// The file pair in every mode (CTS as CBC), at the chunk boundaries, with the IV given and drawn, under the
// little-endian counter so that Endian is seen to apply.
TEST(AESFileModes, MatchTheBufferFormAtEveryChunkBoundary) {
    Keys k;
    TAESModes modes;
    modes.SetEndian(TEndian::LittleEndian);
    for (Integer mode : {0, 1, 2, 3, 4})
        for (std::size_t n : kChunkBoundaries) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << n << " bytes");
            const TBytes plain = RandomBytes(k.rng, n);
            const ScratchFile in(plain), out(TBytes{}), back(TBytes{});
            ASSERT_EQ(modes.EncryptFile(in.Path(), out.Path(), k.key, 256, false, k.iv, true, mode), 0);
            ASSERT_EQ(out.Read(), FileCipher(modes, plain, k, mode));
            ASSERT_EQ(modes.DecryptFile(out.Path(), back.Path(), k.key, 256, false, k.iv, true, mode), 0);
            ASSERT_EQ(back.Read(), plain);

            ASSERT_EQ(modes.EncryptFile(in.Path(), out.Path(), k.key, 256, true, k.iv, true, mode), 0);
            const TBytes sealed = out.Read();
            ASSERT_EQ(sealed.size(), (mode == 0 ? 0 : 16) + 16 * (n / 16 + 1));
            ASSERT_EQ(modes.DecryptFile(out.Path(), back.Path(), k.key, 256, true, k.iv, true, mode), 0);
            ASSERT_EQ(back.Read(), plain);

            if (n % 16 != 0) continue;
            ASSERT_EQ(modes.EncryptFile(in.Path(), out.Path(), k.key, 256, false, k.iv, false, mode), 0);
            ASSERT_EQ(out.Read(), BufferCipher(modes, plain, k, mode == 4 ? 1 : mode, false));
            ASSERT_EQ(modes.DecryptFile(out.Path(), back.Path(), k.key, 256, false, k.iv, false, mode), 0);
            ASSERT_EQ(back.Read(), plain);
        }
}

// The stream pair takes mode and IV handling from the object and always pads; its counter is never reversed.
TEST(AESStreamModes, MatchTheBufferFormAtEveryChunkBoundary) {
    Keys k;
    for (TAESType type : {TAESType::atECB, TAESType::atCBC, TAESType::atOFB, TAESType::atCTR})
        for (std::size_t n : kChunkBoundaries) {
            SCOPED_TRACE(testing::Message() << "type " << int(type) << ", " << n << " bytes");
            TAESModes modes;
            modes.SetAType(type);
            modes.SetIVMode(TIVMode::userdefined);
            const TBytes plain = RandomBytes(k.rng, n);
            TMemoryStream in(plain), out, back;
            modes.EncryptStream(in, out, k.key, k.ivBytes);
            ASSERT_EQ(out.Bytes(), BufferCipher(modes, plain, k, static_cast<Integer>(type)));
            modes.SetEndian(TEndian::LittleEndian);
            ASSERT_EQ(modes.DecryptStream(out, back, k.key, k.ivBytes), 0);
            ASSERT_EQ(back.Bytes(), plain);

            modes.SetIVMode(TIVMode::rand);
            TMemoryStream sealed, again;
            modes.EncryptStream(in, sealed, k.key, {});
            ASSERT_EQ(sealed.Bytes().size(), (type == TAESType::atECB ? 0 : 16) + 16 * (n / 16 + 1));
            ASSERT_EQ(modes.DecryptStream(sealed, again, k.key, {}), 0);
            ASSERT_EQ(again.Bytes(), plain);
        }
}

TEST(AESFileModes, AnOutputLongerThanTheNewContentIsCut) {
    Keys k;
    const TAESModes modes;
    const TBytes plain = RandomBytes(k.rng, 100);
    const ScratchFile in(plain), out(TBytes(5000, 0xAA)), back(TBytes(9000, 0xBB));
    ASSERT_EQ(modes.EncryptFile(in.Path(), out.Path(), k.key, 128, true, k.iv, true, 1), 0);
    EXPECT_EQ(out.Read().size(), 16u + 112u);
    ASSERT_EQ(modes.DecryptFile(out.Path(), back.Path(), k.key, 128, true, k.iv, true, 1), 0);
    EXPECT_EQ(back.Read(), plain);

    TMemoryStream source(plain), sink(TBytes(777, 0xCC));
    TAESModes streams;
    streams.SetAType(TAESType::atCBC);
    streams.EncryptStream(source, sink, k.key, {});
    EXPECT_EQ(sink.Bytes().size(), 16u + 112u);

    // A device has no length to cut and refuses to be cut: writing to it succeeds all the same.
    ASSERT_EQ(modes.EncryptFile(in.Path(), u"/dev/null", k.key, 128, true, k.iv, true, 1), 0);
    ASSERT_EQ(modes.DecryptFile(out.Path(), u"/dev/null", k.key, 128, true, k.iv, true, 1), 0);
    TFileStream device(u"/dev/null", TFileMode::fmOpenReadWrite);
    source.SetPosition(0);
    EXPECT_NO_THROW(streams.EncryptStream(source, device, k.key, {}));
}

// A bad padding on the last block (a last byte of 0x50, 0x00 or 0x11, or a byte inside the tail that disagrees): the
// output keeps the plaintext before that block, and nothing of the block itself.
TEST(AESFileModes, ABadPaddingKeepsNothingOfTheLastBlock) {
    Keys k;
    const TAESModes modes;
    const TBytes plain = RandomBytes(k.rng, 70000);  // a multiple of 16, so the last block is sixteen 0x10 bytes
    const TBytes good = BufferCipher(modes, plain, k, 1);
    const std::pair<std::size_t, Byte> flips[] = {{15, 0x40}, {15, 0x10}, {15, 0x01}, {10, 0x01}};
    for (const auto& [at, mask] : flips) {
        SCOPED_TRACE(testing::Message() << "padding byte " << at << " xor " << int(mask));
        TBytes cipher = good;
        cipher[cipher.size() - 32 + at] ^= mask;        // in CBC this flips the same bits of the last plaintext block
        const std::size_t intact = cipher.size() - 32;  // the block before the last is garbled by the flip

        const ScratchFile in(cipher), out(TBytes(200000, 0xAA));
        EXPECT_EQ(modes.DecryptFile(in.Path(), out.Path(), k.key, 256, false, k.iv, true, 1), -208);
        const TBytes written = out.Read();
        ASSERT_EQ(written.size(), cipher.size() - 16);
        EXPECT_EQ(TBytes(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(intact)),
                  TBytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(intact)));

        TAESModes streams;
        streams.SetAType(TAESType::atCBC);
        streams.SetIVMode(TIVMode::userdefined);
        TMemoryStream source(cipher), sink;
        EXPECT_EQ(streams.DecryptStream(source, sink, k.key, k.ivBytes), -208);
        EXPECT_EQ(sink.Bytes(), written);
    }
}

// Counter mode without padding decrypts a ciphertext of any length, its trailing bytes included.
TEST(AESFileModes, CounterModeDecryptsTrailingBytes) {
    Keys k;
    const TAESModes modes;
    const TBytes cipher = RandomBytes(k.rng, 65536 + 20);
    const ScratchFile in(cipher), out(TBytes{});
    ASSERT_EQ(modes.DecryptFile(in.Path(), out.Path(), k.key, 256, false, k.iv, false, 3), 0);
    TBytes expected(cipher.size());
    ASSERT_EQ(modes.DecryptBinaryBuffer(cipher, expected, k.key, 0, false, k.ivBytes, false, 3), 0);
    EXPECT_EQ(out.Read(), expected);
}

// One file named as both input and output: the written IV (or any write) would land on plaintext not yet read, and a
// failed decryption would leave neither ciphertext nor plaintext. Refused before anything is written, whatever the
// file is called on the output side.
TEST(AESFileModes, RefuseOneFileAsBothInputAndOutput) {
    Keys k;
    const TAESModes modes;
    const TBytes content = RandomBytes(k.rng, 1000);
    const ScratchFile file(content);
    const std::string link = Utf8Encode(file.Path()) + ".link";
    std::filesystem::create_symlink(Utf8Encode(file.Path()), link);
    for (const String& other : {file.Path(), Utf8Decode(link)}) {
        EXPECT_EQ(modes.EncryptFile(file.Path(), other, k.key, 256, true, k.iv, true, 1), -203);
        EXPECT_EQ(modes.DecryptFile(file.Path(), other, k.key, 256, false, k.iv, false, 1), -203);
        EXPECT_EQ(file.Read(), content);
    }
    std::filesystem::remove(link);
}

struct FileCall {
    bool encrypt;
    TBytes content = TBytes(48, 0x61);
    bool noInput = false, noOutput = false, emptyPath = false;
    TBytes key = TBytes(32, 0x4B);
    Integer bits = 256;
    bool ivIn = false;
    bool padding = true;
    Integer mode = 1;
};

struct FileCodeCase {
    const char* name;
    FileCall call;
    Integer expected;
};

void PrintTo(const FileCodeCase& c, std::ostream* os) {
    *os << c.name;
}

FileCall With(bool encrypt, void (*change)(FileCall&)) {
    FileCall c{encrypt};
    change(c);
    return c;
}

// Each refusal of the file pair with its code, in the order the codes are checked. None of them writes anything.
const FileCodeCase kFileCodes[] = {
    {"EncryptEmptyPath", With(true, [](FileCall& c) { c.emptyPath = true; }), -201},
    {"EncryptBadKeyLength", With(true, [](FileCall& c) { c.key.resize(20), c.noInput = true; }), -201},
    {"EncryptMissingInput", With(true, [](FileCall& c) { c.noInput = true, c.bits = 100; }), -203},
    {"EncryptMissingOutput", With(true, [](FileCall& c) { c.noOutput = true; }), -203},
    {"EncryptNotBlocksWithoutPadding",
     With(true, [](FileCall& c) { c.content.resize(20), c.padding = false, c.bits = 100; }), -210},
    {"EncryptBadBits", With(true, [](FileCall& c) { c.bits = 100; }), -206},
    {"EncryptKeyShorterThanBits", With(true, [](FileCall& c) { c.key.resize(16); }), -201},
    {"DecryptEmptyPath", With(false, [](FileCall& c) { c.emptyPath = true; }), -201},
    {"DecryptBadBits", With(false, [](FileCall& c) { c.bits = 100, c.noInput = true; }), -206},
    {"DecryptKeyShorterThanBits", With(false, [](FileCall& c) { c.key.resize(24), c.noInput = true; }), -201},
    {"DecryptMissingInput", With(false, [](FileCall& c) { c.noInput = true; }), -203},
    {"DecryptNotBlocksWithoutPadding", With(false, [](FileCall& c) { c.content.resize(20), c.padding = false; }), -211},
    {"DecryptShortIv", With(false, [](FileCall& c) { c.content.resize(10), c.ivIn = true, c.mode = 3; }), -212},
    {"DecryptOnlyAnIv", With(false, [](FileCall& c) { c.content.resize(16), c.ivIn = true; }), -207},
    {"DecryptEmpty", With(false, [](FileCall& c) { c.content.clear(); }), -207},
    {"DecryptNotBlocks", With(false, [](FileCall& c) { c.content.resize(40); }), -210},
};

class FileCodes : public ::testing::TestWithParam<FileCodeCase> {};

TEST_P(FileCodes, ReturnsItsCodeAndWritesNothing) {
    const FileCall& c = GetParam().call;
    const ScratchFile in(c.content), out(TBytes(33, 0xEE));
    const String inPath = c.noInput ? in.Path() + u".missing" : c.emptyPath ? String() : in.Path();
    const String outPath = c.noOutput ? out.Path() + u".missing" : out.Path();
    const TAESModes modes;
    const TCharArray16 iv{};
    const Integer result = c.encrypt ? modes.EncryptFile(inPath, outPath, c.key, c.bits, c.ivIn, iv, c.padding, c.mode)
                                     : modes.DecryptFile(inPath, outPath, c.key, c.bits, c.ivIn, iv, c.padding, c.mode);
    EXPECT_EQ(result, GetParam().expected);
    EXPECT_EQ(out.Read(), TBytes(33, 0xEE));
}

INSTANTIATE_TEST_SUITE_P(Codes, FileCodes, ::testing::ValuesIn(kFileCodes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AESStreamModes, RefuseCtsAndBadArgumentsBeforeWritingAnything) {
    const TBytes key(16, 1);
    TAESModes modes;
    TMemoryStream in(TBytes(64, 2)), out(TBytes(5, 0xEE));
    modes.SetAType(TAESType::atCTS);
    EXPECT_EQ(modes.DecryptStream(in, out, key, TBytes(16, 3)), -209);
    try {
        modes.EncryptStream(in, out, key, TBytes(16, 3));
        ADD_FAILURE() << "EncryptStream took atCTS";
    } catch (const errorlist::ESekvora& e) {
        EXPECT_EQ(e.Code(), -209);
    }

    modes.SetAType(TAESType::atCBC);
    modes.SetIVMode(TIVMode::userdefined);
    EXPECT_EQ(modes.DecryptStream(in, out, TBytes{}, TBytes(16, 3)), -201);
    EXPECT_EQ(modes.DecryptStream(in, out, TBytes(20, 1), TBytes(16, 3)), -206);
    EXPECT_EQ(modes.DecryptStream(in, out, key, TBytes(15, 3)), -201);
    EXPECT_THROW(modes.EncryptStream(in, out, key, TBytes(15, 3)), errorlist::ESekvora);
    EXPECT_THROW(modes.EncryptStream(in, out, TBytes(20, 1), TBytes(16, 3)), errorlist::ESekvora);
    TMemoryStream blocksAndABit(TBytes(40, 2)), nothing;
    EXPECT_EQ(modes.DecryptStream(blocksAndABit, out, key, TBytes(16, 3)), -207);
    EXPECT_EQ(modes.DecryptStream(nothing, out, key, TBytes(16, 3)), -207);
    modes.SetIVMode(TIVMode::rand);
    TMemoryStream shortIv(TBytes(10, 2)), onlyIv(TBytes(16, 2));
    EXPECT_EQ(modes.DecryptStream(shortIv, out, key, {}), -212);
    EXPECT_EQ(modes.DecryptStream(onlyIv, out, key, {}), -207);
    EXPECT_EQ(out.Bytes(), TBytes(5, 0xEE));
}

TEST(AESStreamModes, ReportAFailedReadOrWrite) {
    Keys k;
    TAESModes modes;
    modes.SetAType(TAESType::atOFB);
    modes.SetIVMode(TIVMode::userdefined);
    const TBytes cipher = RandomBytes(k.rng, 200000);
    testsupport::FailingStream brokenSource(cipher, 70000);
    TMemoryStream sink;
    EXPECT_EQ(modes.DecryptStream(brokenSource, sink, k.key, k.ivBytes), -203);
    EXPECT_EQ(sink.Bytes().size(), 65536u) << "the chunk read before the failure was written, and nothing after";

    TMemoryStream source(cipher);
    testsupport::FailingStream fullDevice(TBytes{}, 0);
    EXPECT_EQ(modes.DecryptStream(source, fullDevice, k.key, k.ivBytes), -213);
    try {
        modes.EncryptStream(source, fullDevice, k.key, k.ivBytes);
        ADD_FAILURE() << "EncryptStream ignored a failed write";
    } catch (const errorlist::ESekvora& e) {
        EXPECT_EQ(e.Code(), -213);
    }
}

}  // namespace

namespace {

// What one stream operation wrote and returned, its input streams made by `feed`.
struct StreamOutcome {
    Integer code = 0;
    TBytes written;
    bool operator==(const StreamOutcome&) const = default;
};
using StreamFeed = std::function<std::unique_ptr<TStream>(const TBytes&)>;

struct StreamOperation {
    const char* name;
    std::function<StreamOutcome(const StreamFeed& feed)> run;
};

}  // namespace

// A stream may hand over less than asked before its end. Every operation that reads one must read on: fed a byte per
// read, each gives what it gives from a memory stream that hands over everything at once.
TEST(AESStreamReads, OneBytePerReadGivesTheWholeStreamResult) {
    Keys k;
    const TBytes plain = RandomBytes(k.rng, 70000), aad = RandomBytes(k.rng, 66000);
    const TBytes gcmKey(k.key.begin(), k.key.begin() + 16), gcmIv = RandomBytes(k.rng, 12);
    TAESModes modes;
    modes.SetAType(TAESType::atCBC);
    TMemoryStream plainIn(plain), sealed, gcmCipher, gcmTag, dataIn(aad);
    modes.EncryptStream(plainIn, sealed, k.key, {});
    modes.EncryptAndGenerateFromStream(plainIn, gcmCipher, &dataIn, gcmTag, gcmKey, {});
    const String cmac = modes.GenerateFromStream(plainIn, k.key);

    const StreamOperation operations[] = {
        {"EncryptStream", [&](const StreamFeed& feed) {
             TAESModes m;
             m.SetAType(TAESType::atOFB);
             m.SetIVMode(TIVMode::userdefined);
             TMemoryStream out;
             m.EncryptStream(*feed(plain), out, k.key, k.ivBytes);
             return StreamOutcome{0, out.Bytes()};
         }},
        {"DecryptStream, IV in front", [&](const StreamFeed& feed) {
             TMemoryStream out;
             const Integer code = modes.DecryptStream(*feed(sealed.Bytes()), out, k.key, {});
             return StreamOutcome{code, out.Bytes()};
         }},
        {"EncryptAndGenerateFromStream", [&](const StreamFeed& feed) {
             TMemoryStream out, tag;
             modes.EncryptAndGenerateFromStream(*feed(plain), out, feed(aad).get(), tag, gcmKey, gcmIv);
             TBytes both = out.Bytes();
             both.insert(both.end(), tag.Bytes().begin(), tag.Bytes().end());
             return StreamOutcome{0, both};
         }},
        {"DecryptAndVerifyFromStream, IV in front", [&](const StreamFeed& feed) {
             TMemoryStream out;
             const Integer code = modes.DecryptAndVerifyFromStream(*feed(gcmCipher.Bytes()), out, feed(aad).get(),
                                                                   *feed(gcmTag.Bytes()), gcmKey, {}, 128);
             return StreamOutcome{code, out.Bytes()};
         }},
        {"GenerateFromStream", [&](const StreamFeed& feed) {
             const String tag = modes.GenerateFromStream(*feed(plain), k.key);
             return StreamOutcome{0, TBytes(tag.begin(), tag.end())};
         }},
        {"VerifyFromStream", [&](const StreamFeed& feed) {
             return StreamOutcome{modes.VerifyFromStream(*feed(plain), cmac, k.key), {}};
         }},
    };
    const auto whole = [&](const TBytes& b) { return std::unique_ptr<TStream>(new TMemoryStream(b)); };
    const auto trickle = [&](const TBytes& b) { return std::unique_ptr<TStream>(new testsupport::TrickleStream(b)); };
    for (const StreamOperation& op : operations) {
        SCOPED_TRACE(op.name);
        const StreamOutcome expected = op.run(whole);
        EXPECT_EQ(expected.code, 0);
        EXPECT_EQ(op.run(trickle), expected);
    }
}
