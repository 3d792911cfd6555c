#include "BlockCipher.h"

#include <cstring>

#include "../../foundation/detail/KernelTargets.h"
#include "../../foundation/detail/SecureWipe.h"
#include "../../foundation/detail/StackScrub.h"
#include "AESNI.h"
#include "AESReference.h"

namespace sekvora::aes::detail {

namespace {

// The kernels' own form: nk already checked, the chaining value as 16 bytes, no stack clearing.
using RawChainRun = void (*)(const TCharArray60_4&, Cardinal, Byte*, const Byte*, Byte*, std::size_t);

void ReferenceEncryptRun(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    for (std::size_t i = 0; i < blocks; ++i) ReferenceEncryptBlock(w, nk, in + 16 * i, out + 16 * i);
}

void ReferenceDecryptRun(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    for (std::size_t i = 0; i < blocks; ++i) ReferenceDecryptBlock(w, nk, in + 16 * i, out + 16 * i);
}

inline void Xor16(Byte* out, const Byte* a, const Byte* b) {
    for (int j = 0; j < 16; ++j) out[j] = static_cast<Byte>(a[j] ^ b[j]);
}

void ReferenceCbcEncryptRun(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out,
                            std::size_t blocks) {
    for (std::size_t i = 0; i < blocks; ++i) {
        Xor16(chain, chain, in + 16 * i);
        ReferenceEncryptBlock(w, nk, chain, chain);
        std::memcpy(out + 16 * i, chain, 16);
    }
}

void ReferenceCbcDecryptRun(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out,
                            std::size_t blocks) {
    Byte c[16], p[16];
    for (std::size_t i = 0; i < blocks; ++i) {
        std::memcpy(c, in + 16 * i, 16);
        ReferenceDecryptBlock(w, nk, c, p);
        Xor16(out + 16 * i, p, chain);
        std::memcpy(chain, c, 16);
    }
    sekvora::detail::SecureWipe(p, sizeof p);
}

void ReferenceOfbRun(const TCharArray60_4& w, Cardinal nk, Byte* chain, const Byte* in, Byte* out, std::size_t blocks) {
    for (std::size_t i = 0; i < blocks; ++i) {
        ReferenceEncryptBlock(w, nk, chain, chain);
        Xor16(out + 16 * i, in + 16 * i, chain);
    }
}

template <BlockRun Kernel>
void Blocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    CheckKeyWords(nk);
    Kernel(w, nk, in, out, blocks);
    sekvora::detail::ScrubStack();
}

template <RawChainRun Kernel>
void Chained(const TCharArray60_4& w, Cardinal nk, TCharArray16& chain, const Byte* in, Byte* out, std::size_t blocks) {
    CheckKeyWords(nk);
    Kernel(w, nk, chain.data(), in, out, blocks);
    sekvora::detail::ScrubStack();
}

using sekvora::detail::isa::aesni;
using sekvora::detail::isa::avx2;
using sekvora::detail::isa::vaes;

constexpr sekvora::detail::Kernel<BlockCipherRuns> kKernels[] = {
#if defined(SEKVORA_X86_64)
    {"vaes",
     aesni | avx2 | vaes,
     {Blocks<VaesEncryptBlocks>, Blocks<VaesDecryptBlocks>, Chained<AesNiCbcEncrypt>, Chained<VaesCbcDecrypt>,
      Chained<AesNiOfbXor>}},
    {"aes-ni",
     aesni,
     {Blocks<AesNiEncryptBlocks>, Blocks<AesNiDecryptBlocks>, Chained<AesNiCbcEncrypt>, Chained<AesNiCbcDecrypt>,
      Chained<AesNiOfbXor>}},
#endif
    {"portable",
     sekvora::detail::isa::none,
     {Blocks<ReferenceEncryptRun>, Blocks<ReferenceDecryptRun>, Chained<ReferenceCbcEncryptRun>,
      Chained<ReferenceCbcDecryptRun>, Chained<ReferenceOfbRun>}},
};

const sekvora::detail::Kernel<BlockCipherRuns>& Chosen() {
    return sekvora::detail::ChosenKernel<kKernels>();
}

}  // namespace

void EncryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    Chosen().run.encrypt(w, nk, in, out, blocks);
}

void DecryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    Chosen().run.decrypt(w, nk, in, out, blocks);
}

void CbcEncryptBlocks(const TCharArray60_4& w, Cardinal nk, TCharArray16& chain, const Byte* in, Byte* out,
                      std::size_t blocks) {
    Chosen().run.cbcEncrypt(w, nk, chain, in, out, blocks);
}

void CbcDecryptBlocks(const TCharArray60_4& w, Cardinal nk, TCharArray16& chain, const Byte* in, Byte* out,
                      std::size_t blocks) {
    Chosen().run.cbcDecrypt(w, nk, chain, in, out, blocks);
}

void OfbXorBlocks(const TCharArray60_4& w, Cardinal nk, TCharArray16& chain, const Byte* in, Byte* out,
                  std::size_t blocks) {
    Chosen().run.ofb(w, nk, chain, in, out, blocks);
}

sekvora::detail::KernelList<BlockCipherRuns> BlockCipherKernels() {
    return kKernels;
}

const char* BlockCipherProvider() {
    return Chosen().name;
}

}  // namespace sekvora::aes::detail
