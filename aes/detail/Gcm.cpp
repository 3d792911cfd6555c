/*
 * Computes GCM ciphertext or plaintext and the tag, piece by piece. The constructor derives the
 * hash subkey and J0 from key and IV; AddData hashes the additional data into FX, Text then steps
 * FCounter and hashes the ciphertext into the same FX, and Tag closes the hash with both lengths.
 * Since FX is one running value, additional data must come before text, and a piece that is not a
 * multiple of 16 bytes must be the last of its kind.
 */
#include "Gcm.h"

#include <cstring>

#include "../../foundation/detail/Endian.h"
#include "../../foundation/detail/SecureWipe.h"
#include "../../foundation/detail/StackScrub.h"
#include "BlockCipher.h"

namespace sekvora::aes::detail {

namespace {

void StoreLengths(Byte* block, std::uint64_t dataBytes, std::uint64_t textBytes) {
    sekvora::detail::StoreBigEndian64(block, dataBytes * 8);
    sekvora::detail::StoreBigEndian64(block + 8, textBytes * 8);
}

// GHASH over whole blocks and a last piece padded with zero bytes.
void HashPadded(const GhashKey& key, TCharArray16& X, const Byte* data, std::size_t length) {
    // For 20 bytes this hashes one whole block, then the last 4 bytes followed by 12 zeros. Empty
    // input adds no padding block.
    const std::size_t whole = length / 16;
    GhashBlocks(key, X, data, whole);
    if (length % 16 != 0) {
        TCharArray16 last{};
        std::memcpy(last.data(), data + 16 * whole, length % 16);
        GhashBlocks(key, X, last.data(), 1);
    }
}

}  // namespace

GcmComputation::GcmComputation(const Byte* key, Cardinal nk, const Byte* iv, std::size_t ivLength) {
    ExpandKey(key, FKey.w, nk);
    FKey.nk = nk;
    TCharArray16 H{};
    EncryptBlocks(FKey.w, nk, H.data(), H.data(), 1);
    PrepareGhashKey(H, FKey.ghash);
    sekvora::detail::SecureWipe(H.data(), H.size());

    if (ivLength == 12) {
        std::memcpy(FJ0.data(), iv, 12);
        FJ0[15] = 1;
    } else {
        // Any other IV length is hashed: the padded IV, then eight zero bytes and its length in
        // bits. FJ0 serves as the running hash value, so it must still be zero here.
        HashPadded(FKey.ghash, FJ0, iv, ivLength);
        TCharArray16 lengths{};
        sekvora::detail::StoreBigEndian64(lengths.data() + 8, static_cast<std::uint64_t>(ivLength) * 8);
        GhashBlocks(FKey.ghash, FJ0, lengths.data(), 1);
    }
    // The counter is stepped before each use, so the first text block takes inc32(J0) and J0
    // itself is left for the tag.
    FCounter = FJ0;
}

GcmComputation::~GcmComputation() {
    sekvora::detail::SecureWipe(&FKey, sizeof FKey);
    sekvora::detail::SecureWipe(FCounter.data(), FCounter.size());
    sekvora::detail::SecureWipe(FX.data(), FX.size());
    sekvora::detail::ScrubStack();
}

void GcmComputation::AddData(const Byte* data, std::size_t length) {
    HashPadded(FKey.ghash, FX, data, length);
    FDataBytes += length;
}

void GcmComputation::Encrypt(const Byte* in, Byte* out, std::size_t length) {
    Text(in, out, length, true);
}

void GcmComputation::Decrypt(const Byte* in, Byte* out, std::size_t length) {
    Text(in, out, length, false);
}

void GcmComputation::Text(const Byte* in, Byte* out, std::size_t length, bool encrypt) {
    const std::size_t whole = length / 16;
    if (encrypt)
        GcmEncryptBlocks(FKey, FCounter, FX, in, out, whole);
    else
        GcmDecryptBlocks(FKey, FCounter, FX, in, out, whole);
    FTextBytes += length;
    const std::size_t rest = length % 16;
    if (rest == 0) return;
    // The last piece: the unused keystream bytes are dropped and the hashed block carries zeros after the text.
    in += 16 * whole;
    out += 16 * whole;
    TCharArray16 keystream = FCounter;
    Increment32Block(keystream.data());
    // Saved before the encryption below overwrites the counter block with keystream.
    FCounter = keystream;
    EncryptBlocks(FKey.w, FKey.nk, keystream.data(), keystream.data(), 1);
    TCharArray16 cipher{};
    for (std::size_t i = 0; i < rest; ++i) {
        const Byte result = static_cast<Byte>(in[i] ^ keystream[i]);
        // In place, in[i] and out[i] are the same byte, so the ciphertext must be taken before
        // out[i] is written.
        cipher[i] = encrypt ? result : in[i];
        out[i] = result;
    }
    GhashBlocks(FKey.ghash, FX, cipher.data(), 1);
    sekvora::detail::SecureWipe(keystream.data(), keystream.size());
}

TCharArray16 GcmComputation::Tag() {
    TCharArray16 lengths;
    StoreLengths(lengths.data(), FDataBytes, FTextBytes);
    // Closing the hash on a copy leaves FX as it was.
    TCharArray16 X = FX;
    GhashBlocks(FKey.ghash, X, lengths.data(), 1);
    TCharArray16 T;
    EncryptBlocks(FKey.w, FKey.nk, FJ0.data(), T.data(), 1);
    for (std::size_t i = 0; i < 16; ++i) T[i] ^= X[i];
    return T;
}

}  // namespace sekvora::aes::detail
