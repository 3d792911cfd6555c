/*
 * Computes SHA-2 digests and HMACs of buffers, files and streams by passing each request to a
 * hasher type chosen at compile time. Fixed-array overloads name that hasher directly, while byte
 * arrays go through WithVariantOfLength, which picks it from the array's length. The string forms
 * size a byte array from FHashSize and then take the same route. FHashSize is the only state the
 * object keeps between calls, and even a verification or a failed file read can change it.
 * Templates in the unnamed namespace do the hashing, so the methods mostly record the size and
 * translate failures into status codes or exceptions.
 */
#include "TSHA2.h"

#include <algorithm>
#include <array>
#include <memory>

#include "../foundation/Exception.h"
#include "../foundation/TConvert.h"
#include "../foundation/TFileStream.h"
#include "../foundation/detail/ConstantTimeEqual.h"
#include "../foundation/detail/SecureWipe.h"
#include "../foundation/detail/StackScrub.h"
#include "../foundation/errorlist/ErrorCodes.h"
#include "detail/StreamHash.h"
#include "detail/Sha2Compress.h"
#include "detail/Sha2Hasher.h"

namespace sekvora {

namespace {

using hash::detail::HmacState;
using hash::detail::Sha256Hasher;
using hash::detail::Sha384Hasher;
using hash::detail::Sha512Hasher;

// Writes exactly Hasher::DigestSize bytes through out, which carries no length, so the caller must
// guarantee the room.
template <class Hasher>
void Digest(const TBytes& input, Byte* out) {
    Hasher hasher;
    hasher.Update(input.data(), input.size());
    hasher.Final(out);
}

// The two failures stay apart because the string form of FileHash raises a different message for
// each; the array overloads fold both into kSha2FileFailedToOpen.
enum class FileResult { ok, cannotOpen, readError };

// The digest reaches `out` only when the whole file has been read.
template <class Hasher>
FileResult DigestFile(const String& path, Byte* out) {
    // Declared outside the try block so that the stream outlives it, and an exception while
    // opening is told apart from one while reading.
    std::unique_ptr<TFileStream> file;
    try {
        file = std::make_unique<TFileStream>(path, TFileMode::fmOpenRead);
    } catch (const Exception&) {
        return FileResult::cannotOpen;
    }
    Hasher hasher;
    try {
        // Size() is evaluated inside this try as well, so a failure to get the size counts as a
        // read error, just like a false result from HashStreamBytes.
        if (!hash::detail::HashStreamBytes(hasher, *file, file->Size())) return FileResult::readError;
    } catch (const Exception&) {
        return FileResult::readError;
    }
    std::array<Byte, Hasher::DigestSize> digest;
    hasher.Final(digest.data());
    std::copy(digest.begin(), digest.end(), out);
    return FileResult::ok;
}

// Unlike DigestFile, this lets the stream's own exceptions through and turns only a false result
// into one. Nothing is written to out before Final, so a failure leaves it untouched.
template <class Hasher>
void DigestStream(TStream& s, Byte* out) {
    s.SetPosition(0);
    Hasher hasher;
    if (!hash::detail::HashStreamBytes(hasher, s, s.Size())) throw Exception(u"Stream read error in TSHA2 HashStream");
    hasher.Final(out);
}

// The keyed states live in a frame of their own, below Mac's: where the compiler inlines a compression kernel here
// (the portable ones, under a sanitizer's layout) its spilled working state stays in this frame, which the scrub
// after it returns covers, instead of in the caller's, which no scrub reaches.
template <class Hasher>
[[gnu::noinline]] void KeyedMac(const TBytes& message, const TBytes& key, Byte* out) {
    // HmacState takes the key when built and the message in Compute, the reverse of this
    // function's parameter order.
    const HmacState<Hasher> mac(key.data(), key.size());
    mac.Compute(message.data(), message.size(), out);
}

// The scrub has to follow the return of KeyedMac: only then is that frame released and lying in
// the stack area below this one.
template <class Hasher>
void Mac(const TBytes& message, const TBytes& key, Byte* out) {
    KeyedMac<Hasher>(message, key, out);
    // The keyed states were copied into the frames below and through the compression kernels.
    sekvora::detail::ScrubStack();
}

// Recomputes the HMAC and compares all N bytes, giving 0 on a match and kSha2IncorrectHmac
// otherwise. N is deduced from the expected array, and the assertion stops a hasher of another
// length from compiling.
template <class Hasher, std::size_t N>
Integer Verify(const TBytes& message, const TBytes& key, const std::array<Byte, N>& expected) {
    static_assert(Hasher::DigestSize == N);
    std::array<Byte, N> actual;
    // Declared after actual, so it is destroyed first and wipes the array while it still exists,
    // also when Mac throws. The computed value would authenticate this message, so it must not
    // linger on the stack.
    const sekvora::detail::WipeOnExit wipeActual(actual);
    Mac<Hasher>(message, key, actual.data());
    const bool same = sekvora::detail::ConstantTimeEqual(actual.data(), expected.data(), N);
    return same ? 0 : errorlist::kSha2IncorrectHmac;
}

// Returns 32, 48 or 64 whatever the value, so a length taken from here always finds a variant in
// WithVariantOfLength.
std::size_t SizeOf(TSHAHSize size) {
    switch (size) {
        case TSHAHSize::hs256:
            return 32;
        case TSHAHSize::hs384:
            return 48;
        default:
            return 64;
    }
}

// The one mapping from a digest length to its variant: calls op with the
// hasher type and the size setting of that length, or returns false when no
// SHA-2 variant has it.
template <class Op>
bool WithVariantOfLength(std::size_t bytes, Op&& op) {
    // The hasher type cannot be deduced from the call's arguments, so the lambda's operator() is
    // named with it explicitly.
    switch (bytes) {
        case 32:
            op.template operator()<Sha256Hasher>(TSHAHSize::hs256);
            return true;
        case 48:
            op.template operator()<Sha384Hasher>(TSHAHSize::hs384);
            return true;
        case 64:
            op.template operator()<Sha512Hasher>(TSHAHSize::hs512);
            return true;
        default:
            return false;
    }
}

}  // namespace

TSHA2::TSHA2(TComponent* /*AOwner*/) : TVQKCryptBase(nullptr) {}

TSHA2::TSHA2(TSHAHSize AHashSize) : TVQKCryptBase(nullptr), FHashSize(AHashSize) {}

// Buffers.

Integer TSHA2::BufferHash(const TBytes& inputBuffer, THash32& bHash) {
    FHashSize = TSHAHSize::hs256;
    Digest<Sha256Hasher>(inputBuffer, bHash.data());
    return 0;
}

Integer TSHA2::BufferHash(const TBytes& inputBuffer, THash48& bHash) {
    FHashSize = TSHAHSize::hs384;
    Digest<Sha384Hasher>(inputBuffer, bHash.data());
    return 0;
}

Integer TSHA2::BufferHash(const TBytes& inputBuffer, THash64& bHash) {
    FHashSize = TSHAHSize::hs512;
    Digest<Sha512Hasher>(inputBuffer, bHash.data());
    return 0;
}

Integer TSHA2::BufferHash(const TBytes& inputBuffer, TBytes& bHash) {
    // A 48-byte bHash selects Sha384Hasher and leaves FHashSize at hs384; a 20-byte one never runs
    // the lambda, so both bHash and FHashSize keep their values when the exception is raised.
    const bool known = WithVariantOfLength(bHash.size(), [&]<class Hasher>(TSHAHSize size) {
        FHashSize = size;
        Digest<Hasher>(inputBuffer, bHash.data());
    });
    if (!known) throw Exception(u"Illegal hash size in TSHA2 BufferHash");
    return 0;
}

String TSHA2::BufferHash(const String& inputString) {
    TConvert converter(TConvertType::raw);
    // The digest's length carries the choice of algorithm: with FHashSize at hs384 the array gets
    // 48 bytes, the byte-array overload runs SHA-384, and the result has 48 characters.
    TBytes digest(SizeOf(FHashSize));
    BufferHash(converter.StringToTBytes(inputString), digest);
    return converter.TBytesToString(digest);
}

// Files.

Integer TSHA2::FileHash(const String& inputFilePath, THash32& fHash) {
    FHashSize = TSHAHSize::hs256;
    return DigestFile<Sha256Hasher>(inputFilePath, fHash.data()) == FileResult::ok ? 0 : errorlist::kSha2FileFailedToOpen;
}

Integer TSHA2::FileHash(const String& inputFilePath, THash48& fHash) {
    FHashSize = TSHAHSize::hs384;
    return DigestFile<Sha384Hasher>(inputFilePath, fHash.data()) == FileResult::ok ? 0 : errorlist::kSha2FileFailedToOpen;
}

Integer TSHA2::FileHash(const String& inputFilePath, THash64& fHash) {
    FHashSize = TSHAHSize::hs512;
    return DigestFile<Sha512Hasher>(inputFilePath, fHash.data()) == FileResult::ok ? 0 : errorlist::kSha2FileFailedToOpen;
}

Integer TSHA2::FileHash(const String& inputFilePath, TBytes& fHash) {
    // Reporting success for a size no variant has would leave the caller with whatever the
    // array held before, taken for a digest.
    Integer status = errorlist::kSha2UnsupportedSize;
    // The returned bool can be ignored: for an unsupported length the lambda does not run and
    // status keeps its initial error code.
    WithVariantOfLength(fHash.size(), [&]<class Hasher>(TSHAHSize size) {
        FHashSize = size;
        status = DigestFile<Hasher>(inputFilePath, fHash.data()) == FileResult::ok ? 0 : errorlist::kSha2FileFailedToOpen;
    });
    return status;
}

String TSHA2::FileHash(const String& inputFilePath) {
    TBytes digest(SizeOf(FHashSize));
    FileResult result = FileResult::ok;
    // SizeOf yields only supported lengths, so the lambda runs and the initial ok is replaced by
    // the real outcome.
    WithVariantOfLength(digest.size(), [&]<class Hasher>(TSHAHSize size) {
        FHashSize = size;
        result = DigestFile<Hasher>(inputFilePath, digest.data());
    });
    // A string of zero characters would pass for the digest of something.
    if (result == FileResult::cannotOpen) throw Exception(u"Cannot open file %s in TSHA2 FileHash", {inputFilePath});
    if (result == FileResult::readError) throw Exception(u"File read error (%s) in TSHA2 FileHash", {inputFilePath});
    TConvert converter(TConvertType::raw);
    return converter.TBytesToString(digest);
}

// Streams.

void TSHA2::HashStream(TStream& s, THash32& sHash) {
    FHashSize = TSHAHSize::hs256;
    THash32 digest;
    // Hashing into a local keeps sHash unchanged if the stream raises, though FHashSize has
    // already been switched by then.
    DigestStream<Sha256Hasher>(s, digest.data());
    sHash = digest;
}

void TSHA2::HashStream(TStream& s, THash48& sHash) {
    FHashSize = TSHAHSize::hs384;
    THash48 digest;
    DigestStream<Sha384Hasher>(s, digest.data());
    sHash = digest;
}

void TSHA2::HashStream(TStream& s, THash64& sHash) {
    FHashSize = TSHAHSize::hs512;
    THash64 digest;
    DigestStream<Sha512Hasher>(s, digest.data());
    sHash = digest;
}

void TSHA2::HashStream(TStream& s, TBytes& sHash) {
    // The digest reaches sHash only when the whole stream has been read.
    std::array<Byte, 64> digest;
    const bool known = WithVariantOfLength(sHash.size(), [&]<class Hasher>(TSHAHSize size) {
        FHashSize = size;
        DigestStream<Hasher>(s, digest.data());
    });
    // An unsupported length is refused before the stream is touched, so its position does not
    // move.
    if (!known) throw Exception(u"Illegal hash size in TSHA2 HashStream");
    // Past the check above, sHash.size() is 32, 48 or 64, so the copy stays within the 64-byte
    // buffer and reads only the bytes the hasher wrote.
    std::copy_n(digest.begin(), sHash.size(), sHash.begin());
}

// HMAC.

Integer TSHA2::HashMAC(const TBytes& inputBuffer, const TBytes& key, THash32& hmac) {
    FHashSize = TSHAHSize::hs256;
    Mac<Sha256Hasher>(inputBuffer, key, hmac.data());
    return 0;
}

Integer TSHA2::HashMAC(const TBytes& inputBuffer, const TBytes& key, THash48& hmac) {
    FHashSize = TSHAHSize::hs384;
    Mac<Sha384Hasher>(inputBuffer, key, hmac.data());
    return 0;
}

Integer TSHA2::HashMAC(const TBytes& inputBuffer, const TBytes& key, THash64& hmac) {
    FHashSize = TSHAHSize::hs512;
    Mac<Sha512Hasher>(inputBuffer, key, hmac.data());
    return 0;
}

Integer TSHA2::HashMAC(const TBytes& inputBuffer, const TBytes& key, TBytes& hmac) {
    // Mac consumes the message before it writes, so hmac may alias inputBuffer or key.
    const bool known = WithVariantOfLength(hmac.size(), [&]<class Hasher>(TSHAHSize size) {
        FHashSize = size;
        Mac<Hasher>(inputBuffer, key, hmac.data());
    });
    if (!known) throw Exception(u"Invalid hash length (shall be 32, 48 or 64 bytes)");
    return 0;
}

Integer TSHA2::VerifyHMAC(const TBytes& inputBuffer, const TBytes& key, const THash32& hmac) {
    FHashSize = TSHAHSize::hs256;
    return Verify<Sha256Hasher>(inputBuffer, key, hmac);
}

Integer TSHA2::VerifyHMAC(const TBytes& inputBuffer, const TBytes& key, const THash48& hmac) {
    FHashSize = TSHAHSize::hs384;
    return Verify<Sha384Hasher>(inputBuffer, key, hmac);
}

Integer TSHA2::VerifyHMAC(const TBytes& inputBuffer, const TBytes& key, const THash64& hmac) {
    FHashSize = TSHAHSize::hs512;
    return Verify<Sha512Hasher>(inputBuffer, key, hmac);
}

// Compression functions.

void TSHA2::BlockHash(const TBytes& aMessage, std::span<const Cardinal> K, std::span<Cardinal> HB) {
    // The compression function receives bare pointers, so lengths must be checked here. One block
    // is 16 words of 4 bytes, with one constant for each of the 64 rounds; longer arguments are
    // accepted. No padding is added and FHashSize is not changed.
    if (aMessage.size() < 64 || K.size() < 64 || HB.size() < 8)
        throw Exception(u"Illegal block size in TSHA2 BlockHash");
    hash::detail::Sha256CompressWithConstants(HB.data(), aMessage.data(), K.data());
}

void TSHA2::BlockHash(const TMessage128& aMessage, std::span<const UInt64> K, std::span<UInt64> HB) {
    // The block's 128 bytes are guaranteed by its type, leaving only the 80 round constants and
    // the eight state words to check.
    if (K.size() < 80 || HB.size() < 8) throw Exception(u"Illegal block size in TSHA2 BlockHash");
    hash::detail::Sha512CompressWithConstants(HB.data(), aMessage.data(), K.data());
}

}  // namespace sekvora
