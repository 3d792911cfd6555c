/*
 * Computes and checks AES-CMAC tags over byte buffers, strings, files and streams. Each public MAC
 * method tests its arguments first, then has MessageTag or StreamTag run one CmacComputation over
 * the message and return the full 16-byte tag. The buffer, string and file forms take the key size
 * in bits and a tag length: generation cuts the tag to that many bits, verification compares its
 * whole bytes, and both answer with a code. The stream pair derives the key size from the key's
 * length and carries the full tag as text, one character per byte.
 */
#include <algorithm>
#include <memory>

#include "../foundation/Exception.h"
#include "../foundation/TFileStream.h"
#include "../foundation/detail/ConstantTimeEqual.h"
#include "../foundation/detail/ReadFully.h"
#include "../foundation/detail/SecureWipe.h"
#include "../foundation/errorlist/ESekvora.h"
#include "../foundation/errorlist/ErrorCodes.h"
#include "TAESModes.h"
#include "detail/AuthSupport.h"
#include "detail/Cmac.h"

namespace sekvora {

namespace {

using aes::detail::CmacComputation;
using aes::detail::kChunkBytes;
using aes::detail::KeyWordsOfLength;
using sekvora::detail::ReadFully;
using sekvora::detail::SecretBytes;
using namespace errorlist;

// The checks after the emptiness tests of the array, string and file forms, in their order; sets nk on success.
// tagBytes is how much of tagBuffer the operation writes or compares.
Integer CheckMacCall(const TBytes& macKey, Integer keySizeBits, const TBytes& tagBuffer, std::size_t tagBytes,
                     Integer tagSizeBits, Cardinal& nk) {
    nk = aes::detail::KeyWordsOfBits(keySizeBits);
    if (nk == 0) return kAesBadKeySize;
    // nk counts 32-bit words, so nk = 6 asks for 24 key bytes. A longer key passes and its surplus
    // is ignored, because later code gets only the pointer and nk and relies on this test for the
    // length.
    if (macKey.size() < 4 * std::size_t{nk} || tagBuffer.size() < tagBytes) return kAesEmptyInput;
    // Below eight bits verification would compare no byte at all: a size that generates a tag no check can accept.
    if (tagSizeBits < 8 || tagSizeBits > 128) return kAesBadBlockLength;
    return 0;
}

// How many bytes of a tag verification compares; whatever tagSizeBits is, no more than the tag holds.
std::size_t ComparedBytes(Integer tagSizeBits) {
    // Callers evaluate this before CheckMacCall has tested the range, so the clamp must come
    // before the cast: a negative size would otherwise turn into a huge count. Bits beyond a whole
    // byte are dropped: 100 bits compare 12 bytes, -8 gives 0 and 1000 gives 16.
    return static_cast<std::size_t>(std::clamp<Integer>(tagSizeBits, 0, 128) / 8);
}

// Needs tagSizeBits already checked by CheckMacCall. The result is still a 16-byte block whatever
// the size, which is why the generating methods copy 16 bytes.
TCharArray16 Truncated(const TCharArray16& T, Integer tagSizeBits) {
    TCharArray16 cut;
    aes::detail::LeftmostBits(T, static_cast<std::size_t>(tagSizeBits), cut);
    return cut;
}

// tagBuffer must hold ComparedBytes(tagSizeBits) bytes, which the callers ensure by passing that
// same count to CheckMacCall. The constant-time comparison keeps the running time from telling how
// many leading bytes matched.
Integer Compare(const TCharArray16& computed, const TBytes& tagBuffer, Integer tagSizeBits) {
    return sekvora::detail::ConstantTimeEqual(computed.data(), tagBuffer.data(), ComparedBytes(tagSizeBits))
               ? 0
               : kAesMacMismatch;
}

// The whole message goes in as a single Update. A length of 0 is possible, since CMAC defines a
// tag for the empty message too.
TCharArray16 MessageTag(const Byte* message, std::size_t length, const TBytes& macKey, Cardinal nk) {
    CmacComputation mac(macKey.data(), nk);
    mac.Update(message, length);
    return mac.Tag();
}

// The full tag of a stream from its current position; raises what the stream raises.
TCharArray16 StreamTag(TStream& s, const Byte* key, Cardinal nk) {
    CmacComputation mac(key, nk);
    // The message may be as secret as the key; a stream that raises must not leave it behind either.
    SecretBytes chunk(kChunkBytes);
    for (;;) {
        const std::size_t got = ReadFully(s, chunk.data(), kChunkBytes);
        mac.Update(chunk.data(), got);
        // Only a short read ends the loop. A stream whose length is an exact multiple of
        // kChunkBytes therefore takes one more round with got = 0, which adds nothing to the
        // message.
        if (got < kChunkBytes) break;
    }
    return mac.Tag();
}

// The full tag of a file, or -203 when it cannot be opened or read.
Integer FileTag(const String& path, const TBytes& macKey, Integer keySizeBits, const TBytes& tagBuffer,
                std::size_t tagBytes, Integer tagSizeBits, TCharArray16& T) {
    std::unique_ptr<TFileStream> file;
    try {
        // The file is opened before the key and tag sizes are checked, so a path that cannot be
        // opened is reported ahead of a bad key size. The pointer is declared outside the try
        // block because the file must stay open until StreamTag has read it.
        file = std::make_unique<TFileStream>(path, TFileMode::fmOpenRead);
    } catch (const Exception&) {
        return kAesFileOpenFailed;
    }
    Cardinal nk = 0;
    if (const Integer code = CheckMacCall(macKey, keySizeBits, tagBuffer, tagBytes, tagSizeBits, nk)) return code;
    try {
        // A read failure halfway gives the same code as a failed open, and T is then left as the
        // caller passed it, since the assignment never happens.
        T = StreamTag(*file, macKey.data(), nk);
    } catch (const Exception&) {
        return kAesFileOpenFailed;
    }
    return 0;
}

}  // namespace

// Derives the two CMAC subkeys from a freshly expanded key schedule. Nk comes straight from the
// caller in words, so it is tested against 4, 6 and 8 before it sizes the key check; K1 and K2
// stay untouched on an error.
Integer TAESModes::SubkeyGenerationCMAC_aesmode(const TBytes& key, Cardinal Nk, TCharArray16& K1,
                                                TCharArray16& K2) const {
    if (Nk != 4 && Nk != 6 && Nk != 8) return kAesBadKeySize;
    if (key.size() < 4 * std::size_t{Nk}) return kAesEmptyInput;
    TCharArray60_4 w{};
    // Declared after w, so it is destroyed first and clears the schedule while w still exists,
    // also when KeyExpansion throws.
    const sekvora::detail::WipeOnExit wipeSchedule(w);
    FAESEngine->KeyExpansion(key, w, Nk);
    aes::detail::CmacSubkeys(w, Nk, K1, K2);
    return 0;
}

Integer TAESModes::MAC_GenerationBinaryBuffer(const TBytes& inputBuffer, const TBytes& macKey, Integer keySizeBits,
                                              TBytes& tagBuffer, Integer tagSizeBits) const {
    if (inputBuffer.empty() || tagBuffer.empty() || macKey.empty()) return kAesEmptyInput;
    Cardinal nk = 0;
    // The tag buffer must have room for 16 bytes even when a shorter tag is asked for, because the
    // copy below writes the whole block.
    if (const Integer code = CheckMacCall(macKey, keySizeBits, tagBuffer, 16, tagSizeBits, nk)) return code;
    const TCharArray16 T = Truncated(MessageTag(inputBuffer.data(), inputBuffer.size(), macKey, nk), tagSizeBits);
    std::copy(T.begin(), T.end(), tagBuffer.begin());
    return 0;
}

Integer TAESModes::MAC_VerificationBinaryBuffer(const TBytes& inputBuffer, const TBytes& macKey, Integer keySizeBits,
                                                const TBytes& tagBuffer, Integer tagSizeBits) const {
    // inputBuffer is not tested here, so an empty message goes on to be checked against its own
    // CMAC.
    if (macKey.empty() || tagBuffer.empty()) return kAesEmptyInput;
    Cardinal nk = 0;
    if (const Integer code = CheckMacCall(macKey, keySizeBits, tagBuffer, ComparedBytes(tagSizeBits), tagSizeBits, nk))
        return code;
    return Compare(MessageTag(inputBuffer.data(), inputBuffer.size(), macKey, nk), tagBuffer, tagSizeBits);
}

Integer TAESModes::MAC_VerificationString(const String& inputString, Integer /*inputSizeBytes*/, const TBytes& macKey,
                                          Integer keySizeBits, const TBytes& tagBuffer, Integer tagSizeBits) const {
    if (inputString.empty() || macKey.empty() || tagBuffer.empty()) return kAesEmptyInput;
    Cardinal nk = 0;
    if (const Integer code = CheckMacCall(macKey, keySizeBits, tagBuffer, ComparedBytes(tagSizeBits), tagSizeBits, nk))
        return code;
    TBytes message(inputString.size());
    // Each UTF-16 unit contributes its low byte only, so the message has as many bytes as the
    // string has units: 0x0041 becomes 0x41 and 0x20AC becomes 0xAC.
    std::transform(inputString.begin(), inputString.end(), message.begin(),
                   [](char16_t unit) { return static_cast<Byte>(unit & 0xFF); });
    return Compare(MessageTag(message.data(), message.size(), macKey, nk), tagBuffer, tagSizeBits);
}

Integer TAESModes::MAC_GenerationFile(const String& inputFilePath, const TBytes& macKey, Integer keySizeBits,
                                      TBytes& tagBuffer, Integer tagSizeBits) const {
    if (inputFilePath.empty() || tagBuffer.empty() || macKey.empty()) return kAesEmptyInput;
    TCharArray16 T{};
    // tagBuffer is written only after the whole file has been read, so a failure leaves its old
    // content in place.
    if (const Integer code = FileTag(inputFilePath, macKey, keySizeBits, tagBuffer, 16, tagSizeBits, T)) return code;
    T = Truncated(T, tagSizeBits);
    std::copy(T.begin(), T.end(), tagBuffer.begin());
    return 0;
}

Integer TAESModes::MAC_VerificationFile(const String& inputFilePath, const TBytes& macKey, Integer keySizeBits,
                                        const TBytes& tagBuffer, Integer tagSizeBits) const {
    if (inputFilePath.empty() || macKey.empty() || tagBuffer.empty()) return kAesEmptyInput;
    TCharArray16 T{};
    if (const Integer code =
            FileTag(inputFilePath, macKey, keySizeBits, tagBuffer, ComparedBytes(tagSizeBits), tagSizeBits, T))
        return code;
    // FileTag has already made sure that tagBuffer holds the compared bytes; a 64-bit tag needs
    // only 8 of them here, not 16.
    return Compare(T, tagBuffer, tagSizeBits);
}

String TAESModes::GenerateFromStream(TStream& s, const TBytes& key) const {
    const Cardinal nk = KeyWordsOfLength(key.size());
    if (nk == 0) throw ESekvora(kAesBadKeySize);
    // The tag covers the stream from its start, wherever the caller left the position; StreamTag
    // alone would begin at the current one.
    s.SetPosition(0);
    const TCharArray16 T = StreamTag(s, key.data(), nk);
    // Each tag byte is widened to one character with no text encoding, so 0x9F becomes the unit
    // 0x009F and the string always has 16 units, possibly including zeros.
    String text(16, u'\0');
    std::copy(T.begin(), T.end(), text.begin());
    return text;
}

Integer TAESModes::VerifyFromStream(TStream& s, const String& t, const TBytes& key) const {
    // Tested here as well so that a bad key comes back as a code; GenerateFromStream would throw
    // for it. Exceptions raised by the stream itself still pass through.
    if (KeyWordsOfLength(key.size()) == 0) return kAesBadKeySize;
    const String computed = GenerateFromStream(s, key);
    // The lengths must agree before the loop, which indexes t by the length of computed.
    if (t.size() != computed.size()) return kAesMacMismatch;
    // Differences are gathered with OR and judged once at the end, so the loop makes all 16 steps
    // wherever the first mismatch lies.
    char16_t difference = 0;
    for (std::size_t i = 0; i < computed.size(); ++i)
        difference = static_cast<char16_t>(difference | (computed[i] ^ t[i]));
    return difference == 0 ? 0 : kAesMacMismatch;
}

}  // namespace sekvora
