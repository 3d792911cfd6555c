#pragma once

// Helpers of the archive tests: a private current directory per test, file
// access, and an independent archive builder (OpenSSL and zlib) that makes
// AE-1/AE-2 members the way other writers do, so that the reader is checked
// against archives it did not write itself.

#include <bzlib.h>
#include <lzma.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/Text.h"
#include "foundation/Types.h"
#include "support/Bytes.h"
#include "support/Messages.h"
#include "support/ScratchFile.h"

namespace ziptest {

// Sanitized builds run multi-GiB cases too slowly; those run in the Release pass only.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The feature test sits in a nested #if because a compiler without __has_feature could not parse
// the call, even behind a defined() check on the same line.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

using Bytes = std::vector<std::uint8_t>;

// chdir into a fresh directory for the test's lifetime: the archive object
// works in the current directory, and tests run in parallel processes.
class TempCwd {
public:
    TempCwd() {
        // Saved before anything can fail. If mkdtemp fails, the constructor throws with the
        // current directory unchanged, and no destructor runs.
        FOld = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "sekvora-zip-XXXXXX").string();
        // mkdtemp replaces the six X characters inside `pattern` itself, hence the writable
        // data(); afterwards the string is the real path.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        FDir = pattern;
        std::filesystem::current_path(FDir);
    }
    ~TempCwd() {
        std::error_code ec;
        // Step out before deleting, so that the process is not left in a removed directory. The
        // error_code overloads keep the destructor from throwing.
        std::filesystem::current_path(FOld, ec);
        std::filesystem::remove_all(FDir, ec);
    }
    const std::filesystem::path& Dir() const { return FDir; }

private:
    std::filesystem::path FOld, FDir;
};

// The message of the Exception that `run` raises; empty when it raises none.
inline std::string ErrorOf(const std::function<void()>& run) {
    return sekvora::Utf8Encode(testsupport::MessageOf(run));
}

// The names in a directory, without its path.
inline std::set<std::string> Listing(const std::filesystem::path& dir) {
    // A sorted set, because directory iteration has no fixed order. Subdirectories appear by name
    // and are not entered.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

using testsupport::RandomBytes;
using testsupport::ReadFile;
using testsupport::WriteFile;

inline Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Little-endian: 50 4B reads as 0x4B50. at() throws std::out_of_range when a position lies past
// the end, so a short archive fails the test instead of reading stray memory.
inline std::uint32_t U16(const Bytes& b, std::size_t p) {
    return b.at(p) | (b.at(p + 1) << 8);
}
inline std::uint32_t U32(const Bytes& b, std::size_t p) {
    return U16(b, p) | (U16(b, p + 2) << 16);
}
// Bits above the low 16 are dropped, which lets Put32 and callers pass wider values.
inline void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// Overwrites in place without changing the length, so offsets recorded in Built stay valid after a
// patch.
inline void Set16(Bytes& b, std::size_t p, std::uint32_t v) {
    b.at(p) = static_cast<std::uint8_t>(v);
    b.at(p + 1) = static_cast<std::uint8_t>(v >> 8);
}
inline void Set32(Bytes& b, std::size_t p, std::uint32_t v) {
    Set16(b, p, v & 0xFFFF);
    Set16(b, p + 2, v >> 16);
}


inline Bytes RawDeflate(const Bytes& in) {
    z_stream z{};
    // Negative window bits select raw deflate without the zlib header and checksum, the form ZIP
    // stores. RawInflate has to pass the same -15.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so the single Z_FINISH call below can complete; the
    // vector is then cut to total_out.
    Bytes out(deflateBound(&z, in.size()) + 16);
    z.next_in = const_cast<std::uint8_t*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's own reading of a raw stream: the content, or nothing when it refuses the data or the stream does not end,
// gives more than `limit` bytes, or (with `wholeInput`) ends before the last byte of `in`.
inline std::optional<Bytes> ZlibReading(const Bytes& in, std::size_t limit = SIZE_MAX, bool wholeInput = false) {
    z_stream z{};
    inflateInit2(&z, -15);
    Bytes out;
    std::uint8_t buffer[8192];
    z.next_in = const_cast<std::uint8_t*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        if (out.size() > limit) rc = Z_MEM_ERROR;
    }
    const bool leftOver = z.avail_in != 0;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || (wholeInput && leftOver)) return std::nullopt;
    return out;
}

inline Bytes RawInflate(const Bytes& in) {
    std::optional<Bytes> out = ZlibReading(in);
    if (!out) throw std::runtime_error("raw inflate failed");
    return *out;
}

// The member data of `method` for `in`, made by the method's own library the way other writers make it: BZip2
// (12), LZMA (14: version, properties size, properties, then the raw stream with its end marker, so flag bit 1
// belongs in the headers), Zstandard (93, one frame) and XZ (95); 0 and 8 as the rest of these helpers make them.
inline Bytes MethodEncode(int method, const Bytes& in) {
    Bytes out;
    switch (method) {
        case 0:
            return in;
        case 8:
            return RawDeflate(in);
        case 12: {
            auto length = static_cast<unsigned>(in.size() + in.size() / 100 + 600);
            out.resize(length);
            if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                                         reinterpret_cast<char*>(const_cast<std::uint8_t*>(in.data())),
                                         static_cast<unsigned>(in.size()), 9, 0, 0) != BZ_OK) {
                throw std::runtime_error("libbz2 failed");
            }
            out.resize(length);
            return out;
        }
        case 14: {
            lzma_options_lzma options;
            lzma_lzma_preset(&options, 6);
            options.dict_size = 1 << 20;
            const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
            std::uint32_t propertiesSize = 0;
            lzma_properties_size(&propertiesSize, filters);
            out = {16, 2, static_cast<std::uint8_t>(propertiesSize), 0};
            out.resize(4 + propertiesSize);
            lzma_properties_encode(filters, out.data() + 4);
            std::size_t at = out.size();
            out.resize(at + in.size() + in.size() / 2 + 1024);
            if (lzma_raw_buffer_encode(filters, nullptr, in.data(), in.size(), out.data(), &at, out.size()) !=
                LZMA_OK) {
                throw std::runtime_error("liblzma failed on LZMA");
            }
            out.resize(at);
            return out;
        }
        case 93: {
            out.resize(ZSTD_compressBound(in.size()));
            const std::size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3);
            if (ZSTD_isError(n)) throw std::runtime_error("libzstd failed");
            out.resize(n);
            return out;
        }
        case 95: {
            std::size_t at = 0;
            out.resize(lzma_stream_buffer_bound(in.size()));
            if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, in.data(), in.size(), out.data(), &at,
                                        out.size()) != LZMA_OK) {
                throw std::runtime_error("liblzma failed on XZ");
            }
            out.resize(at);
            return out;
        }
        default:
            throw std::invalid_argument("no encoder for this method");
    }
}

// PBKDF2-HMAC-SHA1, 1000 iterations, 2K + 2 bytes (AE-x key material).
inline Bytes KeyMaterial(const std::string& password, const Bytes& salt, std::size_t keyLength) {
    // Laid out as encryption key, authentication key, then the 2-byte password verifier: 66 bytes
    // for a 32-byte key.
    Bytes out(2 * keyLength + 2);
    PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt.data(),
                           static_cast<int>(salt.size()), 1000, static_cast<int>(out.size()), out.data());
    return out;
}

// AES-CTR with the little-endian counter 1, 2, 3, ... of the ZIP format.
inline Bytes AesCtrLE(const Bytes& key, const Bytes& in) {
    // The block cipher runs in ECB mode over counters made here, because OpenSSL's own CTR mode
    // counts big-endian. Being an XOR with the key stream, the same function also decrypts.
    const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_ecb()
                               : key.size() == 24 ? EVP_aes_192_ecb()
                                                  : EVP_aes_256_ecb();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(in.size());
    for (std::size_t block = 0; block * 16 < in.size(); ++block) {
        // The output buffer exceeds one block because EVP_EncryptUpdate is documented as possibly
        // writing almost a block more than its input.
        std::uint8_t counter[16] = {}, stream[32];
        // Counting starts at 1, not 0, with the low byte first: block 255 gets the counter bytes
        // 00 01 00 and so on.
        std::uint64_t n = block + 1;
        for (int i = 0; i < 8; ++i) counter[i] = static_cast<std::uint8_t>(n >> (8 * i));
        int len = 0;
        EVP_EncryptUpdate(ctx, stream, &len, counter, 16);
        // The last block may be partial: with 20 bytes of input, the second block uses 4 key
        // stream bytes and the output stays 20 bytes long.
        for (std::size_t i = 0; i < 16 && block * 16 + i < in.size(); ++i)
            out[block * 16 + i] = in[block * 16 + i] ^ stream[i];
    }
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

inline Bytes HmacSha1_10(const Bytes& key, const Bytes& data) {
    unsigned int len = 0;
    std::uint8_t mac[20];
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), mac, &len);
    // AE-x stores just the first 10 of the 20 bytes.
    return Bytes(mac, mac + 10);
}

// One member as another AE-x writer might store it.
struct Member {
    Bytes name;  // stored name bytes
    Bytes content;
    int strength = 3;    // 1, 2, 3
    int realMethod = 8;  // 0 stored, 8 deflate, or another MethodEncode takes
    bool unencrypted = false;  // no encryption: the method in the headers, no AES field, the CRC always
    int vendorVersion = 2;
    bool utf8Flag = false;
    bool timestampFirst = false;  // an extended-timestamp field ahead of the AES field
    Bytes compressedOverride;     // used as the compressed data when not empty
    // The kinds of member streaming and other writers make.
    bool directory = false;            // a folder: stored, not encrypted, no data (the name should end in "/")
    bool emptyWithoutHeader = false;   // the AES field but no data at all: no salt, verifier or code
    bool dataDescriptor = false;       // flag bit 3: zeros in the local header, the values after the data
    bool descriptorSignature = true;   // the descriptor's optional signature
    bool zip64 = false;                // sizes (and the offset) as markers, the values in ZIP64 extra fields
    Bytes centralExtraFields;          // more extra fields, in the central record only, ahead of the AES field
    Bytes junkExtra;                   // more extra fields (or bytes that are none) after the others, in both records
};

// The three vectors run parallel to the member list: index m describes member m in each.
struct Built {
    Bytes archive;
    std::vector<std::size_t> localOffsets;
    std::vector<std::size_t> dataOffsets;  // start of the salt
    std::vector<std::size_t> centralOffsets;
    std::size_t endRecord = 0;
};

inline void Put64(Bytes& b, std::uint64_t v) {
    Put32(b, static_cast<std::uint32_t>(v));
    Put32(b, static_cast<std::uint32_t>(v >> 32));
}

// Values are written as passed, so the caller keeps the format's order: uncompressed size,
// compressed size, offset. Two values give length 16 and 20 bytes in all.
inline Bytes Zip64Field(const std::vector<std::uint64_t>& values) {
    Bytes f;
    Put16(f, 0x0001);
    Put16(f, static_cast<std::uint32_t>(8 * values.size()));
    for (const std::uint64_t v : values) Put64(f, v);
    return f;
}

// The member data (salt, verifier, ciphertext, code) of an encrypted member, and its CRC field.
inline Bytes SealedData(const Member& mem, std::size_t index, const std::string& password, std::uint32_t& crc) {
    const bool checked = mem.vendorVersion == 1 || mem.unencrypted;
    crc = checked ? crc32(0, mem.content.data(), static_cast<uInt>(mem.content.size())) : 0;
    if (mem.directory || mem.emptyWithoutHeader) return {};
    if (mem.unencrypted) return !mem.compressedOverride.empty() ? mem.compressedOverride
                                                                : MethodEncode(mem.realMethod, mem.content);
    const std::size_t S = 4 * (mem.strength + 1), K = 8 * (mem.strength + 1);
    Bytes data = RandomBytes(S, static_cast<unsigned>(index + 77));
    const Bytes material = KeyMaterial(password, data, K);
    const Bytes key(material.begin(), material.begin() + K);
    const Bytes authKey(material.begin() + K, material.begin() + 2 * K);
    const Bytes plain =
        !mem.compressedOverride.empty() ? mem.compressedOverride : MethodEncode(mem.realMethod, mem.content);
    const Bytes cipher = AesCtrLE(key, plain);
    const Bytes mac = HmacSha1_10(authKey, cipher);
    data.insert(data.end(), material.end() - 2, material.end());
    data.insert(data.end(), cipher.begin(), cipher.end());
    data.insert(data.end(), mac.begin(), mac.end());
    return data;
}

// `zip64End` adds the ZIP64 end record and locator, with markers in the classic end record.
inline Built BuildArchive(const std::vector<Member>& members, const std::string& password, bool zip64End = false) {
    Built b;
    std::vector<Bytes> centrals;
    for (std::size_t m = 0; m < members.size(); ++m) {
        const Member& mem = members[m];
        std::uint32_t crc = 0;
        const Bytes data = SealedData(mem, m, password, crc);
        Bytes aes;
        if (!mem.directory && !mem.unencrypted) {
            aes = {0x01, 0x99, 0x07, 0x00, static_cast<std::uint8_t>(mem.vendorVersion), 0x00, 'A', 'E',
                   static_cast<std::uint8_t>(mem.strength), static_cast<std::uint8_t>(mem.realMethod), 0x00};
        }
        const std::uint64_t csize = data.size(), usize = mem.directory ? 0 : mem.content.size();
        const bool lzmaEndMarker = mem.realMethod == 14;  // MethodEncode writes the end marker
        const std::uint32_t flags = (mem.directory || mem.unencrypted ? 0 : 1) | (mem.utf8Flag ? 0x800 : 0) |
                                    (mem.dataDescriptor ? 8 : 0) | (lzmaEndMarker ? 2 : 0);
        const std::uint32_t method = mem.directory ? 0 : mem.unencrypted ? mem.realMethod : 99;
        const std::uint32_t marker = 0xFFFFFFFF;

        Bytes extra;
        if (mem.timestampFirst) extra = {0x55, 0x54, 0x05, 0x00, 0x01, 0x10, 0x32, 0x54, 0x76};
        extra.insert(extra.end(), aes.begin(), aes.end());
        if (mem.zip64) {
            const Bytes z = Zip64Field({mem.dataDescriptor ? 0 : usize, mem.dataDescriptor ? 0 : csize});
            extra.insert(extra.end(), z.begin(), z.end());
        }
        extra.insert(extra.end(), mem.junkExtra.begin(), mem.junkExtra.end());
        b.localOffsets.push_back(b.archive.size());
        Bytes& a = b.archive;
        Put32(a, 0x04034B50);
        Put16(a, mem.zip64 ? 45 : mem.directory ? 20 : 51);
        Put16(a, flags);
        Put16(a, method);
        Put16(a, 0x6000);
        Put16(a, 0x5A21);
        Put32(a, mem.dataDescriptor ? 0 : crc);
        Put32(a, mem.zip64 ? marker : mem.dataDescriptor ? 0 : static_cast<std::uint32_t>(csize));
        Put32(a, mem.zip64 ? marker : mem.dataDescriptor ? 0 : static_cast<std::uint32_t>(usize));
        Put16(a, static_cast<std::uint32_t>(mem.name.size()));
        Put16(a, static_cast<std::uint32_t>(extra.size()));
        a.insert(a.end(), mem.name.begin(), mem.name.end());
        a.insert(a.end(), extra.begin(), extra.end());
        b.dataOffsets.push_back(a.size());
        a.insert(a.end(), data.begin(), data.end());
        if (mem.dataDescriptor) {
            if (mem.descriptorSignature) Put32(a, 0x08074B50);
            Put32(a, crc);
            if (mem.zip64) {
                Put64(a, csize);
                Put64(a, usize);
            } else {
                Put32(a, static_cast<std::uint32_t>(csize));
                Put32(a, static_cast<std::uint32_t>(usize));
            }
        }

        Bytes centralExtra = mem.centralExtraFields;
        centralExtra.insert(centralExtra.end(), aes.begin(), aes.end());
        if (mem.zip64) {
            const Bytes z = Zip64Field({usize, csize, b.localOffsets.back()});
            centralExtra.insert(centralExtra.end(), z.begin(), z.end());
        }
        centralExtra.insert(centralExtra.end(), mem.junkExtra.begin(), mem.junkExtra.end());
        Bytes c;
        Put32(c, 0x02014B50);
        Put16(c, 0x033F);
        Put16(c, mem.zip64 ? 45 : mem.directory ? 20 : 51);
        Put16(c, flags);
        Put16(c, method);
        Put16(c, 0x6000);
        Put16(c, 0x5A21);
        Put32(c, crc);
        Put32(c, mem.zip64 ? marker : static_cast<std::uint32_t>(csize));
        Put32(c, mem.zip64 ? marker : static_cast<std::uint32_t>(usize));
        Put16(c, static_cast<std::uint32_t>(mem.name.size()));
        Put16(c, static_cast<std::uint32_t>(centralExtra.size()));
        Put16(c, 0);
        Put16(c, 0);
        Put16(c, 0);
        Put32(c, mem.directory ? 0x41ED0010 : 0x81A40000);
        Put32(c, mem.zip64 ? marker : static_cast<std::uint32_t>(b.localOffsets.back()));
        c.insert(c.end(), mem.name.begin(), mem.name.end());
        c.insert(c.end(), centralExtra.begin(), centralExtra.end());
        centrals.push_back(c);
    }
    const std::size_t cdOffset = b.archive.size();
    for (const Bytes& c : centrals) {
        b.centralOffsets.push_back(b.archive.size());
        b.archive.insert(b.archive.end(), c.begin(), c.end());
    }
    const std::size_t cdSize = b.archive.size() - cdOffset;
    if (zip64End) {
        const std::size_t recordAt = b.archive.size();
        Bytes& a = b.archive;
        Put32(a, 0x06064B50);
        Put64(a, 44);
        Put16(a, 45);
        Put16(a, 45);
        Put32(a, 0);
        Put32(a, 0);
        Put64(a, members.size());
        Put64(a, members.size());
        Put64(a, cdSize);
        Put64(a, cdOffset);
        Put32(a, 0x07064B50);
        Put32(a, 0);
        Put64(a, recordAt);
        Put32(a, 1);
    }
    b.endRecord = b.archive.size();
    Put32(b.archive, 0x06054B50);
    Put16(b.archive, 0);
    Put16(b.archive, 0);
    Put16(b.archive, zip64End ? 0xFFFF : static_cast<std::uint32_t>(members.size()));
    Put16(b.archive, zip64End ? 0xFFFF : static_cast<std::uint32_t>(members.size()));
    Put32(b.archive, zip64End ? 0xFFFFFFFF : static_cast<std::uint32_t>(cdSize));
    Put32(b.archive, zip64End ? 0xFFFFFFFF : static_cast<std::uint32_t>(cdOffset));
    Put16(b.archive, 0);
    return b;
}

// Leaves the other fields at their defaults: a deflated, AES-256 encrypted AE-2 member. Tests then
// change the one field they are about.
inline Member Plain(const std::string& name, const Bytes& content) {
    Member m;
    m.name = Text(name);
    m.content = content;
    return m;
}

}  // namespace ziptest
