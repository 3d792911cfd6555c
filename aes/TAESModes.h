#pragma once

#include <memory>

#include "../foundation/CryptoConst.h"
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

private:
    TAESType FType = TAESType::atECB;
    TIVMode FIVMode = TIVMode::rand;
    // Read only by the stream operations; nothing sets it, so it stays PKCS7.
    [[maybe_unused]] TPaddingMode FPaddingMode = TPaddingMode::PKCS7;
    TEndian FEndian = TEndian::BigEndian;
    std::unique_ptr<TAESCore> FAESEngine;
};

}  // namespace sekvora
