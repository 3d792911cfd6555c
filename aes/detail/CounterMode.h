#pragma once

#include <cstddef>

#include "../../foundation/CryptoConst.h"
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

// The same step, block by block on the portable reference cipher, whatever the processor offers.
void ReferenceCounterModeXor(const TCharArray60_4& w, Cardinal nk, TEndian endian, TCharArray16& T, const Byte* in,
                             Byte* out, std::size_t length);

// The name of the path CounterModeXor takes in this process ("vaes", "aes-ni" or "reference"), for benchmark and
// test output.
const char* CounterModeProvider();

// Every fused kernel this processor can run, by provider name, with the same contract as CounterModeXor: so that
// tests can hold each against the reference, not only the one chosen.
using CounterModeRun = void (*)(const TCharArray60_4& w, Cardinal nk, TEndian endian, TCharArray16& T, const Byte* in,
                                Byte* out, std::size_t length);
struct CounterModeImplementation {
    const char* provider;
    CounterModeRun run;
};
std::size_t AvailableCounterModeKernels(CounterModeImplementation* kernels, std::size_t capacity);

}  // namespace sekvora::aes::detail
