#pragma once

#include <cstddef>

#include "../../foundation/detail/KernelSeam.h"
#include "../TAESCore.h"

// The one place where the modes of this folder reach the block cipher. Every mode hands it a whole run of blocks, so
// that a faster implementation can be put in here without touching any mode; the constant-time bitsliced cipher
// stays behind it as the fallback.
//
// Common to every run: in and out are either the same bytes or do not overlap at all; nk must be 4, 6 or 8 (anything
// else throws Exception before out is touched); w is the schedule KeyExpansion made for nk key words, for decryption
// too. Before returning, each entry point clears the stack its kernels used and the kernels clear the vector registers
// that held round keys, so no round key outlives the call.
namespace sekvora::aes::detail {

// Throws Exception unless nk is 4, 6 or 8: every larger value would index the schedule past its 60 words.
void CheckKeyWords(Cardinal nk);

// Expands the first 4 * nk bytes at key into words 0 .. 4 * (nk + 7) - 1 of w; later words are left alone. Throws
// Exception unless nk is 4, 6 or 8. SubWord runs on AESKEYGENASSIST where the processor has AES-NI and on the S-box
// circuit otherwise; no table is indexed by key bytes either way.
void ExpandKey(const Byte* key, TCharArray60_4& w, Cardinal nk);

// Encrypts (or decrypts) `blocks` consecutive 16-byte blocks from in to out, each on its own (ECB). Runs on VAES or
// AES-NI where the processor has them, otherwise on the portable cipher.
void EncryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks);
void DecryptBlocks(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks);

// The chained runs. chain is the chaining value on entry (the IV or the block before the run) and is left as the one
// the next run continues from: the last ciphertext block in CBC, the last output of the cipher in OFB. So a message
// may be cut into runs anywhere between blocks.
//   CBC encryption: C = Cipher(P xor chain), chain = C (serial; one cipher latency per block).
//   CBC decryption: P = InvCipher(C) xor chain, chain = C (many blocks in flight).
//   OFB:            chain = Cipher(chain), out = in xor chain (serial; the same both ways).
void CbcEncryptBlocks(const TCharArray60_4& w, Cardinal nk, TCharArray16& chain, const Byte* in, Byte* out,
                      std::size_t blocks);
void CbcDecryptBlocks(const TCharArray60_4& w, Cardinal nk, TCharArray16& chain, const Byte* in, Byte* out,
                      std::size_t blocks);
void OfbXorBlocks(const TCharArray60_4& w, Cardinal nk, TCharArray16& chain, const Byte* in, Byte* out,
                  std::size_t blocks);

// The implementations behind the runs above, fastest first, ending in "portable", the bitsliced cipher; each entry has
// the same contract as the runs (nk checked, stack cleared). The runs take the first the processor can run.
using BlockRun = void (*)(const TCharArray60_4& w, Cardinal nk, const Byte* in, Byte* out, std::size_t blocks);
using ChainRun = void (*)(const TCharArray60_4& w, Cardinal nk, TCharArray16& chain, const Byte* in, Byte* out,
                          std::size_t blocks);
// expand is the key schedule alone, nk already checked, no stack clearing (ExpandKey does both).
using KeyRun = void (*)(const Byte* key, TCharArray60_4& w, Cardinal nk);
struct BlockCipherRuns {
    BlockRun encrypt;
    BlockRun decrypt;
    ChainRun cbcEncrypt;
    ChainRun cbcDecrypt;
    ChainRun ofb;
    KeyRun expand;
};
sekvora::detail::KernelList<BlockCipherRuns> BlockCipherKernels();

// The name of the entry the runs take in this process, for benchmark and test output: "vaes" (the parallel runs on
// 256-bit VAES, the serial ones on AES-NI), "aes-ni" or "portable".
const char* BlockCipherProvider();

}  // namespace sekvora::aes::detail
