#pragma once

#include <array>
#include <memory>

#include "../foundation/CryptoConst.h"
#include "../foundation/Export.h"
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
class SEKVORA_API TAESModes : public TVQKCryptBase {
public:
    // The owner, if any, deletes the object with itself.
    explicit TAESModes(TComponent* AOwner = nullptr);
    ~TAESModes() override;

    // The block mode of the buffer, string, file and stream operations.
    TAESType AType() const { return FType; }
    void SetAType(TAESType Value) { FType = Value; }
    // Whether an operation draws a random IV or takes the caller's.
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

    // ---- Block modes (ECB, CBC, OFB, counter, CTS) on buffers, strings, files and streams ----
    //
    // mode is a TAESType value: 0 ECB, 1 CBC, 2 OFB, 3 counter (the counter block of EncryptCTRBuffer, so Endian
    // applies), 4 CTS (CBC with ciphertext stealing, CS3: a message of exactly 16 bytes is one CBC block, a longer one
    // ends in its last two ciphertext blocks exchanged, the shorter one cut to the message's length). Any other mode
    // raises Exception "AES: Invalid mode in block operation" (encrypting) or "AES: Invalid mode in InvBlock
    // operation" (decrypting) once a block reaches it, before anything is written. Padding is PKCS#7, and decryption
    // accepts only a valid PKCS#7 tail (1 to 16 bytes, all equal to their count): anything else returns -208.
    // IVIn true draws a fresh random IV on encryption and writes it in front of the ciphertext (not in ECB), and reads
    // it from there on decryption; false takes the first 16 bytes of IV. A random IV that cannot be drawn raises
    // Exception; nothing is then written. The codes below come in the order listed; an array checked for its size is
    // refused before anything is written, and nothing is read or written past the end of any array.

    // Encrypts inputBuffer into outputBuffer from index 0 (after the IV, when one is written). The first
    // keySizeBits / 8 bytes of cbcKey are the key. The ciphertext is 16 * (n div 16 + 1) bytes with padding (modes 0
    // to 3), n without, n in CTS; outputBuffer keeps its length except in CTS, where it is cut to the ciphertext (IV
    // included). Codes: -211 padding false and a length not a multiple of 16 (CTS included); -201 outputBuffer or
    // cbcKey empty; -206 keySizeBits not 128, 192 or 256; then Exception "AES: Invalid input size for the CTS mode
    // operation" for CTS below 16 bytes, or the invalid-mode Exception; -201 IV shorter than 16 bytes where it is
    // read, cbcKey shorter than keySizeBits / 8 or outputBuffer shorter than the result. The same array may be passed
    // as input and output when no IV is written in front and the result is no longer than the input.
    Integer EncryptBinaryBuffer(const TBytes& inputBuffer, TBytes& outputBuffer, const TBytes& cbcKey,
                                Integer keySizeBits, bool IVIn, const TBytes& IV, bool padding, Integer mode) const;
    // Decrypts inputBuffer into outputBuffer, whose length becomes the plaintext's. The key size is Key's length;
    // keySizeBits is not read. Counter mode takes a ciphertext of any length, trailing bytes included; CTS one of 16
    // bytes or more. Codes: -207 a length not a multiple of 16 in modes other than 3 and 4; -201 inputBuffer or
    // outputBuffer empty; -206 Key not 16, 24 or 32 bytes; -212 an IV to read but fewer than 16 bytes; -201 IV
    // shorter than 16 bytes where it is read, or outputBuffer shorter than the ciphertext after its IV; then the
    // invalid-mode Exception; -207 a CTS ciphertext of 1 to 15 bytes after its IV, or, with padding (modes 0 to 3),
    // none at all; -208 not a valid PKCS#7 tail, in which case every byte written to outputBuffer is cleared again
    // and its length stays as given. A 16-byte input with the IV in it and no padding gives an empty plaintext. The
    // same array may be passed as input and output.
    Integer DecryptBinaryBuffer(const TBytes& inputBuffer, TBytes& outputBuffer, const TBytes& Key, Integer keySizeBits,
                                bool IVIn, const TBytes& IV, bool padding, Integer mode) const;
    // EncryptBinaryBuffer of inputString's bytes, one per character (the low 8 bits of each UTF-16 unit), with the
    // same codes. outputSizeBytes is not changed.
    Integer EncryptString(const String& inputString, TBytes& outputBuffer, Integer& outputSizeBytes,
                          const TBytes& cbcKey, Integer keySizeBits, bool IVIn, const TBytes& IV, bool padding,
                          Integer mode) const;
    // DecryptBinaryBuffer of inputBuffer's bytes (one per character), the plaintext stored in outputString one
    // character per byte. Returns DecryptBinaryBuffer's code; on any code but 0 outputString is left empty.
    Integer DecryptString(const String& inputBuffer, String& outputString, const TBytes& cbcKey, Integer keySizeBits,
                          bool IVIn, const TBytes& IV, bool padding, Integer mode) const;

    // The file pair: 64 KiB chunks, memory bounded by two chunk buffers whatever the file's size. Layout: the IV
    // (IVIn true and mode not 0), the ciphertext blocks, then, with padding, the PKCS#7 block Q enciphered as
    // Cipher(Q xor V), V being the chaining value after the last whole block: the previous ciphertext block in CBC,
    // the OFB register in OFB, the counter in counter mode, zero in ECB. In ECB and CBC that is the mode's own step, so
    // those files equal the buffer form; in OFB and counter mode they do not. CTS runs as CBC here.
    // The key is Key (cbcKey) of 16, 24 or 32 bytes, of which the first keySizeBits / 8 are used. The output file
    // must exist and be another file than the input (one file under two names, links included, returns -203 with
    // nothing written); it is written from its start and cut to the new content's length. A failed read returns
    // -203, a failed write -213. An operation that fails after it began writing leaves the output written up to there:
    // a decryption that returns -208 has written the plaintext up to the last good block and nothing of the bad one.
    //
    // EncryptFile codes: -201 an empty path or a key not 16, 24 or 32 bytes; -203 a file that cannot be opened; -210
    // padding false and a length not a multiple of 16; -206 keySizeBits not 128, 192 or 256; -201 a key shorter than
    // keySizeBits / 8; then the invalid-mode Exception. Nothing is written before these checks.
    Integer EncryptFile(const String& inputFilePath, const String& outputFilePath, const TBytes& Key,
                        Integer keySizeBits, bool IVIn, const TCharArray16& IV, bool padding, Integer mode) const;
    // DecryptFile codes: -201 an empty path or a key not 16, 24 or 32 bytes; -206 keySizeBits not 128, 192 or 256;
    // -201 a key shorter than keySizeBits / 8; -203 a file that cannot be opened; -211 padding false, mode not 3 and
    // a length not a multiple of 16; then the invalid-mode Exception; -212 an IV to read but fewer than 16 bytes;
    // -207 padding true and no ciphertext block after the IV; -210 data after the IV that is not whole blocks (counter
    // mode without padding takes trailing bytes); -208 not a valid PKCS#7 tail. Nothing is written before these
    // checks, bar -208 and the I/O failures.
    Integer DecryptFile(const String& inputFilePath, const String& outputFilePath, const TBytes& cbcKey,
                        Integer keySizeBits, bool IVIn, const TCharArray16& IV, bool padding, Integer mode) const;

    // The stream pair: s is read from position 0 and o written from position 0 and cut to the new content's length,
    // in 64 KiB chunks. Mode and IV handling come from AType and IVMode; the data is always PKCS#7-padded, and counter
    // mode feeds the counter to the cipher unreversed whatever Endian says. key is 16, 24 or 32 bytes and sets the
    // key size. IV's first 16 bytes are read when AType is not atECB and IVMode is userdefined; with rand a fresh IV
    // is drawn and written in front. atCTS is refused before anything is read or written.
    //
    // EncryptStream raises errorlist::ESekvora with -209 for atCTS, -201 for an empty key or an IV shorter than 16
    // bytes where it is read, -206 for another key length, -203 for a failed read and -213 for a failed write.
    void EncryptStream(TStream& s, TStream& o, const TBytes& key, const TBytes& IV) const;
    // DecryptStream codes: -209 atCTS; -201 an empty key or an IV shorter than 16 bytes where it is read; -206 another
    // key length; -212 an IV to read but fewer than 16 bytes; -207 no ciphertext block after the IV, or data that is
    // not whole blocks; -208 not a valid PKCS#7 tail (o then holds the plaintext up to the last good block and
    // nothing of the bad one); -203 a failed read, -213 a failed write.
    Integer DecryptStream(TStream& s, TStream& o, const TBytes& key, const TBytes& IV) const;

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
    // output and tag are written from there and cut to what was written (whatever the tag check says); inputStream and
    // outputStream must be different streams. key is 16, 24 or 32 bytes. IVBytes is empty or at least 12 bytes, of
    // which the first 12 are the IV. addDataStream may be null (no additional data).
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

    // The arithmetic of GCM, one block at a time. Field elements use GCM's bit order (bit 0 is the top bit of byte 0).
    // Output blocks may be the same as input blocks. None of them branches on or indexes memory by a value it is
    // given, so the table forms read every entry of M for each product (4,096 of them) instead of the 16 they use.
    //
    // Res = X * Y in GF(2^128).
    void MultGCM(const TCharArray16& X, const TCharArray16& Y, TCharArray16& Res) const;
    // res = X * H through the table that PrecomputeM filled for H; returns 0.
    Integer MultGCM2(const TCharArray16& X, TCharArray16& res, const TCharArray16_256_16& M) const;
    // Fills M for H with 4,096 products; returns 0.
    Integer PrecomputeM(const TCharArray16& H, TCharArray16_256_16& M) const;
    // GHASH of auth under H, a last partial block padded with zero bytes; the zero block for an empty array.
    TCharArray16 GHASH(const TCharArray16& H, const TBytes& auth) const;
    // One GHASH step, X = (X xor C) * H: directly, or through the table M of H. Both return 0.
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
    // as the key. The tag is cut to tagSizeBits (8 to 128): its leftmost tagSizeBits bits are kept and the rest of
    // the 16-byte block set to zero. Generation writes those 16 bytes into tagBuffer from index 0 (it must hold 16);
    // verification compares the first tagSizeBits div 8 bytes of the computed tag and of tagBuffer in constant time.
    // Codes, in the order checked, nothing written before any of them:
    //   -201  an empty message (the array form's generation and the string form; not the array verification, which
    //         checks an empty message against the tag of the empty message), key, tag array or path
    //   -203  the file cannot be opened or read (file forms)
    //   -206  keySizeBits not 128, 192 or 256
    //   -201  macKey shorter than keySizeBits / 8; tagBuffer shorter than 16 (generation) or than tagSizeBits div 8
    //   -210  tagSizeBits above 128 or below 8 (where verification would compare no whole byte), alike in both
    //   -205  verification: the tags differ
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
