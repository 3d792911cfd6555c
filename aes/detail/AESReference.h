#pragma once

#include <cstddef>

#include "../TAESCore.h"

// The portable, byte-oriented AES of FIPS 197. It is the reference every faster implementation is checked against,
// so it stays simple: S-box and GF(2^8) product tables only, no 32-bit round tables.
namespace sekvora::aes::detail {

// Throws Exception unless nk is 4, 6 or 8: every larger value would index the schedule past its 60 words.
void CheckKeyWords(Cardinal nk);

// Expands the first 4 * nk bytes at key into words 0 .. 4 * (nk + 7) - 1 of w; later words are left alone.
void ReferenceKeyExpansion(const Byte* key, TCharArray60_4& w, Cardinal nk);

// One block each; in and out may be the same 16 bytes. nk must already have been checked.
void ReferenceEncryptBlock(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out);
void ReferenceDecryptBlock(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out);

}  // namespace sekvora::aes::detail
