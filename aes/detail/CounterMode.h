#pragma once

#include <cstddef>

#include "../../foundation/CryptoConst.h"
#include "../../foundation/detail/KernelSeam.h"
#include "../TAESCore.h"

namespace sekvora::aes::detail {

// Runs the counter block step over `length` bytes from in to out (the same bytes or not overlapping), one step per
// 16 bytes and one for a shorter tail, whose unused keystream is dropped. T is the working counter, a 128-bit
// big-endian number; it is advanced once per step modulo 2^128, tail included, so a caller can carry it into its
// next run. Under LittleEndian the cipher sees T with its bytes reversed. Throws Exception unless nk is 4, 6 or 8,
// before touching out or T. Runs on the fused VAES or AES-NI kernel where the processor has one; the stack below
// the caller's frame that the kernel used is cleared before it returns.
void CounterModeXor(const TCharArray60_4& w, Cardinal nk, TEndian endian, TCharArray16& T, const Byte* in, Byte* out,
                    std::size_t length);

// The implementations behind CounterModeXor, with its contract, fastest first: the fused "vaes" and "aes-ni" kernels,
// then "portable", eight blocks at a time on the bitsliced cipher.
using CounterModeRun = void (*)(const TCharArray60_4& w, Cardinal nk, TEndian endian, TCharArray16& T, const Byte* in,
                                Byte* out, std::size_t length);
sekvora::detail::KernelList<CounterModeRun> CounterModeKernels();

// The name of the entry CounterModeXor takes in this process, for benchmark and test output.
const char* CounterModeProvider();

}  // namespace sekvora::aes::detail
