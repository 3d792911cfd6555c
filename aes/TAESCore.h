#pragma once

#include <array>

#include "../foundation/Export.h"
#include "../foundation/TVQKCryptBase.h"
#include "../foundation/Types.h"

namespace sekvora {

// One AES block: plaintext, ciphertext, counter, IV, tag or GHASH value.
using TCharArray16 = std::array<Byte, 16>;

// The expanded key schedule w[0..59]; word i is bytes 4i .. 4i+3, its first byte the one that meets state row 0.
using TCharArray60_4 = std::array<std::array<Byte, 4>, 60>;

static_assert(sizeof(TCharArray60_4) == 240, "the key schedule must be 240 contiguous bytes");

// The AES block cipher (FIPS 197) for 128-, 192- and 256-bit keys. It keeps no key of its own: the schedule made by
// KeyExpansion travels with every call, so one core can serve any number of callers at once.
//
// Cipher and InvCipher run on the processor's AES instructions where it has them and otherwise on the bitsliced
// cipher, which, like KeyExpansion, has no branch and no table index that depends on the key or the data.
//
// ANk is the key length in 32-bit words and must be 4, 6 or 8; KeyExpansion also needs at least 4 * ANk key bytes.
// A call that breaks either rule throws Exception instead of running the schedule out of its 60 words.
class SEKVORA_API TAESCore : public TVQKCryptBase {
public:
    // The owner, if any, deletes the core with itself.
    explicit TAESCore(TComponent* AOwner = nullptr);
    ~TAESCore() override;

    // Expands the first 4 * ANk bytes of AKey into the encryption schedule AW (4 * (ANk + 7) words used).
    void KeyExpansion(const TBytes& AKey, TCharArray60_4& AW, Cardinal ANk) const;
    // AOut may be the same block as AIn.
    void Cipher(const TCharArray16& AIn, TCharArray16& AOut, const TCharArray60_4& AW, Cardinal ANk) const;
    // The straightforward inverse cipher, over the schedule that KeyExpansion made for encryption.
    void InvCipher(const TCharArray16& AIn, TCharArray16& AOut, const TCharArray60_4& AW, Cardinal ANk) const;

    // Clears the schedule the core keeps for itself.
    void ResetKey();

private:
    TCharArray60_4 FAW{};
};

}  // namespace sekvora
