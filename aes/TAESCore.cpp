/*
 * Forwards single-block AES work to the detail routines; KeyExpansion must fill AW before Cipher
 * or InvCipher reads it, with the same ANk.
 */
#include "TAESCore.h"

#include "../foundation/Exception.h"
#include "detail/BlockCipher.h"

namespace sekvora {

TAESCore::TAESCore(TComponent* AOwner) : TVQKCryptBase(AOwner) {}

TAESCore::~TAESCore() = default;

void TAESCore::KeyExpansion(const TBytes& AKey, TCharArray60_4& AW, Cardinal ANk) const {
    aes::detail::CheckKeyWords(ANk);
    // ExpandKey gets only a pointer, so the length must be tested here: ANk 6 needs 24 bytes.
    if (AKey.size() < 4 * static_cast<std::size_t>(ANk))
        throw Exception(u"AES: the key is shorter than its length in words");
    aes::detail::ExpandKey(AKey.data(), AW, ANk);
}

void TAESCore::Cipher(const TCharArray16& AIn, TCharArray16& AOut, const TCharArray60_4& AW, Cardinal ANk) const {
    aes::detail::EncryptBlocks(AW, ANk, AIn.data(), AOut.data(), 1);
}

void TAESCore::InvCipher(const TCharArray16& AIn, TCharArray16& AOut, const TCharArray60_4& AW, Cardinal ANk) const {
    aes::detail::DecryptBlocks(AW, ANk, AIn.data(), AOut.data(), 1);
}

// Schedules that callers hold in their own AW are not touched.
void TAESCore::ResetKey() {
    FAW.fill({0, 0, 0, 0});
}

}  // namespace sekvora
