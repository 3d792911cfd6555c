#include "CounterMode.h"

#include "../../foundation/detail/Endian.h"
#include "../../foundation/detail/KernelSeam.h"
#include "../../foundation/detail/StackScrub.h"
#include "AESBitsliced.h"
#include "ArmAes.h"
#include "BlockCipher.h"
#include "CounterModeKernels.h"

namespace sekvora::aes::detail {

namespace {

// The fused kernels keep round keys, a batch of counter blocks and one of keystream, under 1.5 KiB, the bitsliced one
// its sliced round keys (1.9 KiB) and a batch of planes beside them, under 3 KiB; clearing no more than that keeps the
// scrub cheap beside a short run.
constexpr std::size_t kKernelStackBytes = 4096 * sekvora::detail::kStackScrubScale;

Counter128 LoadCounter(const TCharArray16& T) {
    return {sekvora::detail::LoadBigEndian<std::uint64_t>(T.data()),
            sekvora::detail::LoadBigEndian<std::uint64_t>(T.data() + 8)};
}

void StoreCounter(const Counter128& c, TCharArray16& T) {
    sekvora::detail::StoreBigEndian64(T.data(), c.high);
    sekvora::detail::StoreBigEndian64(T.data() + 8, c.low);
}

// One call through a kernel: checks nk, converts T, and clears what the kernel left on the stack.
void RunKernel(CounterKernel kernel, const TCharArray60_4& w, Cardinal nk, TEndian endian, TCharArray16& T,
               const Byte* in, Byte* out, std::size_t length) {
    CheckKeyWords(nk);
    Counter128 c = LoadCounter(T);
    kernel(w, nk, endian == TEndian::LittleEndian, c, in, out, length);
    sekvora::detail::ScrubStack<kKernelStackBytes>();
    StoreCounter(c, T);
}

template <CounterKernel Kernel>
void Run(const TCharArray60_4& w, Cardinal nk, TEndian endian, TCharArray16& T, const Byte* in, Byte* out,
         std::size_t length) {
    RunKernel(Kernel, w, nk, endian, T, in, out, length);
}

constexpr sekvora::detail::Kernel<CounterModeRun> kKernels[] = {
#if defined(SEKVORA_X86_64)
    {"vaes", sekvora::detail::isa::aesni | sekvora::detail::isa::avx2 | sekvora::detail::isa::vaes,
     Run<VaesCounterXor>},
    {"aes-ni", sekvora::detail::isa::aesni, Run<AesNiCounterXor>},
#endif
#if defined(SEKVORA_AARCH64)
    {"armv8-aes", sekvora::detail::isa::aes, Run<ArmCounterXor>},
#endif
    {"portable", sekvora::detail::isa::none, Run<BitslicedCounterXor>},
};

const sekvora::detail::Kernel<CounterModeRun>& Chosen() {
    return sekvora::detail::ChosenKernel<kKernels>();
}

}  // namespace

void CounterModeXor(const TCharArray60_4& w, Cardinal nk, TEndian endian, TCharArray16& T, const Byte* in, Byte* out,
                    std::size_t length) {
    Chosen().run(w, nk, endian, T, in, out, length);
}

sekvora::detail::KernelList<CounterModeRun> CounterModeKernels() {
    return kKernels;
}

const char* CounterModeProvider() {
    return Chosen().name;
}

}  // namespace sekvora::aes::detail
