/*
 * Frames the input of the customized Keccak functions and runs it through one sponge. Each
 * operation maps hashSize or version to a SHAKE variant and returns an error code before any field
 * changes, then stores the variant in Shake so that ShakeRateBytes can pick the matching rate.
 * KMAC and TupleHash hand their framed pieces to CustomizedShake, which absorbs a padded block of
 * name and customization first and squeezes last. cSHAKE takes the same route unless both of its
 * strings are empty.
 */
#include <initializer_list>
#include <span>

#include "../foundation/TConvert.h"
#include "../foundation/detail/SecureWipe.h"
#include "../foundation/detail/StackScrub.h"
#include "../foundation/errorlist/ErrorCodes.h"
#include "TSHA3Core.h"
#include "detail/Sp800185Encoding.h"
#include "detail/Keccak.h"

namespace sekvora {

namespace {

using namespace errorlist;
using hash::detail::AppendEncodedString;
using hash::detail::BytePad;
using hash::detail::EncodeString;
using hash::detail::KeccakSponge;
using hash::detail::RightEncode;
using Piece = std::span<const Byte>;

using hash::detail::kCShakeDomain;

// Plain byte arrays rather than string literals: a terminating zero would be counted in the
// encoded length and change every result.
constexpr Byte kKmacName[] = {'K', 'M', 'A', 'C'};
constexpr Byte kTupleHashName[] = {'T', 'u', 'p', 'l', 'e', 'H', 'a', 's', 'h'};

// Writes variant only on success, so callers may leave it uninitialised until the check has
// passed.
bool VariantForHashSize(THSize3 size, THShake& variant) {
    if (size != THSize3::shs256 && size != THSize3::shs512) return false;
    variant = size == THSize3::shs256 ? THShake::hss128 : THShake::hss256;
    return true;
}

// Stricter than the version rule of BufferHashXOF: a number other than 256 or 512 is refused
// instead of falling to the 256-bit variant.
bool VariantForVersion(Cardinal version, THShake& variant) {
    if (version != 256 && version != 512) return false;
    variant = version == 256 ? THShake::hss128 : THShake::hss256;
    return true;
}

// cSHAKE with a non-empty N or S over the concatenation of `message`, so that
// KMAC and TupleHash frame X without copying it.
void CustomizedShake(std::size_t rateBytes, Piece name, Piece customization, std::initializer_list<Piece> message,
                     TBytes& out) {
    // Both strings carry their own length, so bytes cannot move from name to customization
    // unnoticed. For KMAC with no customization at rate 168, the standard framing is 2 bytes for
    // the rate, 6 for the name and 2 for the empty string, zero-filled to 168, so the message
    // starts on a block boundary.
    TBytes strings = EncodeString(name);
    AppendEncodedString(strings, customization);
    const TBytes prefix = BytePad(strings, rateBytes);
    KeccakSponge sponge(rateBytes, kCShakeDomain);
    sponge.Absorb(prefix.data(), prefix.size());
    // The sponge keeps its position between calls, so the pieces give the same result as one
    // joined buffer.
    for (const Piece piece : message) sponge.Absorb(piece.data(), piece.size());
    sponge.Squeeze(out.data(), out.size());
}

}  // namespace

Integer TSHA3Core::cSHAKE(const TBytes& inputBuffer, Cardinal /*hashSizeBits*/, const TBytes& salt, const TBytes& S,
                          Integer NSizeBytes, TBytes& ResHash) {
    THShake variant;
    if (!VariantForHashSize(FHashSize, variant)) return kSha3SizeNotSupported;
    if (NSizeBytes < 0 || static_cast<std::size_t>(NSizeBytes) > S.size() || ResHash.empty()) return kSha3EmptyInput;
    FHShake = variant;
    const std::size_t rate = ShakeRateBytes();
    // With both strings empty the standard defines cSHAKE as SHAKE, which has another domain byte
    // and no prefix; CustomizedShake would give a different output here.
    if (NSizeBytes == 0 && salt.empty()) {
        ShakeSponge(inputBuffer.data(), inputBuffer.size(), ResHash.data(), ResHash.size());
        return 0;
    }
    CustomizedShake(rate, Piece(S.data(), static_cast<std::size_t>(NSizeBytes)), salt, {inputBuffer}, ResHash);
    return 0;
}

Integer TSHA3Core::cSHAKE_BufferHash(const TBytes& inputBuffer, Cardinal hashSizeBits, const TBytes& salt,
                                     TBytes& ResHash, Cardinal /*version*/) {
    return cSHAKE(inputBuffer, hashSizeBits, salt, TBytes(), 0, ResHash);
}

Integer TSHA3Core::BufferHashKMAC(const TBytes& key, const TBytes& inputBuffer, Cardinal hashSizeBits,
                                  const TBytes& salt, TBytes& bufferHash, Cardinal version) {
    THShake variant;
    if (!VariantForVersion(version, variant)) return kSha3SizeNotSupported;
    FHShake = variant;
    const std::size_t rate = ShakeRateBytes();
    // Both buffers contain the whole key, hence the secret holders instead of plain arrays.
    const sekvora::detail::SecretBytes encodedKey(EncodeString(key));
    const sekvora::detail::SecretBytes keyBlock(BytePad(encodedKey.Get(), rate));
    // The framed length is the caller's hashSizeBits, not the size of bufferHash, so two calls
    // that differ only in hashSizeBits give unrelated outputs.
    const TBytes length = RightEncode(hashSizeBits);
    CustomizedShake(rate, kKmacName, salt, {keyBlock.Get(), inputBuffer, length}, bufferHash);
    // The keyed sponge went through the frames below and the vector registers.
    sekvora::detail::ScrubStack();
    return 0;
}

Integer TSHA3Core::TupleHASHBufferHash(const TStringList& s, Cardinal /*hashSizeBits*/, const String& salt,
                                       TBytes& ResHash, Cardinal /*version*/) {
    THShake variant;
    if (!VariantForHashSize(FHashSize, variant)) return kSha3SizeNotSupported;
    if (ResHash.empty()) return kSha3EmptyInput;
    TConvert convert;
    TBytes tuple;
    // Each element is framed with its length, so the tuples (ab, c) and (a, bc) hash differently.
    // An empty list leaves tuple empty and is still hashed.
    for (const String& element : s) AppendEncodedString(tuple, convert.StringToTBytes(element));
    const TBytes length = RightEncode(8 * static_cast<UInt64>(ResHash.size()));
    // Must come before the next statement, where ShakeRateBytes reads Shake.
    FHShake = variant;
    CustomizedShake(ShakeRateBytes(), kTupleHashName, convert.StringToTBytes(salt), {tuple, length}, ResHash);
    return 0;
}

}  // namespace sekvora
