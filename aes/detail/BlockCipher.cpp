#include "BlockCipher.h"

#include "../../foundation/detail/CpuFeatures.h"
#include "AESNI.h"
#include "AESReference.h"

namespace sekvora::aes::detail {

namespace {

using BlockRun = void (*)(const TCharArray60_4&, Cardinal, const Byte*, Byte*, std::size_t);

void ReferenceEncryptRun(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    for (std::size_t i = 0; i < blocks; ++i) ReferenceEncryptBlock(w, nk, in + 16 * i, out + 16 * i);
}

void ReferenceDecryptRun(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    for (std::size_t i = 0; i < blocks; ++i) ReferenceDecryptBlock(w, nk, in + 16 * i, out + 16 * i);
}

struct Implementation {
    BlockRun encrypt;
    BlockRun decrypt;
    bool aesNi;
    const char* provider;
};

// Chosen once: the processor does not change under a running process, and a function-local static is initialised
// exactly once even when the first calls come from several threads.
const Implementation& Chosen() {
    static const Implementation chosen = [] {
#if defined(__x86_64__)
        if (sekvora::detail::CpuHasAesNi()) return Implementation{AesNiEncryptBlocks, AesNiDecryptBlocks, true, "aes-ni"};
#endif
        return Implementation{ReferenceEncryptRun, ReferenceDecryptRun, false, "reference"};
    }();
    return chosen;
}

}  // namespace

void EncryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    CheckKeyWords(nk);
    Chosen().encrypt(w, nk, in, out, blocks);
}

void DecryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    CheckKeyWords(nk);
    Chosen().decrypt(w, nk, in, out, blocks);
}

void ReferenceEncryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    CheckKeyWords(nk);
    ReferenceEncryptRun(w, nk, in, out, blocks);
}

void ReferenceDecryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    CheckKeyWords(nk);
    ReferenceDecryptRun(w, nk, in, out, blocks);
}

bool BlockCipherUsesAesNi() {
    return Chosen().aesNi;
}

const char* BlockCipherProvider() {
    return Chosen().provider;
}

}  // namespace sekvora::aes::detail
