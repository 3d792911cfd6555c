#pragma once

// Fixtures shared by the SHA-1 and SHA-2 tests: hex text, scratch files, streams that fail,
// and OpenSSL's libcrypto as the independent oracle.

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "foundation/Exception.h"
#include "foundation/TStream.h"
#include "foundation/Text.h"
#include "foundation/Types.h"

namespace shatest {

using sekvora::Int64;
using sekvora::TBytes;

inline std::string Hex(const std::uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}
template <class C>
std::string Hex(const C& c) {
    return Hex(c.data(), c.size());
}

inline TBytes FromHex(const std::string& hex) {
    TBytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline TBytes Ascii(const std::string& s) {
    return TBytes(s.begin(), s.end());
}

inline TBytes Repeat(std::uint8_t b, std::size_t n) {
    return TBytes(n, b);
}

inline TBytes RandomBytes(std::mt19937& rng, std::size_t n) {
    TBytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// Name of an OpenSSL digest for each output size the SHA-1/SHA-2 classes offer.
inline const EVP_MD* OracleMd(std::size_t digestSize) {
    switch (digestSize) {
        case 20:
            return EVP_sha1();
        case 32:
            return EVP_sha256();
        case 48:
            return EVP_sha384();
        default:
            return EVP_sha512();
    }
}

inline TBytes OracleDigest(std::size_t digestSize, const TBytes& message) {
    TBytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EVP_Digest(message.data(), message.size(), out.data(), &n, OracleMd(digestSize), nullptr);
    out.resize(n);
    return out;
}

inline TBytes OracleHmac(std::size_t digestSize, const TBytes& key, const TBytes& message) {
    TBytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    static const std::uint8_t none = 0;
    HMAC(OracleMd(digestSize), key.empty() ? &none : key.data(), static_cast<int>(key.size()), message.data(),
         message.size(), out.data(), &n);
    out.resize(n);
    return out;
}

// A file in the temporary directory that disappears with the object.
class ScratchFile {
public:
    explicit ScratchFile(const TBytes& content) {
        static std::atomic<int> counter{0};
        FPath = std::filesystem::temp_directory_path() /
                ("sekvora-sha-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".bin");
        std::ofstream out(FPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    }
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(FPath, ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    sekvora::String Path() const { return sekvora::Utf8Decode(FPath.string()); }

private:
    std::filesystem::path FPath;
};

// A path that names nothing.
inline sekvora::String MissingPath() {
    return sekvora::Utf8Decode(
        (std::filesystem::temp_directory_path() / "sekvora-sha-no-such-dir" / "none.bin").string());
}

// A stream over bytes that misbehaves after `goodBytes` bytes: it either raises, as a device
// error would, or ends early although Size() still promises the whole content.
class FaultyStream : public sekvora::TStream {
public:
    enum class Fault { raise, endEarly };
    FaultyStream(TBytes data, Int64 goodBytes, Fault fault) : FData(std::move(data)), FGood(goodBytes), FFault(fault) {}

    Int64 Read(void* buffer, Int64 count) override {
        Int64 n = std::min<Int64>(count, static_cast<Int64>(FData.size()) - FPos);
        if (FPos + n > FGood) {
            if (FFault == Fault::raise) throw sekvora::Exception(u"device error");
            n = std::max<Int64>(0, FGood - FPos);
        }
        std::memcpy(buffer, FData.data() + FPos, static_cast<std::size_t>(n));
        FPos += n;
        return n;
    }
    Int64 Write(const void*, Int64) override { return 0; }
    Int64 Seek(Int64 offset, sekvora::TSeekOrigin origin) override {
        if (origin == sekvora::TSeekOrigin::soBeginning) FPos = offset;
        if (origin == sekvora::TSeekOrigin::soCurrent) FPos += offset;
        if (origin == sekvora::TSeekOrigin::soEnd) FPos = static_cast<Int64>(FData.size()) + offset;
        return FPos;
    }
    void SetSize(Int64) override {}

private:
    TBytes FData;
    Int64 FPos = 0;
    Int64 FGood;
    Fault FFault;
};

// The message of the library exception that f raises.
template <class F>
sekvora::String MessageOf(F&& f) {
    try {
        f();
    } catch (const sekvora::Exception& e) {
        return e.Message();
    }
    return u"<nothing raised>";
}

}  // namespace shatest
