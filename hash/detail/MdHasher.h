#pragma once

// Incremental Merkle-Damgard hashing and HMAC over the compression seams, for the SHA-1 and
// SHA-2 classes and for anything else in hash/ that needs a digest or an HMAC without the
// public classes' conventions (PBKDF2 in particular). The hashers themselves are in
// Sha1Hasher.h and Sha2Hasher.h.
//
//   Sha1Hasher h;             // also Sha256Hasher, Sha384Hasher, Sha512Hasher
//   h.Update(p, n); ...
//   h.Final(digest);          // Sha1Hasher::DigestSize bytes; call Reset() before reusing h
//
//   HmacState<Sha1Hasher> mac(key, keyLength);   // absorbs the key's two pads once
//   mac.Compute(msg, msgLength, out);            // out may alias msg; mac is unchanged
//
// HmacState is a plain value: copy it to keep the keyed inner and outer states, so that
// repeated HMACs under one key (PBKDF2 iterations) cost two compressions per short message
// instead of four. Neither type allocates, and both clear their state when they die.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../../foundation/detail/SecureWipe.h"

namespace sekvora::hash::detail {

// Traits: Word, StateWords, BlockSize, LengthBytes, DigestSize, Initial() and Compress().
template <class Traits>
class MdHasher {
public:
    using Word = typename Traits::Word;
    static constexpr std::size_t BlockSize = Traits::BlockSize;
    static constexpr std::size_t DigestSize = Traits::DigestSize;

    MdHasher() { Reset(); }
    // A hasher may hold a keyed state (HMAC's inner and outer hashes stand in for the key), so every one is
    // cleared when it dies, copies included.
    ~MdHasher() {
        sekvora::detail::SecureWipe(FState.data(), sizeof FState);
        sekvora::detail::SecureWipe(FBuffer.data(), FBuffer.size());
    }
    MdHasher(const MdHasher&) = default;
    MdHasher& operator=(const MdHasher&) = default;

    void Reset() {
        FState = Traits::Initial();
        FBuffered = 0;
        FTotal = 0;
    }

    void Update(const std::uint8_t* data, std::size_t length) {
        if (length == 0) return;
        FTotal += length;
        if (FBuffered > 0) {
            const std::size_t take = std::min(length, BlockSize - FBuffered);
            std::memcpy(FBuffer.data() + FBuffered, data, take);
            FBuffered += take;
            data += take;
            length -= take;
            if (FBuffered < BlockSize) return;
            Traits::Compress(FState.data(), FBuffer.data(), 1);
            FBuffered = 0;
        }
        const std::size_t blocks = length / BlockSize;
        if (blocks > 0) {
            Traits::Compress(FState.data(), data, blocks);
            data += blocks * BlockSize;
            length -= blocks * BlockSize;
        }
        if (length > 0) {
            std::memcpy(FBuffer.data(), data, length);
            FBuffered = length;
        }
    }

    // The chaining value; it stands for everything absorbed only when that was whole blocks (as HMAC's pads are).
    const std::array<Word, Traits::StateWords>& ChainValue() const { return FState; }

    // Writes DigestSize bytes to out (which may alias data passed to Update earlier).
    void Final(std::uint8_t* out) {
        // The length field is 64 or 128 bits of bit count; a byte count in 64 bits covers
        // every message this process can hold, and its top three bits spill into the high half.
        const std::uint64_t totalBytes = FTotal;
        FBuffer[FBuffered++] = 0x80;
        if (FBuffered > BlockSize - Traits::LengthBytes) {
            std::memset(FBuffer.data() + FBuffered, 0, BlockSize - FBuffered);
            Traits::Compress(FState.data(), FBuffer.data(), 1);
            FBuffered = 0;
        }
        std::memset(FBuffer.data() + FBuffered, 0, BlockSize - FBuffered);
        std::uint8_t* length = FBuffer.data() + BlockSize - 8;
        const std::uint64_t bits = totalBytes << 3;
        for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
        if constexpr (Traits::LengthBytes == 16) FBuffer[BlockSize - 9] = static_cast<std::uint8_t>(totalBytes >> 61);
        Traits::Compress(FState.data(), FBuffer.data(), 1);

        for (std::size_t i = 0; i < DigestSize; ++i) {
            const Word word = FState[i / sizeof(Word)];
            out[i] = static_cast<std::uint8_t>(word >> (8 * (sizeof(Word) - 1 - i % sizeof(Word))));
        }
        FBuffered = 0;
    }

private:
    std::array<Word, Traits::StateWords> FState;
    std::array<std::uint8_t, BlockSize> FBuffer{};
    std::size_t FBuffered = 0;
    std::uint64_t FTotal = 0;
};

// HMAC (RFC 2104) over any MdHasher. The keyed states are taken once, at construction.
template <class Hasher>
class HmacState {
public:
    static constexpr std::size_t BlockSize = Hasher::BlockSize;
    static constexpr std::size_t DigestSize = Hasher::DigestSize;

    HmacState(const std::uint8_t* key, std::size_t keyLength) {
        std::array<std::uint8_t, BlockSize> k0{};
        if (keyLength > BlockSize) {
            Hasher keyHasher;
            keyHasher.Update(key, keyLength);
            keyHasher.Final(k0.data());
        } else if (keyLength > 0) {
            std::memcpy(k0.data(), key, keyLength);
        }
        std::array<std::uint8_t, BlockSize> pad;
        for (std::size_t i = 0; i < BlockSize; ++i) pad[i] = k0[i] ^ 0x36;
        FInner.Update(pad.data(), BlockSize);
        for (std::size_t i = 0; i < BlockSize; ++i) pad[i] = k0[i] ^ 0x5c;
        FOuter.Update(pad.data(), BlockSize);
        sekvora::detail::SecureWipe(k0.data(), k0.size());
        sekvora::detail::SecureWipe(pad.data(), pad.size());
    }

    // The message is consumed before out is written, so out may be the message's own storage.
    void Compute(const std::uint8_t* message, std::size_t length, std::uint8_t* out) const {
        Hasher inner = FInner;
        inner.Update(message, length);
        Finish(inner, out);
    }

    // For messages that arrive in pieces: Update a copy of Inner(), then Finish it.
    const Hasher& Inner() const { return FInner; }
    const Hasher& Outer() const { return FOuter; }
    void Finish(Hasher& inner, std::uint8_t* out) const {
        std::array<std::uint8_t, DigestSize> innerDigest;
        inner.Final(innerDigest.data());
        Hasher outer = FOuter;
        outer.Update(innerDigest.data(), DigestSize);
        outer.Final(out);
        sekvora::detail::SecureWipe(innerDigest.data(), innerDigest.size());
    }

private:
    Hasher FInner;
    Hasher FOuter;
};

}  // namespace sekvora::hash::detail
