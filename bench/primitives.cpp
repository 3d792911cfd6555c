// One table for the primitives: our throughput and OpenSSL's for the same work in the same process, measured in
// interleaved rounds (ours, then OpenSSL's, then ours again, ...) so that both see the same machine load, and the
// median of the rounds. Each row names the path our seam took and the peer it was measured against. Run it alone:
// bench_primitives [rounds [filter]], where a filter keeps the rows whose name contains it.
//
// The portable rows run in a second process that the first starts with every instruction set masked on both sides
// (SEKVORA_CPU_MASK for ours, OPENSSL_ia32cap for OpenSSL, which reads it once when it loads): there our seams take
// their portable paths and OpenSSL its code without AES-NI and PCLMULQDQ, as on a processor that lacks them.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "BenchSupport.h"
#include "aes/TAESCore.h"
#include "aes/TAESModes.h"
#include "aes/detail/AESReference.h"
#include "aes/detail/BlockCipher.h"
#include "aes/detail/CounterMode.h"
#include "aes/detail/Ghash.h"
#include "hash/TPBKDF2KeyDerivation.h"
#include "hash/TSHA1.h"
#include "hash/TSHA2.h"
#include "hash/TSHA3Core.h"
#include "hash/detail/Keccak.h"
#include "hash/detail/Pbkdf2.h"
#include "hash/detail/Sha1Compress.h"
#include "hash/detail/Sha2Compress.h"

// Builds a table of rows, each pairing two closures that do comparable work, ours and a peer's,
// and prints their rates and ratio. The builders allocate the buffers, keys and contexts, and the
// closures share ownership of them, so a row stays valid after its builder returns. Both sides of
// a row often write the same output buffer, so they must run one after the other. main times the
// closures through Rate, reduces the rounds with Median and formats them with Unit. The first
// process then starts this same program again for the portable rows, after its own rows are done.
extern char** environ;

using namespace sekvora;

namespace {

using benchsupport::Filled;

// Each closure stores a byte of its result here. The volatile write keeps the optimiser from
// dropping work whose output nothing else reads.
volatile Byte gSink;

// Both closures are called many times in a row, so each must start from the same state on every
// call and process the same number of bytes as the other.
struct Row {
    std::string name;
    std::string provider;
    std::size_t bytes;  // per call; 0 for a derivation, reported in calls per second
    std::function<void()> ours;
    std::function<void()> theirs;
    // Kept last with a default, so a braced row of five values gets OpenSSL as its peer and a
    // sixth value replaces it.
    std::string peer = "OpenSSL";
};

// Sizes are binary but Unit divides by 1e9, so the table's GB/s are decimal.
constexpr std::size_t kMiB = 1 << 20;

// main looks for this as the first argument and RunPortableRows puts it there; the two must agree
// on the position.
const char* const kPortableFlag = "--portable";
// Every instruction set either library would use: AES-NI is bit 57 and PCLMULQDQ bit 33 of OpenSSL's first word.
const char* const kSekvoraMask = "vaes,aesni,pclmul,vpclmulqdq,avx,avx2,sha,bmi2,aes,pmull,sha1,sha2,sha512,sha3";
// The leading ~ makes OpenSSL clear the given bits from the capabilities it detects instead of
// replacing the whole word: 2^57 + 2^33 = 0x200000200000000.
const char* const kOpenSslMask = "~0x200000200000000";

// Calls f until at least `budget` has passed; returns calls per second.
double Rate(const std::function<void()>& f, std::chrono::duration<double> budget) {
    using Clock = std::chrono::steady_clock;
    std::size_t calls = 0;
    const auto start = Clock::now();
    auto now = start;
    // The body runs at least once, so a call longer than the budget still yields a rate. The clock
    // is read after every call, and that cost is part of the figure for very short calls.
    do {
        f();
        ++calls;
        now = Clock::now();
    } while (now - start < budget);
    // Divides by the time really spent, not by the budget: calls of 30 ms against a budget of 50
    // ms stop after two, and 2 / 0.06 s gives 33.3 per second.
    return static_cast<double>(calls) / std::chrono::duration<double>(now - start).count();
}

// Sorts its own copy, so the caller's rounds keep their order. The vector must not be empty, which
// main ensures by running at least one round. For an even count it takes the upper of the two
// middle values: v[2] of four.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// For example, 1000 calls per second of 1 MiB is 1000 * 1048576 / 1e9, printed as 1.049 GB/s.
std::string Unit(double rate, std::size_t bytes) {
    char text[32];
    if (bytes == 0)
        std::snprintf(text, sizeof text, "%9.1f /s", rate);
    else
        std::snprintf(text, sizeof text, "%8.3f GB/s", rate * static_cast<double>(bytes) / 1e9);
    return text;
}

// The buffers are held by shared_ptr because std::function needs copyable closures, and copies of
// a row must not copy the data.
Row CounterMode(std::size_t keyBytes, TEndian endian, std::size_t n) {
    auto input = std::make_shared<TBytes>(Filled(n, 7));
    auto output = std::make_shared<TBytes>(n);
    auto key = std::make_shared<TBytes>(Filled(keyBytes, 0x42));
    auto ctr = std::make_shared<TBytes>(16, 0);
    (*ctr)[15] = 1;
    auto modes = std::make_shared<TAESModes>();
    modes->SetEndian(endian);
    // Any length other than 16 selects AES-256, so callers may pass only 16 or 32.
    const EVP_CIPHER* cipher = keyBytes == 16 ? EVP_aes_128_ctr() : EVP_aes_256_ctr();
    // Allocated once per row, so the timed call pays for key setup but not for creating a context.
    std::shared_ptr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const std::string name = "AES-" + std::to_string(8 * keyBytes) + "-CTR " +
                             (endian == TEndian::BigEndian ? "BE " : "LE ") + std::to_string(n / 1024) + " KiB";
    // A key setup per call on both sides, as EncryptCTRBuffer does; OpenSSL's counter is big-endian either way.
    return {name, aes::detail::CounterModeProvider(), n,
            [=] {
                modes->EncryptCTRBuffer(*input, *output, *key, *ctr);
                gSink = (*output)[0];
            },
            [=] {
                int len = 0;
                // Passing key and counter again on each call repeats the key expansion and
                // restarts the keystream from ctr. Without it, the calls would continue one long
                // stream.
                EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key->data(), ctr->data());
                // No final call is needed: counter mode is a stream mode, so the update already
                // writes all n bytes.
                EVP_EncryptUpdate(ctx.get(), output->data(), &len, input->data(), static_cast<int>(n));
                gSink = (*output)[0];
            }};
}

// Each fused kernel the processor can run (the portable one aside), not only the chosen one, with a key setup per call
// as on the public path.
std::vector<Row> CounterModeKernels(std::size_t n) {
    std::vector<Row> rows;
    auto input = std::make_shared<TBytes>(Filled(n, 7));
    auto output = std::make_shared<TBytes>(n);
    auto key = std::make_shared<TBytes>(Filled(32, 0x42));
    auto ctr = std::make_shared<TBytes>(16, 0);
    std::shared_ptr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const auto kernels = aes::detail::CounterModeKernels();
    // Leaves out the last entry, so this depends on the portable kernel closing the table and on
    // the table not being empty.
    for (const auto& kernel : kernels.first(kernels.size() - 1)) {
        // A kernel built on instructions this processor lacks must not be called at all, so it
        // gets no row.
        if (!sekvora::detail::Runnable(kernel)) continue;
        const aes::detail::CounterModeRun run = kernel.run;
        rows.push_back({"AES-256-CTR BE " + std::to_string(n / 1024) + " KiB, kernel", kernel.name, n,
                        [=] {
                            // AES-256 uses 15 round keys of 4 words, which fill the 60 entries;
                            // the 8 is the 32-byte key's length in 4-byte words.
                            TCharArray60_4 w{};
                            TAESCore().KeyExpansion(*key, w, 8);
                            // Zeroed inside the closure, so no state carries over from one call to
                            // the next.
                            TCharArray16 T{};
                            run(w, 8, TEndian::BigEndian, T, input->data(), output->data(), n);
                            gSink = (*output)[0];
                        },
                        [=] {
                            int len = 0;
                            EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, key->data(), ctr->data());
                            EVP_EncryptUpdate(ctx.get(), output->data(), &len, input->data(), static_cast<int>(n));
                            gSink = (*output)[0];
                        }});
    }
    return rows;
}

// The closure shares ownership of the message. EVP_Digest sets up and finishes a whole hash on
// each call, which matches our side constructing its hash object per call.
std::function<void()> OpenSslDigest(const EVP_MD* md, std::shared_ptr<TBytes> message) {
    return [=] {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_Digest(message->data(), message->size(), digest, &len, md, nullptr);
        gSink = digest[0];
    };
}

std::vector<Row> Rows() {
    std::vector<Row> rows;
    // Two key sizes, two counter byte orders and two lengths make eight rows.
    for (std::size_t keyBytes : {16, 32})
        for (TEndian endian : {TEndian::BigEndian, TEndian::LittleEndian})
            for (std::size_t n : {std::size_t{16 * 1024}, kMiB}) rows.push_back(CounterMode(keyBytes, endian, n));
    // The returned vector lives until the loop ends, so its rows can be moved out rather than
    // copied with their closures.
    for (std::size_t n : {std::size_t{16 * 1024}, kMiB})
        for (Row& row : CounterModeKernels(n)) rows.push_back(std::move(row));

    // One read-only message serves the 1 MiB digest and SHAKE rows.
    auto message = std::make_shared<TBytes>(Filled(kMiB, 3));
    rows.push_back({"SHA-1 1 MiB", hash::detail::Sha1Provider(), kMiB,
                    [=] {
                        TSHA1 sha;
                        TBytes digest(20);
                        sha.BufferHash(*message, digest);
                        gSink = digest[0];
                    },
                    OpenSslDigest(EVP_sha1(), message)});
    rows.push_back({"SHA-256 1 MiB", hash::detail::Sha256Provider(), kMiB,
                    [=] {
                        TSHA2 sha;
                        THash32 digest;
                        sha.BufferHash(*message, digest);
                        gSink = digest[0];
                    },
                    OpenSslDigest(EVP_sha256(), message)});
    rows.push_back({"SHA-512 1 MiB", hash::detail::Sha512Provider(), kMiB,
                    [=] {
                        TSHA2 sha;
                        // TSHA2 is called just as in the row above; the digest's type alone tells
                        // SHA-512 from SHA-256.
                        THash64 digest;
                        sha.BufferHash(*message, digest);
                        gSink = digest[0];
                    },
                    OpenSslDigest(EVP_sha512(), message)});
    rows.push_back({"SHA3-256 1 MiB", hash::detail::KeccakProvider(), kMiB,
                    [=] {
                        TSHA3Core sha3;
                        TBytes digest(32);
                        sha3.BufferHash(*message, 256, digest);
                        gSink = digest[0];
                    },
                    OpenSslDigest(EVP_sha3_256(), message)});
    rows.push_back({"SHAKE128 1 MiB -> 32", hash::detail::KeccakProvider(), kMiB,
                    [=] {
                        TSHA3Core sha3;
                        TBytes out(32);
                        sha3.BufferHashXOF(*message, 0, 256, out);
                        gSink = out[0];
                    },
                    [=] {
                        std::shared_ptr<EVP_MD_CTX> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
                        unsigned char out[32];
                        EVP_DigestInit_ex(ctx.get(), EVP_shake128(), nullptr);
                        EVP_DigestUpdate(ctx.get(), message->data(), message->size());
                        // An extendable-output function has no fixed digest length, so the caller
                        // states it: 32 bytes, the size of our side's output.
                        EVP_DigestFinalXOF(ctx.get(), out, sizeof out);
                        gSink = out[0];
                    }});
    // 32 bytes is below SHA-256's 64-byte block, so HMAC pads this key and does not hash it first.
    auto key = std::make_shared<TBytes>(Filled(32, 9));
    // The short message shows HMAC's fixed cost. For 64 bytes the inner hash takes three blocks
    // (key pad, message, padding) and the outer two, five compressions for one block of data; at 1
    // MiB the extra four vanish among 16384.
    for (std::size_t n : {std::size_t{64}, kMiB}) {
        auto m = std::make_shared<TBytes>(Filled(n, 5));
        rows.push_back({"HMAC-SHA-256 " + (n == kMiB ? std::string("1 MiB") : std::to_string(n) + " B"),
                        hash::detail::Sha256Provider(), n,
                        [=] {
                            TSHA2 sha;
                            THash32 mac;
                            sha.HashMAC(*m, *key, mac);
                            gSink = mac[0];
                        },
                        [=] {
                            unsigned char mac[32];
                            unsigned int len = 0;
                            HMAC(EVP_sha256(), key->data(), static_cast<int>(key->size()), m->data(), m->size(), mac,
                                 &len);
                            gSink = mac[0];
                        }});
    }
    // function and bits choose our hash and md chooses OpenSSL's, so they must name the same one.
    // bytes may not exceed the 66-byte buffer the OpenSSL closure writes to.
    struct Derivation {
        const char* name;
        THashFunction function;
        Integer bits;
        const EVP_MD* md;
        int bytes;
    };
    // The output length sets the work: 66 bytes of 20-byte SHA-1 blocks need four blocks, so 4000
    // iterations, while 32 bytes of SHA-256 need one block and 1000.
    for (const Derivation& d :
         {Derivation{"PBKDF2-HMAC-SHA1 1000 it, 66 B", THashFunction::hsha1, 160, EVP_sha1(), 66},
          Derivation{"PBKDF2-HMAC-SHA-256 1000 it, 32 B", THashFunction::hsha2, 256, EVP_sha256(), 32}}) {
        // Takes the key length in bits, 8 * 66 = 528 for the first row, where OpenSSL's function
        // takes bytes. The object is built outside the timed closure.
        auto kdf = std::make_shared<TPBKDF2KeyDerivation>(8 * d.bytes, u"0123456789abcdef", 1000, TConvertType::raw,
                                                          TUnicode::yesUni, d.function, d.bits);
        const EVP_MD* md = d.md;
        const int bytes = d.bytes;
        rows.push_back({d.name, hash::detail::Pbkdf2Provider(), 0,
                        [=] { gSink = static_cast<Byte>(kdf->GenerateKey(u"correct horse battery")[0]); },
                        [=] {
                            unsigned char out[66];
                            const unsigned char salt[] = "0123456789abcdef";
                            // 21 is the length of the password, and 16 leaves out the terminating
                            // zero of the salt array.
                            PKCS5_PBKDF2_HMAC("correct horse battery", 21, salt, 16, 1000, md, bytes, out);
                            gSink = out[0];
                        }});
    }
    return rows;
}

// The portable GHASH as it was before the product on 64-bit words: one bit of X per step, 128 steps a block, each
// a masked xor and a shift with a masked reduction. Kept here as the yardstick the new one is measured against.
void ShiftAndAddGhash(std::uint64_t hh, std::uint64_t hl, std::uint64_t& xh, std::uint64_t& xl, const Byte* data,
                      std::size_t blocks) {
    for (std::size_t b = 0; b < blocks; ++b) {
        std::uint64_t ah = xh, al = xl;
        // Reads the block as two big-endian words and folds it into the running value: byte 0 is
        // shifted by 56, byte 7 by 0.
        for (int i = 0; i < 8; ++i) {
            ah ^= std::uint64_t{data[16 * b + i]} << (56 - 8 * i);
            al ^= std::uint64_t{data[16 * b + 8 + i]} << (56 - 8 * i);
        }
        std::uint64_t h = 0, l = 0, vh = hh, vl = hl;
        for (int i = 0; i < 128; ++i) {
            // Turns one bit into a mask, since 0 - 1 wraps to all ones, so the loop has no branch
            // on the data. Bits go from the most significant down: step 0 reads bit 63 of ah, step
            // 64 bit 63 of al.
            const std::uint64_t take = 0 - (i < 64 ? (ah >> (63 - i)) & 1 : (al >> (127 - i)) & 1);
            h ^= vh & take;
            l ^= vl & take;
            // Must be taken before the shift below, which discards this bit.
            const std::uint64_t carry = 0 - (vl & 1);
            // vl goes first because it takes in the low bit of vh, which the next line shifts
            // away.
            vl = (vl >> 1) | (vh << 63);
            // 0xE1 in the top byte is GCM's reduction polynomial in its reflected bit order,
            // applied only when a bit fell off the end.
            vh = (vh >> 1) ^ ((std::uint64_t{0xE1} << 56) & carry);
        }
        xh = h;
        xl = l;
    }
}

// Counter mode on the table cipher, block by block: the path the portable seams took before the bitsliced cipher.
void TableCounterMode(const TCharArray60_4& w, const Byte* in, Byte* out, std::size_t n) {
    // w must hold an AES-256 schedule, because the call below fixes the key length at 8 words.
    Byte counter[16] = {}, keystream[16];
    for (std::size_t done = 0; done < n; done += 16) {
        aes::detail::ReferenceEncryptBlock(w, 8, counter, keystream);
        // Big-endian increment done wholly in the loop condition: it moves to the next higher byte
        // only while the current one wraps to zero. An ending of 00 FF becomes 01 00, and a
        // counter of all FF wraps to zero.
        for (int i = 15; i >= 0 && ++counter[i] == 0; --i) {
        }
        // The second bound handles a short last block: with n = 20, the second pass writes only 4
        // bytes.
        for (std::size_t i = 0; i < 16 && done + i < n; ++i) out[done + i] = in[done + i] ^ keystream[i];
    }
}

// The context and zero IV are made once and kept alive by the closure; each call sets key, IV and
// direction again. For CBC the input must be a whole number of blocks.
std::function<void()> OpenSslCipher(const EVP_CIPHER* cipher, bool encrypt, std::shared_ptr<TBytes> key,
                                    std::shared_ptr<TBytes> in, std::shared_ptr<TBytes> out) {
    std::shared_ptr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    auto iv = std::make_shared<TBytes>(16, 0);
    return [=] {
        int len = 0;
        EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key->data(), iv->data(), encrypt ? 1 : 0);
        // With padding on, a CBC decryption holds back the last block until a final call, which is
        // not made here. Off, the update processes every block, and filler input needs no valid
        // padding.
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
        EVP_CipherUpdate(ctx.get(), out->data(), &len, in->data(), static_cast<int>(in->size()));
        gSink = (*out)[0];
    };
}

// The rows of the second process, where every seam of ours is on its portable path and OpenSSL has no AES-NI.
std::vector<Row> PortableRows() {
    namespace ad = aes::detail;
    auto input = std::make_shared<TBytes>(Filled(kMiB, 7));
    auto output = std::make_shared<TBytes>(kMiB);
    auto key = std::make_shared<TBytes>(Filled(32, 0x42));
    auto iv = std::make_shared<TBytes>(16, 0);
    auto modes = std::make_shared<TAESModes>();
    auto schedule = std::make_shared<TCharArray60_4>();
    // Only the table cipher row uses this schedule, so its key setup is not timed, unlike that of
    // the rows made by blockRun.
    TAESCore().KeyExpansion(*key, *schedule, 8);
    // Serves as our side in the first two rows and as the peer in the rows marked "our CTR", where
    // the ratio compares two of our own modes.
    const std::function<void()> ourCounterMode = [=] {
        modes->EncryptCTRBuffer(*input, *output, *key, *iv);
        gSink = (*output)[0];
    };
    // A run of blocks through the block seam, with the schedule made per call as the public operations do.
    auto blockRun = [=](auto run) {
        return [=] {
            TCharArray60_4 w{};
            TAESCore().KeyExpansion(*key, w, 8);
            // The CBC rows use this as their chaining value, fresh for each call; the ECB
            // callbacks ignore it.
            TCharArray16 chain{};
            run(w, chain);
            gSink = (*output)[0];
        };
    };
    const std::string provider = ad::BlockCipherProvider();
    std::vector<Row> rows;
    rows.push_back({"AES-256-CTR 1 MiB", ad::CounterModeProvider(), kMiB, ourCounterMode,
                    OpenSslCipher(EVP_aes_256_ctr(), true, key, input, output), "OpenSSL, no AES-NI"});
    rows.push_back({"AES-256-CTR 1 MiB", ad::CounterModeProvider(), kMiB, ourCounterMode,
                    [=] {
                        TableCounterMode(*schedule, input->data(), output->data(), kMiB);
                        gSink = (*output)[0];
                    },
                    "table cipher"});
    // 1 MiB is 65536 blocks. CBC decryption needs only ciphertext to undo the chaining, so its
    // blocks can be processed side by side like those of counter mode.
    rows.push_back({"AES-256-CBC decrypt 1 MiB", provider, kMiB, blockRun([=](const TCharArray60_4& w, TCharArray16& c) {
                        ad::CbcDecryptBlocks(w, 8, c, input->data(), output->data(), kMiB / 16);
                    }),
                    ourCounterMode, "our CTR"});
    rows.push_back({"AES-256-ECB decrypt 1 MiB", provider, kMiB, blockRun([=](const TCharArray60_4& w, TCharArray16&) {
                        ad::DecryptBlocks(w, 8, input->data(), output->data(), kMiB / 16);
                    }),
                    ourCounterMode, "our CTR"});
    rows.push_back({"AES-256-ECB encrypt 1 MiB", provider, kMiB, blockRun([=](const TCharArray60_4& w, TCharArray16&) {
                        ad::EncryptBlocks(w, 8, input->data(), output->data(), kMiB / 16);
                    }),
                    ourCounterMode, "our CTR"});
    rows.push_back({"AES-256-CBC decrypt 1 MiB", provider, kMiB, blockRun([=](const TCharArray60_4& w, TCharArray16& c) {
                        ad::CbcDecryptBlocks(w, 8, c, input->data(), output->data(), kMiB / 16);
                    }),
                    OpenSslCipher(EVP_aes_256_cbc(), false, key, input, output), "OpenSSL, no AES-NI"});
    // 12 bytes is the IV length OpenSSL assumes for GCM unless told otherwise, so the peer's
    // closure sets none.
    auto gcmIv = std::make_shared<TBytes>(12, 3);
    auto tag = std::make_shared<TBytes>(16);
    rows.push_back({"AES-256-GCM 1 MiB", ad::GhashProvider(), kMiB,
                    [=] {
                        modes->GCM_EncryptBinaryBuffer(*input, TBytes{}, *output, *key, *gcmIv, *tag, 128);
                        gSink = (*output)[0];
                    },
                    [=] {
                        std::shared_ptr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
                        int len = 0;
                        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), gcmIv->data());
                        EVP_EncryptUpdate(ctx.get(), output->data(), &len, input->data(), static_cast<int>(kMiB));
                        // Finishes the authentication, so the tag is computed on this side too.
                        // GCM has no buffered output left by then, and nothing is written past the
                        // end of output.
                        EVP_EncryptFinal_ex(ctx.get(), output->data() + len, &len);
                        gSink = (*output)[0];
                    },
                    "OpenSSL, no AES-NI/PCLMUL"});
    auto ghashKey = std::make_shared<ad::GhashKey>();
    // These bytes, read as two big-endian words, are the constants passed to ShiftAndAddGhash
    // below; change both together so that the two sides multiply by the same value.
    const TCharArray16 H = {0x66, 0xe9, 0x4b, 0xd4, 0xef, 0x8a, 0x2c, 0x3b,
                            0x88, 0x4c, 0xfa, 0x59, 0xca, 0x34, 0x2b, 0x2e};
    ad::PrepareGhashKey(H, *ghashKey);
    rows.push_back({"GHASH 1 MiB", ad::GhashProvider(), kMiB,
                    [=] {
                        TCharArray16 X{};
                        ad::GhashBlocks(*ghashKey, X, input->data(), kMiB / 16);
                        gSink = X[0];
                    },
                    [=] {
                        std::uint64_t xh = 0, xl = 0;
                        ShiftAndAddGhash(0x66e94bd4ef8a2c3b, 0x884cfa59ca342b2e, xh, xl, input->data(), kMiB / 16);
                        // Any byte that depends on the result will do; the two sides' stored bytes
                        // are not compared.
                        gSink = static_cast<Byte>(xh);
                    },
                    "shift-and-add GHASH"});
    return rows;
}

// Runs this program again with both masks set and --portable, and waits for it; its rows follow ours on stdout.
void RunPortableRows(char** argv) {
    // Both variables must be set before the spawn, because the child gets its environment from
    // environ at that moment. They change this process too, so this runs after its own rows.
    setenv("SEKVORA_CPU_MASK", kSekvoraMask, 1);
    setenv("OPENSSL_ia32cap", kOpenSslMask, 1);
    // The flag goes ahead of the user's arguments: "5 GHASH" reaches the child as --portable 5
    // GHASH.
    std::vector<char*> args = {argv[0], const_cast<char*>(kPortableFlag)};
    for (int i = 1; argv[i] != nullptr; ++i) args.push_back(argv[i]);
    // posix_spawn finds the end of the list by this null pointer.
    args.push_back(nullptr);
    pid_t child = 0;
    // /proc/self/exe names the running program itself, whatever the working directory or the text
    // in argv[0].
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, args.data(), environ) != 0) {
        std::printf("(the portable rows could not be run: %s)\n", std::strerror(errno));
        return;
    }
    int status = 0;
    waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const bool portable = argc > 1 && std::strcmp(argv[1], kPortableFlag) == 0;
    // Index of the rounds argument, with the filter right after it; the flag moves both along by
    // one.
    const int at = portable ? 2 : 1;
    // atoi returns 0 for text that is not a number, which max raises to 1, so a filter given
    // without rounds is read as one round.
    const int rounds = argc > at ? std::max(1, std::atoi(argv[at])) : 9;
    // With the default nine rounds a row takes about 9 * 2 * 50 ms = 0.9 s.
    const std::chrono::duration<double> budget(0.05);
    if (portable) {
        std::printf("\nportable paths: SEKVORA_CPU_MASK=%s, OPENSSL_ia32cap=%s\n", kSekvoraMask, kOpenSslMask);
    } else {
        std::printf("cores: %u; %d interleaved rounds of %.0f ms per side, medians\n",
                    std::thread::hardware_concurrency(), rounds, budget.count() * 1000);
    }
    std::printf("%-36s %-14s %14s %14s %7s  %s\n", "operation", "provider", "ours", "theirs", "ratio", "peer");
    const std::string filter = argc > at + 1 ? argv[at + 1] : "";
    for (const Row& row : portable ? PortableRows() : Rows()) {
        // A case-sensitive substring match: "SHA-256" also keeps the HMAC and PBKDF2 rows that
        // contain it, but not SHA3-256.
        if (row.name.find(filter) == std::string::npos) continue;
        // One untimed call per side touches the buffers and fills the caches before the first
        // measured round.
        row.ours();
        row.theirs();
        std::vector<double> ours, theirs, ratios;
        for (int r = 0; r < rounds; ++r) {
            // Alternating who goes first keeps a load change from always hitting the same side.
            const bool oursFirst = r % 2 == 0;
            // In even rounds ours is timed here and c reuses the value; in odd rounds the 0 is a
            // placeholder and ours is timed after theirs.
            const double a = oursFirst ? Rate(row.ours, budget) : 0;
            const double b = Rate(row.theirs, budget);
            const double c = oursFirst ? a : Rate(row.ours, budget);
            ours.push_back(c);
            theirs.push_back(b);
            // Taken within a round, so its median can differ from the quotient of the printed
            // medians: ours 10, 20, 30 against 10, 10, 30 gives ratios 1, 2, 1 and a median of 1,
            // not 20 / 10. Above 1 means ours is faster.
            ratios.push_back(c / b);
        }
        std::printf("%-36s %-14s %14s %14s %6.2fx  %s\n", row.name.c_str(), row.provider.c_str(),
                    Unit(Median(ours), row.bytes).c_str(), Unit(Median(theirs), row.bytes).c_str(), Median(ratios),
                    row.peer.c_str());
        // Shows each row as soon as it is measured, and gets it out before the child writes to the
        // same stdout.
        std::fflush(stdout);
    }
    // The child skips this, otherwise each process would start another.
    if (!portable) RunPortableRows(argv);
    return 0;
}
