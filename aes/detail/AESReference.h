#pragma once

#include <cstddef>

#include "../TAESCore.h"

// The byte-oriented AES of FIPS 197 on S-box and GF(2^8) product tables, as simple as it can be written. Tests and
// benchmarks hold the other ciphers against it; no seam runs it, since its table lookups are indexed by key and data
// bytes, which cache timing can reveal (the portable path is the bitsliced cipher of AESBitsliced.h).
namespace sekvora::aes::detail {

// Expands the first 4 * nk bytes at key into words 0 .. 4 * (nk + 7) - 1 of w; later words are left alone.
void ReferenceKeyExpansion(const Byte* key, TCharArray60_4& w, Cardinal nk);

// One block each; in and out may be the same 16 bytes. nk must already have been checked.
void ReferenceEncryptBlock(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out);
void ReferenceDecryptBlock(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out);

}  // namespace sekvora::aes::detail
