// SHA-3, SHAKE, HMAC-SHA3 and PBKDF2 throughput beside OpenSSL's libcrypto in the same run.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <random>

#include "hash/TPBKDF2KeyDerivation.h"
#include "hash/TSHA3Core.h"
#include "hash/detail/Keccak.h"
#include "hash/detail/Pbkdf2.h"

using namespace sekvora;

namespace {

// Times SHA-3, SHAKE128, HMAC-SHA3-256 and PBKDF2 in pairs, once through this library and once
// through OpenSSL. Message restarts its generator from the same seed on every call, so both sides
// of a pair hash identical bytes. The registrations at the end supply the arguments that each
// function reads through state.range, and their order there must match. Buffers and key derivation
// objects are made before the timed loops, and each loop passes its result to DoNotOptimize so
// that the work is kept.
TBytes Message(std::size_t length) {
    std::mt19937 rng(1);
    TBytes out(length);
    for (auto& b : out) b = static_cast<Byte>(rng());
    return out;
}

// Sizes other than 224, 384 and 512 silently become SHA3-256, so a wrong argument shows up as a
// mismatched pair and not as an error.
const EVP_MD* OpenSSLSHA3(int bits) {
    switch (bits) {
        case 224:
            return EVP_sha3_224();
        case 384:
            return EVP_sha3_384();
        case 512:
            return EVP_sha3_512();
        default:
            return EVP_sha3_256();
    }
}

void SHA3_Sekvora(benchmark::State& state) {
    const auto bits = static_cast<Cardinal>(state.range(0));
    const TBytes message = Message(static_cast<std::size_t>(state.range(1)));
    TSHA3Core sha3;
    // The digest size arrives in bits: 256 gives a 32-byte buffer.
    TBytes out(bits / 8);
    state.SetLabel(hash::detail::KeccakProvider());
    for (auto _ : state) {
        sha3.BufferHash(message, bits, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(1));
}

void SHA3_OpenSSL(benchmark::State& state) {
    const EVP_MD* md = OpenSSLSHA3(static_cast<int>(state.range(0)));
    const TBytes message = Message(static_cast<std::size_t>(state.range(1)));
    // Room for the longest digest, SHA3-512; length receives the size actually written.
    TBytes out(64);
    unsigned length = 0;
    for (auto _ : state) {
        EVP_Digest(message.data(), message.size(), out.data(), &length, md, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(1));
}

void SHAKE128_Sekvora(benchmark::State& state) {
    const TBytes message = Message(static_cast<std::size_t>(state.range(0)));
    TSHA3Core sha3;
    TBytes out(static_cast<std::size_t>(state.range(1)));
    for (auto _ : state) {
        sha3.BufferHashXOF(message, 0, 256, out);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts input and output bytes, because squeezing costs permutations as absorbing does. With
    // 32 bytes in and 65536 out, an iteration counts 65568 bytes, nearly all of them from about
    // 391 output blocks of 168 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (state.range(0) + state.range(1)));
}

void SHAKE128_OpenSSL(benchmark::State& state) {
    const TBytes message = Message(static_cast<std::size_t>(state.range(0)));
    TBytes out(static_cast<std::size_t>(state.range(1)));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        // The context is reused, so it must be initialised again each time: the final call ends
        // the previous computation.
        EVP_DigestInit_ex(ctx, EVP_shake128(), nullptr);
        EVP_DigestUpdate(ctx, message.data(), message.size());
        EVP_DigestFinalXOF(ctx, out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (state.range(0) + state.range(1)));
}

void HMACSHA3_256_Sekvora(benchmark::State& state) {
    const TBytes message = Message(static_cast<std::size_t>(state.range(0)));
    const TBytes key = Message(32);
    TSHA3Core sha3;
    TBytes out(32);
    for (auto _ : state) {
        // The key is handed over on every call, as with OpenSSL's one-shot HMAC, so keying is
        // timed on both sides.
        sha3.HashMAC(message, key, 256, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void HMACSHA3_256_OpenSSL(benchmark::State& state) {
    const TBytes message = Message(static_cast<std::size_t>(state.range(0)));
    const TBytes key = Message(32);
    TBytes out(64);
    unsigned length = 0;
    for (auto _ : state) {
        HMAC(EVP_sha3_256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), out.data(),
             &length);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// PBKDF2 with 10000 iterations, 32 bytes: the cost per derivation.
void PBKDF2_Sekvora(benchmark::State& state) {
    // The argument is the raw enum number from PBKDF2Args, so reordering THashFunction would
    // change which hash is measured.
    const auto function = static_cast<THashFunction>(state.range(0));
    const auto bits = static_cast<Integer>(state.range(1));
    // 256 bits of output match the 32 bytes requested from OpenSSL; salt, iteration count and
    // password must also stay equal in both functions.
    TPBKDF2KeyDerivation kdf(256, u"saltsaltsaltsalt", 10000, TConvertType::hexa, TUnicode::yesUni, function, bits);
    state.SetLabel(function == THashFunction::hsha3 ? hash::detail::KeccakProvider() : hash::detail::Pbkdf2Provider());
    for (auto _ : state) benchmark::DoNotOptimize(kdf.GenerateKey(u"password"));
}

void PBKDF2_OpenSSL(benchmark::State& state) {
    const auto function = static_cast<THashFunction>(state.range(0));
    const auto bits = static_cast<int>(state.range(1));
    // For hsha2 only 512 selects SHA-512, and other sizes give SHA-256. Whatever is neither hsha1
    // nor hsha2 is taken as SHA-3.
    const EVP_MD* md = function == THashFunction::hsha1   ? EVP_sha1()
                       : function == THashFunction::hsha2 ? (bits == 512 ? EVP_sha512() : EVP_sha256())
                                                          : OpenSSLSHA3(bits);
    unsigned char out[32];
    const unsigned char salt[] = "saltsaltsaltsalt";
    for (auto _ : state) {
        // The lengths 8 and 16 leave out the terminating zeros of password and salt.
        PKCS5_PBKDF2_HMAC("password", 8, salt, 16, 10000, md, 32, out);
        benchmark::DoNotOptimize(out);
    }
}

// Each pair is hash function and digest bits. The SHA-1 case does twice the iterations: 32 bytes
// need two 20-byte blocks, so 20000 instead of 10000.
void PBKDF2Args(benchmark::internal::Benchmark* b) {
    b->Args({0, 160})->Args({1, 256})->Args({1, 512})->Args({2, 256})->Args({2, 512})->Unit(benchmark::kMillisecond);
}

}  // namespace

// Crosses two digest sizes with two message lengths, giving four cases.
BENCHMARK(SHA3_Sekvora)->ArgsProduct({{256, 512}, {64, 1 << 20}});
BENCHMARK(SHA3_OpenSSL)->ArgsProduct({{256, 512}, {64, 1 << 20}});
// The first case is dominated by absorbing input, the second by squeezing output.
BENCHMARK(SHAKE128_Sekvora)->Args({1 << 20, 32})->Args({32, 1 << 16});
BENCHMARK(SHAKE128_OpenSSL)->Args({1 << 20, 32})->Args({32, 1 << 16});
BENCHMARK(HMACSHA3_256_Sekvora)->Arg(64)->Arg(1 << 16);
BENCHMARK(HMACSHA3_256_OpenSSL)->Arg(64)->Arg(1 << 16);
BENCHMARK(PBKDF2_Sekvora)->Apply(PBKDF2Args);
BENCHMARK(PBKDF2_OpenSSL)->Apply(PBKDF2Args);
