#pragma once

#include <cstddef>
#include <span>

#include "CpuFeatures.h"
#include "KernelTargets.h"

// The shape every kernel seam of aes/ and hash/ has: a list of its implementations, fastest first, each with the
// instruction sets it needs, ending in the portable one, named "portable", which needs none. The seam runs the first
// entry the processor can run, chosen once; its ...Provider() says which; its ...Kernels() hands the whole list to
// tests and benchmarks, which hold every runnable entry against the portable one.
namespace sekvora::detail {

template <class Run>
struct Kernel {
    const char* name;
    IsaSet needs;
    Run run;
};

template <class Run>
using KernelList = std::span<const Kernel<Run>>;

template <class Run>
bool Runnable(const Kernel<Run>& kernel) {
    return ProcessorHas(kernel.needs);
}

// The first entry this process can run; the last (the portable one) when none before it can.
template <class Run, std::size_t N>
const Kernel<Run>& FirstRunnable(std::span<const Kernel<Run>, N> list) {
    for (const Kernel<Run>& kernel : list)
        if (Runnable(kernel)) return kernel;
    return list.back();
}

// The entry of List this process runs, chosen on first use and then fixed: the processor does not change under a
// running process, and a function-local static is initialised exactly once even when the first calls come from
// several threads. One instance per list, so two seams whose kernels share a type never share a choice.
template <const auto& List>
const auto& ChosenKernel() {
    static const auto& chosen = FirstRunnable(std::span(List));
    return chosen;
}

}  // namespace sekvora::detail
