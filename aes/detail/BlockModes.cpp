/*
 * Takes one message through a block mode in successive runs. A schedule is expanded once, a run
 * object borrows it along with a copy of the IV, and one dispatcher hands whole blocks to the
 * cipher or counter routines, which move the chaining value on. A partial tail or the files' final
 * block comes after those runs, because it works from the value they left.
 */
#include "BlockModes.h"

#include <cstring>

#include "../../foundation/Exception.h"
#include "../../foundation/TRandomCore.h"
#include "../../foundation/detail/SecureWipe.h"
#include "BlockCipher.h"
#include "CounterMode.h"

namespace sekvora::aes::detail {

KeySchedule::KeySchedule(const Byte* key, Cardinal nk) : FNk(nk) {
    ExpandKey(key, FW, nk);
}

KeySchedule::~KeySchedule() {
    sekvora::detail::SecureWipe(FW.data(), sizeof FW);
}

// Keeps a reference to key, so the schedule must outlive this object; iv is copied, so the
// caller's block stays as it was.
BlockModeRun::BlockModeRun(const KeySchedule& key, Integer mode, TEndian endian, const TCharArray16& iv)
    : FKey(key), FMode(mode), FEndian(endian), FChain(iv) {}

BlockModeRun::~BlockModeRun() {
    sekvora::detail::SecureWipe(FChain.data(), FChain.size());
}

void BlockModeRun::Encrypt(const Byte* in, Byte* out, std::size_t blocks) {
    Run(true, in, out, blocks);
}

void BlockModeRun::Decrypt(const Byte* in, Byte* out, std::size_t blocks) {
    Run(false, in, out, blocks);
}

void BlockModeRun::Run(bool encrypt, const Byte* in, Byte* out, std::size_t blocks) {
    if (blocks == 0) return;
    const TCharArray60_4& w = FKey.W();
    const Cardinal nk = FKey.Nk();
    switch (FMode) {
        case kModeEcb:
            (encrypt ? EncryptBlocks : DecryptBlocks)(w, nk, in, out, blocks);
            break;
        case kModeCbc:
        case kModeCts:
            (encrypt ? CbcEncryptBlocks : CbcDecryptBlocks)(w, nk, FChain, in, out, blocks);
            break;
        case kModeOfb:
            OfbXorBlocks(w, nk, FChain, in, out, blocks);
            break;
        case kModeCtr:
            CounterModeXor(w, nk, FEndian, FChain, in, out, 16 * blocks);
            break;
        default:
            throw Exception(encrypt ? u"AES: Invalid mode in block operation"
                                    : u"AES: Invalid mode in InvBlock operation");
    }
}

// Ends the message: 5 bytes use up a whole counter step and the other 11 keystream bytes are
// dropped, so a later run would start at the next counter value.
void BlockModeRun::CounterTail(const Byte* in, Byte* out, std::size_t bytes) {
    if (bytes > 0) CounterModeXor(FKey.W(), FKey.Nk(), FEndian, FChain, in, out, bytes);
}

namespace {

bool FinalBlockIsChained(Integer mode) {
    return mode == kModeOfb || mode == kModeCtr;
}

void XorChain(Byte* block, const TCharArray16& chain) {
    for (std::size_t i = 0; i < 16; ++i) block[i] ^= chain[i];
}

}  // namespace

// ECB, CBC and CTS go through Encrypt, which also throws for an unknown mode. OFB and counter mode
// xor the chain in here and leave it unchanged.
void BlockModeRun::EncryptFinalBlock(Byte* block) {
    if (!FinalBlockIsChained(FMode)) return Encrypt(block, block, 1);
    XorChain(block, FChain);
    EncryptBlocks(FKey.W(), FKey.Nk(), block, block, 1);
}

void BlockModeRun::DecryptFinalBlock(const Byte* in, Byte* out) {
    if (!FinalBlockIsChained(FMode)) return Decrypt(in, out, 1);
    DecryptBlocks(FKey.W(), FKey.Nk(), in, out, 1);
    XorChain(out, FChain);
}

TCharArray16 BlockAt(const Byte* p) {
    TCharArray16 block;
    std::memcpy(block.data(), p, 16);
    return block;
}

// With r = 13 the block ends in three bytes of value 3; with r = 0 it is sixteen bytes of value
// 16.
void Pkcs7Pad(const Byte* tail, std::size_t r, Byte* block) {
    if (r > 0) std::memcpy(block, tail, r);  // an empty message may have no storage at all
    std::memset(block + r, static_cast<int>(16 - r), 16 - r);
}

std::size_t Pkcs7PaddingLength(const Byte* data, std::size_t length) {
    if (length == 0) return 0;
    const std::size_t window = length < 16 ? length : 16;
    const Byte* end = data + length;
    const unsigned v = end[-1];
    // Every byte of the window is looked at, and the verdict is folded into one flag without branches on secrets.
    unsigned bad = static_cast<unsigned>(v == 0) | static_cast<unsigned>(v > window);
    // inside masks out the bytes before the claimed padding. For 32 bytes ending in 07 03 03, v is
    // 3: i = 1 and 2 match, i = 3 meets 07 and sets bad, and i = 4 to 16 count for nothing.
    for (std::size_t i = 1; i <= window; ++i) {
        const unsigned inside = static_cast<unsigned>(i <= v);
        bad |= inside & static_cast<unsigned>(end[-static_cast<std::ptrdiff_t>(i)] != v);
    }
    return bad ? 0 : v;
}

void DrawRandomIv(TCharArray16& iv) {
    const HRESULT result = TRandomCore::GetRandomBytes(16, iv.data());
    if (result != 0) {
        sekvora::detail::SecureWipe(iv.data(), iv.size());
        throw Exception(u"AES: the random generator failed to draw an IV (error %d)", {Integer(result)});
    }
}

}  // namespace sekvora::aes::detail
