#pragma once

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
    // (IVIn true and mode not 0), the ciphertext blocks, then, with padding, the PKCS#7 block. CTS runs as CBC here.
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

private:
    TAESType FType = TAESType::atECB;
    TIVMode FIVMode = TIVMode::rand;
    // Read only by the stream operations; nothing sets it, so it stays PKCS7.
    [[maybe_unused]] TPaddingMode FPaddingMode = TPaddingMode::PKCS7;
    TEndian FEndian = TEndian::BigEndian;
    std::unique_ptr<TAESCore> FAESEngine;
};

}  // namespace sekvora
