#pragma once

#include <cstddef>

#include "../../foundation/detail/KernelSeam.h"
#include "../TAESCore.h"

// CMAC over AES, fed in pieces of any length. The chain is serial, so its speed is that of one block at a time; on
// AES-NI the round keys stay in registers for the whole chain instead of being loaded for every block.
namespace sekvora::aes::detail {

// K1 and K2 from L = Cipher(0^128): each is the one before shifted left by one bit, with 0x87 folded into the last
// byte when the bit shifted out was set.
void CmacSubkeys(const TCharArray60_4& w, Cardinal nk, TCharArray16& K1, TCharArray16& K2);

class CmacComputation {
public:
    // key holds 4 * nk bytes; nk is 4, 6 or 8.
    CmacComputation(const Byte* key, Cardinal nk);
    ~CmacComputation();
    CmacComputation(const CmacComputation&) = delete;
    CmacComputation& operator=(const CmacComputation&) = delete;

    void Update(const Byte* data, std::size_t length);
    // The full 16-byte tag of everything given; an empty message gives the tag of the empty message.
    TCharArray16 Tag();

private:
    TCharArray60_4 FW{};
    Cardinal FNk;
    TCharArray16 FK1{};
    TCharArray16 FK2{};
    TCharArray16 FChain{};
    // The last block is held back until the message is known to end, since only then is it xored with a subkey.
    TCharArray16 FPending{};
    std::size_t FPendingBytes = 0;
};

// X = Cipher(X xor B) for each of `blocks` whole blocks in turn, the CBC chain with round keys kept in registers where
// the processor has AES-NI. Throws Exception unless nk is 4, 6 or 8.
void CbcMacChain(const TCharArray60_4& w, Cardinal nk, TCharArray16& X, const Byte* data, std::size_t blocks);

// The implementations behind CbcMacChain, with its contract, fastest first: "aes-ni", then "portable", which runs the
// chain a block at a time through the block seam.
using CmacChainRun = void (*)(const TCharArray60_4& w, Cardinal nk, TCharArray16& X, const Byte* data,
                              std::size_t blocks);
sekvora::detail::KernelList<CmacChainRun> CmacKernels();

// The name of the entry CbcMacChain takes in this process.
const char* CmacProvider();

}  // namespace sekvora::aes::detail
