/*
 * Computes SHA-1 digests of strings, buffers, files and streams, and HMAC-SHA1. The methods that
 * fill a caller's array check its size first, work into a local Digest and copy it out as the last
 * step, so a failure leaves the array as it was. Hash is a text wrapper around BufferHash.
 * BlockHash stands apart: it runs the bare compression function on the caller's own state, without
 * padding.
 */
#include "TSHA1.h"

#include <algorithm>
#include <array>
#include <memory>

#include "../foundation/Exception.h"
#include "../foundation/TFileStream.h"
#include "../foundation/detail/StackScrub.h"
#include "detail/Sha1Compress.h"
#include "detail/Sha1Hasher.h"
#include "detail/StreamHash.h"

namespace sekvora {

namespace {

using hash::detail::Sha1Hasher;
constexpr std::size_t kDigestSize = Sha1Hasher::DigestSize;
using Digest = std::array<Byte, kDigestSize>;

void RequireOutput(const TBytes& out, const char16_t* operation) {
    if (out.size() < kDigestSize) throw Exception(u"Illegal hash size in SHA1 %s", {operation});
}

Digest DigestOf(const TBytes& data) {
    Sha1Hasher hasher;
    hasher.Update(data.data(), data.size());
    Digest digest;
    hasher.Final(digest.data());
    return digest;
}

// Copies without a size check, so RequireOutput must have passed for out beforehand.
void Store(const Digest& digest, TBytes& out) {
    std::copy(digest.begin(), digest.end(), out.begin());
}

}  // namespace

TSHA1::TSHA1(TComponent* /*AOwner*/) : TVQKCryptBase(nullptr) {}

TSHA1::TSHA1() : TVQKCryptBase(nullptr) {}

TSHA1::TSHA1(TConvertType AType) : TVQKCryptBase(nullptr), FOutputFormat(AType) {}

String TSHA1::Hash(const String& inputString) {
    TConvert converter(TConvertType::raw);
    // Sized in advance because BufferHash refuses a short array instead of growing it.
    TBytes digest(kDigestSize);
    BufferHash(converter.StringToTBytes(inputString), digest);
    const String raw = converter.TBytesToString(digest);
    if (FOutputFormat == TConvertType::raw) return raw;
    converter.SetAType(FOutputFormat);
    return converter.CharToFormat(raw);
}

void TSHA1::BufferHash(const TBytes& inputBuffer, TBytes& bHash) {
    RequireOutput(bHash, u"BufferHash");
    Store(DigestOf(inputBuffer), bHash);
}

void TSHA1::FileHash(const String& inputFilePath, TBytes& fHash) {
    // Checked before the file is opened, so a short array is reported even when the path is bad.
    RequireOutput(fHash, u"FileHash");
    std::unique_ptr<TFileStream> file;
    try {
        file = std::make_unique<TFileStream>(inputFilePath, TFileMode::fmOpenRead);
    } catch (const Exception&) {
        throw Exception(u"Cannot open file %s in SHA1", {inputFilePath});
    }
    Sha1Hasher hasher;
    bool complete = false;
    try {
        // A short read returns false and a stream failure throws; both end in the same read error
        // message below.
        complete = hash::detail::HashStreamBytes(hasher, *file, file->Size());
    } catch (const Exception&) {
        complete = false;
    }
    if (!complete) throw Exception(u"File read error (%s) in SHA1", {inputFilePath});
    Digest digest;
    hasher.Final(digest.data());
    Store(digest, fHash);
}

void TSHA1::HashStream(TStream& s, TBytes& sHash) {
    RequireOutput(sHash, u"HashStream");
    // The byte count passed below is the full size, so reading has to start at 0.
    s.SetPosition(0);
    Sha1Hasher hasher;
    if (!hash::detail::HashStreamBytes(hasher, s, s.Size())) throw Exception(u"Stream read error in SHA1 HashStream");
    Digest digest;
    hasher.Final(digest.data());
    Store(digest, sHash);
}

void TSHA1::BlockHash(const TMessage64& aMessage, std::span<const Cardinal> K, std::span<UInt64> H) {
    // Only raw pointers go to the compression function, so the lengths have to be checked here: 80
    // round constants and five state words.
    if (K.size() < 80 || H.size() < 5) throw Exception(u"Illegal table size in SHA1 BlockHash");
    std::uint32_t state[5];
    for (int i = 0; i < 5; ++i) state[i] = static_cast<std::uint32_t>(H[i]);
    hash::detail::Sha1CompressWithConstants(state, aMessage.data(), K.data());
    for (int i = 0; i < 5; ++i) H[i] = state[i];
}

void TSHA1::HashMAC(const TBytes& key, const TBytes& inputBuffer, TBytes& hmac) {
    RequireOutput(hmac, u"HashMAC");
    const hash::detail::HmacSha1 mac(key.data(), key.size());
    // The MAC goes to a local array, and hmac is written only after key and inputBuffer have been
    // read for the last time. That is what lets hmac be the same array as either of them.
    Digest result;
    mac.Compute(inputBuffer.data(), inputBuffer.size(), result.data());
    // Has to follow Compute, whose calls leave keyed state in the stack frames below this one.
    sekvora::detail::ScrubStack();
    Store(result, hmac);
}

}  // namespace sekvora
