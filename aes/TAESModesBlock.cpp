#include <cstring>

#include "../foundation/Exception.h"
#include "../foundation/TConvert.h"
#include "../foundation/detail/SecureWipe.h"
#include "../foundation/errorlist/ErrorCodes.h"
#include "TAESModes.h"
#include "detail/BlockModes.h"

namespace sekvora {

namespace {

using namespace errorlist;
using aes::detail::BlockModeRun;
using aes::detail::KeySchedule;
using aes::detail::kModeCtr;
using aes::detail::kModeCts;
using aes::detail::kModeEcb;
using sekvora::detail::SecretBytes;
using sekvora::detail::WipeOnExit;

// A copy of the caller's input, for the calls where input and output are one array but the result lands 16 bytes
// away from where it was read (an IV in front). Holds plaintext on encryption, so it is cleared when done.
class InputCopy {
public:
    InputCopy(const TBytes& input, const TBytes& output, std::size_t shift) {
        const bool copy = &input == &output && shift != 0;
        if (copy) FCopy = SecretBytes(input.data(), input.size());
        FData = copy ? FCopy.data() : input.data();
    }

    const Byte* Data() const { return FData; }

private:
    SecretBytes FCopy;
    const Byte* FData;
};

// CS3 for n >= 16 bytes. One block is plain CBC; otherwise all blocks but the last two are CBC, followed by the last
// ciphertext block and the first d bytes of the one before it, d being 1 to 16 (a multiple of 16 exchanges the
// two whole blocks). Both are computed before either is written, so in may be out.
void EncryptCts(BlockModeRun& run, const Byte* in, Byte* out, std::size_t n) {
    if (n == 16) {
        run.Encrypt(in, out, 1);
        return;
    }
    const std::size_t d = n % 16 == 0 ? 16 : n % 16;
    const std::size_t lead = n - 16 - d;
    run.Encrypt(in, out, lead / 16);
    TCharArray16 x{}, y{};
    const WipeOnExit wipeX(x), wipeY(y);
    run.Encrypt(in + lead, x.data(), 1);
    std::memcpy(y.data(), in + lead + 16, d);
    run.Encrypt(y.data(), y.data(), 1);
    std::memcpy(out + lead, y.data(), 16);
    std::memcpy(out + lead + 16, x.data(), d);
}

// The inverse of EncryptCts for L >= 16 ciphertext bytes. The last whole block decrypted on its own, xored with the
// d stolen bytes, gives the last d plaintext bytes and the rest of the block before it.
void DecryptCts(BlockModeRun& run, const Byte* in, Byte* out, std::size_t L, const KeySchedule& key) {
    if (L == 16) {
        run.Decrypt(in, out, 1);
        return;
    }
    const std::size_t d = L % 16 == 0 ? 16 : L % 16;
    const std::size_t lead = L - 16 - d;
    run.Decrypt(in, out, lead / 16);
    TCharArray16 z{}, x{};
    const WipeOnExit wipeZ(z), wipeX(x);
    BlockModeRun single(key, kModeEcb, TEndian::BigEndian, TCharArray16{});
    single.Decrypt(in + lead, z.data(), 1);
    std::memcpy(x.data(), in + lead + 16, d);
    for (std::size_t j = 0; j < d; ++j) z[j] = static_cast<Byte>(z[j] ^ x[j]);
    std::memcpy(x.data() + d, z.data() + d, 16 - d);
    run.Decrypt(x.data(), out + lead, 1);
    std::memcpy(out + lead + 16, z.data(), d);
}

std::size_t CipherTextLength(std::size_t n, bool padding, Integer mode) {
    if (mode == kModeCts || !padding) return n;
    return 16 * (n / 16 + 1);
}

}  // namespace

Integer TAESModes::EncryptBinaryBuffer(const TBytes& inputBuffer, TBytes& outputBuffer, const TBytes& cbcKey,
                                       Integer keySizeBits, bool IVIn, const TBytes& IV, bool padding,
                                       Integer mode) const {
    const std::size_t n = inputBuffer.size();
    if (!padding && n % 16 != 0) return kAesPlainTextNotBlocks;
    if (outputBuffer.empty() || cbcKey.empty()) return kAesEmptyInput;
    const Cardinal nk = aes::detail::KeyWordsOfBits(keySizeBits);
    if (nk == 0) return kAesBadKeySize;
    if (mode == kModeCts && n < 16) throw Exception(u"AES: Invalid input size for the CTS mode operation");
    if (!aes::detail::KnownMode(mode) && (n > 0 || padding)) throw Exception(u"AES: Invalid mode in block operation");

    const bool usesIv = mode != kModeEcb;
    const std::size_t front = usesIv && IVIn ? 16 : 0;
    const std::size_t length = front + CipherTextLength(n, padding, mode);
    if ((usesIv && !IVIn && IV.size() < 16) || cbcKey.size() < 4 * nk || outputBuffer.size() < length)
        return kAesEmptyInput;

    const KeySchedule key(cbcKey.data(), nk);
    TCharArray16 iv{};
    if (usesIv && IVIn)
        aes::detail::DrawRandomIv(iv);
    else if (usesIv)
        iv = aes::detail::BlockAt(IV.data());
    const InputCopy input(inputBuffer, outputBuffer, front);
    std::memcpy(outputBuffer.data(), iv.data(), front);
    BlockModeRun run(key, mode, FEndian, iv);
    Byte* out = outputBuffer.data() + front;

    if (mode == kModeCts) {
        EncryptCts(run, input.Data(), out, n);
        outputBuffer.resize(length);
        return 0;
    }
    run.Encrypt(input.Data(), out, n / 16);
    if (padding) {
        TCharArray16 last{};
        const WipeOnExit wipeLast(last);
        aes::detail::Pkcs7Pad(input.Data() + 16 * (n / 16), n % 16, last.data());
        run.Encrypt(last.data(), out + 16 * (n / 16), 1);
    }
    return 0;
}

Integer TAESModes::DecryptBinaryBuffer(const TBytes& inputBuffer, TBytes& outputBuffer, const TBytes& Key,
                                       Integer /*keySizeBits*/, bool IVIn, const TBytes& IV, bool padding,
                                       Integer mode) const {
    const std::size_t n = inputBuffer.size();
    if (mode != kModeCtr && mode != kModeCts && n % 16 != 0) return kAesCipherTextNotBlocks;
    if (inputBuffer.empty() || outputBuffer.empty()) return kAesEmptyInput;
    const Cardinal nk = aes::detail::KeyWordsOfLength(Key.size());
    if (nk == 0) return kAesBadKeySize;
    const bool usesIv = mode != kModeEcb;
    const std::size_t front = usesIv && IVIn ? 16 : 0;
    if (n < front) return kAesCipherTextTooShort;
    const std::size_t L = n - front;
    if ((usesIv && !IVIn && IV.size() < 16) || outputBuffer.size() < L) return kAesEmptyInput;
    if (!aes::detail::KnownMode(mode) && L > 0) throw Exception(u"AES: Invalid mode in InvBlock operation");
    const bool unpad = padding && mode != kModeCts;
    if ((mode == kModeCts && L > 0 && L < 16) || (unpad && L == 0)) return kAesCipherTextNotBlocks;

    const KeySchedule key(Key.data(), nk);
    const TCharArray16 iv = !usesIv ? TCharArray16{} : aes::detail::BlockAt(IVIn ? inputBuffer.data() : IV.data());
    const InputCopy input(inputBuffer, outputBuffer, front);
    const Byte* in = input.Data() + front;
    BlockModeRun run(key, mode, FEndian, iv);
    Byte* out = outputBuffer.data();

    if (mode == kModeCts) {
        if (L > 0) DecryptCts(run, in, out, L, key);
    } else {
        run.Decrypt(in, out, L / 16);
        run.CounterTail(in + 16 * (L / 16), out + 16 * (L / 16), L % 16);
    }
    std::size_t plain = L;
    if (unpad) {
        const std::size_t pad = aes::detail::Pkcs7PaddingLength(out, L);
        if (pad == 0) {
            sekvora::detail::SecureWipe(out, L);
            return kAesBadPadding;
        }
        plain -= pad;
    }
    outputBuffer.resize(plain);
    return 0;
}

Integer TAESModes::EncryptString(const String& inputString, TBytes& outputBuffer, Integer& /*outputSizeBytes*/,
                                 const TBytes& cbcKey, Integer keySizeBits, bool IVIn, const TBytes& IV, bool padding,
                                 Integer mode) const {
    TBytes plain = TConvert().StringToTBytes(inputString);
    const WipeOnExit wipePlain(plain);
    return EncryptBinaryBuffer(plain, outputBuffer, cbcKey, keySizeBits, IVIn, IV, padding, mode);
}

Integer TAESModes::DecryptString(const String& inputBuffer, String& outputString, const TBytes& cbcKey,
                                 Integer keySizeBits, bool IVIn, const TBytes& IV, bool padding, Integer mode) const {
    TConvert convert;
    const TBytes cipher = convert.StringToTBytes(inputBuffer);
    // Room for the whole ciphertext, so the plaintext fits whether or not the IV is inside it.
    TBytes plain(cipher.size());
    const WipeOnExit wipePlain(plain);
    const Integer result = DecryptBinaryBuffer(cipher, plain, cbcKey, keySizeBits, IVIn, IV, padding, mode);
    outputString = result == 0 ? convert.TBytesToString(plain) : String();
    return result;
}

}  // namespace sekvora
