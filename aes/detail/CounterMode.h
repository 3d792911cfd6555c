#pragma once

#include <cstddef>

#include "../../foundation/CryptoConst.h"
#include "../TAESCore.h"

namespace sekvora::aes::detail {

// Runs the counter block step over `length` bytes from in to out (the same bytes or not overlapping), one step per
// 16 bytes and one for a shorter tail, whose unused keystream is dropped. T is the working counter, a 128-bit
// big-endian number; it is advanced once per step, tail included, so a caller can carry it into its next run.
// Under LittleEndian the cipher sees T with its bytes reversed.
void CounterModeXor(const TCharArray60_4& w, Cardinal nk, TEndian endian, TCharArray16& T, const Byte* in, Byte* out,
                    std::size_t length);

}  // namespace sekvora::aes::detail
