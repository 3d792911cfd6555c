/*
 * Runs AES over whole 16-byte blocks, either independently, in CBC, or as an OFB key stream, with
 * the fastest kernels the processor offers. Each entry point hands one kernel to RunBlocks or
 * RunChain, which checks the key size, runs it and then scrubs the stack. The chaining value is
 * advanced in place, so a message split across several calls gives the same result as one call.
 * The Reference entry points skip the processor choice and use the portable code in this
 * namespace.
 */
#include "BlockCipher.h"

#include <cstring>

#include "../../foundation/detail/CpuFeatures.h"
#include "../../foundation/detail/SecureWipe.h"
#include "../../foundation/detail/StackScrub.h"
#include "AESNI.h"
#include "AESReference.h"

namespace sekvora::aes::detail {

namespace {

using BlockRun = void (*)(const TCharArray60_4&, Cardinal, const Byte*, Byte*, std::size_t);
using ChainRun = void (*)(const TCharArray60_4&, Cardinal, Byte*, const Byte*, Byte*, std::size_t);

void ReferenceEncryptRun(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    for (std::size_t i = 0; i < blocks; ++i) ReferenceEncryptBlock(w, nk, in + 16 * i, out + 16 * i);
}

void ReferenceDecryptRun(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    for (std::size_t i = 0; i < blocks; ++i) ReferenceDecryptBlock(w, nk, in + 16 * i, out + 16 * i);
}

// out may be the same 16 bytes as a or b, since each position is read before it is written; the
// CBC code relies on this.
inline void Xor16(Byte* out, const Byte* a, const Byte* b) {
    for (int j = 0; j < 16; ++j) out[j] = static_cast<Byte>(a[j] ^ b[j]);
}

void ReferenceCbcEncryptRun(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out,
                            std::size_t blocks) {
    for (std::size_t i = 0; i < blocks; ++i) {
        // The chaining buffer doubles as the working block: plaintext is mixed in, encrypted in
        // place and copied out. The input block is consumed before its output is stored, so in may
        // be out.
        Xor16(chain, chain, in + 16 * i);
        ReferenceEncryptBlock(w, nk, chain, chain);
        std::memcpy(out + 16 * i, chain, 16);
    }
}

void ReferenceCbcDecryptRun(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out,
                            std::size_t blocks) {
    Byte c[16], p[16];
    for (std::size_t i = 0; i < blocks; ++i) {
        // The ciphertext is kept aside because storing the plaintext overwrites it when in is out,
        // and it is still needed as the next chaining value.
        std::memcpy(c, in + 16 * i, 16);
        ReferenceDecryptBlock(w, nk, c, p);
        Xor16(out + 16 * i, p, chain);
        std::memcpy(chain, c, 16);
    }
    // p holds the last block before its chaining xor, one xor with known ciphertext or IV away
    // from plaintext; c only ever holds ciphertext.
    sekvora::detail::SecureWipe(p, sizeof p);
}

void ReferenceOfbRun(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out, std::size_t blocks) {
    for (std::size_t i = 0; i < blocks; ++i) {
        // The key stream is the chaining value encrypted repeatedly and never depends on the data,
        // so the same run both encrypts and decrypts.
        ReferenceEncryptBlock(w, nk, chain, chain);
        Xor16(out + 16 * i, in + 16 * i, chain);
    }
}

// Filled by position, and neighbouring members share a type, so swapping encrypt with decrypt
// would still compile.
struct Implementation {
    BlockRun encrypt;
    BlockRun decrypt;
    ChainRun cbcEncrypt;
    ChainRun cbcDecrypt;
    ChainRun ofb;
    bool aesNi;
    const char* provider;
};

// Chosen once: the processor does not change under a running process, and a function-local static is initialised
// exactly once even when the first calls come from several threads.
const Implementation& Chosen() {
    static const Implementation chosen = [] {
#if defined(__x86_64__)
        // Tested first because it is the wider choice. Its row also contains AES-NI kernels, so it
        // counts on such a processor having those instructions too.
        if (sekvora::detail::CpuHasVaes())
            return Implementation{
                // CBC encryption and OFB need each block's result before the next can start, so
                // two-block registers gain nothing there.
                VaesEncryptBlocks, VaesDecryptBlocks, AesNiCbcEncrypt, VaesCbcDecrypt, AesNiOfbXor, true, "vaes"};
        if (sekvora::detail::CpuHasAesNi())
            return Implementation{
                AesNiEncryptBlocks, AesNiDecryptBlocks, AesNiCbcEncrypt, AesNiCbcDecrypt, AesNiOfbXor, true, "aes-ni"};
#endif
        return Implementation{ReferenceEncryptRun,
                              ReferenceDecryptRun,
                              ReferenceCbcEncryptRun,
                              ReferenceCbcDecryptRun,
                              ReferenceOfbRun,
                              false,
                              "reference"};
    }();
    return chosen;
}

void RunBlocks(BlockRun run, const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    // Checked before anything is written, even for zero blocks. With nk = 8 there are 14 rounds
    // and 15 round keys, exactly the schedule's 60 words; a larger nk would run past it.
    CheckKeyWords(nk);
    run(w, nk, in, out, blocks);
    sekvora::detail::ScrubStack();
}

void RunChain(ChainRun run, const TCharArray60_4& w, Cardinal nk, TCharArray16& chain, const Byte* in, Byte* out,
              std::size_t blocks) {
    CheckKeyWords(nk);
    run(w, nk, chain.data(), in, out, blocks);
    sekvora::detail::ScrubStack();
}

}  // namespace

void EncryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    RunBlocks(Chosen().encrypt, w, nk, in, out, blocks);
}

void DecryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    RunBlocks(Chosen().decrypt, w, nk, in, out, blocks);
}

void CbcEncryptBlocks(const TCharArray60_4& w, Cardinal nk, TCharArray16& chain, const Byte* in, Byte* out,
                      std::size_t blocks) {
    RunChain(Chosen().cbcEncrypt, w, nk, chain, in, out, blocks);
}

void CbcDecryptBlocks(const TCharArray60_4& w, Cardinal nk, TCharArray16& chain, const Byte* in, Byte* out,
                      std::size_t blocks) {
    RunChain(Chosen().cbcDecrypt, w, nk, chain, in, out, blocks);
}

void OfbXorBlocks(const TCharArray60_4& w, Cardinal nk, TCharArray16& chain, const Byte* in, Byte* out,
                  std::size_t blocks) {
    RunChain(Chosen().ofb, w, nk, chain, in, out, blocks);
}

void ReferenceEncryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    RunBlocks(ReferenceEncryptRun, w, nk, in, out, blocks);
}

void ReferenceDecryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    RunBlocks(ReferenceDecryptRun, w, nk, in, out, blocks);
}

void ReferenceCbcEncryptBlocks(const TCharArray60_4& w, Cardinal nk, TCharArray16& chain, const Byte* in, Byte* out,
                               std::size_t blocks) {
    RunChain(ReferenceCbcEncryptRun, w, nk, chain, in, out, blocks);
}

void ReferenceCbcDecryptBlocks(const TCharArray60_4& w, Cardinal nk, TCharArray16& chain, const Byte* in, Byte* out,
                               std::size_t blocks) {
    RunChain(ReferenceCbcDecryptRun, w, nk, chain, in, out, blocks);
}

void ReferenceOfbXorBlocks(const TCharArray60_4& w, Cardinal nk, TCharArray16& chain, const Byte* in, Byte* out,
                           std::size_t blocks) {
    RunChain(ReferenceOfbRun, w, nk, chain, in, out, blocks);
}

// True for the VAES row as well as the AES-NI one.
bool BlockCipherUsesAesNi() {
    return Chosen().aesNi;
}

const char* BlockCipherProvider() {
    return Chosen().provider;
}

}  // namespace sekvora::aes::detail
