// Derives a key from a password with PBKDF2-HMAC-SHA-256 and prints it in hexadecimal:
//   pbkdf2_key PASSWORD SALT [ITERATIONS [BITS]]
// Store the salt (random, at least 16 bytes, one per password) and the iteration count beside what the key
// protects: both are needed to derive the same key again. The defaults are 600000 iterations, 256 bits.
#include <sekvora/sekvora.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace sekvora;

namespace {

// The derivation takes one byte per character (the low 8 bits), so the command line's UTF-8 bytes are handed
// over as they are: each byte becomes one character. Utf8Decode would drop the high byte of every non-ASCII
// character instead.
String ByteString(std::string_view bytes) {
    String text;
    for (unsigned char b : bytes) text += static_cast<char16_t>(b);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) return std::fprintf(stderr, "usage: pbkdf2_key PASSWORD SALT [ITERATIONS [BITS]]\n"), 2;
    const Integer iterations = argc > 3 ? std::atoi(argv[3]) : 600000;
    const Integer bits = argc > 4 ? std::atoi(argv[4]) : 256;
    try {
        // Output size in bits, salt, iteration count, output format, Unicode flag, HMAC family, its size in bits.
        TPBKDF2KeyDerivation kdf(bits, ByteString(argv[2]), iterations, TConvertType::hexa, TUnicode::noUni,
                                 THashFunction::hsha2, 256);
        std::printf("%s\n", Utf8Encode(kdf.GenerateKey(ByteString(argv[1]))).c_str());
        return 0;
    } catch (const Exception& e) {  // a bit count that is no multiple of 8 raises
        return std::fprintf(stderr, "%s\n", e.what()), 1;
    }
}
