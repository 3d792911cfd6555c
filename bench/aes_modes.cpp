// The block modes of TAESModes on whole buffers against OpenSSL's EVP ciphers on the same data, and the peak memory
// of the file pair on a large file.
//
// The machine may be shared, so every case is measured in interleaved rounds (ours, then OpenSSL's, then the next
// case) and each figure is the median of its rounds; the spread of the ratio over the rounds is printed beside it.
// Both sides set up their key on every call, as a caller of either library would for one message.
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "aes/TAESModes.h"
#include "aes/detail/BlockCipher.h"
#include "foundation/TFileStream.h"
#include "foundation/Text.h"

using namespace sekvora;
using benchsupport::Filled;

namespace {

constexpr int kRounds = 15;
constexpr double kSliceSeconds = 0.04;

const TBytes kKey = Filled(32, 0x42);
const TBytes kIv = Filled(16, 0x17);

// Bytes per second of `run` over `bytes` per call, repeated for one time slice.
double Throughput(const std::function<void()>& run, std::size_t bytes) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::size_t calls = 0;
    double elapsed = 0;
    do {
        run();
        ++calls;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < kSliceSeconds);
    return static_cast<double>(calls * bytes) / elapsed;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Case {
    std::string name;
    std::size_t bytes;
    std::function<void()> ours, theirs;
};

// OpenSSL over the same bytes; padding off, as the buffer calls below run without it (CTS has none either way).
std::function<void()> OpenSSLCall(const char* name, bool encrypt, const TBytes& in, TBytes& out) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (cipher == nullptr || ctx == nullptr) std::abort();
    return [cipher, ctx, encrypt, &in, &out] {
        int len = 0, tail = 0;
        if (EVP_CipherInit_ex2(ctx, cipher, kKey.data(), kIv.data(), encrypt ? 1 : 0, nullptr) != 1 ||
            EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 ||
            EVP_CipherUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(in.size())) != 1 ||
            EVP_CipherFinal_ex(ctx, out.data() + len, &tail) != 1)
            std::abort();
    };
}

struct Buffers {
    TBytes plain, cipher, out;
};

std::vector<Case> Cases(std::vector<Buffers>& store) {
    struct Mode {
        const char* label;
        Integer mode;
        const char* openssl;
        bool encrypt;
    };
    const Mode modes[] = {
        {"ECB encrypt", 0, "AES-256-ECB", true},
        {"ECB decrypt", 0, "AES-256-ECB", false},
        {"CBC encrypt", 1, "AES-256-CBC", true},
        {"CBC decrypt", 1, "AES-256-CBC", false},
        {"OFB", 2, "AES-256-OFB", true},
        {"counter", 3, "AES-256-CTR", true},
        {"CTS encrypt", 4, "AES-256-CBC-CTS", true},
        {"CTS decrypt", 4, "AES-256-CBC-CTS", false},
    };
    static const TAESModes aes;
    std::vector<Case> cases;
    store.reserve(32);
    for (std::size_t n : {std::size_t{16384}, std::size_t{1} << 20})
        for (const Mode& m : modes) {
            Buffers& b = store.emplace_back();
            b.plain = Filled(n, 7);
            b.cipher.assign(n, 0);
            b.out.assign(n + 16, 0);
            if (aes.EncryptBinaryBuffer(b.plain, b.cipher, kKey, 256, false, kIv, m.mode == 4, m.mode) != 0)
                std::abort();
            const TBytes& in = m.encrypt ? b.plain : b.cipher;
            TBytes& out = b.out;
            const Integer mode = m.mode;
            const bool encrypt = m.encrypt;
            auto ours = [&in, &out, mode, encrypt] {
                const Integer result = encrypt
                                           ? aes.EncryptBinaryBuffer(in, out, kKey, 256, false, kIv, mode == 4, mode)
                                           : aes.DecryptBinaryBuffer(in, out, kKey, 256, false, kIv, false, mode);
                if (result != 0) std::abort();
                if (!encrypt) out.resize(in.size() + 16);
            };
            cases.push_back({std::string(m.label) + (n == 16384 ? " 16 KiB" : " 1 MiB"), n, ours,
                             OpenSSLCall(m.openssl, m.encrypt, in, out)});
        }
    return cases;
}

// The measured median throughput of one case on both sides, and the ratio's spread over the rounds.
struct Figures {
    std::vector<double> ours, theirs, ratios;
};

void MeasureModes() {
    std::vector<Buffers> store;
    const std::vector<Case> cases = Cases(store);
    std::vector<Figures> figures(cases.size());
    for (int round = 0; round < kRounds; ++round)
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const double ours = Throughput(cases[i].ours, cases[i].bytes);
            const double theirs = Throughput(cases[i].theirs, cases[i].bytes);
            figures[i].ours.push_back(ours);
            figures[i].theirs.push_back(theirs);
            figures[i].ratios.push_back(ours / theirs);
        }
    std::printf("%-20s %12s %12s %8s   %s\n", "case (AES-256)", "ours MB/s", "OpenSSL MB/s", "ratio",
                "ratio range over rounds (min .. max)");
    double cbcEncrypt[2] = {0, 0};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const double ours = Median(figures[i].ours), theirs = Median(figures[i].theirs);
        if (cases[i].name.rfind("CBC encrypt", 0) == 0) cbcEncrypt[cases[i].bytes == 16384 ? 0 : 1] = theirs;
        const auto [lo, hi] = std::minmax_element(figures[i].ratios.begin(), figures[i].ratios.end());
        std::printf("%-20s %12.0f %12.0f %7.2fx   %.2f .. %.2f\n", cases[i].name.c_str(), ours / 1e6, theirs / 1e6,
                    Median(figures[i].ratios), *lo, *hi);
    }
    // The serial modes' yardstick: OpenSSL's CBC encryption, which is bound by the same cipher latency per block.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const bool serial = cases[i].name.rfind("CBC encrypt", 0) == 0 || cases[i].name.rfind("OFB", 0) == 0;
        if (!serial) continue;
        const double yardstick = cbcEncrypt[cases[i].bytes == 16384 ? 0 : 1];
        std::printf("%-20s %.2fx OpenSSL's CBC encryption\n", cases[i].name.c_str(),
                    Median(figures[i].ours) / yardstick);
    }
}

constexpr std::size_t kBigFile = std::size_t{256} << 20;

// Runs in a child process of its own, so that its peak resident size is the file pair's alone.
int FilePairChild(const char* in, const char* cipher, const char* back) {
    const TAESModes aes;
    const TCharArray16 iv{};
    if (aes.EncryptFile(Utf8Decode(in), Utf8Decode(cipher), kKey, 256, true, iv, true, 1) != 0) return 2;
    if (aes.DecryptFile(Utf8Decode(cipher), Utf8Decode(back), kKey, 256, true, iv, true, 1) != 0) return 3;
    return 0;
}

// Peak resident size in KiB of this program run again with `args`, or -1.
long ChildPeakKiB(const char* self, std::vector<std::string> args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(self)};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

void MeasureFilePair(const char* self) {
    const std::string dir = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    const std::string base = dir + "/sekvora-bench-" + std::to_string(getpid());
    const std::string in = base + ".plain", cipher = base + ".aes", back = base + ".back";
    {
        TFileStream plain(Utf8Decode(in), TFileMode::fmCreate);
        const TBytes chunk = Filled(1 << 20, 3);
        for (std::size_t i = 0; i < kBigFile / chunk.size(); ++i) plain.WriteBuffer(chunk.data(), 1 << 20);
        TFileStream(Utf8Decode(cipher), TFileMode::fmCreate);
        TFileStream(Utf8Decode(back), TFileMode::fmCreate);
    }
    const auto start = std::chrono::steady_clock::now();
    const long pair = ChildPeakKiB(self, {"--file-pair", in, cipher, back});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long idle = ChildPeakKiB(self, {"--idle"});
    std::printf(
        "\nEncryptFile + DecryptFile, CBC, 256 MiB: peak resident %.2f MiB (the same program doing nothing: "
        "%.2f MiB), %.1f s for both; target under 8 MiB: %s\n",
        pair / 1024.0, idle / 1024.0, seconds, pair > 0 && pair < 8 * 1024 ? "met" : "NOT met");
    std::remove(in.c_str());
    std::remove(cipher.c_str());
    std::remove(back.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--file-pair") == 0) return FilePairChild(argv[2], argv[3], argv[4]);
    if (argc == 2 && std::strcmp(argv[1], "--idle") == 0) return 0;
    std::printf(
        "cores: %u, block seam: %s, OpenSSL %s\nmedians of %d interleaved rounds; a ratio above 1 is faster "
        "than OpenSSL\n\n",
        std::thread::hardware_concurrency(), aes::detail::BlockCipherProvider(), OpenSSL_version(OPENSSL_VERSION),
        kRounds);
    if (argc < 2 || std::strcmp(argv[1], "--memory-only") != 0) MeasureModes();
    if (argc < 2 || std::strcmp(argv[1], "--modes-only") != 0) MeasureFilePair(argv[0]);
    return 0;
}
