#include "BlockCipher.h"

#include "AESReference.h"

namespace sekvora::aes::detail {

void EncryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    CheckKeyWords(nk);
    for (std::size_t i = 0; i < blocks; ++i) ReferenceEncryptBlock(w, nk, in + 16 * i, out + 16 * i);
}

void DecryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    CheckKeyWords(nk);
    for (std::size_t i = 0; i < blocks; ++i) ReferenceDecryptBlock(w, nk, in + 16 * i, out + 16 * i);
}

}  // namespace sekvora::aes::detail
