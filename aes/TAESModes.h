#pragma once

#include <array>
#include <memory>

#include "../foundation/CryptoConst.h"
#include "../foundation/TStream.h"
#include "../foundation/TVQKCryptBase.h"
#include "../foundation/Types.h"
#include "TAESCore.h"

namespace sekvora {

// Mode of the stream operations.
enum class TAESType : std::uint8_t { atECB, atCBC, atOFB, atCTR, atCTS };

// Where the stream operations take their IV from.
enum class TIVMode : std::uint8_t { rand, userdefined };

enum class TPaddingMode : std::uint8_t { PKCS7, nopadding };

// The 64 KiB GHASH table of one hash subkey H: [i][b] holds the product of H and the block with b in byte i and
// zeros elsewhere.
using TCharArray16_256_16 = std::array<std::array<TCharArray16, 256>, 16>;

// Every AES mode of the library. Operations report by an Integer status: 0 on success, otherwise a negative code of
// the error list; they raise nothing.
class TAESModes : public TVQKCryptBase {
public:
    explicit TAESModes(TComponent* AOwner = nullptr);
    ~TAESModes() override;

    TAESType AType() const { return FType; }
    void SetAType(TAESType Value) { FType = Value; }
    TIVMode IVMode() const { return FIVMode; }
    void SetIVMode(TIVMode Value) { FIVMode = Value; }
    // Byte order of the counter block in counter mode.
    TEndian Endian() const { return FEndian; }
    void SetEndian(TEndian Value) { FEndian = Value; }

    // Counter mode over a whole array; Key is 16, 24 or 32 bytes and CTR the complete initial counter block, of
    // which the first 16 bytes are read. outputBuffer must already hold at least as many bytes as inputBuffer; the
    // same array may be passed as both. Encryption then cuts outputBuffer to the input's length, decryption leaves
    // its length alone. Returns -201 when the output is empty (or, decrypting, the input), the output is shorter
    // than the input or CTR is shorter than 16 bytes; -206 for any other key length. Nothing is written then.
    Integer EncryptCTRBuffer(const TBytes& inputBuffer, TBytes& outputBuffer, const TBytes& Key,
                             const TBytes& CTR) const;
    Integer DecryptCTRBuffer(const TBytes& inputBuffer, TBytes& outputBuffer, const TBytes& Key,
                             const TBytes& CTR) const;

    // ---- GCM: authenticated encryption (SP 800-38D) ----
    //
    // gcmKey is 16, 24 or 32 bytes; IV any non-empty length (12 bytes is the fast and recommended one);
    // additionalDataBuffer may be empty; tagSizeBits 32 to 128, of which tagSizeBits div 8 whole bytes are written or
    // compared. OutputBuffer must hold at least as many bytes as inputBuffer and tagBuffer at least tagSizeBits div 8;
    // results go from index 0 and no array changes its length. inputBuffer and OutputBuffer may be the same array;
    // tagBuffer must be another one. Codes, in the order checked, with nothing written before any of them:
    //   -201  gcmKey, IV or tagBuffer empty; encryption: OutputBuffer empty while inputBuffer is not;
    //         either: an output shorter than the input
    //   -204  tagSizeBits below 32 or above 128
    //   -201  tagBuffer shorter than tagSizeBits div 8; inputBuffer longer than one IV may protect (2^36 - 32 bytes)
    //   -206  gcmKey of another length
    // Decryption returns -200 when the tag does not match; it then clears the plaintext it wrote, so that bytes
    // nobody vouched for never reach the caller. The tag is compared in constant time.
    Integer GCM_EncryptBinaryBuffer(const TBytes& inputBuffer, const TBytes& additionalDataBuffer, TBytes& OutputBuffer,
                                    const TBytes& gcmKey, const TBytes& IV, TBytes& tagBuffer,
                                    Integer tagSizeBits) const;
    Integer GCM_DecryptBinaryBuffer(const TBytes& inputBuffer, const TBytes& additionalDataBuffer, TBytes& outputBuffer,
                                    const TBytes& gcmKey, const TBytes& IV, const TBytes& tagBuffer,
                                    Integer tagSizeBits) const;

    // GCM over streams with a 96-bit IV, 64 KiB at a time. Every stream given is set to position 0 first, and the
    // output and tag are written from there; inputStream and outputStream must be different streams. key is 16, 24
    // or 32 bytes. IVBytes is empty or at least 12 bytes, of which the first 12 are the IV. addDataStream may be null
    // (no additional data).
    //
    // Encryption with an empty IVBytes draws a random IV and writes its 12 bytes to outputStream before the
    // ciphertext; the full 16-byte tag goes to tagStream. It raises errorlist::ESekvora before writing anything, with
    // code -206 for a key of another length, -201 for an IVBytes of 1 to 11 bytes or an input longer than one IV may
    // protect (2^36 - 32 bytes); and Exception when it must draw an IV and the random source fails.
    //
    // Decryption with an empty IVBytes takes the IV from the first 12 bytes of inputStream. It reads 16 bytes from
    // tagStream and compares the first tagSizeBits div 8 with the computed tag in constant time. Codes: 0; -206, -201
    // (IVBytes of 1 to 11 bytes, an input shorter than the IV it should start with, or longer than one IV may
    // protect), -204 (tagSizeBits outside 8 to 128), each before anything is written; -200 when the tag does not
    // match or tagStream ends early. The plaintext has already been written to outputStream by then and cannot be
    // taken back: a caller who must not see unauthenticated data decrypts into a TMemoryStream and uses it only on 0.
    //
    // Exceptions raised by the streams themselves pass through both operations.
    void EncryptAndGenerateFromStream(TStream& inputStream, TStream& outputStream, TStream* addDataStream,
                                      TStream& tagStream, const TBytes& key, const TBytes& IVBytes) const;
    Integer DecryptAndVerifyFromStream(TStream& inputStream, TStream& outputStream, TStream* addDataStream,
                                       TStream& tagStream, const TBytes& key, const TBytes& IVBytes,
                                       Integer tagSizeBits) const;

    // The arithmetic of GCM, exposed as the yardstick it is: plain and slow, bit by bit or by table lookups. Field
    // elements use GCM's bit order (bit 0 is the top bit of byte 0). Output blocks may be the same as input blocks.
    //
    // Res = X * Y in GF(2^128), one bit at a time.
    void MultGCM(const TCharArray16& X, const TCharArray16& Y, TCharArray16& Res) const;
    // res = X * H through the table that PrecomputeM filled for H; returns 0.
    Integer MultGCM2(const TCharArray16& X, TCharArray16& res, const TCharArray16_256_16& M) const;
    // Fills M for H with 4,096 bitwise products; returns 0.
    Integer PrecomputeM(const TCharArray16& H, TCharArray16_256_16& M) const;
    // GHASH of auth under H, a last partial block padded with zero bytes; the zero block for an empty array.
    TCharArray16 GHASH(const TCharArray16& H, const TBytes& auth) const;
    // One GHASH step, X = (X xor C) * H: bitwise, or through the table M of H. Both return 0.
    Integer PartCGHASH(const TCharArray16& H, const TCharArray16& C, TCharArray16& X) const;
    Integer PartCGHASH2(const TCharArray16& C, TCharArray16& X, const TCharArray16_256_16& M) const;
    // A becomes inc32(A): its last four bytes step as a 32-bit big-endian number, wrapping to zero.
    void Increment32(TCharArray16& A) const;
    // res = the leftmost B bits of X, the rest of res zero; returns 0. B = 0 leaves res untouched, B of 129 to 135
    // gives all of X (a block has no more bits), and B above 135 or below 0 returns -210 with res untouched.
    Integer MSB(Integer B, const TCharArray16& X, TCharArray16& res) const;
    // res = lenA then lenC, bit counts, each as a 64-bit big-endian number.
    void ConcatlenAlenC(UInt64 lenA, UInt64 lenC, TCharArray16& res) const;
    // One block of the stream operations under the schedule w for Nk key words (4, 6 or 8; any other value throws
    // Exception): counter = inc32(counter), then C = P xor Cipher(counter) and X = (X xor C) * H when encrypting, or
    // P = C xor Cipher(counter) and X = (X xor C) * H when decrypting. The hash step is bitwise given H and by table
    // lookups given M. The input and output block may be the same.
    void GCMEncryptionLoop(const TCharArray16& P, TCharArray16& C, TCharArray16& counter, TCharArray16& X,
                           const TCharArray16& H, const TCharArray60_4& w, Cardinal Nk) const;
    void GCMEncryptionLoop(const TCharArray16& P, TCharArray16& C, TCharArray16& counter, TCharArray16& X,
                           const TCharArray16_256_16& M, const TCharArray60_4& w, Cardinal Nk) const;
    void GCMDecryptionLoop(const TCharArray16& C, TCharArray16& P, TCharArray16& counter, TCharArray16& X,
                           const TCharArray16& H, const TCharArray60_4& w, Cardinal Nk) const;
    void GCMDecryptionLoop(const TCharArray16& C, TCharArray16& P, TCharArray16& counter, TCharArray16& X,
                           const TCharArray16_256_16& M, const TCharArray60_4& w, Cardinal Nk) const;

    // ---- CMAC (SP 800-38B) ----
    //
    // K1 and K2 for the first 4 * Nk bytes of key. Returns 0; -206 unless Nk is 4, 6 or 8; -201 when key is shorter
    // than 4 * Nk bytes (K1 and K2 untouched then).
    Integer SubkeyGenerationCMAC_aesmode(const TBytes& key, Cardinal Nk, TCharArray16& K1, TCharArray16& K2) const;

    // The array, string and file forms: keySizeBits 128, 192 or 256 takes the first keySizeBits / 8 bytes of macKey
    // as the key. The tag is cut to tagSizeBits (1 to 128): its leftmost tagSizeBits bits are kept and the rest of
    // the 16-byte block set to zero. Generation writes those 16 bytes into tagBuffer from index 0 (it must hold 16);
    // verification compares the first tagSizeBits div 8 bytes of the computed tag and of tagBuffer in constant time.
    // Codes, in the order checked, nothing written before any of them:
    //   -201  an empty message (the array form's generation and the string form; not the array verification, which
    //         checks an empty message against the tag of the empty message), key, tag array or path
    //   -203  the file cannot be opened or read (file forms)
    //   -206  keySizeBits not 128, 192 or 256
    //   -201  macKey shorter than keySizeBits / 8; tagBuffer shorter than 16 (generation) or than tagSizeBits div 8
    //   -210  tagSizeBits above 128, or 0 and below
    //   -205  verification: the tags differ, or tagSizeBits is below 8, where no whole byte would be compared
    Integer MAC_GenerationBinaryBuffer(const TBytes& inputBuffer, const TBytes& macKey, Integer keySizeBits,
                                       TBytes& tagBuffer, Integer tagSizeBits) const;
    Integer MAC_VerificationBinaryBuffer(const TBytes& inputBuffer, const TBytes& macKey, Integer keySizeBits,
                                         const TBytes& tagBuffer, Integer tagSizeBits) const;
    // The message is the low 8 bits of each UTF-16 code unit of inputString; inputSizeBytes is not used.
    Integer MAC_VerificationString(const String& inputString, Integer inputSizeBytes, const TBytes& macKey,
                                   Integer keySizeBits, const TBytes& tagBuffer, Integer tagSizeBits) const;
    // The file is read 64 KiB at a time; an empty file gives the tag of the empty message.
    Integer MAC_GenerationFile(const String& inputFilePath, const TBytes& macKey, Integer keySizeBits,
                               TBytes& tagBuffer, Integer tagSizeBits) const;
    Integer MAC_VerificationFile(const String& inputFilePath, const TBytes& macKey, Integer keySizeBits,
                                 const TBytes& tagBuffer, Integer tagSizeBits) const;

    // The full tag of stream s from position 0, under a key of 16, 24 or 32 bytes, as 16 characters whose codes are
    // the tag bytes. Raises errorlist::ESekvora with code -206 for another key length.
    String GenerateFromStream(TStream& s, const TBytes& key) const;
    // 0 when t is exactly GenerateFromStream(s, key) (compared in constant time), -205 otherwise; -206 for a key of
    // another length.
    Integer VerifyFromStream(TStream& s, const String& t, const TBytes& key) const;

private:
    TAESType FType = TAESType::atECB;
    TIVMode FIVMode = TIVMode::rand;
    // Read only by the stream operations; nothing sets it, so it stays PKCS7.
    [[maybe_unused]] TPaddingMode FPaddingMode = TPaddingMode::PKCS7;
    TEndian FEndian = TEndian::BigEndian;
    std::unique_ptr<TAESCore> FAESEngine;
};

}  // namespace sekvora
