#include "BlockCipher.h"

#include "../../foundation/Exception.h"
#include "../../foundation/detail/KernelTargets.h"
#include "../../foundation/detail/StackScrub.h"
#include "AESBitsliced.h"
#include "AESNI.h"
#include "ArmAes.h"

namespace sekvora::aes::detail {

namespace {

// The AES-NI and VAES kernels keep their round keys in registers and a few blocks on the stack; the bitsliced one
// keeps its sliced round keys (1.9 KiB) and a batch of planes, under 3 KiB. Clearing no more than that keeps a
// one-block call (TAESCore's Cipher) cheap.
constexpr std::size_t kRunStackBytes = 4096 * sekvora::detail::kStackScrubScale;

// The kernels' own form: nk already checked, the chaining value as 16 bytes, no stack clearing.
using RawChainRun = void (*)(const TCharArray60_4&, Cardinal, Byte*, const Byte*, Byte*, std::size_t);

template <BlockRun Kernel>
void Blocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks) {
    CheckKeyWords(nk);
    Kernel(w, nk, in, out, blocks);
    sekvora::detail::ScrubStack<kRunStackBytes>();
}

template <RawChainRun Kernel>
void Chained(const TCharArray60_4& w, Cardinal nk, TCharArray16& chain, const Byte* in, Byte* out, std::size_t blocks) {
    CheckKeyWords(nk);
    Kernel(w, nk, chain.data(), in, out, blocks);
    sekvora::detail::ScrubStack<kRunStackBytes>();
}

using sekvora::detail::isa::aesni;
using sekvora::detail::isa::avx2;
using sekvora::detail::isa::vaes;

constexpr sekvora::detail::Kernel<BlockCipherRuns> kKernels[] = {
#if defined(SEKVORA_X86_64)
    {"vaes",
     aesni | avx2 | vaes,
     {Blocks<VaesEncryptBlocks>, Blocks<VaesDecryptBlocks>, Chained<AesNiCbcEncrypt>, Chained<VaesCbcDecrypt>,
      Chained<AesNiOfbXor>, AesNiKeyExpansion}},
    {"aes-ni",
     aesni,
     {Blocks<AesNiEncryptBlocks>, Blocks<AesNiDecryptBlocks>, Chained<AesNiCbcEncrypt>, Chained<AesNiCbcDecrypt>,
      Chained<AesNiOfbXor>, AesNiKeyExpansion}},
#endif
#if defined(SEKVORA_AARCH64)
    {"armv8-aes",
     sekvora::detail::isa::aes,
     {Blocks<ArmEncryptBlocks>, Blocks<ArmDecryptBlocks>, Chained<ArmCbcEncrypt>, Chained<ArmCbcDecrypt>,
      Chained<ArmOfbXor>, BitslicedKeyExpansion}},
#endif
    {"portable",
     sekvora::detail::isa::none,
     {Blocks<BitslicedEncryptBlocks>, Blocks<BitslicedDecryptBlocks>, Chained<BitslicedCbcEncrypt>,
      Chained<BitslicedCbcDecrypt>, Chained<BitslicedOfbXor>, BitslicedKeyExpansion}},
};

const sekvora::detail::Kernel<BlockCipherRuns>& Chosen() {
    return sekvora::detail::ChosenKernel<kKernels>();
}

}  // namespace

void CheckKeyWords(Cardinal nk) {
    if (nk != 4 && nk != 6 && nk != 8) throw Exception(u"AES: the key length in words must be 4, 6 or 8");
}

// The schedules keep a few words and the circuit's eight planes on the stack, far less than a kilobyte; a schedule is
// made for every operation, so the scrub stays small.
constexpr std::size_t kScheduleStackBytes = 1024 * sekvora::detail::kStackScrubScale;

void ExpandKey(const Byte* key, TCharArray60_4& w, Cardinal nk) {
    CheckKeyWords(nk);
    Chosen().run.expand(key, w, nk);
    sekvora::detail::ScrubStack<kScheduleStackBytes>();
}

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
