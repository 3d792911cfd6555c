/*
 * Derives PBKDF2 output by starting one HMAC chain per output block, folding the chain's values
 * together with XOR, and copying out as many bytes as were asked for. Pbkdf2 calls the chosen
 * kernel's Run, which maps the hash to an HMAC type and enters Derive. Derive keys the HMAC once,
 * has FirstIterations fill a buffer with the U_1 values, then turns that buffer into the T_i in
 * place, through either SerialChains or the SHA-extension lanes. Both routes take the same buffer
 * layout, blocks back to back at digest size, so they are interchangeable. Run scrubs the stack
 * last, after Derive has returned.
 */
#include "Pbkdf2.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "../../foundation/detail/Endian.h"
#include "../../foundation/detail/KernelSeam.h"
#include "../../foundation/detail/SecureWipe.h"
#include "../../foundation/detail/StackScrub.h"
#include "Sha1Hasher.h"
#include "Sha2Hasher.h"

#if defined(SEKVORA_X86_64)
#include <immintrin.h>
#endif

namespace sekvora::hash::detail {

namespace {

using sekvora::detail::SecretBytes;

// U_1 of every block: HMAC(P, S || INT(i)), into u (blocks * DigestSize bytes).
template <class Hmac>
void FirstIterations(const Hmac& mac, const std::uint8_t* salt, std::size_t saltLength, std::size_t blocks,
                     std::uint8_t* u) {
    // One buffer serves the whole loop: the salt is copied once and just the four index bytes
    // after it change from block to block.
    SecretBytes message(saltLength + 4);  // the salted message, as secret as the chains it starts
    std::copy(salt, salt + saltLength, message.begin());
    std::uint8_t* const index = message.data() + saltLength;
    // Block numbers start at 1 and are appended big-endian, as PBKDF2 defines INT(i): block 258
    // ends the message with 00 00 01 02. The result still lands at the zero-based offset i - 1.
    for (std::size_t i = 1; i <= blocks; ++i) {
        const auto block = static_cast<std::uint32_t>(i);
        index[0] = static_cast<std::uint8_t>(block >> 24);
        index[1] = static_cast<std::uint8_t>(block >> 16);
        index[2] = static_cast<std::uint8_t>(block >> 8);
        index[3] = static_cast<std::uint8_t>(block);
        mac.Compute(message.data(), message.size(), u + (i - 1) * Hmac::DigestSize);
    }
}

// The chains of every block one after the other, t holding U_1 on entry and T_i on return.
template <class Hmac>
void SerialChains(const Hmac& mac, std::size_t blocks, std::uint32_t iterations, std::uint8_t* t) {
    // The chain value u and the running XOR in ti both start as U_1. The inner loop therefore
    // starts at c = 1 and runs iterations - 1 times; with a count of 0 or 1 it does nothing and
    // T_i stays U_1.
    constexpr std::size_t h = Hmac::DigestSize;
    std::array<std::uint8_t, h> u;
    for (std::size_t i = 0; i < blocks; ++i) {
        std::uint8_t* const ti = t + i * h;
        std::copy(ti, ti + h, u.begin());
        for (std::uint32_t c = 1; c < iterations; ++c) {
            // Input and output are the same array, which Compute permits because the inner hash
            // has absorbed the message before the outer digest is written.
            mac.Compute(u.data(), h, u.data());
            for (std::size_t j = 0; j < h; ++j) ti[j] ^= u[j];
        }
    }
    sekvora::detail::SecureWipe(u.data(), u.size());
}

using ChainRun = void (*)(const std::uint32_t* inner, const std::uint32_t* outer, std::uint8_t* t, std::size_t blocks,
                          std::uint32_t iterations);

// Rounds the output up to whole blocks, works on those in t, and truncates at the end. For 50
// bytes of HMAC-SHA1, blocks = (50 + 19) / 20 = 3, t has 60 bytes, and the last 10 are dropped.
// The caller's buffer is written once, after the chains are complete.
template <class Hmac>
void Derive(const std::uint8_t* password, std::size_t passwordLength, const std::uint8_t* salt, std::size_t saltLength,
            std::uint32_t iterations, std::uint8_t* out, std::size_t outLength, ChainRun lanes) {
    constexpr std::size_t h = Hmac::DigestSize;
    const std::size_t blocks = (outLength + h - 1) / h;
    const Hmac mac(password, passwordLength);
    SecretBytes t(blocks * h);  // the chains' values
    FirstIterations(mac, salt, saltLength, blocks, t.data());
    using Word = typename std::decay_t<decltype(mac.Inner())>::Word;
    // The lane functions take 32-bit chaining values, so this has to be a compile-time test: with
    // a 64-bit Word the call would not compile. Passing bare chaining values is enough because the
    // constructor fed each keyed hasher exactly one full block, leaving nothing buffered.
    if constexpr (std::is_same_v<Word, std::uint32_t>) {
        if (lanes != nullptr)
            lanes(mac.Inner().ChainValue().data(), mac.Outer().ChainValue().data(), t.data(), blocks, iterations);
        else
            SerialChains(mac, blocks, iterations, t.data());
    } else {
        SerialChains(mac, blocks, iterations, t.data());
    }
    std::copy_n(t.begin(), outLength, out);
}

#if defined(SEKVORA_X86_64)

// Forced inlining puts the helpers inside Chains, so states and message vectors need not pass
// through memory at call boundaries.
#define SEKVORA_SHA_NI [[gnu::always_inline]] SEKVORA_TARGET_SHA inline
#define SEKVORA_SHA_NI_ENTRY SEKVORA_TARGET_SHA

// Up to this many chains run side by side: the round instructions have a latency of several cycles but can start
// more often, so independent chains fill the gaps one chain leaves.
constexpr std::size_t kMaxLanes = 4;

// Reverses the bytes inside each 32-bit lane and leaves the lanes in place: 00 01 02 03 becomes 03
// 02 01 00. Lane order is the caller's business.
SEKVORA_SHA_NI __m128i ByteSwapWords(__m128i x) {
    return _mm_shuffle_epi8(x, _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL));
}

// A chain's state in two registers, in the layout its compression instructions take.
struct Pair {
    __m128i x;
    __m128i y;
};

// ---- SHA-1: x = ABCD (A in the top lane), y = E (top lane, the others zero) ----

// Group g of four rounds for every lane; W_g = msg2(msg1(W_{g-4}, W_{g-3}) ^ W_{g-2}, W_{g-1}) from g = 4 on.
template <int G, std::size_t N>
SEKVORA_SHA_NI void Sha1Group(Pair (&s)[N], __m128i (&previous)[N], __m128i (&w)[N][4]) {
    for (std::size_t l = 0; l < N; ++l) {
        // w is a ring of the last four message vectors. For G = 4, slot 0 still holds W_0 and is
        // overwritten with W_4, computed from slots 0 to 3.
        if constexpr (G >= 4)
            w[l][G & 3] =
                _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w[l][G & 3], w[l][(G + 1) & 3]), w[l][(G + 2) & 3]),
                                   w[l][(G + 3) & 3]);
        // previous holds the state from before the preceding group; its A, rotated by sha1nexte,
        // is the E of this group. It must be read here, before the next line replaces it.
        const __m128i e = _mm_sha1nexte_epu32(previous[l], w[l][G & 3]);
        previous[l] = s[l].x;
        // G / 5 picks the round function and constant, which change every 20 rounds: groups 0 to 4
        // give 0, 5 to 9 give 1, and so on up to 3.
        s[l].x = _mm_sha1rnds4_epu32(s[l].x, e, G / 5);
    }
}

// Expands 0..18 into groups 1 to 19, in order because the fold is over the comma operator. The
// group number has to be a template argument since sha1rnds4 takes its selector as an immediate.
template <std::size_t N, int... G>
SEKVORA_SHA_NI void Sha1Groups(std::integer_sequence<int, G...>, Pair (&s)[N], __m128i (&previous)[N],
                               __m128i (&w)[N][4]) {
    (Sha1Group<G + 1>(s, previous, w), ...);
}

// The SHA-1 operations Chains is written against; Sha256Lanes offers the same set, so a change to
// one signature must be made in both.
struct Sha1Lanes {
    static constexpr std::size_t kDigestSize = 20;

    SEKVORA_SHA_NI static Pair FromWords(const std::uint32_t* h) {
        // _mm_set_epi32 lists the top lane first, so h[0], which is A, lands on top.
        return {_mm_set_epi32(static_cast<int>(h[0]), static_cast<int>(h[1]), static_cast<int>(h[2]),
                              static_cast<int>(h[3])),
                _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0)};
    }

    SEKVORA_SHA_NI static Pair FromDigest(const std::uint8_t* p) {
        const __m128i abcd = ByteSwapWords(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        // After the byte swap A is in the lowest lane; shuffle 0x1b reverses the four lanes to
        // bring it to the top.
        return {_mm_shuffle_epi32(abcd, 0x1b),
                _mm_set_epi32(static_cast<int>(sekvora::detail::LoadBigEndian<std::uint32_t>(p + 16)), 0, 0, 0)};
    }

    SEKVORA_SHA_NI static void ToDigest(const Pair& s, std::uint8_t* p) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), ByteSwapWords(_mm_shuffle_epi32(s.x, 0x1b)));
        const auto last = static_cast<std::uint32_t>(_mm_extract_epi32(s.y, 3));
        for (int i = 0; i < 4; ++i) p[16 + i] = static_cast<std::uint8_t>(last >> (24 - 8 * i));
    }

    // A digest after a 64-byte key block, padded: ABCD and E themselves, the 0x80 byte, 84 bytes in bits.
    SEKVORA_SHA_NI static void DigestBlock(const Pair& s, __m128i (&w)[4]) {
        // Message vectors carry their first word in the top lane, just as x carries A, so the
        // state is used without a shuffle. The OR below relies on y's lower lanes being zero: E is
        // word 4 and the 0x80 byte opens word 5. The length, 84 * 8 = 672, is word 15 and so sits
        // in the lowest lane.
        w[0] = s.x;
        w[1] = _mm_or_si128(s.y, _mm_set_epi32(0, static_cast<int>(0x80000000u), 0, 0));
        w[2] = _mm_setzero_si128();
        w[3] = _mm_set_epi32(0, 0, 0, (64 + 20) * 8);
    }

    template <std::size_t N>
    SEKVORA_SHA_NI static void Compress(Pair (&s)[N], __m128i (&w)[N][4]) {
        Pair saved[N];
        __m128i previous[N];
        for (std::size_t l = 0; l < N; ++l) {
            saved[l] = s[l];
            previous[l] = s[l].x;
            // Group 0 stands apart because E is still given explicitly; there is no earlier A to
            // derive it from.
            s[l].x = _mm_sha1rnds4_epu32(s[l].x, _mm_add_epi32(s[l].y, w[l][0]), 0);
        }
        Sha1Groups(std::make_integer_sequence<int, 19>{}, s, previous, w);
        for (std::size_t l = 0; l < N; ++l) {
            // previous now holds the state after 76 rounds, whose rotated A is the final E, so one
            // sha1nexte both derives it and adds the saved E. The lower lanes come from saved y
            // and stay zero, as DigestBlock needs.
            s[l].y = _mm_sha1nexte_epu32(previous[l], saved[l].y);
            s[l].x = _mm_add_epi32(s[l].x, saved[l].x);
        }
    }
};

// ---- SHA-256: x = ABEF, y = CDGH ----

template <int G, std::size_t N>
SEKVORA_SHA_NI void Sha256Quad(Pair (&s)[N], __m128i (&w)[N][4]) {
    const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants + 4 * G));
    for (std::size_t l = 0; l < N; ++l) {
        if constexpr (G >= 4) {
            // msg1 supplies W[t-16] + s0(W[t-15]), and the alignr picks W[t-7] across two vectors;
            // for G = 4 that is W[9..12]. msg2 then adds the s1(W[t-2]) terms.
            const __m128i x = _mm_add_epi32(_mm_sha256msg1_epu32(w[l][G & 3], w[l][(G + 1) & 3]),
                                            _mm_alignr_epi8(w[l][(G + 3) & 3], w[l][(G + 2) & 3], 4));
            w[l][G & 3] = _mm_sha256msg2_epu32(x, w[l][(G + 3) & 3]);
        }
        __m128i m = _mm_add_epi32(w[l][G & 3], k);
        // Two rounds turn the old ABEF into the new CDGH, so writing the result over y swaps the
        // registers' roles. The second call swaps them back, and x is ABEF again after four
        // rounds.
        s[l].y = _mm_sha256rnds2_epu32(s[l].y, s[l].x, m);
        // sha256rnds2 reads its two W + K words from the low half, so the upper two are moved down
        // for the second call.
        m = _mm_shuffle_epi32(m, 0x0e);
        s[l].x = _mm_sha256rnds2_epu32(s[l].x, s[l].y, m);
    }
}

template <std::size_t N, int... G>
SEKVORA_SHA_NI void Sha256Quads(std::integer_sequence<int, G...>, Pair (&s)[N], __m128i (&w)[N][4]) {
    (Sha256Quad<G>(s, w), ...);
}

struct Sha256Lanes {
    static constexpr std::size_t kDigestSize = 32;

    // Words A..D and E..H (A in the lowest lane) to the register pair and back.
    SEKVORA_SHA_NI static Pair ToPair(__m128i abcd, __m128i efgh) {
        // Reading from the top lane, this gives C D A B and the next line E F G H. Joining the
        // halves A B with E F, and C D with G H, yields the two registers.
        const __m128i dcba = _mm_shuffle_epi32(abcd, 0xb1);
        const __m128i hgfe = _mm_shuffle_epi32(efgh, 0x1b);
        return {_mm_alignr_epi8(dcba, hgfe, 8), _mm_blend_epi16(hgfe, dcba, 0xf0)};
    }

    SEKVORA_SHA_NI static void ToWords(const Pair& s, __m128i& abcd, __m128i& efgh) {
        // From the top lane, the shuffles give F E B A and D C H G; the blend and the alignr then
        // collect A to D and E to H with the first word lowest.
        const __m128i feba = _mm_shuffle_epi32(s.x, 0x1b);
        const __m128i dchg = _mm_shuffle_epi32(s.y, 0xb1);
        abcd = _mm_blend_epi16(feba, dchg, 0xf0);
        efgh = _mm_alignr_epi8(dchg, feba, 8);
    }

    SEKVORA_SHA_NI static Pair FromWords(const std::uint32_t* h) {
        return ToPair(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4)));
    }

    SEKVORA_SHA_NI static Pair FromDigest(const std::uint8_t* p) {
        const auto* v = reinterpret_cast<const __m128i*>(p);
        return ToPair(ByteSwapWords(_mm_loadu_si128(v)), ByteSwapWords(_mm_loadu_si128(v + 1)));
    }

    SEKVORA_SHA_NI static void ToDigest(const Pair& s, std::uint8_t* p) {
        __m128i abcd, efgh;
        ToWords(s, abcd, efgh);
        auto* v = reinterpret_cast<__m128i*>(p);
        _mm_storeu_si128(v, ByteSwapWords(abcd));
        _mm_storeu_si128(v + 1, ByteSwapWords(efgh));
    }

    // A digest after a 64-byte key block, padded: the eight words, the 0x80 byte, 96 bytes in bits.
    SEKVORA_SHA_NI static void DigestBlock(const Pair& s, __m128i (&w)[4]) {
        // Unlike SHA-1, the first word of a vector is in the lowest lane here. The 0x80 byte is
        // therefore the low lane of w[2] (word 8) and the length, 96 * 8 = 768, the top lane of
        // w[3] (word 15).
        ToWords(s, w[0], w[1]);
        w[2] = _mm_set_epi32(0, 0, 0, static_cast<int>(0x80000000u));
        w[3] = _mm_set_epi32((64 + 32) * 8, 0, 0, 0);
    }

    template <std::size_t N>
    SEKVORA_SHA_NI static void Compress(Pair (&s)[N], __m128i (&w)[N][4]) {
        Pair saved[N];
        for (std::size_t l = 0; l < N; ++l) saved[l] = s[l];
        // Sixteen quads make the 64 rounds; the saved state is added afterwards to give the next
        // chaining value.
        Sha256Quads(std::make_integer_sequence<int, 16>{}, s, w);
        for (std::size_t l = 0; l < N; ++l) {
            s[l].x = _mm_add_epi32(s[l].x, saved[l].x);
            s[l].y = _mm_add_epi32(s[l].y, saved[l].y);
        }
    }
};

// N chains side by side: U_{c+1} = HMAC(U_c) from the keyed states, T ^= U, everything in registers. t holds the N
// blocks' U_1 on entry and their T on return.
template <class Sha, std::size_t N>
SEKVORA_SHA_NI_ENTRY void Chains(const std::uint32_t* inner, const std::uint32_t* outer, std::uint8_t* t,
                                 std::uint32_t iterations) {
    const Pair innerState = Sha::FromWords(inner), outerState = Sha::FromWords(outer);
    Pair u[N], sum[N];
    // u is the chain's latest value and sum the XOR so far; both begin as U_1, so a count below 2
    // writes the input back unchanged.
    for (std::size_t l = 0; l < N; ++l) sum[l] = u[l] = Sha::FromDigest(t + Sha::kDigestSize * l);
    for (std::uint32_t c = 1; c < iterations; ++c) {
        Pair s[N];
        __m128i w[N][4];
        for (std::size_t l = 0; l < N; ++l) Sha::DigestBlock(u[l], w[l]), s[l] = innerState;
        Sha::Compress(s, w);
        // The order around the comma matters: s[l] still holds the inner digest, which must go
        // into the message block before the outer keyed state replaces it.
        for (std::size_t l = 0; l < N; ++l) Sha::DigestBlock(s[l], w[l]), s[l] = outerState;
        Sha::Compress(s, w);
        for (std::size_t l = 0; l < N; ++l) {
            u[l] = s[l];
            sum[l].x = _mm_xor_si128(sum[l].x, s[l].x);
            sum[l].y = _mm_xor_si128(sum[l].y, s[l].y);
        }
    }
    for (std::size_t l = 0; l < N; ++l) Sha::ToDigest(sum[l], t + Sha::kDigestSize * l);
    // Comes after the digests are stored, since sum is still needed until then; the stack is dealt
    // with separately in Run.
    sekvora::detail::ClearVectorRegisters();
}

// The blocks in groups of up to kMaxLanes chains.
template <class Sha>
void InLanes(const std::uint32_t* inner, const std::uint32_t* outer, std::uint8_t* t, std::size_t blocks,
             std::uint32_t iterations) {
    // Six blocks run as a group of four and then a group of two. The lane count is a template
    // parameter, hence the switch; the minimum is at least 1 because i < blocks.
    for (std::size_t i = 0; i < blocks; i += kMaxLanes) {
        std::uint8_t* const group = t + i * Sha::kDigestSize;
        switch (std::min(kMaxLanes, blocks - i)) {
            case 1:
                Chains<Sha, 1>(inner, outer, group, iterations);
                break;
            case 2:
                Chains<Sha, 2>(inner, outer, group, iterations);
                break;
            case 3:
                Chains<Sha, 3>(inner, outer, group, iterations);
                break;
            default:
                Chains<Sha, 4>(inner, outer, group, iterations);
                break;
        }
    }
}

#endif

// The lane functions are template arguments, so each instantiation has the plain Pbkdf2Run
// signature and fits the kernel table. The two 64-bit hashes pass nullptr, as Derive takes the
// serial path for them regardless.
template <ChainRun Sha1Chains, ChainRun Sha256Chains>
void Run(Pbkdf2Hash hash, const std::uint8_t* password, std::size_t passwordLength, const std::uint8_t* salt,
         std::size_t saltLength, std::uint32_t iterations, std::uint8_t* out, std::size_t outLength) {
    switch (hash) {
        case Pbkdf2Hash::sha1:
            Derive<HmacSha1>(password, passwordLength, salt, saltLength, iterations, out, outLength, Sha1Chains);
            break;
        case Pbkdf2Hash::sha256:
            Derive<HmacSha256>(password, passwordLength, salt, saltLength, iterations, out, outLength, Sha256Chains);
            break;
        case Pbkdf2Hash::sha384:
            Derive<HmacSha384>(password, passwordLength, salt, saltLength, iterations, out, outLength, nullptr);
            break;
        case Pbkdf2Hash::sha512:
            Derive<HmacSha512>(password, passwordLength, salt, saltLength, iterations, out, outLength, nullptr);
            break;
    }
    // The keyed states, the chains and the message schedules of every compression were on the stack below us.
    sekvora::detail::ScrubStack();
}

// Order is part of the contract, fastest first. The portable entry asks for no instruction set and
// has null lane functions, which sends Derive to SerialChains.
constexpr sekvora::detail::Kernel<Pbkdf2Run> kKernels[] = {
#if defined(SEKVORA_X86_64)
    {"sha-ni-lanes", sekvora::detail::isa::sha, Run<InLanes<Sha1Lanes>, InLanes<Sha256Lanes>>},
#endif
    {"portable", sekvora::detail::isa::none, Run<nullptr, nullptr>},
};

// Pbkdf2 and Pbkdf2Provider both select through here, which ties the reported name to the table
// entry that runs.
const sekvora::detail::Kernel<Pbkdf2Run>& Chosen() {
    return sekvora::detail::ChosenKernel<kKernels>();
}

}  // namespace

void Pbkdf2(Pbkdf2Hash hash, const std::uint8_t* password, std::size_t passwordLength, const std::uint8_t* salt,
            std::size_t saltLength, std::uint32_t iterations, std::uint8_t* out, std::size_t outLength) {
    Chosen().run(hash, password, passwordLength, salt, saltLength, iterations, out, outLength);
}

sekvora::detail::KernelList<Pbkdf2Run> Pbkdf2Kernels() {
    return kKernels;
}

const char* Pbkdf2Provider() {
    return Chosen().name;
}

}  // namespace sekvora::hash::detail
