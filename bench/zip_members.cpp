// Peak memory of the command line over an archive of many tiny members (1,000,000 by default), against 7-Zip on the
// same archive in the same run: `zarnovik list` against `7zz l`, `zarnovik test` against `7zz t`, `zarnovik extract`
// against `7zz x`. What a member costs the reader shows here, not in the bytes it holds.
//
// The archive is built here with OpenSSL, independently of the library: AES-256 AE-2 stored members of a few bytes,
// in folders of 1000, all under one salt so that one key derivation serves every member (the reader derives each
// member's keys anyway). It is deleted at the end, with everything extracted from it.
//
// Run: build/release/bench/bench_zip_members [--members N] [--threads N] [--zarnovik PATH]   (7zz must be on PATH)

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using benchsupport::Sample;
using benchsupport::Spawn;
using Bytes = std::vector<unsigned char>;

const char* const kPassword = "bench password";

void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

struct Keys {
    std::array<unsigned char, 16> salt{};
    std::array<unsigned char, 32> key{}, authKey{};
    std::array<unsigned char, 2> verifier{};
};

Keys DeriveKeys() {
    Keys k;
    for (std::size_t i = 0; i < k.salt.size(); ++i) k.salt[i] = static_cast<unsigned char>(17 * i + 3);
    std::array<unsigned char, 66> material{};
    if (PKCS5_PBKDF2_HMAC_SHA1(kPassword, static_cast<int>(std::char_traits<char>::length(kPassword)), k.salt.data(),
                               static_cast<int>(k.salt.size()), 1000, static_cast<int>(material.size()),
                               material.data()) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    std::copy_n(material.begin(), 32, k.key.begin());
    std::copy_n(material.begin() + 32, 32, k.authKey.begin());
    std::copy_n(material.begin() + 64, 2, k.verifier.begin());
    return k;
}

// WinZip's counter mode for content of at most one block: the key stream is AES of the little-endian counter 1.
Bytes Seal(const Keys& k, EVP_CIPHER_CTX* ecb, const std::string& content) {
    std::array<unsigned char, 16> counter{1}, stream{};
    int produced = 0;
    EVP_EncryptUpdate(ecb, stream.data(), &produced, counter.data(), 16);
    Bytes sealed(k.salt.begin(), k.salt.end());
    sealed.insert(sealed.end(), k.verifier.begin(), k.verifier.end());
    Bytes cipher;
    for (std::size_t i = 0; i < content.size(); ++i) {
        cipher.push_back(static_cast<unsigned char>(content[i] ^ static_cast<char>(stream[i])));
    }
    unsigned char mac[20];
    unsigned int macLength = 0;
    HMAC(EVP_sha1(), k.authKey.data(), 32, cipher.data(), cipher.size(), mac, &macLength);
    sealed.insert(sealed.end(), cipher.begin(), cipher.end());
    sealed.insert(sealed.end(), mac, mac + 10);
    return sealed;
}

// The fields a local header and a central record share, from "version needed" to the extra field's length.
void CommonFields(Bytes& b, std::uint32_t compressed, std::uint32_t size, std::size_t nameLength) {
    Put16(b, 51);
    Put16(b, 1);   // encrypted
    Put16(b, 99);  // AES
    Put16(b, 0x6000);
    Put16(b, 0x5A21);
    Put32(b, 0);  // AE-2 keeps no CRC
    Put32(b, compressed);
    Put32(b, size);
    Put16(b, static_cast<std::uint32_t>(nameLength));
    Put16(b, 11);
}

void AesField(Bytes& b) {
    Put16(b, 0x9901);
    Put16(b, 7);
    Put16(b, 2);  // AE-2
    b.push_back('A');
    b.push_back('E');
    b.push_back(3);  // AES-256
    Put16(b, 0);     // stored
}

void BuildArchive(const fs::path& path, std::size_t members) {
    const Keys k = DeriveKeys();
    EVP_CIPHER_CTX* ecb = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ecb, EVP_aes_256_ecb(), nullptr, k.key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ecb, 0);
    std::ofstream out(path, std::ios::binary);
    Bytes central, local;
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < members; ++i) {
        const std::string name = "d" + std::to_string(i / 1000) + "/f" + std::to_string(i) + ".txt";
        const Bytes sealed = Seal(k, ecb, std::to_string(i));
        const auto compressed = static_cast<std::uint32_t>(sealed.size());
        const auto size = static_cast<std::uint32_t>(std::to_string(i).size());
        local.clear();
        Put32(local, 0x04034b50);
        CommonFields(local, compressed, size, name.size());
        local.insert(local.end(), name.begin(), name.end());
        AesField(local);
        local.insert(local.end(), sealed.begin(), sealed.end());
        out.write(reinterpret_cast<const char*>(local.data()), static_cast<std::streamsize>(local.size()));
        Put32(central, 0x02014b50);
        Put16(central, 0x0314);  // made by Unix
        CommonFields(central, compressed, size, name.size());
        Put16(central, 0);  // comment
        Put16(central, 0);  // disk
        Put16(central, 0);  // internal attributes
        Put32(central, 0100644u << 16);
        Put32(central, static_cast<std::uint32_t>(offset));
        central.insert(central.end(), name.begin(), name.end());
        AesField(central);
        offset += local.size();
    }
    EVP_CIPHER_CTX_free(ecb);
    const bool zip64 = offset + central.size() > 0xFFFFFFFFu || members > 0xFFFF;
    const auto directorySize = static_cast<std::uint32_t>(central.size());
    if (zip64) {
        // ZIP64 end record and locator, then the classic end record with its markers.
        Bytes end;
        Put32(end, 0x06064b50);
        Put32(end, 44);
        Put32(end, 0);
        Put16(end, 45);
        Put16(end, 45);
        Put32(end, 0);
        Put32(end, 0);
        for (int twice = 0; twice < 2; ++twice) {
            Put32(end, static_cast<std::uint32_t>(members));
            Put32(end, static_cast<std::uint32_t>(std::uint64_t(members) >> 32));
        }
        Put32(end, static_cast<std::uint32_t>(central.size()));
        Put32(end, static_cast<std::uint32_t>(std::uint64_t(central.size()) >> 32));
        Put32(end, static_cast<std::uint32_t>(offset));
        Put32(end, static_cast<std::uint32_t>(offset >> 32));
        const std::uint64_t zip64End = offset + central.size();
        Put32(end, 0x07064b50);
        Put32(end, 0);
        Put32(end, static_cast<std::uint32_t>(zip64End));
        Put32(end, static_cast<std::uint32_t>(zip64End >> 32));
        Put32(end, 1);
        central.insert(central.end(), end.begin(), end.end());
    }
    Put32(central, 0x06054b50);
    Put32(central, 0);
    Put16(central, zip64 ? 0xFFFF : static_cast<std::uint32_t>(members));
    Put16(central, zip64 ? 0xFFFF : static_cast<std::uint32_t>(members));
    Put32(central, zip64 ? 0xFFFFFFFFu : directorySize);
    Put32(central, zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(offset));
    Put16(central, 0);
    out.write(reinterpret_cast<const char*>(central.data()), static_cast<std::streamsize>(central.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

void Row(const char* what, const Sample& ours, const Sample& peer) {
    std::printf("  %-8s %10.1f %10.1f %10.2f %10.1f %10.1f\n", what, ours.peakMiB, peer.peakMiB,
                ours.peakMiB / peer.peakMiB, ours.seconds, peer.seconds);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t members = 1000000;
    int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::string zarnovik = (fs::path(argv[0]).parent_path() / ".." / "app" / "zarnovik").string();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--members" && i + 1 < argc) {
            members = static_cast<std::size_t>(std::max(1L, std::atol(argv[++i])));
        } else if (a == "--threads" && i + 1 < argc) {
            threads = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--zarnovik" && i + 1 < argc) {
            zarnovik = argv[++i];
        } else {
            std::fprintf(stderr, "usage: bench_zip_members [--members N] [--threads N] [--zarnovik PATH]\n");
            return 2;
        }
    }
    const fs::path root = benchsupport::ScratchFolder();
    int rc = 0;
    try {
        const fs::path archive = root / "members.zip";
        BuildArchive(archive, members);
        std::printf("%zu members, archive %.1f MiB; cores (hardware threads): %u, threads given to both: %d\n",
                    members, static_cast<double>(fs::file_size(archive)) / (1 << 20),
                    std::thread::hardware_concurrency(), threads);
        std::printf("  %-8s %10s %10s %10s %10s %10s\n", "", "ours MiB", "7zz MiB", "ratio", "ours s", "7zz s");
        ::setenv("ZARNOVIK_PASSWORD", kPassword, 1);
        const std::string t = std::to_string(threads), mmt = "-mmt" + std::to_string(threads);
        const std::string a = archive.string(), p = std::string("-p") + kPassword;
        Row("list", Spawn({zarnovik, "list", a}, "list"), Spawn({"7zz", "l", "-ba", a}, "7zz l"));
        Row("test", Spawn({zarnovik, "test", "--threads", t, a}, "test"),
            Spawn({"7zz", "t", p, "-bd", mmt, a}, "7zz t"));
        Row("extract", Spawn({zarnovik, "extract", "--threads", t, "-o", (root / "ours").string(), a}, "extract"),
            Spawn({"7zz", "x", p, "-y", "-bd", mmt, "-o" + (root / "7zz").string(), a}, "7zz x"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_zip_members: %s\n", e.what());
        rc = 1;
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return rc;
}
