// PBKDF2 gives no memory back that still holds the password, in whichever text form it came, or the derived key: every
// freed heap block is searched for them while the derivation runs.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "foundation/TConvert.h"
#include "hash/TPBKDF2KeyDerivation.h"
#include "support/HeapWatch.h"

using namespace sekvora;

namespace {

// Takes one password through PBKDF2 in five text forms and looks for its traces in the heap blocks
// freed on the way. For each form the test first derives the expected key with OpenSSL, then
// gathers the text, the password bytes, their 16-bit widening and the key into one set of 64-bit
// needles. Only the library's own derivation runs inside the watched callback; its result is
// compared with OpenSSL's afterwards.
class FreedSecrets : public heapwatch::FreedHeapTest {};

// The size counts bytes, so UTF-16 text is passed as twice its length. Repeated calls add to the
// same set.
void AddNeedles(std::unordered_set<std::uint64_t>& needles, const void* data, std::size_t size) {
    const auto part = stackscan::Needles(static_cast<const std::uint8_t*>(data), size);
    needles.insert(part.begin(), part.end());
}

TEST_F(FreedSecrets, Pbkdf2FreesNoBlockHoldingThePasswordOrTheKey) {
    const std::string password = "key of twenty bytes!";
    const std::vector<std::pair<TConvertType, String>> forms = {
        {TConvertType::raw, u"key of twenty bytes!"},
        {TConvertType::hexa, u"6b6579206f66207477656e747920627974657321"},
        {TConvertType::base64, u"a2V5IG9mIHR3ZW50eSBieXRlcyE="},
        {TConvertType::base64url, u"a2V5IG9mIHR3ZW50eSBieXRlcyE"},
        {TConvertType::base32, u"NNSXSIDPMYQHI53FNZ2HSIDCPF2GK4ZB"},
    };
    // Readable in every form above: the salt goes through the same conversion.
    const String salt = u"AAAAAAAA";
    for (const auto& form : forms) {
        const TConvertType format = form.first;
        const String& text = form.second;
        TConvert convert(format);
        // The salt is read in the input format too, so its bytes differ by form: "AAAAAAAA" is
        // four bytes as hexa but five as base32. OpenSSL must get the same bytes, or the
        // comparison at the end fails.
        const TBytes saltBytes = convert.StringToTBytes(convert.FormatToChar(salt));
        TBytes key(32);
        PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), saltBytes.data(),
                          static_cast<int>(saltBytes.size()), 3, EVP_sha256(), static_cast<int>(key.size()), key.data());
        // The decoded password as a String, one 16-bit character per byte; for raw it equals the
        // text itself.
        const String perByte(password.begin(), password.end());
        std::unordered_set<std::uint64_t> needles;
        AddNeedles(needles, text.data(), 2 * text.size());
        AddNeedles(needles, password.data(), password.size());
        AddNeedles(needles, perByte.data(), 2 * perByte.size());
        AddNeedles(needles, key.data(), key.size());
        // Declared outside the callback so that the result outlives the watched run.
        String derived;
        EXPECT_EQ(heapwatch::FoundInFreedBlocks(needles,
                                                [&] {
                                                    TPBKDF2KeyDerivation kdf(256, salt, 3, TConvertType::hexa,
                                                                             TUnicode::yesUni, THashFunction::hsha2, 256);
                                                    kdf.SetInputFormat(format);
                                                    derived = kdf.GenerateKey(text);
                                                }),
                  0u)
            << static_cast<int>(format);
        EXPECT_EQ(derived, TConvert(TConvertType::hexa).CharToFormat(TConvert().TBytesToString(key)));
    }
}

}  // namespace
