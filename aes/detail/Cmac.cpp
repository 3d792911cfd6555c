/*
 * Computes a CMAC tag from input that arrives in pieces. The key yields a schedule and two
 * subkeys, input is folded block by block into a serial cipher chain, and the last block is masked
 * with a subkey before one final chain step. The newest 1 to 16 bytes wait in a buffer until more
 * input or the tag request settles their role. The chain itself runs on AES-NI or through the
 * general block cipher, depending on the processor.
 */
#include "Cmac.h"

#include <algorithm>
#include <cstring>

#include "../../foundation/detail/KernelSeam.h"
#include "../../foundation/detail/SecureWipe.h"
#include "../../foundation/detail/StackScrub.h"
#include "BlockCipher.h"

#if defined(SEKVORA_X86_64)
#include <immintrin.h>
#endif

namespace sekvora::aes::detail {

namespace {

// Shifts the block as one big-endian number, each byte taking in the top bit of its right
// neighbour. For 80 00 .. 00 the shift leaves zeros and the lost bit makes the last byte 87.
void DoubleBlock(const TCharArray16& in, TCharArray16& out) {
    const bool top = in[0] & 0x80;
    for (std::size_t i = 0; i < 15; ++i) out[i] = static_cast<Byte>((in[i] << 1) | (in[i + 1] >> 7));
    out[15] = static_cast<Byte>(in[15] << 1);
    if (top) out[15] ^= 0x87;
}

void SeamChain(const TCharArray60_4& w, Cardinal nk, TCharArray16& X, const Byte* data, std::size_t blocks) {
    for (std::size_t b = 0; b < blocks; ++b) {
        for (std::size_t i = 0; i < 16; ++i) X[i] ^= data[16 * b + i];
        EncryptBlocks(w, nk, X.data(), X.data(), 1);
    }
}

#if defined(SEKVORA_X86_64)

template <Cardinal Nr>
SEKVORA_TARGET_AESNI __m128i NiChain(const __m128i* rk, __m128i x, const Byte* data, std::size_t blocks) {
    for (std::size_t b = 0; b < blocks; ++b) {
        x = _mm_xor_si128(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * b)));
        x = _mm_xor_si128(x, rk[0]);
        for (Cardinal r = 1; r < Nr; ++r) x = _mm_aesenc_si128(x, rk[r]);
        x = _mm_aesenclast_si128(x, rk[Nr]);
    }
    return x;
}

SEKVORA_TARGET_AESNI void NiCbcMacChain(const TCharArray60_4& w, Cardinal nk, TCharArray16& X, const Byte* data,
                                        std::size_t blocks) {
    if (blocks == 0) return;
    __m128i rk[15];
    const auto* bytes = reinterpret_cast<const unsigned char*>(&w);
    // Loads nk + 7 round keys: 11 for nk = 4, and 15 for nk = 8, which fills rk exactly.
    for (Cardinal r = 0; r <= nk + 6; ++r) rk[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * r));
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(X.data()));
    switch (nk) {
        case 4:
            x = NiChain<10>(rk, x, data, blocks);
            break;
        case 6:
            x = NiChain<12>(rk, x, data, blocks);
            break;
        // This is nk = 8, since Checked refuses other values before the kernel runs.
        default:
            x = NiChain<14>(rk, x, data, blocks);
            break;
    }
    // The result has to leave the registers before they are cleared below.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(X.data()), x);
    sekvora::detail::SecureWipe(rk, sizeof rk);
    sekvora::detail::ClearVectorRegisters();
}

#endif

// Puts the nk check in front of a kernel, so a bad value throws with X untouched, even for zero
// blocks.
template <CmacChainRun Chain>
void Checked(const TCharArray60_4& w, Cardinal nk, TCharArray16& X, const Byte* data, std::size_t blocks) {
    CheckKeyWords(nk);
    Chain(w, nk, X, data, blocks);
}

constexpr sekvora::detail::Kernel<CmacChainRun> kKernels[] = {
#if defined(SEKVORA_X86_64)
    {"aes-ni", sekvora::detail::isa::aesni, Checked<NiCbcMacChain>},
#endif
    {"portable", sekvora::detail::isa::none, Checked<SeamChain>},
};

const sekvora::detail::Kernel<CmacChainRun>& Chosen() {
    return sekvora::detail::ChosenKernel<kKernels>();
}

}  // namespace

void CmacSubkeys(const TCharArray60_4& w, Cardinal nk, TCharArray16& K1, TCharArray16& K2) {
    TCharArray16 L{};
    EncryptBlocks(w, nk, L.data(), L.data(), 1);
    DoubleBlock(L, K1);
    DoubleBlock(K1, K2);
    // Both subkeys follow from L by doubling, so it is wiped like a key.
    sekvora::detail::SecureWipe(L.data(), L.size());
}

void CbcMacChain(const TCharArray60_4& w, Cardinal nk, TCharArray16& X, const Byte* data, std::size_t blocks) {
    Chosen().run(w, nk, X, data, blocks);
}

sekvora::detail::KernelList<CmacChainRun> CmacKernels() {
    return kKernels;
}

const char* CmacProvider() {
    return Chosen().name;
}

CmacComputation::CmacComputation(const Byte* key, Cardinal nk) : FNk(nk) {
    ExpandKey(key, FW, nk);
    CmacSubkeys(FW, nk, FK1, FK2);
}

CmacComputation::~CmacComputation() {
    sekvora::detail::SecureWipe(FW.data(), sizeof FW);
    sekvora::detail::SecureWipe(FK1.data(), FK1.size());
    sekvora::detail::SecureWipe(FK2.data(), FK2.size());
    sekvora::detail::SecureWipe(FChain.data(), FChain.size());
    sekvora::detail::SecureWipe(FPending.data(), FPending.size());
    sekvora::detail::ScrubStack();
}

// With 10 bytes pending, 40 more split into 6 that complete the block, 32 chained directly and 2
// kept. With 38 more, 32 remain after the top-up, so 16 are chained and a full block of 16 is
// kept.
void CmacComputation::Update(const Byte* data, std::size_t length) {
    if (length == 0) return;
    // Top up the held-back block; it is chained only once more input shows that it is not the last.
    const std::size_t take = std::min(length, 16 - FPendingBytes);
    std::memcpy(FPending.data() + FPendingBytes, data, take);
    FPendingBytes += take;
    data += take;
    length -= take;
    if (length == 0) return;
    CbcMacChain(FW, FNk, FChain, FPending.data(), 1);
    // Everything but the last block, which may be complete, goes straight through the chain.
    const std::size_t keep = length % 16 == 0 ? 16 : length % 16;
    const std::size_t whole = (length - keep) / 16;
    CbcMacChain(FW, FNk, FChain, data, whole);
    std::memcpy(FPending.data(), data + 16 * whole, keep);
    FPendingBytes = keep;
}

// Does not change the object, so Update may go on afterwards. A full pending block takes K1; a
// shorter or empty one gets 0x80 and zeros, then K2. With 5 bytes pending, byte 5 is 0x80 and
// bytes 6 to 15 are zero before the xor.
TCharArray16 CmacComputation::Tag() {
    TCharArray16 last{};
    if (FPendingBytes == 16) {
        for (std::size_t i = 0; i < 16; ++i) last[i] = static_cast<Byte>(FPending[i] ^ FK1[i]);
    } else {
        // Copies just the counted bytes, because FPending may still hold older input behind them.
        std::memcpy(last.data(), FPending.data(), FPendingBytes);
        last[FPendingBytes] = 0x80;
        for (std::size_t i = 0; i < 16; ++i) last[i] ^= FK2[i];
    }
    TCharArray16 T = FChain;
    CbcMacChain(FW, FNk, T, last.data(), 1);
    sekvora::detail::SecureWipe(last.data(), last.size());
    return T;
}

}  // namespace sekvora::aes::detail
