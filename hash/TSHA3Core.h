#pragma once

#include <cstddef>
#include <cstdint>

#include "../foundation/Export.h"
#include "../foundation/TStream.h"
#include "../foundation/TVQKCryptBase.h"
#include "../foundation/Types.h"

namespace sekvora {

enum class THSize3 : std::uint8_t { shs224, shs256, shs384, shs512, shs1024 };

enum class THShake : std::uint8_t { hss128, hss256, hss256c };

// SHA-3 and SHAKE on one Keccak sponge, with HMAC over SHA-3 and an HMAC-like
// construction over SHAKE. Output arrays are sized by the caller and never
// resized. The operations leave their sponge choice behind (hashSize, Shake,
// the rate and capacity), so an object serves one caller at a time.
class SEKVORA_API TSHA3Core : public TVQKCryptBase {
public:
    // The owner is accepted and not used: the caller frees the object.
    explicit TSHA3Core(TComponent* AOwner);
    TSHA3Core();
    // Stores AValue directly: Shake stays hss128 even for shs512.
    explicit TSHA3Core(THSize3 AValue);

    // The SHA3 size of FIPSSHA3 and HashStream.
    THSize3 hashSize() const { return FHashSize; }
    // shs512 also switches Shake to hss256.
    void SetHashSize(THSize3 value);
    THShake Shake() const { return FHShake; }
    void SetShake(THShake value) { FHShake = value; }
    bool xof() const { return FXOF; }
    void SetXof(bool value) { FXOF = value; }

    // Keccak-f[1600] on a 200-byte state; any other length raises ESekvora.
    void PermuteState(TBytes& state);

    // Squeeze as many bytes as `output` holds. FIPSSHA3 follows hashSize
    // (shs1024 raises ESekvora -1004), FIPSSHAKE follows Shake.
    void FIPSSHA3(const TBytes& input, TBytes& output);
    void FIPSSHAKE(const TBytes& input, TBytes& output);

    // 224/256/384/512: SHA3 of that size, as many bytes as bufferHash holds
    // (at least hashSizeBits / 8, else -1001); 1024 raises ESekvora -1004;
    // any other size returns -1004. Nothing is written on failure.
    Integer BufferHash(const TBytes& inputBuffer, Cardinal hashSizeBits, TBytes& bufferHash);
    // SHAKE128 for version 256, SHAKE256 otherwise; the output length is
    // bufferHash's, hashSizeBits is not consulted.
    void BufferHashXOF(const TBytes& inputBuffer, Cardinal hashSizeBits, Cardinal version, TBytes& bufferHash);

    // Write hashSizeBits / 8 bytes into ResHash. -1001 empty path, or an
    // output empty or shorter than that; -1004 unsupported size (FileHash);
    // -1006 a capacity `version` that is no multiple of 8 or leaves no rate
    // (FileHashXOF); -1003 the file cannot be opened or read.
    Integer FileHash(const String& inputFilePath, Cardinal hashSizeBits, TBytes& ResHash);
    Integer FileHashXOF(const String& inputFilePath, Cardinal hashSizeBits, Cardinal version, TBytes& ResHash);

    // Digest of the whole stream from position 0, of the length hashSize
    // names, SHA3 or (with xof) a SHAKE-style sponge of capacity 8 * length.
    // Writes it into sHash and returns it as a byte string. Raises for
    // shs1024, for an sHash shorter than the digest, and on a read error.
    String HashStream(TStream& s, TBytes& sHash);

    // HMAC-SHA3-hashSizeBits, message first. hmac receives as many bytes as
    // it holds, at least hashSizeBits / 8 (else -1001). -1004 for sizes
    // other than 224, 256, 384 and 512.
    Integer HashMAC(const TBytes& inputBuffer, const TBytes& key, Cardinal hashSizeBits, TBytes& hmac);
    // 0 when the first hashSizeBits / 8 bytes of hmac match, -1007 otherwise
    // (also for an hmac too short to hold them); HashMAC's errors as they are,
    // -1004 checked before anything is allocated.
    Integer VerifyHMAC(const TBytes& inputBuffer, const TBytes& key, Cardinal hashSizeBits, const TBytes& hmac);

    // The HMAC construction over SHAKE (SHAKE128 for version 256, SHAKE256
    // otherwise) with a 168-byte key block for both; not KMAC. hmac
    // receives as many bytes as it holds.
    void HMACXOF(const TBytes& inputBuffer, const TBytes& key, Cardinal hashSizeBits, Cardinal version, TBytes& hmac);
    // True when the first hashSizeBits / 8 bytes of hmac are that HMACXOF; false for a length of no bytes and for
    // an hmac too short to hold the tag, which is then not computed at all.
    bool VerifyHMACXOF(const TBytes& inputBuffer, const TBytes& key, Cardinal hashSizeBits, Cardinal version,
                       const TBytes& hmac);

    // ---- cSHAKE, KMAC and TupleHash (NIST SP 800-185) ----
    // Each leaves Shake, the rate and the capacity of the variant it ran;
    // hashSize is only read. The output array is sized by the caller and
    // filled to its length; it may be the same array as an input, since
    // everything is absorbed before anything is written. A refused call
    // writes nothing and changes no field.

    // cSHAKE128 (hashSize shs256) or cSHAKE256 (shs512) of X = inputBuffer
    // with L = 8 * ResHash.size(), customization string S = salt and function
    // name N = the first NSizeBytes bytes of the array S. With both strings
    // empty it is SHAKE128 or SHAKE256 of X. hashSizeBits is not consulted.
    // -1004 for any other hashSize; -1001 for an NSizeBytes that is negative
    // or larger than S, and for an empty ResHash.
    Integer cSHAKE(const TBytes& inputBuffer, Cardinal hashSizeBits, const TBytes& salt, const TBytes& S,
                   Integer NSizeBytes, TBytes& ResHash);
    // cSHAKE with N empty and S = salt; version is not consulted.
    Integer cSHAKE_BufferHash(const TBytes& inputBuffer, Cardinal hashSizeBits, const TBytes& salt, TBytes& ResHash,
                              Cardinal version);
    // KMAC128 (version 256) or KMAC256 (version 512) of key K, message X =
    // inputBuffer, customization S = salt, with L = hashSizeBits framed into
    // the input; bufferHash receives as many bytes as it holds (callers size
    // it to hashSizeBits / 8 for the standard value, and an empty one gets
    // nothing and returns 0). -1004 for any other version.
    Integer BufferHashKMAC(const TBytes& key, const TBytes& inputBuffer, Cardinal hashSizeBits, const TBytes& salt,
                           TBytes& bufferHash, Cardinal version);
    // TupleHash128 (hashSize shs256) or TupleHash256 (shs512) of the tuple s
    // with customization S = salt, each text taken one byte per UTF-16 code
    // unit (its low 8 bits). L = 8 * ResHash.size(): callers size ResHash to
    // hashSizeBits / 8, which is otherwise not consulted, nor is version.
    // -1004 for any other hashSize; -1001 for an empty ResHash.
    Integer TupleHASHBufferHash(const TStringList& s, Cardinal hashSizeBits, const String& salt, TBytes& ResHash,
                                Cardinal version);

protected:
    // Rate and capacity in bits of the last sponge run.
    UInt64 FRate = 0;
    UInt64 FCapacity = 0;

private:
    void SetSponge(UInt64 capacityBits);
    // Runs the sponge over `input` with the current FRate/FCapacity.
    void Sponge(const Byte* input, std::size_t length, Byte domain, Byte* output, std::size_t outputLength);
    void ShakeForVersion(Cardinal version);
    // Chooses the SHAKE sponge that Shake names; returns its rate in bytes.
    std::size_t ShakeRateBytes();
    void ShakeSponge(const Byte* input, std::size_t length, Byte* output, std::size_t outputLength);
    Integer StreamedFileHash(const String& inputFilePath, Byte domain, Byte* output, std::size_t outputLength);

    THSize3 FHashSize = THSize3::shs256;
    THShake FHShake = THShake::hss128;
    bool FXOF = false;
};

}  // namespace sekvora
