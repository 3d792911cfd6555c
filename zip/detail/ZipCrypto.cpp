/*
 * Derives a member's keys, runs its data through AES counter mode and computes its authentication
 * code. DeriveMemberKeys supplies the key for MemberCipher and the one for MemberAuthenticator,
 * which takes the ciphertext in order. AuthPipe moves that second step to its own thread: Begin,
 * then Push for each piece, then Finish, once per member. Its queue, FBusy and FStop are shared
 * under FLock; FWake rouses the worker, and FRoom those waiting on it.
 */
#include "ZipCrypto.h"

#include <algorithm>

#include "../../aes/detail/CounterMode.h"
#include "../../aes/detail/KeyWords.h"
#include "../../foundation/Exception.h"
#include "../../foundation/TConvert.h"
#include "../../foundation/TRandomCore.h"
#include "../../foundation/detail/SecureWipe.h"
#include "../../foundation/detail/StackScrub.h"
#include "../../hash/TPBKDF2KeyDerivation.h"

namespace sekvora::zip::detail {

MemberKeys DeriveMemberKeys(const String& passwordBytes, const TBytes& salt) {
    // A 16-byte salt gives K = 32, so 2 * 32 + 2 = 66 bytes are derived: the AES key, the
    // authentication key, then the verifier.
    const std::size_t K = (salt.size() / 4) * 8;
    TPBKDF2KeyDerivation derivation(static_cast<Integer>((2 * K + kVerifierSize) * 8), TConvert().TBytesToString(salt),
                                    kIterations, TConvertType::raw, TUnicode::yesUni, THashFunction::hsha1, 160);
    derivation.SetInputFormat(TConvertType::raw);
    derivation.SetOutputFormat(TConvertType::raw);
    if (passwordBytes.empty()) throw Exception(u"A password is required");
    const sekvora::detail::SecretText material(derivation.GenerateKey(passwordBytes));
    // The copies below index up to 2 * K + 1, so the length must be exact.
    if (material.size() != 2 * K + kVerifierSize) {
        throw Exception(u"The key derivation returned key material of the wrong length");
    }
    MemberKeys keys;
    keys.Key.Resize(K);
    keys.AuthKey.Resize(K);
    for (std::size_t j = 0; j < K; ++j) {
        keys.Key[j] = static_cast<Byte>(material[j]);
        keys.AuthKey[j] = static_cast<Byte>(material[K + j]);
    }
    keys.Verifier[0] = static_cast<Byte>(material[2 * K]);
    keys.Verifier[1] = static_cast<Byte>(material[2 * K + 1]);
    return keys;
}

TBytes DrawSalt() {
    TBytes salt(SaltSize(kWriterStrength), 0);
    TRandomCore random;
    const HRESULT result = random.GetRandomBytes(salt);
    // A salt that did not come from the generator would repeat keys across
    // archives; no archive is written with one.
    if (result != 0) throw Exception(u"The random generator failed to draw a salt (error %d)", {Integer(result)});
    return salt;
}

MemberCipher::MemberCipher(const TBytes& key) : FNk(aes::detail::KeyWordsOfLength(key.size())) {
    TAESCore().KeyExpansion(key, FW, FNk);
    sekvora::detail::ScrubStack();
    FCounter[15] = 1;  // read little-endian below: the ZIP counter starts at 1
}

MemberCipher::~MemberCipher() {
    sekvora::detail::SecureWipe(FW.data(), sizeof FW);
    sekvora::detail::SecureWipe(FKeystream.data(), sizeof FKeystream);
}

void MemberCipher::Apply(const Byte* in, Byte* out, std::size_t length) {
    // Spends what the last piece left of its block. After a first piece of 20 bytes, 4 of block 2
    // are used, so the next piece starts with the remaining 12.
    while (length > 0 && FKeystreamUsed < 16) {
        *out++ = *in++ ^ FKeystream[FKeystreamUsed++];
        --length;
    }
    const std::size_t whole = length & ~std::size_t(15);
    if (whole > 0) aes::detail::CounterModeXor(FW, FNk, TEndian::LittleEndian, FCounter, in, out, whole);
    const std::size_t tail = length - whole;
    if (tail == 0) return;
    // Encrypting zeros yields the bare keystream, whose unused part is kept for the next call.
    FKeystream.fill(0);
    aes::detail::CounterModeXor(FW, FNk, TEndian::LittleEndian, FCounter, FKeystream.data(), FKeystream.data(), 16);
    for (std::size_t i = 0; i < tail; ++i) out[whole + i] = in[whole + i] ^ FKeystream[i];
    FKeystreamUsed = tail;
}

// Offset 40 lies 8 bytes into block 3: the counter is set to 3, that block's keystream is made and
// its first 8 bytes count as spent.
void MemberCipher::Seek(UInt64 offset) {
    // The counter is kept as a big-endian number, whatever order the kernel lays its blocks out in.
    const UInt64 block = 1 + offset / 16;
    FCounter.fill(0);
    for (int i = 0; i < 8; ++i) FCounter[15 - i] = static_cast<Byte>(block >> (8 * i));
    FKeystreamUsed = 16;
    const std::size_t into = static_cast<std::size_t>(offset % 16);
    // On a block boundary nothing is made ahead; the next Apply starts with the counter as set.
    if (into == 0) return;
    FKeystream.fill(0);
    aes::detail::CounterModeXor(FW, FNk, TEndian::LittleEndian, FCounter, FKeystream.data(), FKeystream.data(), 16);
    FKeystreamUsed = into;
}

// The keyed states are made and finished on worker threads, whose stacks the next thread inherits uncleared.
MemberAuthenticator::MemberAuthenticator(const TBytes& authKey)
    : FMac(authKey.data(), authKey.size()), FInner(FMac.Inner()) {
    sekvora::detail::ScrubStack();
}

MemberAuthenticator::~MemberAuthenticator() {
    sekvora::detail::SecureWipe(&FMac, sizeof FMac);
    sekvora::detail::SecureWipe(&FInner, sizeof FInner);
}

std::array<Byte, kAuthCodeSize> MemberAuthenticator::Final() {
    std::array<Byte, hash::detail::HmacSha1::DigestSize> digest{};
    FMac.Finish(FInner, digest.data());
    sekvora::detail::ScrubStack();
    std::array<Byte, kAuthCodeSize> code{};
    // The format stores the first 10 of the 20 digest bytes.
    std::copy_n(digest.begin(), kAuthCodeSize, code.begin());
    sekvora::detail::SecureWipe(digest.data(), digest.size());
    return code;
}

// The thread starts here at once, so FThread must stay the last member declared: Work uses the
// lock, the queue and the flags.
AuthPipe::AuthPipe(std::size_t depth) : FDepth(depth), FThread([this] { Work(); }) {}

AuthPipe::~AuthPipe() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Work checks FStop before the queue, so pieces still waiting are dropped; call Finish
        // first if their code is wanted.
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
}

void AuthPipe::Begin(const TBytes& authKey) {
    std::lock_guard<std::mutex> lock(FLock);
    FAuth = std::make_unique<MemberAuthenticator>(authKey);
}

void AuthPipe::Push(std::shared_ptr<const TBytes> piece) {
    std::unique_lock<std::mutex> lock(FLock);
    // Counts waiting pieces, not the one being hashed. The depth must be at least 1, or this wait
    // would never end.
    FRoom.wait(lock, [this] { return FQueue.size() < FDepth; });
    FQueue.push_back(std::move(piece));
    FWake.notify_one();
}

std::array<Byte, kAuthCodeSize> AuthPipe::Finish() {
    std::unique_lock<std::mutex> lock(FLock);
    // An empty queue is not enough, because the last piece leaves it before it is hashed.
    FRoom.wait(lock, [this] { return FQueue.empty() && !FBusy; });
    const auto code = FAuth->Final();
    FAuth.reset();
    return code;
}

void AuthPipe::Work() {
    std::unique_lock<std::mutex> lock(FLock);
    while (true) {
        FWake.wait(lock, [this] { return FStop || !FQueue.empty(); });
        if (FStop) return;
        const std::shared_ptr<const TBytes> piece = std::move(FQueue.front());
        FQueue.pop_front();
        FBusy = true;
        lock.unlock();
        // Runs unlocked so that Push can go on queuing. FBusy keeps Finish from touching FAuth
        // meanwhile.
        FAuth->Update(piece->data(), piece->size());
        sekvora::detail::ScrubStack();  // this thread's stack and registers held the keyed inner state
        lock.lock();
        FBusy = false;
        // Push and Finish wait on the same condition for different things, so all are woken.
        FRoom.notify_all();
    }
}

}  // namespace sekvora::zip::detail
