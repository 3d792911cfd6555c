/*
 * Tests the cSHAKE, KMAC and TupleHash methods of TSHA3Core. Fixed samples come first, then the
 * byte encodings they are built from, then refusals, side effects and framing, and last random
 * cases against OpenSSL and pycryptodome. For cSHAKE and TupleHash the object's hashSize selects
 * the 128-bit or 256-bit strength, while KMAC takes it from a version argument. The small helpers
 * hide that mapping and build a fresh object per call, so tests about leftover fields use their
 * own objects instead.
 */
#include <gtest/gtest.h>
#include <sekvora/sekvora.h>

#include <algorithm>
#include <new>
#include <random>

#include "Sp800185TestSupport.h"
#include "TSHA3CoreTestSupport.h"
#include "hash/detail/Sp800185Encoding.h"
#include "hash/detail/Keccak.h"

using namespace sekvora;
using namespace sp800185test;
using hashtest::Ascii;
using hashtest::HexDecode;
using hashtest::HexEncode;
using hashtest::RandomBytes;
using sha3test::ProbedSHA3;

namespace {

// Bytes that count upwards from a start value and would wrap to 0 after 255. Counting(0x40, 32)
// gives 40 to 5F, and 200 bytes from 0 end at C7.
TBytes Counting(std::uint8_t from, std::size_t count) {
    TBytes out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(from + i);
    return out;
}

// Maps a strength to the hashSize that selects it. Anything but 128 ends up as the 256-bit
// strength, so callers must pass 128 or 256.
THSize3 SizeFor(unsigned bits) {
    return bits == 128 ? THSize3::shs256 : THSize3::shs512;
}

// Widens each byte to one code unit from 0 to 255, the form in which TupleHash takes its elements
// and customization. The bytes are unsigned, so FF becomes 00FF and is not sign-extended.
String ByteString(const TBytes& bytes) {
    return String(bytes.begin(), bytes.end());
}

// The size of out sets how many bytes are produced, while the second argument is 0 for each length
// asked for here. nameLength says how many leading bytes of names form the function name, so names
// may be longer. The result check is not fatal: after a refusal the array is still returned and
// the caller's comparison fails as well.
TBytes LibraryCShake(unsigned bits, const TBytes& data, const TBytes& custom, const TBytes& names, Integer nameLength,
                     std::size_t length) {
    TSHA3Core sha3(SizeFor(bits));
    TBytes out(length);
    EXPECT_EQ(sha3.cSHAKE(data, 0, custom, names, nameLength, out), 0);
    return out;
}

// TupleHash mixes the output length into its input, so the bit count given here is derived from
// the same length as the array: 32 bytes go in as 256.
TBytes LibraryTupleHash(unsigned bits, const TStringList& tuple, const String& custom, std::size_t length) {
    TSHA3Core sha3(SizeFor(bits));
    TBytes out(length);
    EXPECT_EQ(sha3.TupleHASHBufferHash(tuple, static_cast<Cardinal>(8 * length), custom, out, 0), 0);
    return out;
}

}  // namespace

// NIST SP 800-185 sample values (cSHAKE_samples.pdf): N is empty in all four.
TEST(SP800185Samples, CShake) {
    struct Case {
        unsigned bits;
        TBytes data;
        const char* expected;
    };
    const Case cases[] = {
        {128, Counting(0, 4), "c1c36925b6409a04f1b504fcbca9d82b4017277cb5ed2b2065fc1d3814d5aaf5"},
        {128, Counting(0, 200), "c5221d50e4f822d96a2e8881a961420f294b7b24fe3d2094baed2c6524cc166b"},
        {256, Counting(0, 4),
         "d008828e2b80ac9d2218ffee1d070c48b8e4c87bff32c9699d5b6896eee0edd164020e2be0560858d9c00c037e34a969"
         "37c561a74c412bb4c746469527281c8c"},
        {256, Counting(0, 200),
         "07dc27b11e51fbac75bc7b3c1d983e8b4b85fb1defaf218912ac86430273091727f42b17ed1df63e8ec118f04b23633c"
         "1dfb1574c8fb55cb45da8e25afb092bb"},
    };
    const TBytes custom = Ascii("Email Signature");
    for (const auto& c : cases) {
        // The samples give 256 bits of output for the 128-bit strength and 512 for the other.
        const std::size_t length = c.bits == 128 ? 32 : 64;
        EXPECT_EQ(HexEncode(LibraryCShake(c.bits, c.data, custom, {}, 0, length)), c.expected) << c.bits;
        // The second entry point has no function name parameter and must give the same bytes as
        // cSHAKE with an empty name.
        TSHA3Core sha3(SizeFor(c.bits));
        TBytes out(length);
        ASSERT_EQ(sha3.cSHAKE_BufferHash(c.data, 0, custom, out, 0), 0);
        EXPECT_EQ(HexEncode(out), c.expected) << c.bits;
    }
}

// NIST SP 800-185 sample values (KMAC_samples.pdf), key 40 41 ... 5F.
TEST(SP800185Samples, Kmac) {
    struct Case {
        Cardinal version;
        TBytes data;
        const char* custom;
        const char* expected;
    };
    const Case cases[] = {
        {256, Counting(0, 4), "", "e5780b0d3ea6f7d3a429c5706aa43a00fadbd7d49628839e3187243f456ee14e"},
        {256, Counting(0, 4), "My Tagged Application",
         "3b1fba963cd8b0b59e8c1a6d71888b7143651af8ba0a7070c0979e2811324aa5"},
        {256, Counting(0, 200), "My Tagged Application",
         "1f5b4e6cca02209e0dcb5ca635b89a15e271ecc760071dfd805faa38f9729230"},
        {512, Counting(0, 4), "My Tagged Application",
         "20c570c31346f703c9ac36c61c03cb64c3970d0cfc787e9b79599d273a68d2f7f69d4cc3de9d104a351689f27cf6f595"
         "1f0103f33f4f24871024d9c27773a8dd"},
        {512, Counting(0, 200), "",
         "75358cf39e41494e949707927cee0af20a3ff553904c86b08f21cc414bcfd691589d27cf5e15369cbbff8b9a4c2eb178"
         "00855d0235ff635da82533ec6b759b69"},
        {512, Counting(0, 200), "My Tagged Application",
         "b58618f71f92e1d56c1b8c55ddd7cd188b97b4ca4d99831eb2699a837da2e4d970fbacfde50033aea585f1a2708510c3"
         "2d07880801bd182898fe476876fc8965"},
    };
    const TBytes key = Counting(0x40, 32);
    for (const auto& c : cases) {
        TSHA3Core sha3;
        // In these samples the output length in bits happens to equal the version number, but the
        // two are separate arguments: the version picks the strength, bits the length of the tag.
        const Cardinal bits = c.version == 256 ? 256 : 512;
        TBytes out(bits / 8);
        ASSERT_EQ(sha3.BufferHashKMAC(key, c.data, bits, Ascii(c.custom), out, c.version), 0);
        EXPECT_EQ(HexEncode(out), c.expected) << c.version << " " << c.custom;
    }
}

// NIST SP 800-185 sample values (TupleHash_samples.pdf).
TEST(SP800185Samples, TupleHash) {
    // The tuples are held as named locals because the cases below store references to them;
    // temporaries would be gone before the loop reads them.
    const TStringList two{ByteString(Counting(0, 3)), ByteString(Counting(0x10, 6))};
    const TStringList three{two[0], two[1], ByteString(Counting(0x20, 9))};
    struct Case {
        unsigned bits;
        const TStringList& tuple;
        const char16_t* custom;
        const char* expected;
    };
    const Case cases[] = {
        {128, two, u"", "c5d8786c1afb9b82111ab34b65b2c0048fa64e6d48e263264ce1707d3ffc8ed1"},
        {128, two, u"My Tuple App", "75cdb20ff4db1154e841d758e24160c54bae86eb8c13e7f5f40eb35588e96dfb"},
        {128, three, u"My Tuple App", "e60f202c89a2631eda8d4c588ca5fd07f39e5151998deccf973adb3804bb6e84"},
        {256, two, u"",
         "cfb7058caca5e668f81a12a20a2195ce97a925f1dba3e7449a56f82201ec607311ac2696b1ab5ea2352df1423bde7bd4"
         "bb78c9aed1a853c78672f9eb23bbe194"},
        {256, two, u"My Tuple App",
         "147c2191d5ed7efd98dbd96d7ab5a11692576f5fe2a5065f3e33de6bba9f3aa1c4e9a068a289c61c95aab30aee1e410b"
         "0b607de3620e24a4e3bf9852a1d4367e"},
        {256, three, u"My Tuple App",
         "45000be63f9b6bfd89f54717670f69a9bc763591a4f05c50d68891a744bcc6e7d6d5b5e82c018da999ed35b0bb49c967"
         "8e526abd8e85c13ed254021db9e790ce"},
    };
    for (const auto& c : cases) {
        // Output is twice the strength: 128 / 4 is 32 bytes, 256 / 4 is 64.
        EXPECT_EQ(HexEncode(LibraryTupleHash(c.bits, c.tuple, c.custom, c.bits / 4)), c.expected) << c.bits;
    }
}

TEST(SP800185Encoding, IntegersStringsAndPadding) {
    namespace lib = hash::detail;
    // The left form puts the count of value bytes first and the right form puts it last, with the
    // value big-endian in between. Zero still takes one value byte. So 256 becomes 02 01 00 on the
    // left, and 2400, which is 0x960, becomes 09 60 02 on the right.
    EXPECT_EQ(HexEncode(lib::LeftEncode(0)), "0100");
    EXPECT_EQ(HexEncode(lib::LeftEncode(255)), "01ff");
    EXPECT_EQ(HexEncode(lib::LeftEncode(256)), "020100");
    EXPECT_EQ(HexEncode(lib::LeftEncode(~UInt64{0})), "08ffffffffffffffff");
    EXPECT_EQ(HexEncode(lib::RightEncode(0)), "0001");
    EXPECT_EQ(HexEncode(lib::RightEncode(2400)), "096002");
    // Customization strings of 0, 31, 32 and 300 bytes: one- and two-byte lengths.
    EXPECT_EQ(HexEncode(lib::EncodeString(TBytes())), "0100");
    // The length in front of a string counts bits: 31 bytes are 248, or F8, and fit one length
    // byte, while 32 bytes are 256 and need two. 300 bytes get a 3-byte prefix, 303 in total.
    EXPECT_EQ(HexEncode(lib::EncodeString(TBytes(31, 0xAA))).substr(0, 4), "01f8");
    EXPECT_EQ(HexEncode(lib::EncodeString(TBytes(32, 0xAA))).substr(0, 6), "020100");
    EXPECT_EQ(HexEncode(lib::EncodeString(TBytes(300, 0xAA))).substr(0, 6), "020960");
    EXPECT_EQ(lib::EncodeString(TBytes(300, 0xAA)).size(), 303u);
    // bytepad: a whole number of w-byte blocks, starting with left_encode(w).
    EXPECT_EQ(HexEncode(lib::BytePad(TBytes{0xAB}, 4)), "0104ab00");
    // The 2-byte prefix and 2 data bytes already fill the block, so no zeros are added. One data
    // byte more makes 5 and is padded to 8.
    EXPECT_EQ(HexEncode(lib::BytePad(TBytes{1, 2}, 4)), "01040102");
    EXPECT_EQ(HexEncode(lib::BytePad(TBytes{1, 2, 3}, 4)), "0104010203000000");
    // The prefix counts towards the padding: 200 + 2 bytes exceed one block of 168 and round up to
    // two.
    EXPECT_EQ(lib::BytePad(TBytes(200, 1), 168).size(), 336u);
}

// With N and S both empty cSHAKE is SHAKE itself, at every output length around the rate.
TEST(SP800185Behaviour, EmptyNameAndCustomizationIsShake) {
    std::mt19937 rng(11);
    for (unsigned bits : {128u, 256u}) {
        const std::size_t rate = bits == 128 ? 168 : 136;
        // One byte, the three lengths around a full rate block, and three whole blocks, so the
        // output needs further permutations in some cases and stops exactly at a block end in
        // others.
        for (std::size_t length : {std::size_t{1}, rate - 1, rate, rate + 1, 3 * rate}) {
            const TBytes data = RandomBytes(rng, length + 7);
            const TBytes expected = sha3test::OpenSSLShake(2 * bits, data, length);
            EXPECT_EQ(HexEncode(LibraryCShake(bits, data, {}, {}, 0, length)), HexEncode(expected)) << bits << " " << length;
            // Bytes of S past NSizeBytes = 0 are no function name.
            EXPECT_EQ(HexEncode(LibraryCShake(bits, data, {}, Ascii("KMAC"), 0, length)), HexEncode(expected));
        }
    }
}

TEST(SP800185Behaviour, RefusalsWriteNothingAndChangeNothing) {
    const TBytes data = Ascii("abc"), names = Ascii("name");
    const TBytes untouched(16, 0x5A);
    // Runs one refused call on a fresh object. The shake field is first set to hss256c, which a
    // successful call would replace, and the rate is still 0 because nothing has been set up. The
    // checks after the call therefore catch a method that changes the object or the output before
    // it has validated its arguments.
    const auto expectRefused = [&](Integer expected, auto call, THSize3 size) {
        ProbedSHA3 sha3(size);
        sha3.SetShake(THShake::hss256c);
        TBytes out = untouched;
        EXPECT_EQ(call(sha3, out), expected);
        EXPECT_EQ(out, untouched);
        EXPECT_EQ(sha3.Shake(), THShake::hss256c);
        EXPECT_EQ(sha3.Rate(), 0u);
        EXPECT_EQ(sha3.hashSize(), size);
    };
    // Returns a callable for expectRefused. n is captured by value because it is a parameter that
    // is gone once the outer lambda returns; the shared arrays outlive both and are captured by
    // reference.
    const auto cshake = [&](Integer n) {
        return [&, n](TSHA3Core& s, TBytes& out) { return s.cSHAKE(data, 256, data, names, n, out); };
    };
    // These sizes have no matching cSHAKE strength, so all three methods that go by hashSize
    // answer -1004. The name length passed is valid, which leaves the size as the cause.
    for (THSize3 size : {THSize3::shs224, THSize3::shs384, THSize3::shs1024}) {
        expectRefused(-1004, cshake(2), size);
        expectRefused(
            -1004, [&](TSHA3Core& s, TBytes& out) { return s.cSHAKE_BufferHash(data, 256, data, out, 256); }, size);
        expectRefused(
            -1004, [&](TSHA3Core& s, TBytes& out) { return s.TupleHASHBufferHash({u"a"}, 128, u"", out, 0); }, size);
    }
    // A function name that would run past S, or a negative length, is refused.
    expectRefused(-1001, cshake(-1), THSize3::shs256);
    // The name array has 4 bytes, so 5 is the first length to run past its end. The smallest
    // Integer is tried too, since it has no positive counterpart and a check that negates it would
    // overflow.
    expectRefused(-1001, cshake(5), THSize3::shs512);
    expectRefused(-1001, cshake(INT32_MIN), THSize3::shs256);
    // The accepted versions are 256 and 512, twice the strength. A caller passing the strength
    // itself, 128, is refused.
    for (Cardinal version : {0u, 128u, 384u, 1024u}) {
        expectRefused(
            -1004, [&](TSHA3Core& s, TBytes& out) { return s.BufferHashKMAC(data, data, 128, data, out, version); },
            THSize3::shs256);
    }
    // An output of no bytes is refused rather than reported as a hash.
    ProbedSHA3 sha3;
    // The other arguments are valid here, including a name length of exactly 4, so the empty array
    // is what brings -1001.
    TBytes empty;
    EXPECT_EQ(sha3.cSHAKE(data, 0, data, names, 4, empty), -1001);
    EXPECT_EQ(sha3.cSHAKE_BufferHash(data, 0, data, empty, 0), -1001);
    EXPECT_EQ(sha3.TupleHASHBufferHash({u"a"}, 0, u"", empty, 0), -1001);
    EXPECT_EQ(sha3.Rate(), 0u);
}

TEST(SP800185Behaviour, FieldsLeftBehindAndOutputInPlace) {
    struct Case {
        THSize3 size;
        Cardinal version;
        THShake shake;
        UInt64 rate;
    };
    // Rates are in bits here: 1344 is 168 bytes and 1088 is 136. The capacity follows as 1600
    // minus the rate, 256 or 512.
    for (const Case c :
         {Case{THSize3::shs256, 256, THShake::hss128, 1344}, Case{THSize3::shs512, 512, THShake::hss256, 1088}}) {
        ProbedSHA3 sha3(c.size);
        // Checks the fields after a successful call: shake, rate and capacity describe the variant
        // just used, while hashSize keeps the caller's value.
        const auto expectVariant = [&] {
            EXPECT_EQ(sha3.Shake(), c.shake);
            EXPECT_EQ(sha3.Rate(), c.rate);
            EXPECT_EQ(sha3.Capacity(), 1600 - c.rate);
            EXPECT_EQ(sha3.hashSize(), c.size);
        };
        TBytes buffer = Ascii("in place and out of place agree");
        TBytes separate(buffer.size());
        sha3.SetShake(THShake::hss256c);
        ASSERT_EQ(sha3.cSHAKE(buffer, 0, Ascii("S"), Ascii("N"), 1, separate), 0);
        expectVariant();
        // Input and output are the same array, so all data must be absorbed before the first
        // output byte is written. The array computed separately before serves as the expected
        // result.
        ASSERT_EQ(sha3.cSHAKE(buffer, 0, Ascii("S"), Ascii("N"), 1, buffer), 0);
        EXPECT_EQ(buffer, separate);

        // Put back to a value none of these calls leave behind. Otherwise the fields checked next
        // could still be those of the cSHAKE call above.
        sha3.SetShake(THShake::hss256c);
        TBytes key = Ascii("key and tag in one array");
        TBytes tag(key.size());
        ASSERT_EQ(sha3.BufferHashKMAC(key, Ascii("m"), 8 * 24, {}, tag, c.version), 0);
        expectVariant();
        // Here the key itself is overwritten by the tag. The key has 24 bytes, which is why the
        // tag length is 8 * 24 bits.
        ASSERT_EQ(sha3.BufferHashKMAC(key, Ascii("m"), 8 * 24, {}, key, c.version), 0);
        EXPECT_EQ(key, tag);

        sha3.SetShake(THShake::hss256c);
        TBytes out(32);
        ASSERT_EQ(sha3.TupleHASHBufferHash({u"x"}, 256, u"", out, 0), 0);
        expectVariant();
    }
    // KMAC chooses by version alone: hashSize plays no part.
    TSHA3Core by224(THSize3::shs224), by512(THSize3::shs512);
    TBytes a(32), b(32);
    ASSERT_EQ(by224.BufferHashKMAC(Ascii("k"), Ascii("m"), 256, {}, a, 256), 0);
    ASSERT_EQ(by512.BufferHashKMAC(Ascii("k"), Ascii("m"), 256, {}, b, 256), 0);
    EXPECT_EQ(a, b);
}

TEST(SP800185Behaviour, TupleFramingAndTextBytes) {
    // Both tuples join to the same text, so only the length in front of each element separates
    // them. In the next check an empty element still adds its own encoded length and has to change
    // the hash.
    EXPECT_NE(LibraryTupleHash(128, {u"ab", u"c"}, u"", 32), LibraryTupleHash(128, {u"a", u"bc"}, u"", 32));
    EXPECT_NE(LibraryTupleHash(256, {u"abc"}, u"", 64), LibraryTupleHash(256, {u"abc", u""}, u"", 64));
    // A code unit above 255 counts by its low 8 bits, in the tuple and in S.
    EXPECT_EQ(LibraryTupleHash(128, {u"\u0141\u0100"}, u"\u0153", 32),
              LibraryTupleHash(128, {String(u"\x41\x00", 2)}, u"\x53", 32));
    // L follows the output array: a shorter output is no prefix of a longer one.
    const TBytes shorter = LibraryTupleHash(128, {u"a"}, u"", 16), longer = LibraryTupleHash(128, {u"a"}, u"", 32);
    // 32 hex digits are the first 16 bytes of the longer output. They differ because the requested
    // length, 128 or 256 bits, is part of what is hashed.
    EXPECT_NE(HexEncode(shorter), HexEncode(longer).substr(0, 32));
}

// The whole 1600-bit state of a KMAC sponge can be run backwards through the
// permutation to the state right after the key block, which tags any message
// under that key; so a sponge clears its state when it dies.
TEST(SP800185Behaviour, KeyedSpongeLeavesNoStateBehind) {
    using hash::detail::KeccakSponge;
    // The sponge is built in raw storage so that its bytes can be inspected after the destructor
    // has run. An ordinary local could not be examined then. The explicit destructor call is the
    // only one, since the storage itself is a plain byte array.
    alignas(KeccakSponge) unsigned char storage[sizeof(KeccakSponge)];
    auto* sponge = new (storage) KeccakSponge(136, 0x04);
    const TBytes keyBlock(136, 0x5A);
    sponge->Absorb(keyBlock.data(), keyBlock.size());
    Byte tag[32];
    sponge->Squeeze(tag, sizeof tag);
    sponge->~KeccakSponge();
    // Rate, position and domain may stay; not the 200 bytes of state.
    EXPECT_LE(std::count_if(storage, storage + sizeof storage, [](unsigned char b) { return b != 0; }), 16);
}

// Random keys, messages, customizations and lengths against OpenSSL 3's KMAC.
TEST(SP800185Oracle, KmacAgainstOpenSSL) {
    std::mt19937 rng(185);
    for (int i = 0; i < 200; ++i) {
        const unsigned bits = i % 2 == 0 ? 128 : 256;
        const std::size_t rate = bits == 128 ? 168 : 136;
        // At least 4 bytes, because OpenSSL's KMAC refuses shorter keys. The upper end lies past
        // two rate blocks, so the padded key takes up one block in some rounds and several in
        // others.
        const TBytes key = RandomBytes(rng, 4 + rng() % (2 * rate));
        const TBytes message = RandomBytes(rng, rng() % (3 * rate));
        // The first eight rounds, four for each strength, use an empty customization, which random
        // lengths would seldom produce.
        const TBytes custom = RandomBytes(rng, i < 8 ? std::size_t{0} : rng() % 300);
        const std::size_t length = 1 + rng() % 300;
        TSHA3Core sha3;
        TBytes tag(length);
        // The version argument is twice the strength: 256 for KMAC128, 512 for KMAC256. The length
        // goes in as bits.
        ASSERT_EQ(sha3.BufferHashKMAC(key, message, static_cast<Cardinal>(8 * length), custom, tag, 2 * bits), 0);
        ASSERT_EQ(HexEncode(tag), HexEncode(OpenSSLKmac(bits, key, message, custom, length)))
            << "KMAC" << bits << " key " << key.size() << " message " << message.size() << " custom " << custom.size()
            << " length " << length;
    }
}

// Random data, function names (taken from the front of a longer array),
// customizations and lengths against pycryptodome's cSHAKE; TupleHash composed
// from that cSHAKE and the encodings as the standard writes them.
TEST(SP800185Oracle, CShakeAndTupleHashAgainstPycryptodome) {
    std::mt19937 rng(800);
    std::vector<CShakeCase> cases;
    std::vector<TBytes> ours;
    for (int i = 0; i < 160; ++i) {
        const unsigned bits = i % 2 == 0 ? 128 : 256;
        static constexpr std::size_t kFixed[] = {0, 31, 32, 300};
        // The first 16 rounds walk through all pairs of the four fixed lengths, i / 4 for the
        // customization and i % 4 for the name: round 6 takes 31 and 32. These cover the empty
        // strings and the step from one length byte to two. Later rounds are random.
        const std::size_t customLength = i < 16 ? kFixed[i / 4] : rng() % 320;
        const std::size_t nameLength = i < 16 ? kFixed[i % 4] : rng() % 40;
        CShakeCase c{bits, RandomBytes(rng, rng() % 400), RandomBytes(rng, customLength), RandomBytes(rng, nameLength),
                     1 + rng() % 400};
        TBytes names = c.function;
        // Up to 4 bytes follow the real name in the array. The library is given the true name
        // length and must ignore them, while the oracle's case holds the name alone.
        const TBytes junk = RandomBytes(rng, rng() % 5);
        names.insert(names.end(), junk.begin(), junk.end());
        // Results and cases are appended in the same order, because they are later matched by
        // index alone.
        ours.push_back(LibraryCShake(bits, c.data, c.custom, names, static_cast<Integer>(nameLength), c.length));
        cases.push_back(c);
    }
    std::vector<std::pair<TStringList, String>> tuples;
    for (int i = 0; i < 60; ++i) {
        const unsigned bits = i % 2 == 0 ? 128 : 256;
        TStringList tuple(rng() % 5);
        // Collects the cSHAKE input that TupleHash stands for: each element encoded with its
        // length, then the output length in bits, right-encoded. The oracle hashes it under the
        // function name TupleHash, while the library gets the plain tuple, which may have no
        // elements at all.
        TBytes z;
        for (auto& element : tuple) {
            const TBytes bytes = RandomBytes(rng, rng() % 80);
            element = ByteString(bytes);
            const TBytes encoded = EncodeString(bytes);
            z.insert(z.end(), encoded.begin(), encoded.end());
        }
        const std::size_t length = 1 + rng() % 200;
        const TBytes l = RightEncode(8 * length);
        z.insert(z.end(), l.begin(), l.end());
        const TBytes custom = RandomBytes(rng, rng() % 40);
        ours.push_back(LibraryTupleHash(bits, tuple, ByteString(custom), length));
        cases.push_back({bits, z, custom, Ascii("TupleHash"), length});
    }
    // All cases go to Python in one call, and the answers are expected in the order of the cases.
    const std::vector<TBytes> expected = PythonCShake(cases);
    // The first 160 entries are the cSHAKE rounds and the remaining 60 are TupleHash, which is how
    // the failure text picks its label. Changing either loop count means changing that number.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(HexEncode(ours[i]), HexEncode(expected[i]))
            << (i < 160 ? "cSHAKE" : "TupleHash") << cases[i].bits << " data " << cases[i].data.size() << " S "
            << cases[i].custom.size() << " N " << cases[i].function.size() << " L " << cases[i].length;
    }
}
