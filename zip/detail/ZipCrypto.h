#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "../../aes/TAESCore.h"
#include "../../foundation/Types.h"
#include "../../foundation/detail/SecureWipe.h"
#include "../../hash/detail/Sha1Hasher.h"

namespace sekvora::zip::detail {

// The AE-1/AE-2 member encryption, shared by writer and reader: PBKDF2-HMAC-SHA1 with 1000 iterations turns the
// password and a salt of 4 (s + 1) bytes into an AES key and an authentication key of 8 (s + 1) bytes each and a
// two-byte password verification value; the compressed data is AES counter mode with the little-endian counter
// 1, 2, 3, ... in one run per member; the authentication code is the first 10 bytes of HMAC-SHA1 over the ciphertext.
inline constexpr Integer kIterations = 1000;
inline constexpr std::size_t kVerifierSize = 2;
inline constexpr std::size_t kAuthCodeSize = 10;
inline constexpr Cardinal kWriterStrength = 3;

// Salt and key length of key strength 1, 2 or 3 (AES-128, -192, -256).
inline constexpr std::size_t SaltSize(Cardinal strength) {
    return 4 * (strength + 1);
}
inline constexpr std::size_t KeySize(Cardinal strength) {
    return 8 * (strength + 1);
}
// What a member's data holds besides its ciphertext.
inline constexpr std::size_t MemberOverhead(Cardinal strength) {
    return SaltSize(strength) + kVerifierSize + kAuthCodeSize;
}

// The derived material of one member; the keys are cleared when it dies. The verifier is stored in the archive.
struct MemberKeys {
    sekvora::detail::SecretBytes Key;
    sekvora::detail::SecretBytes AuthKey;
    std::array<Byte, kVerifierSize> Verifier{};
};

// Key material for `salt` (8, 12 or 16 bytes) from the password bytes (one byte per character, as
// PasswordBytes gives them). Raises Exception "A password is required" for an empty password; the derived text
// is cleared on every path.
MemberKeys DeriveMemberKeys(const String& passwordBytes, const TBytes& salt);

// A fresh writer salt from the system's generator; raises Exception when the draw fails.
TBytes DrawSalt();

// Counter-mode encryption of one member's data, in pieces of any length: the keystream of a partial block is kept
// for the next piece, so the pieces form one counter run. Encryption and decryption are the same step.
class MemberCipher {
public:
    explicit MemberCipher(const TBytes& key);  // 16, 24 or 32 bytes
    ~MemberCipher();
    MemberCipher(const MemberCipher&) = delete;
    MemberCipher& operator=(const MemberCipher&) = delete;

    // in and out are the same bytes or do not overlap.
    void Apply(const Byte* in, Byte* out, std::size_t length);
    // Goes on as if `offset` bytes of the member had been applied from its start, so that a part of the member can
    // be decrypted on its own.
    void Seek(UInt64 offset);

private:
    TCharArray60_4 FW{};
    Cardinal FNk = 0;
    TCharArray16 FCounter{};
    TCharArray16 FKeystream{};
    std::size_t FKeystreamUsed = 16;  // bytes of FKeystream already spent
};

// The authentication code of one member, over its ciphertext in pieces.
class MemberAuthenticator {
public:
    explicit MemberAuthenticator(const TBytes& authKey);
    ~MemberAuthenticator();
    MemberAuthenticator(const MemberAuthenticator&) = delete;
    MemberAuthenticator& operator=(const MemberAuthenticator&) = delete;

    void Update(const Byte* data, std::size_t length) { FInner.Update(data, length); }
    std::array<Byte, kAuthCodeSize> Final();

private:
    hash::detail::HmacSha1 FMac;
    hash::detail::Sha1Hasher FInner;
};

// Authenticates members' ciphertext on a thread of its own, beside the thread that encrypts or decrypts it: the
// code is the one part of a member's work that cannot be split, so it runs while the next pieces are processed.
// Holds at most `depth` pieces; Push waits for room.
class AuthPipe {
public:
    explicit AuthPipe(std::size_t depth);
    ~AuthPipe();
    AuthPipe(const AuthPipe&) = delete;
    AuthPipe& operator=(const AuthPipe&) = delete;

    // Starts a member; the previous one has been finished.
    void Begin(const TBytes& authKey);
    // The piece must not change until the member is finished; the caller may go on reading it.
    void Push(std::shared_ptr<const TBytes> piece);
    // Waits for every piece pushed since Begin and returns their code.
    std::array<Byte, kAuthCodeSize> Finish();

private:
    void Work();

    const std::size_t FDepth;
    std::mutex FLock;
    std::condition_variable FWake, FRoom;
    std::deque<std::shared_ptr<const TBytes>> FQueue;
    std::unique_ptr<MemberAuthenticator> FAuth;
    bool FBusy = false;
    bool FStop = false;
    std::thread FThread;
};

}  // namespace sekvora::zip::detail
