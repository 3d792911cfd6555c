// Counter-mode throughput of TAESModes against OpenSSL's AES-CTR on the same data, plus the bare block cipher, so
// that the cost of the counter loop and the cost of the cipher behind it can be told apart.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>

#include "BenchSupport.h"
#include "aes/TAESModes.h"
#include "aes/detail/BlockCipher.h"
#include "aes/detail/CounterMode.h"

using namespace sekvora;

namespace {

using benchsupport::Filled;

const TBytes& Key256() {
    static const TBytes key = Filled(32, 0x42);
    return key;
}

// The archive writer's counter: 00 .. 00 01, little-endian.
TBytes ArchiveCounter() {
    TBytes ctr(16, 0);
    ctr[15] = 1;
    return ctr;
}

void BM_SekvoraCTR(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const TBytes input = Filled(n, 7);
    TBytes output(n);
    const TBytes ctr = ArchiveCounter();
    TAESModes modes;
    modes.SetEndian(TEndian::LittleEndian);
    state.SetLabel(aes::detail::CounterModeProvider());
    for (auto _ : state) {
        if (modes.EncryptCTRBuffer(input, output, Key256(), ctr) != 0) state.SkipWithError("EncryptCTRBuffer failed");
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}

// OpenSSL's counter is big-endian; for throughput the byte order makes no difference.
void BM_OpenSSLCTR(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const TBytes input = Filled(n, 7);
    TBytes output(n);
    const TBytes ctr = ArchiveCounter();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int len = 0;
        // A fresh key setup per call, as EncryptCTRBuffer does.
        if (EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, Key256().data(), ctr.data()) != 1 ||
            EVP_EncryptUpdate(ctx, output.data(), &len, input.data(), static_cast<int>(n)) != 1)
            state.SkipWithError("OpenSSL failed");
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}

using BlockRun = void (*)(const TCharArray60_4&, Cardinal, const Byte*, Byte*, std::size_t);

// A run-of-blocks entry point alone, without counter building and xor: the default one (AES-NI where the processor
// has it) and the portable reference behind it.
void BlockRunBench(benchmark::State& state, BlockRun run) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    TBytes blocks = Filled(n, 3);
    TCharArray60_4 w{};
    TAESCore().KeyExpansion(Key256(), w, 8);
    for (auto _ : state) {
        run(w, 8, blocks.data(), blocks.data(), n / 16);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}

void BM_SekvoraBlockRun(benchmark::State& state) {
    state.SetLabel(aes::detail::BlockCipherProvider());
    BlockRunBench(state, aes::detail::EncryptBlocks);
}

void BM_ReferenceBlockRun(benchmark::State& state) {
    BlockRunBench(state, aes::detail::BlockCipherKernels().back().run.encrypt);
}

// OpenSSL's AES-256-ECB over the same blocks, the yardstick for the two above.
void BM_OpenSSLBlockRun(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    TBytes blocks = Filled(n, 3);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, Key256().data(), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1)
        state.SkipWithError("OpenSSL failed");
    for (auto _ : state) {
        int len = 0;
        if (EVP_EncryptUpdate(ctx, blocks.data(), &len, blocks.data(), static_cast<int>(n)) != 1)
            state.SkipWithError("OpenSSL failed");
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(n));
}

}  // namespace

BENCHMARK(BM_SekvoraCTR)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_OpenSSLCTR)->Arg(64)->Arg(4096)->Arg(65536)->Arg(1 << 20);
BENCHMARK(BM_SekvoraBlockRun)->Arg(4096)->Arg(65536);
BENCHMARK(BM_ReferenceBlockRun)->Arg(4096)->Arg(65536);
BENCHMARK(BM_OpenSSLBlockRun)->Arg(4096)->Arg(65536);
