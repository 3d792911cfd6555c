// Prints the SHA-256 and SHA3-256 digests of a file, in hexadecimal:  hash_file FILE
// Both read the file in pieces, so its size does not matter.
#include <sekvora/sekvora.h>

#include <cstdio>

using namespace sekvora;

namespace {

void Print(const char* name, const Byte* digest, std::size_t length) {
    std::printf("%-9s ", name);
    for (std::size_t i = 0; i < length; ++i) std::printf("%02x", digest[i]);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return std::fprintf(stderr, "usage: hash_file FILE\n"), 2;
    const String path = Utf8DecodePath(argv[1]);  // the library's paths are UTF-16; any Linux name round-trips

    // Status results: 0 on success, otherwise a negative code that errorlist::CodeToMessage explains.
    TSHA2 sha2(TSHAHSize::hs256);
    THash32 digest2{};
    if (const Integer code = sha2.FileHash(path, digest2); code != 0)
        return std::fprintf(stderr, "%s\n", Utf8Encode(errorlist::CodeToMessage(code)).c_str()), 1;
    Print("SHA-256", digest2.data(), digest2.size());

    TSHA3Core sha3;
    TBytes digest3(32);  // the digest is written into the array, which must be long enough for 256 bits
    if (const Integer code = sha3.FileHash(path, 256, digest3); code != 0)
        return std::fprintf(stderr, "%s\n", Utf8Encode(errorlist::CodeToMessage(code)).c_str()), 1;
    Print("SHA3-256", digest3.data(), digest3.size());
    return 0;
}
