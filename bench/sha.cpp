// Throughput of SHA-1, SHA-256 and SHA-512 and of HMAC over short messages (the PBKDF2
// pattern), against OpenSSL's libcrypto in the same run. Compare the bytes_per_second of a
// Sekvora row with the OpenSSL row of the same name and size.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <vector>

#include "hash/TSHA1.h"
#include "hash/TSHA2.h"
#include "hash/detail/Sha1Hasher.h"
#include "hash/detail/Sha2Hasher.h"

namespace {

using sekvora::TBytes;

// Registers pairs of benchmarks, one for this library and one for OpenSSL, that hash equal
// messages or run equal HMAC chains. Message fills a buffer with a fixed pattern (7, 138, 13, ...
// as i * 131 + 7 wraps at 256), so both sides of a pair get the same bytes. The hash cases take
// their length from Sizes and report bytes per second. The HMAC cases set the key once before the
// loop and feed each result into the next computation.
TBytes Message(std::size_t size) {
    TBytes m(size);
    for (std::size_t i = 0; i < size; ++i) m[i] = static_cast<std::uint8_t>(i * 131 + 7);
    return m;
}

// Applied to both sides of every hash pair, so that rows match by size. Google Benchmark passes
// each value on as state.range(0).
void Sizes(benchmark::internal::Benchmark* b) {
    for (long size : {64, 1024, 16384, 1 << 20}) b->Arg(size);
}

void SekvoraSha1(benchmark::State& state) {
    const TBytes message = Message(static_cast<std::size_t>(state.range(0)));
    // Hasher and digest live outside the loop, so neither construction nor allocation is timed.
    sekvora::TSHA1 sha;
    TBytes digest(20);
    state.SetLabel(sekvora::hash::detail::Sha1Provider());
    for (auto _ : state) {
        sha.BufferHash(message, digest);
        benchmark::DoNotOptimize(digest.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// N is the digest length in bytes, and the array type it forms selects the hash: 32 for SHA-256,
// 64 for SHA-512. The label treats whatever is not 32 as SHA-512.
template <std::size_t N>
void SekvoraSha2(benchmark::State& state) {
    const TBytes message = Message(static_cast<std::size_t>(state.range(0)));
    sekvora::TSHA2 sha;
    std::array<std::uint8_t, N> digest;
    state.SetLabel(N == 32 ? sekvora::hash::detail::Sha256Provider() : sekvora::hash::detail::Sha512Provider());
    for (auto _ : state) {
        sha.BufferHash(message, digest);
        benchmark::DoNotOptimize(digest.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// BENCHMARK_CAPTURE binds md at registration, so one function serves the three digests.
void OpenSsl(benchmark::State& state, const EVP_MD* md) {
    const TBytes message = Message(static_cast<std::size_t>(state.range(0)));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    for (auto _ : state) {
        EVP_Digest(message.data(), message.size(), digest, &n, md, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// One HMAC of a digest-sized message under a fixed key, as each PBKDF2 iteration does:
// Sekvora keeps the keyed state, OpenSSL's HMAC_CTX is reset to the same key.
template <class Hasher>
void SekvoraHmacIteration(benchmark::State& state) {
    const TBytes key = Message(16);
    // Keyed once, outside the timed loop, and const, so Compute cannot alter it through ordinary
    // members.
    const sekvora::hash::detail::HmacState<Hasher> mac(key.data(), key.size());
    TBytes chain = Message(Hasher::DigestSize);
    for (auto _ : state) {
        // Input and output are the same buffer, so Compute has to cope with overlap. Each round
        // depends on the one before, which prevents them from overlapping in time.
        mac.Compute(chain.data(), chain.size(), chain.data());
        benchmark::DoNotOptimize(chain.data());
    }
}

void OpenSslHmacIteration(benchmark::State& state, const EVP_MD* md) {
    const TBytes key = Message(16);
    TBytes chain = Message(static_cast<std::size_t>(EVP_MD_get_size(md)));
    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* keyed = EVP_MAC_CTX_new(hmac);
    // The parameter constructor wants a non-const pointer, though the name is only read here. A
    // size of 0 makes it measure the string itself.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", const_cast<char*>(EVP_MD_get0_name(md)), 0),
                           OSSL_PARAM_construct_end()};
    EVP_MAC_init(keyed, key.data(), key.size(), params);
    for (auto _ : state) {
        EVP_MAC_CTX* ctx = EVP_MAC_CTX_dup(keyed);  // what PKCS5_PBKDF2_HMAC does per iteration
        std::size_t n = 0;
        // A null key keeps the one already held by the duplicate and only restarts the
        // computation.
        EVP_MAC_init(ctx, nullptr, 0, nullptr);
        EVP_MAC_update(ctx, chain.data(), chain.size());
        // The last argument is the capacity of chain, exactly one digest. Writing into chain is
        // fine at this point because the update has already consumed it.
        EVP_MAC_final(ctx, chain.data(), &n, chain.size());
        EVP_MAC_CTX_free(ctx);
        benchmark::DoNotOptimize(chain.data());
    }
    // The context holds its own reference to the algorithm, so both objects need freeing.
    EVP_MAC_CTX_free(keyed);
    EVP_MAC_free(hmac);
}

}  // namespace

BENCHMARK(SekvoraSha1)->Name("SHA1/Sekvora")->Apply(Sizes);
BENCHMARK_CAPTURE(OpenSsl, sha1, EVP_sha1())->Name("SHA1/OpenSSL")->Apply(Sizes);
BENCHMARK(SekvoraSha2<32>)->Name("SHA256/Sekvora")->Apply(Sizes);
BENCHMARK_CAPTURE(OpenSsl, sha256, EVP_sha256())->Name("SHA256/OpenSSL")->Apply(Sizes);
BENCHMARK(SekvoraSha2<64>)->Name("SHA512/Sekvora")->Apply(Sizes);
BENCHMARK_CAPTURE(OpenSsl, sha512, EVP_sha512())->Name("SHA512/OpenSSL")->Apply(Sizes);

// No sizes are applied and no byte count is set, so these rows are read as time per HMAC.
BENCHMARK(SekvoraHmacIteration<sekvora::hash::detail::Sha1Hasher>)->Name("HMACIteration/SHA1/Sekvora");
BENCHMARK_CAPTURE(OpenSslHmacIteration, sha1, EVP_sha1())->Name("HMACIteration/SHA1/OpenSSL");
BENCHMARK(SekvoraHmacIteration<sekvora::hash::detail::Sha256Hasher>)->Name("HMACIteration/SHA256/Sekvora");
BENCHMARK_CAPTURE(OpenSslHmacIteration, sha256, EVP_sha256())->Name("HMACIteration/SHA256/OpenSSL");
BENCHMARK(SekvoraHmacIteration<sekvora::hash::detail::Sha512Hasher>)->Name("HMACIteration/SHA512/Sekvora");
BENCHMARK_CAPTURE(OpenSslHmacIteration, sha512, EVP_sha512())->Name("HMACIteration/SHA512/OpenSSL");
