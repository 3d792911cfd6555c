// GCM and CMAC throughput of TAESModes against OpenSSL's EVP GCM and EVP_MAC CMAC on the same data, as ratios
// (OpenSSL's time over ours: above 1 means faster than OpenSSL), and the peak memory of the GCM stream operations
// on a 256 MiB stream.
//
// The machine is shared, so each ratio is the median of interleaved rounds: every round times ours and OpenSSL's
// back to back, in alternating order, and the ratio is taken per round.
//
// Run: build/release/bench/bench_aes_gcm
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "aes/TAESModes.h"
#include "aes/detail/BlockCipher.h"
#include "aes/detail/Cmac.h"
#include "aes/detail/GcmKernel.h"
#include "aes/detail/Ghash.h"
#include "foundation/TStream.h"

using namespace sekvora;
using benchsupport::Filled;

namespace {

constexpr int kRounds = 21;

const TBytes kKey = Filled(32, 0x42);
const TBytes kIV = Filled(12, 0x17);

// Seconds per call of f, over enough calls to fill about 20 ms.
double SecondsPerCall(const std::function<void()>& f, std::size_t calls) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < calls; ++i) f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / static_cast<double>(calls);
}

struct Ratio {
    double ours, peer, ratio;  // GB/s, GB/s, median of per-round peer time / our time
};

Ratio Compare(std::size_t bytes, const std::function<void()>& ours, const std::function<void()>& peer) {
    const std::size_t calls = std::max<std::size_t>(1, (std::size_t{40} << 20) / bytes);
    ours();
    peer();
    std::vector<double> ratios, oursTimes, peerTimes;
    for (int r = 0; r < kRounds; ++r) {
        double a, b;
        if (r % 2 == 0) {
            a = SecondsPerCall(ours, calls);
            b = SecondsPerCall(peer, calls);
        } else {
            b = SecondsPerCall(peer, calls);
            a = SecondsPerCall(ours, calls);
        }
        ratios.push_back(b / a);
        oursTimes.push_back(a);
        peerTimes.push_back(b);
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double gb = static_cast<double>(bytes) / 1e9;
    return Ratio{gb / median(oursTimes), gb / median(peerTimes), median(ratios)};
}

void OpenSSLGcm(bool encrypt, const TBytes& in, TBytes& out, TBytes& tag) {
    static EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0, fin = 0;
    // A fresh key setup per call, as the buffer operations do.
    if (EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, kKey.data(), kIV.data(), encrypt ? 1 : 0) != 1 ||
        EVP_CipherUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(in.size())) != 1)
        std::abort();
    if (!encrypt && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) != 1) std::abort();
    if (EVP_CipherFinal_ex(ctx, out.data() + len, &fin) != 1) std::abort();
    if (encrypt && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data()) != 1) std::abort();
}

void OpenSSLCmac(const TBytes& in, TBytes& tag) {
    static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    static EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, const_cast<char*>("AES-256-CBC"), 0),
                           OSSL_PARAM_construct_end()};
    std::size_t n = 0;
    if (EVP_MAC_init(ctx, kKey.data(), kKey.size(), params) != 1 || EVP_MAC_update(ctx, in.data(), in.size()) != 1 ||
        EVP_MAC_final(ctx, tag.data(), &n, tag.size()) != 1)
        std::abort();
}

void PrintRatio(const char* what, std::size_t bytes, const Ratio& r) {
    std::printf("%-16s %8zu B   ours %6.2f GB/s   OpenSSL %6.2f GB/s   ratio %.2fx\n", what, bytes, r.ours, r.peer,
                r.ratio);
}

void Throughput() {
    TAESModes modes;
    for (std::size_t n : {std::size_t{16384}, std::size_t{1} << 20}) {
        const TBytes plain = Filled(n, 7);
        TBytes cipher(n), back(n), tag(16), peerCipher(n + 16), peerTag(16), peerBack(n + 16);
        modes.GCM_EncryptBinaryBuffer(plain, {}, cipher, kKey, kIV, tag, 128);
        OpenSSLGcm(true, plain, peerCipher, peerTag);
        if (!std::equal(cipher.begin(), cipher.end(), peerCipher.begin()) || tag != peerTag) std::abort();

        PrintRatio("GCM encrypt", n,
                   Compare(
                       n, [&] { modes.GCM_EncryptBinaryBuffer(plain, {}, cipher, kKey, kIV, tag, 128); },
                       [&] { OpenSSLGcm(true, plain, peerCipher, peerTag); }));
        PrintRatio("GCM decrypt", n,
                   Compare(
                       n,
                       [&] {
                           if (modes.GCM_DecryptBinaryBuffer(cipher, {}, back, kKey, kIV, tag, 128) != 0) std::abort();
                       },
                       [&] { OpenSSLGcm(false, cipher, peerBack, peerTag); }));
        TBytes mac(16), peerMac(16);
        PrintRatio("CMAC", n,
                   Compare(
                       n, [&] { modes.MAC_GenerationBinaryBuffer(plain, kKey, 256, mac, 128); },
                       [&] { OpenSSLCmac(plain, peerMac); }));
        if (mac != peerMac) std::abort();
    }
}

// The 128-bit kernel alone, which processors without VAES take, against OpenSSL's whole GCM at 1 MiB (the key setup
// and tag that the kernel leaves out cost well under 0.1% there).
void NarrowKernel() {
    const sekvora::detail::Kernel<aes::detail::GcmRuns>* narrow = nullptr;
    for (const auto& kernel : aes::detail::GcmKernels())
        if (std::string_view(kernel.name) == "aes-ni-pclmulqdq") narrow = &kernel;
    if (narrow == nullptr || !sekvora::detail::Runnable(*narrow)) return;
    const std::size_t n = std::size_t{1} << 20;
    const TBytes plain = Filled(n, 7);
    TBytes cipher(n), peerCipher(n + 16), peerTag(16), peerBack(n + 16);
    OpenSSLGcm(true, plain, peerCipher, peerTag);
    const TBytes sealed(peerCipher.begin(), peerCipher.begin() + static_cast<std::ptrdiff_t>(n));
    aes::detail::GcmKey key;
    key.nk = 8;
    TAESCore().KeyExpansion(kKey, key.w, 8);
    TCharArray16 H{};
    TAESCore().Cipher(H, H, key.w, 8);
    aes::detail::PrepareGhashKey(H, key.ghash);
    TCharArray16 counter{}, X{};
    PrintRatio("GCM enc 128-bit", n,
               Compare(
                   n, [&] { narrow->run.encrypt(key, counter, X, plain.data(), cipher.data(), n / 16); },
                   [&] {
                       TBytes tag(16);
                       OpenSSLGcm(true, plain, peerBack, tag);
                   }));
    PrintRatio("GCM dec 128-bit", n,
               Compare(
                   n, [&] { narrow->run.decrypt(key, counter, X, cipher.data(), cipher.data(), n / 16); },
                   [&] { OpenSSLGcm(false, sealed, peerBack, peerTag); }));
}

// A stream of a given size whose bytes are made as they are read, and a sink that keeps none of what it is given:
// whatever memory the operation takes is then its own.
class PatternStream : public TStream {
public:
    explicit PatternStream(Int64 size) : FSize(size) {}
    Int64 Read(void* buffer, Int64 count) override {
        const Int64 n = std::max<Int64>(0, std::min(count, FSize - FPosition));
        auto* out = static_cast<Byte*>(buffer);
        for (Int64 i = 0; i < n; ++i) out[i] = static_cast<Byte>((FPosition + i) * 131);
        FPosition += n;
        return n;
    }
    Int64 Write(const void*, Int64 count) override {
        FPosition += count;
        FSize = std::max(FSize, FPosition);
        return count;
    }
    Int64 Seek(Int64 offset, TSeekOrigin origin) override {
        FPosition = origin == TSeekOrigin::soBeginning ? offset
                    : origin == TSeekOrigin::soEnd     ? FSize + offset
                                                       : FPosition + offset;
        return FPosition;
    }
    void SetSize(Int64 size) override { FSize = size; }

private:
    Int64 FSize;
    Int64 FPosition = 0;
};

long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// Runs one stream operation in a child, so that its peak resident set is its own, and prints it.
void PeakMemory(const char* what, const std::function<void()>& operation) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const long before = StatusKiB("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak from the current resident set
        const auto start = std::chrono::steady_clock::now();
        operation();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long peak = StatusKiB("VmHWM:");
        std::printf("%-28s 256 MiB in %.2f s   resident before %ld KiB, peak %ld KiB (+%ld KiB)\n", what, seconds,
                    before, peak, peak - before);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

void StreamMemory() {
    constexpr Int64 kSize = Int64{256} << 20;
    PeakMemory("GCM stream encryption", [] {
        PatternStream in(kSize), out(0), tag(0);
        TAESModes().EncryptAndGenerateFromStream(in, out, nullptr, tag, kKey, kIV);
    });
    PeakMemory("GCM stream decryption", [] {
        PatternStream in(kSize), out(0), tag(16);
        TAESModes().DecryptAndVerifyFromStream(in, out, nullptr, tag, kKey, kIV, 128);
    });
}

}  // namespace

int main() {
    std::printf(
        "cores %u; GCM path %s, GHASH path %s, CMAC chain %s, block cipher %s; AES-256, 12-byte IV, no "
        "additional data; median of %d interleaved rounds (shared machine: expect noise)\n",
        std::thread::hardware_concurrency(), aes::detail::GcmProvider(), aes::detail::GhashProvider(),
        aes::detail::CmacProvider(), aes::detail::BlockCipherProvider(), kRounds);
    StreamMemory();
    Throughput();
    NarrowKernel();
    return 0;
}
