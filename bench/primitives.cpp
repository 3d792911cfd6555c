// One table for the primitives: our throughput and OpenSSL's for the same work in the same process, measured in
// interleaved rounds (ours, then OpenSSL's, then ours again, ...) so that both see the same machine load, and the
// median of the rounds. Each row names the path our seam took. Run it alone: bench_primitives [rounds [filter]],
// where a filter keeps the rows whose name contains it.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "aes/TAESCore.h"
#include "aes/TAESModes.h"
#include "aes/detail/CounterMode.h"
#include "hash/TPBKDF2KeyDerivation.h"
#include "hash/TSHA1.h"
#include "hash/TSHA2.h"
#include "hash/TSHA3Core.h"
#include "hash/detail/Keccak.h"
#include "hash/detail/Pbkdf2.h"
#include "hash/detail/Sha1Compress.h"
#include "hash/detail/Sha2Compress.h"

using namespace sekvora;

namespace {

using benchsupport::Filled;

volatile Byte gSink;

struct Row {
    std::string name;
    std::string provider;
    std::size_t bytes;  // per call; 0 for a derivation, reported in calls per second
    std::function<void()> ours;
    std::function<void()> theirs;
};

// Calls f until at least `budget` has passed; returns calls per second.
double Rate(const std::function<void()>& f, std::chrono::duration<double> budget) {
    using Clock = std::chrono::steady_clock;
    std::size_t calls = 0;
    const auto start = Clock::now();
    auto now = start;
    do {
        f();
        ++calls;
        now = Clock::now();
    } while (now - start < budget);
    return static_cast<double>(calls) / std::chrono::duration<double>(now - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string Unit(double rate, std::size_t bytes) {
    char text[32];
    if (bytes == 0)
        std::snprintf(text, sizeof text, "%9.1f /s", rate);
    else
        std::snprintf(text, sizeof text, "%8.3f GB/s", rate * static_cast<double>(bytes) / 1e9);
    return text;
}

Row CounterMode(std::size_t keyBytes, TEndian endian, std::size_t n) {
    auto input = std::make_shared<TBytes>(Filled(n, 7));
    auto output = std::make_shared<TBytes>(n);
    auto key = std::make_shared<TBytes>(Filled(keyBytes, 0x42));
    auto ctr = std::make_shared<TBytes>(16, 0);
    (*ctr)[15] = 1;
    auto modes = std::make_shared<TAESModes>();
    modes->SetEndian(endian);
    const EVP_CIPHER* cipher = keyBytes == 16 ? EVP_aes_128_ctr() : EVP_aes_256_ctr();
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
                EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key->data(), ctr->data());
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
    for (const auto& kernel : kernels.first(kernels.size() - 1)) {
        if (!sekvora::detail::Runnable(kernel)) continue;
        const aes::detail::CounterModeRun run = kernel.run;
        rows.push_back({"AES-256-CTR BE " + std::to_string(n / 1024) + " KiB, kernel", kernel.name, n,
                        [=] {
                            TCharArray60_4 w{};
                            TAESCore().KeyExpansion(*key, w, 8);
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

std::function<void()> OpenSslDigest(const EVP_MD* md, std::shared_ptr<TBytes> message) {
    return [=] {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_Digest(message->data(), message->size(), digest, &len, md, nullptr);
        gSink = digest[0];
    };
}

std::vector<Row> Rows() {
    constexpr std::size_t kMiB = 1 << 20;
    std::vector<Row> rows;
    for (std::size_t keyBytes : {16, 32})
        for (TEndian endian : {TEndian::BigEndian, TEndian::LittleEndian})
            for (std::size_t n : {std::size_t{16 * 1024}, kMiB}) rows.push_back(CounterMode(keyBytes, endian, n));
    for (std::size_t n : {std::size_t{16 * 1024}, kMiB})
        for (Row& row : CounterModeKernels(n)) rows.push_back(std::move(row));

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
                        EVP_DigestFinalXOF(ctx.get(), out, sizeof out);
                        gSink = out[0];
                    }});
    auto key = std::make_shared<TBytes>(Filled(32, 9));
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
    struct Derivation {
        const char* name;
        THashFunction function;
        Integer bits;
        const EVP_MD* md;
        int bytes;
    };
    for (const Derivation& d :
         {Derivation{"PBKDF2-HMAC-SHA1 1000 it, 66 B", THashFunction::hsha1, 160, EVP_sha1(), 66},
          Derivation{"PBKDF2-HMAC-SHA-256 1000 it, 32 B", THashFunction::hsha2, 256, EVP_sha256(), 32}}) {
        auto kdf = std::make_shared<TPBKDF2KeyDerivation>(8 * d.bytes, u"0123456789abcdef", 1000, TConvertType::raw,
                                                          TUnicode::yesUni, d.function, d.bits);
        const EVP_MD* md = d.md;
        const int bytes = d.bytes;
        rows.push_back({d.name, hash::detail::Pbkdf2Provider(), 0,
                        [=] { gSink = static_cast<Byte>(kdf->GenerateKey(u"correct horse battery")[0]); },
                        [=] {
                            unsigned char out[66];
                            const unsigned char salt[] = "0123456789abcdef";
                            PKCS5_PBKDF2_HMAC("correct horse battery", 21, salt, 16, 1000, md, bytes, out);
                            gSink = out[0];
                        }});
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const std::chrono::duration<double> budget(0.05);
    std::printf("cores: %u; %d interleaved rounds of %.0f ms per side, medians\n", std::thread::hardware_concurrency(),
                rounds, budget.count() * 1000);
    std::printf("%-36s %-14s %14s %14s %7s\n", "operation", "provider", "ours", "OpenSSL", "ratio");
    const std::string filter = argc > 2 ? argv[2] : "";
    for (const Row& row : Rows()) {
        if (row.name.find(filter) == std::string::npos) continue;
        row.ours();
        row.theirs();
        std::vector<double> ours, theirs, ratios;
        for (int r = 0; r < rounds; ++r) {
            // Alternating who goes first keeps a load change from always hitting the same side.
            const bool oursFirst = r % 2 == 0;
            const double a = oursFirst ? Rate(row.ours, budget) : 0;
            const double b = Rate(row.theirs, budget);
            const double c = oursFirst ? a : Rate(row.ours, budget);
            ours.push_back(c);
            theirs.push_back(b);
            ratios.push_back(c / b);
        }
        std::printf("%-36s %-14s %14s %14s %6.2fx\n", row.name.c_str(), row.provider.c_str(),
                    Unit(Median(ours), row.bytes).c_str(), Unit(Median(theirs), row.bytes).c_str(), Median(ratios));
        std::fflush(stdout);
    }
    return 0;
}
