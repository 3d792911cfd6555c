#pragma once

// One table over the whole list of a kernel seam: every entry this machine can run is handed to the check, named in
// the trace, and the rest are listed as not run, so that a machine with the widest kernels still runs the narrower
// ones and a log shows which were left out.

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "foundation/detail/KernelSeam.h"

namespace testsupport {

// The entry every other one is held against.
template <class Run>
const sekvora::detail::Kernel<Run>& PortableKernel(sekvora::detail::KernelList<Run> list) {
    return list.back();
}

template <class Run, class Check>
void ForEachRunnableKernel(sekvora::detail::KernelList<Run> list, Check check) {
    for (const sekvora::detail::Kernel<Run>& kernel : list) {
        if (!sekvora::detail::Runnable(kernel)) {
            std::cout << "[ not run  ] " << kernel.name
                      << ": its instruction sets are not on this processor or are masked\n";
            continue;
        }
        SCOPED_TRACE(std::string("kernel ") + kernel.name);
        check(kernel);
    }
}

// The shape every seam keeps: "portable" last and needing nothing, and the seam's provider the first runnable entry.
template <class Run>
void ExpectSeamShape(sekvora::detail::KernelList<Run> list, const char* provider) {
    ASSERT_FALSE(list.empty());
    EXPECT_STREQ(list.back().name, "portable");
    EXPECT_EQ(list.back().needs, sekvora::detail::isa::none);
    EXPECT_STREQ(provider, sekvora::detail::FirstRunnable(list).name);
}

}  // namespace testsupport
