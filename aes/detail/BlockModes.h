#pragma once

#include <cstddef>

#include "../../foundation/CryptoConst.h"
#include "../../foundation/Types.h"
#include "../TAESCore.h"
#include "KeyWords.h"

// The block modes (ECB, CBC, OFB, counter) as runs over whole blocks with a chaining value that carries from one run
// to the next, and the PKCS#7 padding around them. The buffer, file and stream operations of TAESModes all go
// through here, and everything here goes through the block seam.
namespace sekvora::aes::detail {

// The values of TAESType, as the block operations take them.
inline constexpr Integer kModeEcb = 0;
inline constexpr Integer kModeCbc = 1;
inline constexpr Integer kModeOfb = 2;
inline constexpr Integer kModeCtr = 3;
inline constexpr Integer kModeCts = 4;

inline bool KnownMode(Integer mode) {
    return mode >= kModeEcb && mode <= kModeCts;
}

// The schedule of one operation, cleared when the operation ends.
class KeySchedule {
public:
    // key must hold at least 4 * nk bytes; nk must be 4, 6 or 8.
    KeySchedule(const Byte* key, Cardinal nk);
    ~KeySchedule();
    KeySchedule(const KeySchedule&) = delete;
    KeySchedule& operator=(const KeySchedule&) = delete;

    const TCharArray60_4& W() const { return FW; }
    Cardinal Nk() const { return FNk; }

private:
    TCharArray60_4 FW{};
    Cardinal FNk;
};

// One message in one mode, cut into runs of whole blocks anywhere between blocks. CTS runs as CBC here; its last two
// blocks are the caller's. Counter mode feeds the counter to the cipher as endian says. A mode outside 0 .. 4 raises
// Exception ("AES: Invalid mode in block operation" / "... InvBlock operation") at the first run with a block in it.
// in and out are the same bytes or do not overlap.
class BlockModeRun {
public:
    BlockModeRun(const KeySchedule& key, Integer mode, TEndian endian, const TCharArray16& iv);
    ~BlockModeRun();
    BlockModeRun(const BlockModeRun&) = delete;
    BlockModeRun& operator=(const BlockModeRun&) = delete;

    void Encrypt(const Byte* in, Byte* out, std::size_t blocks);
    void Decrypt(const Byte* in, Byte* out, std::size_t blocks);
    // Counter mode only: fewer than 16 trailing bytes, xored with one more keystream block.
    void CounterTail(const Byte* in, Byte* out, std::size_t bytes);

    // The file pair's final block: Cipher(block xor V), V being the chaining value after the runs so far. In ECB and
    // CBC (and CTS, run as CBC) that is the mode's own step; in OFB and counter mode it is the layout these files have
    // always had, which files already written rely on. Decryption is InvCipher(in) xor V.
    void EncryptFinalBlock(Byte* block);
    void DecryptFinalBlock(const Byte* in, Byte* out);

    // The chaining value V after the runs so far.
    TCharArray16& Chain() { return FChain; }

private:
    void Run(bool encrypt, const Byte* in, Byte* out, std::size_t blocks);

    const KeySchedule& FKey;
    Integer FMode;
    TEndian FEndian;
    TCharArray16 FChain;
};

// The 16 bytes at p as a block (an IV or a counter the caller handed over).
TCharArray16 BlockAt(const Byte* p);

// The PKCS#7 block for the r < 16 bytes at tail: those bytes, then 16 - r bytes of value 16 - r.
void Pkcs7Pad(const Byte* tail, std::size_t r, Byte* block);

// The length of the PKCS#7 padding that ends the `length` bytes at data, or 0 when they do not end in a valid one (1
// to 16 bytes, each equal to their count, no more than there are). Takes the same time for every valid or invalid
// padding of a given length, so a caller that refuses bad padding does not also say where it went wrong.
std::size_t Pkcs7PaddingLength(const Byte* data, std::size_t length);

// 16 bytes from the operating system's generator into iv. Raises Exception when they cannot be drawn: nothing is ever
// encrypted under a zero or partial IV.
void DrawRandomIv(TCharArray16& iv);

}  // namespace sekvora::aes::detail
