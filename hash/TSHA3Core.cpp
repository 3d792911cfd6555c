#include "TSHA3Core.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "../foundation/Exception.h"
#include "../foundation/TConvert.h"
#include "../foundation/TFileStream.h"
#include "../foundation/detail/ConstantTimeEqual.h"
#include "../foundation/detail/ReadFully.h"
#include "../foundation/detail/StackScrub.h"
#include "../foundation/errorlist/ESekvora.h"
#include "../foundation/errorlist/ErrorCodes.h"
#include "detail/Keccak.h"

namespace sekvora {

namespace {

using hash::detail::KeccakHmac;
using hash::detail::KeccakSponge;

using namespace errorlist;

using hash::detail::kHmacXofBlockBytes;
using hash::detail::kSha3Domain;
using hash::detail::kShakeDomain;

constexpr std::size_t kFileChunk = 8u * 1024u * 1024u;
// The least common multiple of the four SHA3 rates: every full piece is whole
// blocks of any of them and goes through the block seam in one call.
constexpr std::size_t kStreamChunk = 31824;

bool SHA3SizeFromBits(Cardinal bits, THSize3& size) {
    switch (bits) {
        case 224:
            size = THSize3::shs224;
            return true;
        case 256:
            size = THSize3::shs256;
            return true;
        case 384:
            size = THSize3::shs384;
            return true;
        case 512:
            size = THSize3::shs512;
            return true;
        default:
            return false;
    }
}

// Digest length in bytes of the fixed SHA3 sizes; 0 for shs1024.
std::size_t DigestBytes(THSize3 size) {
    switch (size) {
        case THSize3::shs224:
            return 28;
        case THSize3::shs256:
            return 32;
        case THSize3::shs384:
            return 48;
        case THSize3::shs512:
            return 64;
        case THSize3::shs1024:
            break;
    }
    return 0;
}

// Feeds the sponge everything the stream still holds, a buffer at a time.
void AbsorbToEnd(KeccakSponge& sponge, TStream& s, std::vector<Byte>& buffer) {
    for (;;) {
        const std::size_t got = sekvora::detail::ReadFully(s, buffer.data(), buffer.size());
        sponge.Absorb(buffer.data(), got);
        if (got < buffer.size()) break;
    }
}

}  // namespace

TSHA3Core::TSHA3Core(TComponent* /*AOwner*/) : TVQKCryptBase(nullptr) {}

TSHA3Core::TSHA3Core() : TVQKCryptBase(nullptr) {}

TSHA3Core::TSHA3Core(THSize3 AValue) : TVQKCryptBase(nullptr), FHashSize(AValue) {}

void TSHA3Core::SetHashSize(THSize3 value) {
    FHashSize = value;
    if (value == THSize3::shs512) FHShake = THShake::hss256;
}

void TSHA3Core::SetSponge(UInt64 capacityBits) {
    FCapacity = capacityBits;
    FRate = 1600 - capacityBits;
}

void TSHA3Core::Sponge(const Byte* input, std::size_t length, Byte domain, Byte* output, std::size_t outputLength) {
    if (FRate + FCapacity != 1600 || FRate % 8 != 0 || FRate == 0) return;
    KeccakSponge sponge(static_cast<std::size_t>(FRate / 8), domain);
    sponge.Absorb(input, length);
    sponge.Squeeze(output, outputLength);
}

void TSHA3Core::PermuteState(TBytes& state) {
    if (state.size() != hash::detail::kKeccakStateBytes)
        throw errorlist::ESekvora(String(u"The Keccak state must hold 200 bytes"));
    hash::detail::KeccakLanes lanes;
    hash::detail::KeccakLanesFromBytes(lanes, state.data());
    hash::detail::KeccakF1600(lanes);
    hash::detail::KeccakLanesToBytes(lanes, state.data());
}

void TSHA3Core::FIPSSHA3(const TBytes& input, TBytes& output) {
    const std::size_t digest = DigestBytes(FHashSize);
    if (digest == 0) throw errorlist::ESekvora(kSha3SizeNotSupported);
    SetSponge(16 * digest);
    Sponge(input.data(), input.size(), kSha3Domain, output.data(), output.size());
}

void TSHA3Core::FIPSSHAKE(const TBytes& input, TBytes& output) {
    ShakeSponge(input.data(), input.size(), output.data(), output.size());
}

std::size_t TSHA3Core::ShakeRateBytes() {
    switch (FHShake) {
        case THShake::hss128:
            SetSponge(256);
            break;
        case THShake::hss256:
            SetSponge(512);
            break;
        case THShake::hss256c:
            SetSponge(912);
            break;
        default:
            // No sponge of that name: leave parameters that make the sponge do nothing.
            FRate = 0;
            FCapacity = 0;
            break;
    }
    return static_cast<std::size_t>(FRate / 8);
}

void TSHA3Core::ShakeSponge(const Byte* input, std::size_t length, Byte* output, std::size_t outputLength) {
    ShakeRateBytes();
    Sponge(input, length, kShakeDomain, output, outputLength);
}

void TSHA3Core::ShakeForVersion(Cardinal version) {
    FHShake = version == 256 ? THShake::hss128 : THShake::hss256;
}

Integer TSHA3Core::BufferHash(const TBytes& inputBuffer, Cardinal hashSizeBits, TBytes& bufferHash) {
    if (hashSizeBits == 1024) {
        SetHashSize(THSize3::shs1024);
        FIPSSHA3(inputBuffer, bufferHash);  // raises
        return kSha3SizeNotSupported;
    }
    THSize3 size;
    if (!SHA3SizeFromBits(hashSizeBits, size)) return kSha3SizeNotSupported;
    if (bufferHash.size() < hashSizeBits / 8) return kSha3EmptyInput;
    SetHashSize(size);
    FIPSSHA3(inputBuffer, bufferHash);
    return 0;
}

void TSHA3Core::BufferHashXOF(const TBytes& inputBuffer, Cardinal /*hashSizeBits*/, Cardinal version,
                              TBytes& bufferHash) {
    ShakeForVersion(version);
    FIPSSHAKE(inputBuffer, bufferHash);
}

Integer TSHA3Core::StreamedFileHash(const String& inputFilePath, Byte domain, Byte* output, std::size_t outputLength) {
    // Read to the end rather than trusting a size taken up front: a file of
    // any size hashes correctly, and a failed read is never taken for the end.
    // The output is written only after the last read has succeeded.
    try {
        TFileStream file(inputFilePath, TFileMode::fmOpenRead);
        const Int64 size = file.Size();
        const std::size_t chunk =
            static_cast<std::size_t>(std::clamp<Int64>(size, 4096, static_cast<Int64>(kFileChunk)));
        std::vector<Byte> buffer(chunk);
        KeccakSponge sponge(static_cast<std::size_t>(FRate / 8), domain);
        AbsorbToEnd(sponge, file, buffer);
        sponge.Squeeze(output, outputLength);
    } catch (const std::bad_alloc&) {
        return kSha3AllocationFailed;
    } catch (const Exception&) {
        return kSha3FileFailed;
    }
    return 0;
}

Integer TSHA3Core::FileHash(const String& inputFilePath, Cardinal hashSizeBits, TBytes& ResHash) {
    if (inputFilePath.empty() || ResHash.empty()) return kSha3EmptyInput;
    THSize3 size;
    if (!SHA3SizeFromBits(hashSizeBits, size)) return kSha3SizeNotSupported;
    const std::size_t digest = hashSizeBits / 8;
    if (ResHash.size() < digest) return kSha3EmptyInput;
    SetSponge(2 * static_cast<UInt64>(hashSizeBits));
    return StreamedFileHash(inputFilePath, kSha3Domain, ResHash.data(), digest);
}

Integer TSHA3Core::FileHashXOF(const String& inputFilePath, Cardinal hashSizeBits, Cardinal version, TBytes& ResHash) {
    if (inputFilePath.empty() || ResHash.empty()) return kSha3EmptyInput;
    if (version % 8 != 0 || version >= 1600) return kSha3WrongRate;
    const std::size_t length = hashSizeBits / 8;
    if (ResHash.size() < length) return kSha3EmptyInput;
    SetSponge(version);
    return StreamedFileHash(inputFilePath, kShakeDomain, ResHash.data(), length);
}

String TSHA3Core::HashStream(TStream& s, TBytes& sHash) {
    const std::size_t digest = DigestBytes(FHashSize);
    if (digest == 0) throw errorlist::ESekvora(String(u"Incorrect hash size (must be 224, 256, 384 or 512)"));
    if (sHash.size() < digest) throw errorlist::ESekvora(kSha3EmptyInput);
    const Byte domain = FXOF ? kShakeDomain : kSha3Domain;
    SetSponge(FXOF ? 8 * digest : 16 * digest);
    KeccakSponge sponge(static_cast<std::size_t>(FRate / 8), domain);
    std::vector<Byte> buffer(kStreamChunk);
    s.SetPosition(0);
    AbsorbToEnd(sponge, s, buffer);
    std::array<Byte, 64> result{};
    sponge.Squeeze(result.data(), digest);
    std::copy_n(result.begin(), digest, sHash.begin());
    return TConvert().ByteArrayToString(std::span<const Byte>(result.data(), digest));
}

Integer TSHA3Core::HashMAC(const TBytes& inputBuffer, const TBytes& key, Cardinal hashSizeBits, TBytes& hmac) {
    THSize3 size;
    if (!SHA3SizeFromBits(hashSizeBits, size)) return kSha3SizeNotSupported;
    const std::size_t digest = hashSizeBits / 8;
    if (hmac.size() < digest) return kSha3EmptyInput;
    const std::size_t block = hash::detail::Sha3RateBytes(hashSizeBits);

    // Both steps (and the hash of a long key) are SHA3-hashSizeBits, so the
    // object ends as BufferHash would leave it.
    SetHashSize(size);
    SetSponge(2 * static_cast<UInt64>(hashSizeBits));
    const KeccakHmac mac(block, kSha3Domain, block, key.data(), key.size(), digest);
    mac.Compute(inputBuffer.data(), inputBuffer.size(), digest, hmac.data(), hmac.size());
    // The keyed sponges were copied into the frames below.
    detail::ScrubStack();
    return 0;
}

Integer TSHA3Core::VerifyHMAC(const TBytes& inputBuffer, const TBytes& key, Cardinal hashSizeBits, const TBytes& hmac) {
    // The size is checked before anything is allocated for it.
    THSize3 size;
    if (!SHA3SizeFromBits(hashSizeBits, size)) return kSha3SizeNotSupported;
    TBytes expected(hashSizeBits / 8);
    const Integer status = HashMAC(inputBuffer, key, hashSizeBits, expected);
    if (status != 0) return status;
    if (hmac.size() < expected.size()) return kSha3IncorrectHmac;
    return detail::ConstantTimeEqual(expected.data(), hmac.data(), expected.size()) ? 0 : kSha3IncorrectHmac;
}

void TSHA3Core::HMACXOF(const TBytes& inputBuffer, const TBytes& key, Cardinal hashSizeBits, Cardinal version,
                        TBytes& hmac) {
    ShakeForVersion(version);
    const KeccakHmac mac(ShakeRateBytes(), kShakeDomain, kHmacXofBlockBytes, key.data(), key.size(), kHmacXofBlockBytes);
    mac.Compute(inputBuffer.data(), inputBuffer.size(), hashSizeBits / 8, hmac.data(), hmac.size());
    detail::ScrubStack();
}

bool TSHA3Core::VerifyHMACXOF(const TBytes& inputBuffer, const TBytes& key, Cardinal hashSizeBits, Cardinal version,
                              const TBytes& hmac) {
    // A tag of no bytes proves nothing, so it never verifies; and a tag shorter than the length asked for cannot
    // match, so no tag of that length is ever computed or allocated for.
    const std::size_t tagBytes = hashSizeBits / 8;
    if (tagBytes == 0 || hmac.size() < tagBytes) {
        // The sponge settings end as a computed tag would have left them.
        ShakeForVersion(version);
        ShakeRateBytes();
        return false;
    }
    TBytes expected(tagBytes);
    HMACXOF(inputBuffer, key, hashSizeBits, version, expected);
    return detail::ConstantTimeEqual(expected.data(), hmac.data(), expected.size());
}

}  // namespace sekvora
