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
#include "support/Messages.h"
#include "support/Streams.h"

namespace shatest {

using sekvora::Int64;
using sekvora::TBytes;

using hashtest::Ascii;
using hashtest::HexDecode;
using hashtest::HexEncode;
using hashtest::RandomBytes;
using hashtest::ScratchFile;
using testsupport::FailingStream;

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

using testsupport::MessageOf;

}  // namespace shatest
