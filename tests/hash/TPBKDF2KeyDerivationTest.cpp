/*
 * Checks PBKDF2 derivation through the public class against published vectors, OpenSSL's
 * PKCS5_PBKDF2_HMAC and, for SHAKE-based sizes, a chain built by hand. Test bytes pass through
 * Latin1 into strings of one character per byte, Derive turns them into a hexa key, and UpperHex
 * puts the expected bytes into the same form. The remaining tests pin down defaults, text formats,
 * low iteration counts and error messages. Those on setters depend on their order, since each call
 * acts on the state the earlier ones left.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sekvora/sekvora.h>

#include <cctype>
#include <random>

#include "TSHA3CoreTestSupport.h"

using namespace sekvora;
using namespace sha3test;

namespace {

// The loop variable is unsigned char because a plain char may be signed: byte 0xE4 would then
// widen to U+FFE4 instead of U+00E4.
String Latin1(const std::string& text) {
    String out;
    for (unsigned char ch : text) out += static_cast<char16_t>(ch);
    return out;
}

// Zero bytes and bytes from 0x80 up become the code unit of the same value, so a derivation that
// takes the low byte of each character gets back exactly these bytes.
String Latin1(const TBytes& bytes) {
    String out;
    for (auto b : bytes) out += static_cast<char16_t>(b);
    return out;
}

// Hexa keys come out in upper case and are compared as strings, so the expected digits are raised
// to match. The inner cast matters because toupper is undefined for negative values other than
// EOF.
String UpperHex(const TBytes& bytes) {
    std::string hex = HexEncode(bytes);
    for (auto& ch : hex) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return Latin1(hex);
}

// The independent result for the standard HMACs. It throws when OpenSSL reports an error, so a
// failed oracle is not mistaken for a wrong key.
TBytes OpenSSLPBKDF2(const EVP_MD* md, const TBytes& password, const TBytes& salt, int counter, std::size_t length) {
    TBytes out(length);
    static const std::uint8_t none = 0;
    // data() of an empty vector may be null, so an empty password or salt is passed as the address
    // of a real byte together with length 0.
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.empty() ? &none : password.data()),
                          static_cast<int>(password.size()), salt.empty() ? &none : salt.data(),
                          static_cast<int>(salt.size()), counter, md, static_cast<int>(length), out.data()) != 1)
        throw std::runtime_error("PKCS5_PBKDF2_HMAC");
    return out;
}

// Input stays in the default raw format and output is hexa, so the key has two digits per byte.
// Both the constructor and GenerateKey may throw, and either exception reaches the caller.
String Derive(THashFunction function, Integer hashBits, const String& password, const String& salt, Integer counter,
              Integer outputBits) {
    TPBKDF2KeyDerivation kdf(outputBits, salt, counter, TConvertType::hexa, TUnicode::yesUni, function, hashBits);
    return kdf.GenerateKey(password);
}

// Only ESekvora is caught: an exception of another type leaves this helper and fails the test by
// itself. The code must be 0 as well, so these errors are told apart by their text alone.
template <class F>
void ExpectMessage(F&& action, const String& message) {
    try {
        action();
        ADD_FAILURE() << "no exception";
    } catch (const errorlist::ESekvora& e) {
        EXPECT_EQ(e.Message(), message);
        EXPECT_EQ(e.Code(), 0);
    }
}

}  // namespace

// RFC 6070 (PBKDF2-HMAC-SHA1); the case of 16777216 iterations is left out
// for its running time. The password and salt with U+0000 characters give
// zero bytes.
TEST(PBKDF2Vectors, RFC6070) {
    struct Case {
        String password;
        String salt;
        Integer counter;
        Integer bytes;
        const char* hex;
    };
    // The lengths 9 and 5 in the last case are needed because a string built from the literal
    // alone would end at its first U+0000, leaving "pass" and "sa".
    const Case cases[] = {
        {u"password", u"salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {u"password", u"salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
        {u"password", u"salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {u"passwordPASSWORDpassword", u"saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {String(u"pass\0word", 9), String(u"sa\0lt", 5), 4096, 16, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const auto& c : cases) {
        // Sizes are listed in bytes but the class takes bits, so 25 bytes become 200. That case
        // needs a second SHA-1 block, of which only 5 of the 20 bytes are kept.
        EXPECT_EQ(Derive(THashFunction::hsha1, 160, c.password, c.salt, c.counter, 8 * c.bytes),
                  UpperHex(HexDecode(c.hex)))
            << c.hex;
    }
}

// PBKDF2-HMAC-SHA256 test vectors of RFC 7914, section 11.
TEST(PBKDF2Vectors, RFC7914SHA256) {
    // 512 bits are two whole SHA-256 blocks, so the second half of the key is right only if the
    // block index advances.
    EXPECT_EQ(Derive(THashFunction::hsha2, 256, u"passwd", u"salt", 1, 512),
              UpperHex(HexDecode("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                               "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783")));
    EXPECT_EQ(Derive(THashFunction::hsha2, 256, u"Password", u"NaCl", 80000, 512),
              UpperHex(HexDecode("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                               "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d")));
}

// Randomised against PKCS5_PBKDF2_HMAC: passwords across each HMAC block
// size (below, at and above it), salts from empty, outputs that end inside
// a block and that span several.
TEST(PBKDF2Oracle, EveryStandardHMAC) {
    struct Prf {
        THashFunction function;
        Integer bits;
        const EVP_MD* md;
        std::size_t block;
    };
    // For SHA-3 the HMAC block is the sponge rate, 200 bytes less twice the digest: 28 bytes give
    // 144 and 64 bytes give 72.
    const Prf prfs[] = {
        {THashFunction::hsha1, 160, EVP_sha1(), 64},      {THashFunction::hsha2, 256, EVP_sha256(), 64},
        {THashFunction::hsha2, 384, EVP_sha384(), 128},   {THashFunction::hsha2, 512, EVP_sha512(), 128},
        {THashFunction::hsha3, 224, EVP_sha3_224(), 144}, {THashFunction::hsha3, 256, EVP_sha3_256(), 136},
        {THashFunction::hsha3, 384, EVP_sha3_384(), 104}, {THashFunction::hsha3, 512, EVP_sha3_512(), 72},
    };
    // The fixed seed makes a failure repeat with the same inputs.
    std::mt19937 rng(8018);
    for (const auto& prf : prfs) {
        // HMAC first hashes a key longer than its block. With SHA-1 the lengths are 0, 1, 63, 64,
        // 65 and 135, so both sides of that switch are met.
        for (std::size_t passwordLength :
             {std::size_t{0}, std::size_t{1}, prf.block - 1, prf.block, prf.block + 1, 2 * prf.block + 7}) {
            const TBytes password = RandomBytes(rng, passwordLength);
            const TBytes salt = RandomBytes(rng, rng() % 40);
            const Integer counter = 1 + static_cast<Integer>(rng() % 5);
            const std::size_t hLen = static_cast<std::size_t>(prf.bits) / 8;
            // From 1 byte to three full blocks: 1 to 60 for SHA-1.
            const std::size_t length = 1 + rng() % (3 * hLen);
            SCOPED_TRACE(testing::Message()
                         << prf.bits << " bits, password " << passwordLength << ", output " << length);
            EXPECT_EQ(Derive(prf.function, prf.bits, Latin1(password), Latin1(salt), counter,
                             static_cast<Integer>(8 * length)),
                      UpperHex(OpenSSLPBKDF2(prf.md, password, salt, counter, length)));
        }
    }
}

// Under hsha3 every other multiple of 8 uses HMACXOF with SHAKE128: K0 of
// 168 bytes (a longer password replaced by 168 bytes of SHAKE128), an inner
// value of hLen bytes, hLen bytes of outer output. Built here from OpenSSL's
// SHAKE128.
TEST(PBKDF2Oracle, ShakeBasedSizes) {
    const auto hmacXof = [](const TBytes& key, const TBytes& message, std::size_t hLen) {
        return OpenSSLHmacXof(256, key, message, hLen, hLen);
    };
    std::mt19937 rng(202);
    // The sizes 224, 256, 384 and 512 are absent because under hsha3 they select the ordinary
    // HMAC. 2000 bits are 250 bytes, more than the 168 that SHAKE128 yields per permutation, so
    // the output needs a further squeeze.
    for (Integer bits : {8, 128, 160, 200, 1024, 2000}) {
        for (std::size_t passwordLength : {0, 167, 168, 169}) {
            const TBytes password = RandomBytes(rng, passwordLength);
            const TBytes salt = RandomBytes(rng, 16);
            const std::size_t hLen = static_cast<std::size_t>(bits) / 8;
            const std::size_t length = hLen + 3;  // a second, partly used block
            const Integer counter = 3;
            TBytes expected;
            // Block numbers start at 1. For 8 bits hLen is 1 and length 4, so four blocks are
            // built; the larger sizes here need two.
            for (std::uint32_t i = 1; expected.size() < length; ++i) {
                TBytes message = salt;
                // Appends the block number as four bytes, most significant first: block 1 gives 00
                // 00 00 01.
                for (int shift = 24; shift >= 0; shift -= 8) message.push_back(static_cast<std::uint8_t>(i >> shift));
                TBytes u = hmacXof(password, message, hLen);
                TBytes t = u;
                // The first value is already in t, so the loop adds counter - 1 more: with 3
                // iterations t is U1 ^ U2 ^ U3. Each u is the HMAC of the previous u, not of the
                // running XOR.
                for (Integer c = 1; c < counter; ++c) {
                    u = hmacXof(password, u, hLen);
                    for (std::size_t j = 0; j < hLen; ++j) t[j] ^= u[j];
                }
                expected.insert(expected.end(), t.begin(), t.end());
            }
            // Whole blocks were appended, so the unused end of the last one is cut off here.
            expected.resize(length);
            EXPECT_EQ(Derive(THashFunction::hsha3, bits, Latin1(password), Latin1(salt), counter,
                             static_cast<Integer>(8 * length)),
                      UpperHex(expected))
                << bits << " bits, password " << passwordLength;
        }
    }
}

TEST(PBKDF2Behaviour, NewObjectDerivesSixteenBytesWithHMACSHA256) {
    TVQKCryptBase owner;
    auto* owned = new TPBKDF2KeyDerivation(&owner);  // freed by its owner
    // Passing an owner to the constructor registers the object with it, so the test must not
    // delete it itself.
    EXPECT_EQ(owner.ComponentCount(), 1);
    TPBKDF2KeyDerivation plain;
    // The object with an owner and the one without must start from the same defaults.
    for (const TPBKDF2KeyDerivation* kdf :
         {static_cast<const TPBKDF2KeyDerivation*>(owned), static_cast<const TPBKDF2KeyDerivation*>(&plain)}) {
        EXPECT_EQ(kdf->outputSizeBits(), 128);
        EXPECT_EQ(kdf->counter(), 10000);
        EXPECT_EQ(kdf->hashFunction(), THashFunction::hsha2);
        EXPECT_EQ(kdf->hashSizeBits(), 256);
        EXPECT_EQ(kdf->inputFormat(), TConvertType::raw);
        EXPECT_EQ(kdf->outputFormat(), TConvertType::hexa);
        EXPECT_EQ(kdf->Unicode(), TUnicode::yesUni);
        EXPECT_TRUE(kdf->salt().empty());
        const String key = kdf->GenerateKey(u"secret");
        // 128 bits are 16 bytes, written as 32 hexa digits.
        EXPECT_EQ(key.size(), 32u);
        EXPECT_EQ(key, UpperHex(OpenSSLPBKDF2(EVP_sha256(), Ascii("secret"), {}, 10000, 16)));
        EXPECT_EQ(kdf->GenerateKey(u"secret"), key);  // nothing changed by deriving
    }
}

// What the archive writer does: 66 raw bytes with HMAC-SHA1 and 1000
// iterations, a salt of one character per byte.
TEST(PBKDF2Behaviour, RawOutputOfFourSHA1Blocks) {
    std::mt19937 rng(4);
    const TBytes salt = RandomBytes(rng, 16);
    // 528 bits are 66 bytes: three SHA-1 blocks of 20 and 6 bytes of a fourth.
    TPBKDF2KeyDerivation kdf(528, Latin1(salt), 1000, TConvertType::raw, TUnicode::yesUni, THashFunction::hsha1, 160);
    const String key = kdf.GenerateKey(u"p\u00E4ssw\u00F6rd");
    // The accented letters count as one byte each, 0xE4 and 0xF6. A password encoded as UTF-8
    // would have two bytes for each and give another key.
    const TBytes password{'p', 0xE4, 's', 's', 'w', 0xF6, 'r', 'd'};
    const TBytes expected = OpenSSLPBKDF2(EVP_sha1(), password, salt, 1000, 66);
    EXPECT_EQ(key, Latin1(expected));
}

TEST(PBKDF2Behaviour, TextInputs) {
    // A character above U+00FF counts by its low byte only.
    EXPECT_EQ(Derive(THashFunction::hsha1, 160, u"pass\u0177", u"salt", 2, 160),
              Derive(THashFunction::hsha1, 160, u"pass\u0077", u"salt", 2, 160));
    // hexa input decodes both the password and the salt.
    TPBKDF2KeyDerivation kdf(160, u"73616c74", 4096, TConvertType::hexa, TUnicode::yesUni, THashFunction::hsha1, 160);
    // The salt was handed over while the input format was still raw, yet it has to be read as
    // hexa, so its decoding must follow the format in force at derivation.
    kdf.SetInputFormat(TConvertType::hexa);
    // The digits spell "password" and the salt's spell "salt", so the result must be the RFC 6070
    // key for 4096 iterations.
    EXPECT_EQ(kdf.GenerateKey(u"70617373776f7264"), UpperHex(HexDecode("4b26e5f19ecd8cad1b1bff6b7839d8b12183b633")));
    EXPECT_THROW(kdf.GenerateKey(u"7061737"), Exception);  // odd number of digits
    // An empty salt leaves INT(i) alone as the first message.
    EXPECT_EQ(Derive(THashFunction::hsha2, 512, u"pw", u"", 3, 1024),
              UpperHex(OpenSSLPBKDF2(EVP_sha512(), Ascii("pw"), {}, 3, 128)));
    // base64 output of the same key.
    TPBKDF2KeyDerivation b64(128, u"salt", 1, TConvertType::base64, TUnicode::noUni, THashFunction::hsha1, 160);
    // These are the first 16 bytes of the one-iteration RFC 6070 key; 16 bytes make 24 base64
    // characters, two of them padding.
    EXPECT_EQ(b64.GenerateKey(u"password"), u"DGLAL9LjImHnsoCul6ZVFk==");
}

// Iterations after the first are what the counter adds, so 0 and negative values act like 1 and
// are not refused.
TEST(PBKDF2Behaviour, CounterBelowTwoGivesTheFirstBlockAlone) {
    const String c0 = Derive(THashFunction::hsha3, 256, u"pw", u"salt", 0, 256);
    const String c1 = Derive(THashFunction::hsha3, 256, u"pw", u"salt", 1, 256);
    const String c2 = Derive(THashFunction::hsha3, 256, u"pw", u"salt", 2, 256);
    EXPECT_EQ(c0, c1);
    EXPECT_EQ(Derive(THashFunction::hsha3, 256, u"pw", u"salt", -5, 256), c1);
    EXPECT_NE(c1, c2);
    // Comparing the two-iteration key with OpenSSL ties the count to the standard one; the
    // equalities above would also hold if it were shifted.
    EXPECT_EQ(c2, UpperHex(OpenSSLPBKDF2(EVP_sha3_256(), Ascii("pw"), Ascii("salt"), 2, 32)));
}

TEST(PBKDF2Behaviour, SetterChecksAndMessages) {
    // A refused setter must leave the old value in place, which the getters confirm after the
    // first two refusals.
    TPBKDF2KeyDerivation kdf;
    ExpectMessage([&] { kdf.SetOutputSizeBits(100); }, u"The PBKDF2 output length must be a multiple of 8!");
    EXPECT_EQ(kdf.outputSizeBits(), 128);
    ExpectMessage([&] { kdf.SetHashSizeBits(160); },
                  u"With SHA2, the PBKDF2 hashSizeBits parameters should be 256, 384 or 512");
    EXPECT_EQ(kdf.hashSizeBits(), 256);
    // The size rule follows the function set at that moment, so this call must come before 200 can
    // be accepted.
    kdf.SetHashFunction(THashFunction::hsha3);
    ExpectMessage([&] { kdf.SetHashSizeBits(100); },
                  u"With SHA3, the PBKDF2 hashSizeBits parameters should be a multiple of 8!");
    kdf.SetHashSizeBits(200);
    EXPECT_EQ(kdf.hashSizeBits(), 200);
    // Changing the function does not touch the size: 200 stays stored, although SHA-1 allows only
    // 160.
    kdf.SetHashFunction(THashFunction::hsha1);
    ExpectMessage([&] { kdf.SetHashSizeBits(256); }, u"With SHA1, the PBKDF2 hashSizeBits parameters should be 160!");

    ExpectMessage(
        [] {
            // The constructor applies the same rule as the setter, so no object with this pair
            // comes into being.
            TPBKDF2KeyDerivation(128, u"salt", 1000, TConvertType::hexa, TUnicode::yesUni, THashFunction::hsha1, 256);
        },
        u"With SHA1, the PBKDF2 hashSizeBits parameters should be 160!");
    // The output length is checked first, before hashF could refuse 256.
    ExpectMessage(
        [] {
            TPBKDF2KeyDerivation(100, u"salt", 1000, TConvertType::hexa, TUnicode::yesUni, THashFunction::hsha1, 256);
        },
        u"The PBKDF2 output length must be a multiple of 8!");
}

// hashFunction has a plain setter, so a size that no longer suits it, and
// sizes or lengths the setters let through, reach GenerateKey.
TEST(PBKDF2Behaviour, GenerateKeyRefusesWhatCannotBeDerived) {
    TPBKDF2KeyDerivation kdf;  // hsha2, 256
    // The default size of 256 stays behind and does not suit SHA-1; the mismatch surfaces only
    // when a key is asked for.
    kdf.SetHashFunction(THashFunction::hsha1);
    ExpectMessage([&] { kdf.GenerateKey(u"pw"); }, u"With SHA1, the PBKDF2 hashSizeBits parameters should be 160!");

    kdf.SetHashFunction(THashFunction::hsha3);
    // Zero is a multiple of 8 and passes the setter, so GenerateKey has to refuse it. The same
    // holds for -64 below.
    kdf.SetHashSizeBits(0);
    ExpectMessage([&] { kdf.GenerateKey(u"pw"); },
                  u"With SHA3, the PBKDF2 hashSizeBits parameters should be a multiple of 8!");
    kdf.SetHashSizeBits(-64);
    EXPECT_THROW(kdf.GenerateKey(u"pw"), errorlist::ESekvora);

    // Restores a valid hash size so that the output length is the only thing left to refuse.
    kdf.SetHashSizeBits(256);
    kdf.SetOutputSizeBits(-8);
    EXPECT_THROW(kdf.GenerateKey(u"pw"), errorlist::ESekvora);
    // A length of zero is no error, unlike a negative one: the key is simply empty.
    kdf.SetOutputSizeBits(0);
    EXPECT_EQ(kdf.GenerateKey(u"pw"), u"");

    // The output length is still 0 here, so an unknown function is refused even when no key bytes
    // are wanted.
    kdf.SetHashFunction(static_cast<THashFunction>(3));
    try {
        kdf.GenerateKey(u"pw");
        // ESekvora is caught first because the handler for the general Exception would otherwise
        // accept it too.
        ADD_FAILURE() << "no exception";
    } catch (const errorlist::ESekvora&) {
        ADD_FAILURE() << "the general exception was expected";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"PBKDF2_BAD_HMAC_FUNCTION");
    }
}
