#pragma once

// Fixtures shared by the SHA-1 and SHA-2 tests: hex text, scratch files, streams that fail,
// and OpenSSL's libcrypto as the independent oracle.

#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "HashTestSupport.h"
#include "foundation/Exception.h"
#include "foundation/TStream.h"
#include "foundation/Text.h"
#include "foundation/Types.h"

namespace shatest {

using sekvora::Int64;
using sekvora::TBytes;

using hashtest::Ascii;
using hashtest::FromHex;
using hashtest::Hex;
using hashtest::RandomBytes;
using hashtest::ScratchFile;

inline TBytes Repeat(std::uint8_t b, std::size_t n) {
    return TBytes(n, b);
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
    return hashtest::OpenSSLDigest(OracleMd(digestSize), message);
}

inline TBytes OracleHmac(std::size_t digestSize, const TBytes& key, const TBytes& message) {
    return hashtest::OpenSSLHMAC(OracleMd(digestSize), key, message);
}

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
