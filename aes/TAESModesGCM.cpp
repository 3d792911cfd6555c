/*
 * Encrypts and authenticates with AES-GCM over buffers and streams, and offers the single steps of
 * the mode as separate methods. The whole-message methods check their arguments, set up a
 * GcmComputation from key and IV, feed it the additional data, then the text, and take the tag
 * last. The stream pair works in chunks and, when the caller gives no IV, keeps it in front of the
 * ciphertext. The block-level methods hold no running state of their own: counter, hash value, key
 * schedule and table belong to the caller, who passes them from one call to the next.
 */
#include <algorithm>
#include <cstring>

#include "../foundation/Exception.h"
#include "../foundation/TRandomCore.h"
#include "../foundation/detail/ConstantTimeEqual.h"
#include "../foundation/detail/Endian.h"
#include "../foundation/detail/ReadFully.h"
#include "../foundation/detail/SecureWipe.h"
#include "../foundation/errorlist/ESekvora.h"
#include "../foundation/errorlist/ErrorCodes.h"
#include "TAESModes.h"
#include "detail/AuthSupport.h"
#include "detail/Gcm.h"
#include "detail/Ghash.h"

namespace sekvora {

namespace {

using aes::detail::GcmComputation;
using aes::detail::kChunkBytes;
using aes::detail::KeyWordsOfLength;
using aes::detail::kGcmMaxTextBytes;
using sekvora::detail::ReadFully;
using sekvora::detail::SecretBytes;
using namespace errorlist;

// The stream forms use exactly this many IV bytes: a longer IV counts only with its first twelve,
// a shorter one is refused, and an empty one means that the IV travels in the stream.
constexpr std::size_t kStreamIVBytes = 12;

// The checks both buffer operations share, in their order; 0 when the call may go ahead.
Integer CheckBufferCall(std::size_t inputBytes, const TBytes& output, const TBytes& gcmKey, const TBytes& IV,
                        const TBytes& tagBuffer, Integer tagSizeBits) {
    if (gcmKey.empty() || IV.empty() || tagBuffer.empty() || output.size() < inputBytes) return kAesEmptyInput;
    // Must precede the next test, whose cast to an unsigned size relies on a positive value. Sizes
    // that are not whole bytes are rounded down: 100 bits stand for 12 tag bytes.
    if (tagSizeBits < 32 || tagSizeBits > 128) return kAesBadTagSize;
    if (tagBuffer.size() < static_cast<std::size_t>(tagSizeBits / 8) || inputBytes > kGcmMaxTextBytes)
        return kAesEmptyInput;
    if (KeyWordsOfLength(gcmKey.size()) == 0) return kAesBadKeySize;
    return 0;
}

// The checks both stream operations share, in their order.
Integer CheckStreamCall(const TBytes& key, const TBytes& IVBytes) {
    if (KeyWordsOfLength(key.size()) == 0) return kAesBadKeySize;
    // An empty IV passes on purpose: encryption then draws one and decryption reads it from the
    // input.
    if (!IVBytes.empty() && IVBytes.size() < kStreamIVBytes) return kAesEmptyInput;
    return 0;
}

// All streams are processed from their start, whatever their positions were. This has to happen
// before the IV is read or written, since that moves the positions on.
void Rewind(TStream& input, TStream& output, TStream* addData, TStream& tag) {
    input.SetPosition(0);
    output.SetPosition(0);
    tag.SetPosition(0);
    if (addData != nullptr) addData->SetPosition(0);
}

// A stream that held a longer content before keeps nothing of it behind what was just written.
void CutAtPosition(TStream& stream) {
    stream.CutAt(stream.Position());
}

// Must run before any text is processed, because GCM hashes the additional data ahead of the
// ciphertext. A null stream counts as no additional data. The chunk is only borrowed, and
// StreamText overwrites it afterwards.
void AddStreamData(GcmComputation& gcm, TStream* addData, SecretBytes& chunk) {
    if (addData == nullptr) return;
    for (;;) {
        const std::size_t got = ReadFully(*addData, chunk.data(), kChunkBytes);
        gcm.AddData(chunk.data(), got);
        if (got < kChunkBytes) return;
    }
}

// Runs the rest of input through the computation and out, one chunk at a time, in place in chunk.
void StreamText(GcmComputation& gcm, TStream& input, TStream& output, SecretBytes& chunk, bool encrypt) {
    for (;;) {
        const std::size_t got = ReadFully(input, chunk.data(), kChunkBytes);
        if (encrypt)
            gcm.Encrypt(chunk.data(), chunk.data(), got);
        else
            gcm.Decrypt(chunk.data(), chunk.data(), got);
        output.WriteBuffer(chunk.data(), static_cast<Int64>(got));
        // A short read marks the end of the input. Text that fills its last chunk exactly costs
        // one more round with got = 0, which writes nothing.
        if (got < kChunkBytes) break;
    }
    CutAtPosition(output);
}

}  // namespace

Integer TAESModes::GCM_EncryptBinaryBuffer(const TBytes& inputBuffer, const TBytes& additionalDataBuffer,
                                           TBytes& OutputBuffer, const TBytes& gcmKey, const TBytes& IV,
                                           TBytes& tagBuffer, Integer tagSizeBits) const {
    const std::size_t n = inputBuffer.size();
    // An empty text may come with an empty output buffer; the tag then authenticates the
    // additional data alone.
    if (OutputBuffer.empty() && n != 0) return kAesEmptyInput;
    if (const Integer code = CheckBufferCall(n, OutputBuffer, gcmKey, IV, tagBuffer, tagSizeBits)) return code;

    GcmComputation gcm(gcmKey.data(), KeyWordsOfLength(gcmKey.size()), IV.data(), IV.size());
    gcm.AddData(additionalDataBuffer.data(), additionalDataBuffer.size());
    gcm.Encrypt(inputBuffer.data(), OutputBuffer.data(), n);
    const TCharArray16 T = gcm.Tag();
    // Writes only the whole bytes of the requested size, so a 96-bit tag fills 12 bytes and the
    // rest of tagBuffer keeps its content.
    std::memcpy(tagBuffer.data(), T.data(), static_cast<std::size_t>(tagSizeBits / 8));
    return 0;
}

Integer TAESModes::GCM_DecryptBinaryBuffer(const TBytes& inputBuffer, const TBytes& additionalDataBuffer,
                                           TBytes& outputBuffer, const TBytes& gcmKey, const TBytes& IV,
                                           const TBytes& tagBuffer, Integer tagSizeBits) const {
    const std::size_t n = inputBuffer.size();
    if (const Integer code = CheckBufferCall(n, outputBuffer, gcmKey, IV, tagBuffer, tagSizeBits)) return code;

    GcmComputation gcm(gcmKey.data(), KeyWordsOfLength(gcmKey.size()), IV.data(), IV.size());
    gcm.AddData(additionalDataBuffer.data(), additionalDataBuffer.size());
    gcm.Decrypt(inputBuffer.data(), outputBuffer.data(), n);
    const TCharArray16 T = gcm.Tag();
    if (!sekvora::detail::ConstantTimeEqual(T.data(), tagBuffer.data(), static_cast<std::size_t>(tagSizeBits / 8))) {
        // The plaintext is already in outputBuffer when the tag is known, so a mismatch clears
        // those n bytes and the caller never gets unauthenticated text.
        sekvora::detail::SecureWipe(outputBuffer.data(), n);
        return kAesGcmTagMismatch;
    }
    return 0;
}

void TAESModes::EncryptAndGenerateFromStream(TStream& inputStream, TStream& outputStream, TStream* addDataStream,
                                             TStream& tagStream, const TBytes& key, const TBytes& IVBytes) const {
    if (const Integer code = CheckStreamCall(key, IVBytes)) throw ESekvora(code);
    Rewind(inputStream, outputStream, addDataStream, tagStream);
    // Checked before anything is written, so an oversized input leaves the output's content as it
    // was.
    if (static_cast<UInt64>(inputStream.Size()) > kGcmMaxTextBytes) throw ESekvora(kAesEmptyInput);

    TCharArray16 iv{};
    const bool drawn = IVBytes.empty();
    if (drawn) {
        // Sixteen are drawn and twelve used, as stored streams of this library have always been made.
        if (TRandomCore::GetRandomBytes(16, iv.data()) != 0) throw Exception(u"AES GCM: the random source failed");
    } else {
        // A caller who supplies the IV must not use the same one twice with one key: in GCM a
        // repeat reuses the keystream and undermines the tags.
        std::memcpy(iv.data(), IVBytes.data(), kStreamIVBytes);
    }
    GcmComputation gcm(key.data(), KeyWordsOfLength(key.size()), iv.data(), kStreamIVBytes);
    // The IV goes out ahead of the ciphertext, where DecryptAndVerifyFromStream looks for it when
    // it is called without one. An IV given by the caller is not stored.
    if (drawn) outputStream.WriteBuffer(iv.data(), kStreamIVBytes);
    SecretBytes chunk(kChunkBytes);  // plaintext between reads and writes
    AddStreamData(gcm, addDataStream, chunk);
    StreamText(gcm, inputStream, outputStream, chunk, true);
    const TCharArray16 T = gcm.Tag();
    // The stored tag is always the full 16 bytes; a shorter size can be chosen only when
    // verifying.
    tagStream.WriteBuffer(T.data(), 16);
    CutAtPosition(tagStream);
}

Integer TAESModes::DecryptAndVerifyFromStream(TStream& inputStream, TStream& outputStream, TStream* addDataStream,
                                              TStream& tagStream, const TBytes& key, const TBytes& IVBytes,
                                              Integer tagSizeBits) const {
    if (const Integer code = CheckStreamCall(key, IVBytes)) return code;
    if (tagSizeBits < 8 || tagSizeBits > 128) return kAesBadTagSize;
    Rewind(inputStream, outputStream, addDataStream, tagStream);
    const bool ivInStream = IVBytes.empty();
    const UInt64 inputBytes = static_cast<UInt64>(inputStream.Size());
    // Must come before the subtraction below, which is unsigned: 5 input bytes minus 12 would wrap
    // to a huge number.
    if (ivInStream && inputBytes < kStreamIVBytes) return kAesEmptyInput;
    // The limit applies to the text alone, so a leading IV is not counted: of 112 input bytes, 100
    // are ciphertext.
    if (inputBytes - (ivInStream ? kStreamIVBytes : 0) > kGcmMaxTextBytes) return kAesEmptyInput;

    TCharArray16 iv{};
    // Reading the IV leaves the input at byte 12, exactly where StreamText has to start; with a
    // caller's IV the ciphertext starts at byte 0.
    if (!ivInStream)
        std::memcpy(iv.data(), IVBytes.data(), kStreamIVBytes);
    else if (ReadFully(inputStream, iv.data(), kStreamIVBytes) < kStreamIVBytes)
        return kAesEmptyInput;
    GcmComputation gcm(key.data(), KeyWordsOfLength(key.size()), iv.data(), kStreamIVBytes);
    SecretBytes chunk(kChunkBytes);
    AddStreamData(gcm, addDataStream, chunk);
    StreamText(gcm, inputStream, outputStream, chunk, false);
    const TCharArray16 T = gcm.Tag();
    TCharArray16 expected{};
    const std::size_t tagBytes = static_cast<std::size_t>(tagSizeBits / 8);
    // Up to 16 bytes are read but only tagBytes are required, so a stored 12-byte tag can be
    // verified at 96 bits.
    if (ReadFully(tagStream, expected.data(), 16) < tagBytes) return kAesGcmTagMismatch;
    return sekvora::detail::ConstantTimeEqual(T.data(), expected.data(), tagBytes) ? 0 : kAesGcmTagMismatch;
}

void TAESModes::MultGCM(const TCharArray16& X, const TCharArray16& Y, TCharArray16& Res) const {
    aes::detail::GfMultiply(X, Y, Res);
}

// Gives the product of X and the H from which PrecomputeM built M, the same value as MultGCM(X, H,
// res), but by table lookup.
Integer TAESModes::MultGCM2(const TCharArray16& X, TCharArray16& res, const TCharArray16_256_16& M) const {
    aes::detail::GfMultiplyTable(X, M, res);
    return 0;
}

// The table depends on H alone, so it can serve every block under one key and must be rebuilt when
// the key changes.
Integer TAESModes::PrecomputeM(const TCharArray16& H, TCharArray16_256_16& M) const {
    aes::detail::GfBuildTable(H, M);
    return 0;
}

// Hashes auth from a zero start value, with the last block padded with zeros: 20 bytes make two
// blocks, the second holding 4 bytes and 12 zeros. No length block is added, and empty input
// returns 16 zero bytes.
TCharArray16 TAESModes::GHASH(const TCharArray16& H, const TBytes& auth) const {
    TCharArray16 X{};
    for (std::size_t at = 0; at < auth.size(); at += 16) {
        TCharArray16 block{};
        std::memcpy(block.data(), auth.data() + at, std::min<std::size_t>(16, auth.size() - at));
        PartCGHASH(H, block, X);
    }
    return X;
}

// One GHASH step, X = (X xor C) * H. X carries the hash from block to block, so it must start at
// zero and the blocks must come in message order.
Integer TAESModes::PartCGHASH(const TCharArray16& H, const TCharArray16& C, TCharArray16& X) const {
    for (std::size_t i = 0; i < 16; ++i) X[i] ^= C[i];
    aes::detail::GfMultiply(X, H, X);
    return 0;
}

// The same step as PartCGHASH through the table; the two can be mixed within one message if M was
// built from the same H.
Integer TAESModes::PartCGHASH2(const TCharArray16& C, TCharArray16& X, const TCharArray16_256_16& M) const {
    for (std::size_t i = 0; i < 16; ++i) X[i] ^= C[i];
    aes::detail::GfMultiplyTable(X, M, X);
    return 0;
}

// Only the last four bytes count, as a big-endian number that wraps without a carry into the first
// twelve: FF FF FF FF becomes 00 00 00 00.
void TAESModes::Increment32(TCharArray16& A) const {
    aes::detail::Increment32Block(A.data());
}

Integer TAESModes::MSB(Integer B, const TCharArray16& X, TCharArray16& res) const {
    // Values from 129 to 135 are accepted and treated as 128 by the min below. B = 0 succeeds
    // without touching res, so the caller must not expect it to be cleared.
    if (B < 0 || B > 135) return kAesBadBlockLength;
    if (B == 0) return 0;
    aes::detail::LeftmostBits(X, static_cast<std::size_t>(std::min(B, 128)), res);
    return 0;
}

// Builds the closing GHASH block. GCM counts these lengths in bits and nothing is converted here,
// so 20 bytes of data are passed as 160, which puts A0 in byte 7.
void TAESModes::ConcatlenAlenC(UInt64 lenA, UInt64 lenC, TCharArray16& res) const {
    sekvora::detail::StoreBigEndian64(res.data(), lenA);
    sekvora::detail::StoreBigEndian64(res.data() + 8, lenC);
}

namespace {

// counter = inc32(counter); out = in xor Cipher(counter). in and out may be the same block.
void CounterStep(const TAESCore& core, const TCharArray16& in, TCharArray16& out, TCharArray16& counter,
                 const TCharArray60_4& w, Cardinal Nk) {
    // The counter is advanced before it is used, so a caller starting with the initial counter
    // block encrypts the first text block with its successor and keeps the initial value for the
    // tag.
    aes::detail::Increment32Block(counter.data());
    TCharArray16 keystream;
    core.Cipher(counter, keystream, w, Nk);
    for (std::size_t i = 0; i < 16; ++i) out[i] = static_cast<Byte>(in[i] ^ keystream[i]);
    // The keystream would turn the ciphertext block back into plaintext, so it is not left on the
    // stack.
    sekvora::detail::SecureWipe(keystream.data(), keystream.size());
}

}  // namespace

// Handles one full block. The hash step must follow the counter step because GHASH runs over the
// ciphertext, which is in C only by then.
void TAESModes::GCMEncryptionLoop(const TCharArray16& P, TCharArray16& C, TCharArray16& counter, TCharArray16& X,
                                  const TCharArray16& H, const TCharArray60_4& w, Cardinal Nk) const {
    CounterStep(*FAESEngine, P, C, counter, w, Nk);
    PartCGHASH(H, C, X);
}

void TAESModes::GCMEncryptionLoop(const TCharArray16& P, TCharArray16& C, TCharArray16& counter, TCharArray16& X,
                                  const TCharArray16_256_16& M, const TCharArray60_4& w, Cardinal Nk) const {
    CounterStep(*FAESEngine, P, C, counter, w, Nk);
    PartCGHASH2(C, X, M);
}

void TAESModes::GCMDecryptionLoop(const TCharArray16& C, TCharArray16& P, TCharArray16& counter, TCharArray16& X,
                                  const TCharArray16& H, const TCharArray60_4& w, Cardinal Nk) const {
    // P may be the same block as C, and the counter step would then overwrite the ciphertext that
    // the hash still needs; hence the copy.
    const TCharArray16 cipher = C;
    CounterStep(*FAESEngine, cipher, P, counter, w, Nk);
    PartCGHASH(H, cipher, X);
}

// The table form of the method above; M must come from the H of the same key as w, or the hash
// will not match the one made on encryption.
void TAESModes::GCMDecryptionLoop(const TCharArray16& C, TCharArray16& P, TCharArray16& counter, TCharArray16& X,
                                  const TCharArray16_256_16& M, const TCharArray60_4& w, Cardinal Nk) const {
    const TCharArray16 cipher = C;
    CounterStep(*FAESEngine, cipher, P, counter, w, Nk);
    PartCGHASH2(cipher, X, M);
}

}  // namespace sekvora
