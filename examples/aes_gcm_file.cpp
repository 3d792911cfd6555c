// Encrypts a file with AES-256-GCM, or decrypts and checks one:
//   aes_gcm_file encrypt|decrypt KEY_HEX IN OUT
// KEY_HEX is 64 hexadecimal digits (32 bytes). A real program takes its key from a key store or derives
// it from a password (pbkdf2_key.cpp): a key on the command line is visible to every user of the machine.
// OUT holds the random 12-byte IV, the ciphertext and the 16-byte tag, in that order.
#include <sekvora/sekvora.h>

#include <cstdio>
#include <string>

using namespace sekvora;

int main(int argc, char** argv) {
    if (argc != 5) return std::fprintf(stderr, "usage: aes_gcm_file encrypt|decrypt KEY_HEX IN OUT\n"), 2;
    const std::string mode = argv[1];
    const String in = Utf8DecodePath(argv[3]), out = Utf8DecodePath(argv[4]);
    if (FileExists(out)) return std::fprintf(stderr, "%s exists already\n", argv[4]), 1;
    try {
        TConvert hex(TConvertType::hexa);
        const TBytes key = hex.StringToTBytes(hex.FormatToChar(Utf8Decode(argv[2])));  // raises on a non-hex digit
        if (key.size() != 32) return std::fprintf(stderr, "the key must be 32 bytes\n"), 1;
        TAESModes aes;
        TFileStream input(in, TFileMode::fmOpenRead);
        if (mode == "encrypt") {
            // An empty IV asks the library for a random one, written ahead of the ciphertext.
            TFileStream output(out, TFileMode::fmCreate);
            TMemoryStream tag;
            aes.EncryptAndGenerateFromStream(input, output, nullptr, tag, key, {});
            output.Seek(0, TSeekOrigin::soEnd);
            output.WriteBuffer(tag.Bytes().data(), 16);
            return 0;
        }
        if (mode != "decrypt") return std::fprintf(stderr, "unknown mode %s\n", argv[1]), 2;
        const Int64 size = input.Size();
        if (size < 12 + 16) return std::fprintf(stderr, "%s is too short\n", argv[3]), 1;
        TBytes body(size - 16), tagBytes(16);
        input.ReadBuffer(body.data(), size - 16);
        input.ReadBuffer(tagBytes.data(), 16);
        // The plaintext goes to memory first and reaches OUT only once the tag has been checked: bytes that
        // fail the check must never be used.
        TMemoryStream sealed(body), tag(tagBytes), plain;
        if (aes.DecryptAndVerifyFromStream(sealed, plain, nullptr, tag, key, {}, 128) != 0)
            return std::fprintf(stderr, "wrong key, or the file was changed\n"), 1;
        TFileStream output(out, TFileMode::fmCreate);
        output.WriteBuffer(plain.Bytes().data(), plain.Size());
        return 0;
    } catch (const Exception& e) {  // the library's failures: files that cannot be opened, bad key text
        return std::fprintf(stderr, "%s\n", e.what()), 1;
    }
}
