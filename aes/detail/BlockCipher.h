#pragma once

#include <cstddef>

#include "../TAESCore.h"

// The one place where the modes of this folder reach the block cipher. Every mode hands it a whole run of blocks, so
// that a faster implementation can be put in here without touching any mode; the portable reference stays behind it
// as the fallback and as the yardstick for tests.
namespace sekvora::aes::detail {

// Encrypts (or decrypts) `blocks` consecutive 16-byte blocks from in to out under the schedule w that KeyExpansion
// made for nk key words. in and out are either the same bytes or do not overlap at all. Throws Exception unless nk is
// 4, 6 or 8, before touching out. Runs on AES-NI where the processor has it, otherwise on the reference.
void EncryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks);
void DecryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks);

// The same runs, always on the portable reference, whatever the processor offers.
void ReferenceEncryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks);
void ReferenceDecryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks);

// Whether EncryptBlocks and DecryptBlocks run on AES-NI in this process; settled on first use.
bool BlockCipherUsesAesNi();

// The name of the path EncryptBlocks and DecryptBlocks take in this process ("aes-ni" or "reference"), for benchmark
// and test output.
const char* BlockCipherProvider();

}  // namespace sekvora::aes::detail
