// A program outside the library's tree, built against the installed package.
#include <sekvora/sekvora.h>

#include <iostream>

namespace {

// Main turns this count into the exit status, so one failed check doesn't keep the later ones from
// running.
int failures = 0;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::cerr << "FAILED: " << what << "\n";
        ++failures;
    } else {
        std::cout << "ok: " << what << "\n";
    }
}

}  // namespace

int main() {
    using namespace sekvora;

    TConvert convert(TConvertType::base64);
    Check(convert.Version() == u"5.0.9.3", "Version");
    // One byte per part of the version: 5, 0, 9, 3 give 05 00 09 03.
    Check(convert.VersionNumber() == 0x05000903u, "VersionNumber");
    Check(errorlist::CodeToMessage(-211) ==
              u"Error: in AES with no padding, the messagegth of the clear text must be a multiple of 16 bytes",
          "CodeToMessage(-211)");
    Check(errorlist::CodeToMessage(-101) == u"Error:  an input is empty", "CodeToMessage(-101)");
    Check(convert.CharToFormat(u"foobar") == u"Zm9vYmFy", "Base64 of foobar");
    // The 16 bits of 00 FF split into 000000, 001111 and 1111 filled up with two zero bits: 0, 15,
    // 60, so "AP8" and one "=".
    Check(convert.HexaToBase64(u"00FF") == u"AP8=", "HexaToBase64");
    convert.SetAType(TConvertType::base32);
    // Five characters carry 25 bits: three whole bytes and one spare bit. The padded form would
    // end in "===".
    Check(convert.FormatToChar(u"MZXW6") == u"foo", "Base32 without padding");
    Check(static_cast<int>(THashFunction::hsha3) == 2 && static_cast<int>(TEndian::LittleEndian) == 1, "enumerations");

    // Catching by the base class also checks that the thrown type derives from Exception;
    // otherwise it would escape main and end the program.
    try {
        throw MiscObj::ESekvora(1);
    } catch (const Exception& e) {
        Check(e.Message() == u"Error: Unknown error (not in predefined list): 1", "MiscObj::ESekvora(1)");
    }
    Check(errorlist::ESekvora(-1004).Message() == u"Invalid Operation : -1004", "errorlist::ESekvora(-1004)");

    TBytes salt(16);
    Check(TRandomCore().GetRandomBytes(salt) == 0, "GetRandomBytes");
    Check(IsLetterOrDigit(U'\u00E9') && !IsLetterOrDigit(U'_'), "IsLetterOrDigit");

    return failures == 0 ? 0 : 1;
}
