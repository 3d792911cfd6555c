/*
 * Derives a PBKDF2 key from a password text and returns it as text in the chosen output format.
 * The setters check sizes as they are stored, and GenerateKey checks the stored combination again
 * before it computes anything. It decodes password and salt with the same input format, then hands
 * whole output blocks to one of two helpers: one for SHA-1 and SHA-2, one for the Keccak-based
 * HMACs. The surplus of the last block is cut off before the result is encoded. Buffers holding
 * the password or derived bytes are wiping types, so they are cleared on exceptions too.
 */
#include "TPBKDF2KeyDerivation.h"

#include <algorithm>
#include <vector>

#include "../foundation/Exception.h"
#include "../foundation/detail/SecureWipe.h"
#include "../foundation/errorlist/ESekvora.h"
#include "../foundation/detail/StackScrub.h"
#include "detail/Pbkdf2.h"
#include "detail/Keccak.h"

namespace sekvora {

namespace {

namespace hd = hash::detail;

const char16_t* const kOutputLengthMessage = u"The PBKDF2 output length must be a multiple of 8!";
const char16_t* const kSHA1SizeMessage = u"With SHA1, the PBKDF2 hashSizeBits parameters should be 160!";
const char16_t* const kSHA2SizeMessage = u"With SHA2, the PBKDF2 hashSizeBits parameters should be 256, 384 or 512";
const char16_t* const kSHA3SizeMessage = u"With SHA3, the PBKDF2 hashSizeBits parameters should be a multiple of 8!";

// Zero and negative multiples of 8 pass the SHA-3 case, and a function outside the three cases
// passes unchecked; GenerateKey rejects both itself.
void CheckHashSize(THashFunction function, Integer bits) {
    switch (function) {
        case THashFunction::hsha1:
            if (bits != 160) throw errorlist::ESekvora(String(kSHA1SizeMessage));
            break;
        case THashFunction::hsha2:
            if (bits != 256 && bits != 384 && bits != 512) throw errorlist::ESekvora(String(kSHA2SizeMessage));
            break;
        case THashFunction::hsha3:
            if (bits % 8 != 0) throw errorlist::ESekvora(String(kSHA3SizeMessage));
            break;
    }
}

using sekvora::detail::SecretBytes;
using sekvora::detail::WipeOnExit;

// T1 || ... || Tl of RFC 8018, 5.2, into out (l * hLen bytes) over a Keccak HMAC, whose Compute allows the
// output to be the message.
void DeriveWithKeccak(const hd::KeccakHmac& mac, const TBytes& salt, std::size_t hLen, std::size_t blocks,
                      Integer counter, Byte* out) {
    SecretBytes message(salt.data(), salt.size());
    message.Resize(salt.size() + 4);
    SecretBytes u(hLen);
    // Taken after Resize, which may move the buffer. The salt stays in place and only these four
    // bytes change per block.
    Byte* const index = message.data() + salt.size();
    for (std::size_t i = 1; i <= blocks; ++i) {
        const auto block = static_cast<std::uint32_t>(i);
        // The block number is big-endian and starts at 1, so block 258 ends the message with 00 00
        // 01 02.
        index[0] = static_cast<Byte>(block >> 24);
        index[1] = static_cast<Byte>(block >> 16);
        index[2] = static_cast<Byte>(block >> 8);
        index[3] = static_cast<Byte>(block);
        mac.Compute(message.data(), message.size(), hLen, u.data(), hLen);
        Byte* const t = out + (i - 1) * hLen;
        std::copy(u.begin(), u.end(), t);
        // The first HMAC already counted as iteration one, so a counter of 1 or less adds no
        // rounds.
        for (Integer c = 1; c < counter; ++c) {
            mac.Compute(u.data(), hLen, hLen, u.data(), hLen);
            for (std::size_t j = 0; j < hLen; ++j) t[j] ^= u[j];
        }
    }
}

void DeriveWithMd(hd::Pbkdf2Hash hash, const TBytes& password, const TBytes& salt, Integer counter, Byte* out,
                  std::size_t length) {
    // Clamping before the cast keeps a negative counter from becoming a huge unsigned one, and
    // matches the Keccak loop, where such a counter also means one iteration.
    const auto iterations = static_cast<std::uint32_t>(std::max<Integer>(counter, 1));
    hd::Pbkdf2(hash, password.data(), password.size(), salt.data(), salt.size(), iterations, out, length);
}

}  // namespace

TPBKDF2KeyDerivation::TPBKDF2KeyDerivation(TComponent* AOwner) : TVQKCryptBase(AOwner) {}

TPBKDF2KeyDerivation::TPBKDF2KeyDerivation() = default;

TPBKDF2KeyDerivation::TPBKDF2KeyDerivation(Integer outputSizeBits, const String& salt, Integer counter,
                                           TConvertType outputFormat, TUnicode uni, THashFunction hashF,
                                           Integer hashSB) {
    SetOutputSizeBits(outputSizeBits);
    FSalt = salt;
    FCounter = counter;
    FOutputFormat = outputFormat;
    // Must precede SetHashSizeBits, which validates the size against this field.
    FHashFunction = hashF;
    SetHashSizeBits(hashSB);
    FUni = uni;
}

void TPBKDF2KeyDerivation::SetOutputSizeBits(Integer value) {
    // Negative multiples of 8 pass here, since -8 % 8 is 0; GenerateKey refuses them.
    if (value % 8 != 0) throw errorlist::ESekvora(String(kOutputLengthMessage));
    FOutputSizeBits = value;
}

void TPBKDF2KeyDerivation::SetHashSizeBits(Integer value) {
    // Throws before storing, so a refused size leaves the old one. To go from SHA-1 with 160 to
    // SHA-2 with 512, change the function first.
    CheckHashSize(FHashFunction, value);
    FHashSizeBits = value;
}

String TPBKDF2KeyDerivation::GenerateKey(const String& s) const {
    TConvert convert(FInputFormat);
    String passwordText = convert.FormatToChar(s);
    const WipeOnExit wipeText(passwordText);
    const SecretBytes password(convert.StringToTBytes(passwordText));
    const TBytes salt = convert.StringToTBytes(convert.FormatToChar(FSalt));

    if (FHashFunction != THashFunction::hsha1 && FHashFunction != THashFunction::hsha2 &&
        FHashFunction != THashFunction::hsha3)
        throw Exception(String(u"PBKDF2_BAD_HMAC_FUNCTION"));
    // The setters check each value alone; hashFunction may have changed since.
    CheckHashSize(FHashFunction, FHashSizeBits);
    // Only SHA-3 sizes can still fail here. A size of 0 would make hLen 0 and divide by zero
    // below.
    if (FHashSizeBits <= 0) throw errorlist::ESekvora(String(kSHA3SizeMessage));
    if (FOutputSizeBits < 0) throw errorlist::ESekvora(String(u"The PBKDF2 output length must not be negative"));

    const std::size_t hLen = static_cast<std::size_t>(FHashSizeBits) / 8;
    const std::size_t outputBytes = static_cast<std::size_t>(FOutputSizeBits) / 8;
    // Rounds up: 400 bits with a 256-bit hash is 50 bytes, (50 + 31) / 32 = 2 blocks, so 64 bytes
    // are derived and the first 50 kept.
    const std::size_t blocks = (outputBytes + hLen - 1) / hLen;
    SecretBytes derived(blocks * hLen);
    Byte* const out = derived.data();

    switch (FHashFunction) {
        case THashFunction::hsha1:
            DeriveWithMd(hd::Pbkdf2Hash::sha1, password.Get(), salt, FCounter, out, blocks * hLen);
            break;
        case THashFunction::hsha2:
            DeriveWithMd(FHashSizeBits == 256   ? hd::Pbkdf2Hash::sha256
                         : FHashSizeBits == 384 ? hd::Pbkdf2Hash::sha384
                                                : hd::Pbkdf2Hash::sha512,
                         password.Get(), salt, FCounter, out, blocks * hLen);
            break;
        case THashFunction::hsha3: {
            // The size picks the construction: 256 uses HMAC-SHA3 with a 136-byte rate, while 320
            // takes the SHAKE128 branch with 40-byte blocks.
            const bool standard =
                FHashSizeBits == 224 || FHashSizeBits == 256 || FHashSizeBits == 384 || FHashSizeBits == 512;
            if (standard) {
                // HMAC-SHA3: the key block is the rate.
                const std::size_t rate = hd::Sha3RateBytes(static_cast<std::size_t>(FHashSizeBits));
                const hd::KeccakHmac mac(rate, hd::kSha3Domain, rate, password.data(), password.size(), hLen);
                DeriveWithKeccak(mac, salt, hLen, blocks, FCounter, out);
            } else {
                // HMACXOF with version 256: SHAKE128 and its 168-byte key block.
                const hd::KeccakHmac mac(hd::kShake128RateBytes, hd::kShakeDomain, hd::kHmacXofBlockBytes,
                                         password.data(), password.size(), hd::kHmacXofBlockBytes);
                DeriveWithKeccak(mac, salt, hLen, blocks, FCounter, out);
            }
            break;
        }
    }

    // The keyed states and chains went through the frames below.
    sekvora::detail::ScrubStack();
    const SecretBytes key(out, outputBytes);
    String text = convert.TBytesToString(key.Get());
    if (FOutputFormat == TConvertType::raw) return text;
    // Declared after the raw return, so it wipes the unencoded key only when an encoded copy is
    // returned instead.
    const WipeOnExit wipeRaw(text);
    convert.SetAType(FOutputFormat);
    return convert.CharToFormat(text);
}

}  // namespace sekvora
