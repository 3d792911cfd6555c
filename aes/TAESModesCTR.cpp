#include <cstring>

#include "../foundation/detail/SecureWipe.h"
#include "TAESModes.h"
#include "detail/CounterMode.h"

namespace sekvora {

namespace {

// Also given for an output shorter than the input and a counter shorter than a block: like an empty array, they
// leave nothing to work with, and refusing them keeps every access in bounds.
constexpr Integer kEmptyInput = -201;
constexpr Integer kBadKeySize = -206;

// Key words for a raw key of 16, 24 or 32 bytes; 0 for any other length.
Cardinal KeyWords(const TBytes& key) {
    switch (key.size()) {
        case 16:
            return 4;
        case 24:
            return 6;
        case 32:
            return 8;
        default:
            return 0;
    }
}

// The schedule lives only for the call and is cleared before its stack space is reused.
class CallSchedule {
public:
    CallSchedule(const TAESCore& core, const TBytes& key, Cardinal nk) : FNk(nk) { core.KeyExpansion(key, FW, nk); }
    ~CallSchedule() { sekvora::detail::SecureWipe(FW.data(), sizeof FW); }
    CallSchedule(const CallSchedule&) = delete;
    CallSchedule& operator=(const CallSchedule&) = delete;

    void Run(TEndian endian, TCharArray16& T, const TBytes& in, TBytes& out) const {
        aes::detail::CounterModeXor(FW, FNk, endian, T, in.data(), out.data(), in.size());
    }

private:
    TCharArray60_4 FW{};
    Cardinal FNk;
};

}  // namespace

Integer TAESModes::EncryptCTRBuffer(const TBytes& inputBuffer, TBytes& outputBuffer, const TBytes& Key,
                                    const TBytes& CTR) const {
    const std::size_t n = inputBuffer.size();
    if (outputBuffer.empty() || outputBuffer.size() < n) return kEmptyInput;
    if (CTR.size() < 16) return kEmptyInput;
    TCharArray16 T;
    std::memcpy(T.data(), CTR.data(), 16);
    const Cardinal nk = KeyWords(Key);
    if (nk == 0) return kBadKeySize;

    const TEndian endian = FEndian;
    CallSchedule schedule(*FAESEngine, Key, nk);
    // inputBuffer may be outputBuffer itself: each block is read before its result is written.
    schedule.Run(endian, T, inputBuffer, outputBuffer);
    outputBuffer.resize(n);
    return 0;
}

Integer TAESModes::DecryptCTRBuffer(const TBytes& inputBuffer, TBytes& outputBuffer, const TBytes& Key,
                                    const TBytes& CTR) const {
    if (inputBuffer.empty() || outputBuffer.empty() || outputBuffer.size() < inputBuffer.size()) return kEmptyInput;
    const Cardinal nk = KeyWords(Key);
    if (nk == 0) return kBadKeySize;
    if (CTR.size() < 16) return kEmptyInput;
    TCharArray16 T;
    std::memcpy(T.data(), CTR.data(), 16);

    const TEndian endian = FEndian;
    CallSchedule schedule(*FAESEngine, Key, nk);
    schedule.Run(endian, T, inputBuffer, outputBuffer);
    return 0;
}

}  // namespace sekvora
