/*
 * Encrypts and decrypts byte buffers in AES counter mode. Both methods check sizes, copy the first
 * 16 bytes of CTR into a local block and let RunCounter XOR the data with the keystream. That same
 * XOR serves both directions.
 */
#include <cstring>

#include "../foundation/errorlist/ErrorCodes.h"
#include "TAESModes.h"
#include "detail/BlockModes.h"
#include "detail/CounterMode.h"

namespace sekvora {

namespace {

using namespace errorlist;
using aes::detail::KeySchedule;

// The schedule lives only for the call and is cleared before its stack space is reused.
void RunCounter(const TBytes& key, Cardinal nk, TEndian endian, TCharArray16& T, const TBytes& in, TBytes& out) {
    const KeySchedule schedule(key.data(), nk);
    aes::detail::CounterModeXor(schedule.W(), nk, endian, T, in.data(), out.data(), in.size());
}

}  // namespace

Integer TAESModes::EncryptCTRBuffer(const TBytes& inputBuffer, TBytes& outputBuffer, const TBytes& Key,
                                    const TBytes& CTR) const {
    const std::size_t n = inputBuffer.size();
    if (outputBuffer.empty() || outputBuffer.size() < n) return kAesEmptyInput;
    if (CTR.size() < 16) return kAesEmptyInput;
    TCharArray16 T;
    // RunCounter takes the counter block by non-const reference, so it works on a copy and the
    // caller's CTR stays as it was.
    std::memcpy(T.data(), CTR.data(), 16);
    const Cardinal nk = aes::detail::KeyWordsOfLength(Key.size());
    if (nk == 0) return kAesBadKeySize;

    // inputBuffer may be outputBuffer itself: each block is read before its result is written.
    RunCounter(Key, nk, FEndian, T, inputBuffer, outputBuffer);
    // Cuts a larger buffer to the message: 20 bytes encrypted into a 32-byte buffer leave its size
    // at 20.
    outputBuffer.resize(n);
    return 0;
}

Integer TAESModes::DecryptCTRBuffer(const TBytes& inputBuffer, TBytes& outputBuffer, const TBytes& Key,
                                    const TBytes& CTR) const {
    if (inputBuffer.empty() || outputBuffer.empty() || outputBuffer.size() < inputBuffer.size()) return kAesEmptyInput;
    const Cardinal nk = aes::detail::KeyWordsOfLength(Key.size());
    if (nk == 0) return kAesBadKeySize;
    if (CTR.size() < 16) return kAesEmptyInput;
    TCharArray16 T;
    std::memcpy(T.data(), CTR.data(), 16);

    // outputBuffer keeps its size here, so the caller takes the text's length from inputBuffer.
    RunCounter(Key, nk, FEndian, T, inputBuffer, outputBuffer);
    return 0;
}

}  // namespace sekvora
