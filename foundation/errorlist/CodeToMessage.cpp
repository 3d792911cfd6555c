/*
 * Turns a numeric error code into a readable message that starts with "Error: ". The last two
 * digits of a negative code are looked at first, since three endings carry a text shared by every
 * group of a hundred codes. Any other code is searched for in a constant table, and one that is
 * not there gets a message quoting its number, so each code yields some text. The table's order
 * and its freedom from the shared endings are checked at compile time, because the search and the
 * split between the two steps depend on them. Nothing here changes at run time, so calls share no
 * mutable state.
 */
#include "CodeToMessage.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "../Text.h"

namespace sekvora::errorlist {

namespace {

// One row of the table: a full code, not its remainder, with the words that follow the "Error: "
// prefix. Codes must be unique, but texts need not be: -4, -411 and -911 say the same thing, so a
// text cannot be mapped back to one code.
struct Entry {
    Integer code;
    // A view of a string literal, which lives as long as the program, so the table can be a
    // compile-time constant and owns no memory. A text set from a temporary string would dangle.
    // Some texts begin with a space and some do not; the lookup joins them to the prefix
    // unchanged, so -7 reads "Error:  division by zero" with two spaces.
    std::u16string_view text;
};

// Sorted by code, most negative first, so that a lookup is a binary search.
// Codes ending in 01, 02 and 03 never appear: the shared texts take them.
// It is the one numbered list of every component of the family this library belongs to, so it also names
// algorithms this library does not implement (RSA, the curves, Salsa, SPECK, Argon2, Blake2b), kept so that a code
// reads as the same text whichever component gave it.
constexpr std::array kEntries{
    Entry{-1704,
          u"The RFC 5480 recommends SHA-256 for p-256 curve, SHA-384 for p-384 curve and SHA-512 for p-521 curve"},
    Entry{-1513, u"In Blake2b, the parameters are incorrect"},
    Entry{-1506, u"In Blake2b, the state is a reused state"},
    Entry{-1411, u"In Argon2, the counter must be >= 1"},
    Entry{-1410, u"In Argon2, the memory is too much"},
    Entry{-1409, u"In Argon2, the memory must be >= 8"},
    Entry{-1406, u"In Argon2, the state is a reused state"},
    Entry{-1405, u"In Argon2, the output is too short, must be >= 4"},
    Entry{-1104, u"In pbkdf2, the hash function should be either sha2 or sha3"},
    Entry{-1007, u" Incorrect HMAC"},
    Entry{-1006, u"the rate is not the right one"},
    Entry{-1005,
          u" the version is not supported by these "
          u" SHA-3 Extendable-Output functions. "
          u" Please use version = 256 or version = 512."},
    Entry{-1004,
          u" the messagegth of the output is not supported by these "
          u" SHA-3 basic functions. Please use SHA3XOF instead"},
    Entry{-928, u"The supported curve are p-256, p-384 and p-521"},
    Entry{-927, u"The point has not the right format"},
    Entry{-926, u"The test failed"},
    Entry{-925, u"The verification failed"},
    Entry{-924, u"s not in [1; n - 1]"},
    Entry{-923, u"r not in [1; n - 1]"},
    Entry{-922, u"nG != O"},
    Entry{-921, u"The public key isnt on the curve"},
    Entry{-920, u"The public key is the infinity point in signature verification"},
    Entry{-919, u"Trying to compute r = a mod p256 with r >= 2^256"},
    Entry{-918, u"Trying to compute dS with d >= p256"},
    Entry{-917, u"Trying to affinify the infinite point"},
    Entry{-916, u"Trying to invert 0"},
    Entry{-915, u"in a - b mod p256, a or b is greater than p256"},
    Entry{-914, u"in a + b mod p256, a or b is greater than p256"},
    Entry{-913, u" in Montgomery, m is not equal to -m^(-1) mod 2^16"},
    Entry{-912, u" cant decrement a because a = 0"},
    Entry{-911, u" a is less than b in subtraction"},
    Entry{-910, u"in Ed511187, the calculated point is not on the curve"},
    Entry{-908, u"in Ed511187, the signature is not valid"},
    Entry{-907, u"in Ed511187, the input is not a square"},
    Entry{-906, u"in Ed511187, P1 = P2"},
    Entry{-905, u"in Ed511187, P1.z = 0 or P2.z = 0"},
    Entry{-904, u"a is not modulo Modulo_Field511187"},
    Entry{-900, u"in Ed511187, the element of the field is too long"},
    Entry{-800, u"in ECIES 511-187, the messagegth of the cipher must be a multiple of 16"},
    Entry{-700, u"in ECIES 255-19, the messagegth of the cipher must be a multiple of 16"},
    Entry{-609,
          u"in SPECK with no padding, the messagegth of the clear text must be a multiple of wordSizeBits/4 bytes"},
    Entry{-608, u"in SPECK, the blocks have not the right messagegth"},
    Entry{-607, u"in SPECK, the mode must be ECB, CBC or OFB"},
    Entry{-606, u"in SPECK, the cipher text cannot be decrypted because the padding is incorrect"},
    Entry{-605, u"in SPECK, the messagegth of the cipher must be a multiple of wordSizeBits / 4"},
    Entry{-604, u"in SPECK, the messagegth of the key words must be wordSizeBits x keySizeBytes / 16"},
    Entry{-600, u"in SPECK, wordSizeBits and/or keySizeBytes are not supported by the algorithm"},
    Entry{-500, u"in Salsa, the input of the function has a bad messagegth"},
    Entry{-413, u" in Montgomery, m is not equal to -m^(-1) mod 2^16"},
    Entry{-412, u" cant decrement a because a = 0"},
    Entry{-411, u" a is less than b in subtraction"},
    Entry{-409, u"in Ed25519, in the current point, x*y != z*t"},
    Entry{-408, u"in Ed25519, the signature is not valid"},
    Entry{-407, u"in Ed25519, the input is not a square"},
    Entry{-406, u"in Ed25519, P1 = P2"},
    Entry{-405, u"in Ed25519, P1.z = 0 or P2.z = 0"},
    Entry{-404, u"a is not modulo Modulo_Field25519"},
    Entry{-400, u"in Ed25519, the element of the field is too long"},
    Entry{-361, u"in RSA PKCS, the signature is inconsistent"},
    Entry{-360, u"in RSA PKCS, decryption failed"},
    Entry{-357, u"in RSA PSS, padding value is not 1 (5)"},
    Entry{-356, u"in RSA PSS, zero byte padding sequence is inconsistent (4)"},
    Entry{-355, u"in RSA PSS, padding mask is inconsistent (3)"},
    Entry{-354, u"in RSA PSS, first byte of padding is not correct (2)"},
    Entry{-353, u"in RSA PSS, padding length is inconsistent (1)"},
    Entry{-329, u"in RSA PSS de-Padding, the message is too long"},
    Entry{-328, u"in RSA PSS Padding, the message is too long"},
    Entry{-327, u"in RSA, the message is too long"},
    Entry{-326, u"in RSA, the message is too long"},
    Entry{-325, u"in RSA, the message is too long"},
    Entry{-324, u"in RSA, the message is too long"},
    Entry{-323, u"in RSA, the message is too long"},
    Entry{-322, u"in RSA, the message is too long"},
    Entry{-321, u"in RSA, the message is too long"},
    Entry{-320, u"in RSA, the message is too long"},
    Entry{-319, u"in RSA, the message is too long"},
    Entry{-318, u"in RSA, the message is too long"},
    Entry{-317, u"in Convertchartointbase8_rsa, the messagegth of M < message_m"},
    Entry{-316, u"in RSA PSS, the signature is inconsistent"},
    Entry{-315, u"in RSA PSS, the encoding failed"},
    Entry{-314, u"in RSA OAEP, decryption failed"},
    Entry{-313, u"in RSA OAEP, the label is too long"},
    Entry{-310, u"the generation of a random prime failed"},
    Entry{-309, u"the generation of the provable primes failed"},
    Entry{-307, u"in RSA, the seed messagegth is incorrect"},
    Entry{-304, u"in RSA, the parameter e must be odd and 2^16 < e < 2^256"},
    Entry{-300, u"length of the RSA modulus must be 2048, 3072 or 4096"},
    Entry{-212, u"in AES with IV in cipher text, the cipher text must have a messagegth minimum 16 bytes"},
    Entry{-211, u"in AES with no padding, the messagegth of the clear text must be a multiple of 16 bytes"},
    Entry{-210, u"in AES, the messagegth of the block is not a multiple of 16"},
    Entry{-209, u"in AES, the mode must be ECB, CBC, OFB CTR, MAC or GCM"},
    Entry{-208, u"in AES, the cipher text cannot be decrypted because the padding is not correct"},
    Entry{-207, u"in AES, the cipher text must have a messagegth multiple of 128 bits"},
    Entry{-206, u"AES uses key size 128, 192 or 256 bits"},
    Entry{-205, u"in AES MAC, the tag is not the right one"},
    Entry{-204, u"in AES, the messagegth of the tag T must be < 128 bits"},
    Entry{-200, u"in AES GCM, the tag is not the right one"},
    Entry{-107, u"sha-1 is supported only for signature verification and decryption"},
    Entry{-106, u" Incorrect HMAC"},
    Entry{-105, u" in SHA 2, the message to hash is too long"},
    Entry{-104, u" SHA 2 supported versions are 256, 384 or 512"},
    Entry{-100, u" in SHA 2, the operands must be 32-bit elements or 64-bit elements"},
    Entry{-29, u" the string is not a base32 string"},
    Entry{-28, u" the string is not a base64 string"},
    Entry{-27, u"the generation of random int 2 failed"},
    Entry{-26, u"the input of HexaToChar is not hexadecimal"},
    Entry{-25, u" in Montgomery, the operands x and y are too big compared to m"},
    Entry{-24, u" the divisor is greater than the dividend in the division"},
    Entry{-23, u" the second operand is too small in the division"},
    Entry{-22, u"the generation of random int failed"},
    Entry{-11, u"in Barrett reduction, the element x is too long"},
    Entry{-10,
          u"the gcd of a and mod is not 1 so it is "
          u"impossible to compute the inverse of Mod(a, mod)"},
    Entry{-9, u" in Montgomery, m is not equal to -m^(-1) mod 2^16"},
    Entry{-8, u" a modulus is equal to zero"},
    Entry{-7, u" division by zero"},
    Entry{-5, u" cant decrement a because a = 0"},
    Entry{-4, u" a is less than b in subtraction"},
};

// Checks the two rules the lookup rests on, in one pass over the table: codes rise strictly, and
// none has an ending that the shared texts answer. It is evaluated by the compiler, so a new row
// in the wrong place stops the build and costs nothing at run time.
constexpr bool SortedAndFreeOfSharedCodes() {
    for (std::size_t i = 0; i < kEntries.size(); ++i) {
        // The remainder keeps the sign of the code, so the endings to refuse are negative: -1704
        // leaves -4 and is allowed, while -1703 would leave -3 and be refused. A multiple of 100,
        // such as -200, leaves 0 and belongs to the table.
        const Integer rest = kEntries[i].code % 100;
        // A row with one of these endings could never be shown, because the lookup returns the
        // shared text before it reaches the table. This list must stay in step with the cases of
        // the switch in CodeToMessage.
        if (rest == -1 || rest == -2 || rest == -3) return false;
        // Comparing with >= refuses duplicates as well as rows out of order; of two equal codes
        // the search would only ever find the first. The test on i comes first because row 0 has
        // no row before it. Since the codes are negative, rising order means -1704 comes first and
        // -4 last.
        if (i > 0 && kEntries[i - 1].code >= kEntries[i].code) return false;
    }
    return true;
}
static_assert(SortedAndFreeOfSharedCodes(), "the error table must be sorted and hold no code ending in 01, 02 or 03");

}  // namespace

// Tries the shared endings, then the table, then the fallback that quotes the number. It never
// reports an unknown code as a failure, and that includes 0 and positive codes: 206 is not taken
// for -206 but ends in the fallback. The returned string owns its characters.
String CodeToMessage(Integer code) {
    String message = u"Error: ";
    // C++ truncates the remainder toward zero, so -101 leaves -1 and a positive code never matches.
    switch (code % 100) {
        // Only the remainder counts here, so -1, -101 and -1701 give the same text, whether or not
        // the table has other codes of that hundred. The number itself is not quoted, so the
        // message alone does not tell which of them was passed.
        case -1:
            return message + u" an input is empty";
        case -2:
            return message + u" allocation of data failed (or empty variable)";
        case -3:
            return message + u" a file failed to open";
        default:
            break;
    }
    // Finds the first row whose code is not less than the one asked for. That is the exact row if
    // there is one, otherwise its next higher neighbour: -206 lands on its own row, -30 on the row
    // of -29, and 5 runs past the end.
    const auto it =
        std::lower_bound(kEntries.begin(), kEntries.end(), code, [](const Entry& e, Integer c) { return e.code < c; });
    // Both tests are needed, in this order: the end must be ruled out before the row is read, and
    // the row may be a mere neighbour, as -29 is for -30. The view is copied into a String because
    // a u16string cannot be joined to a view with + directly in C++20.
    if (it != kEntries.end() && it->code == code) return message + String(it->text);
    // Keeps the number as it was passed, sign included, so an unlisted code can still be traced:
    // -30 gives "Error: Unknown error (not in predefined list): -30". The 32-bit code widens to
    // the Int64 that IntToStr takes without loss.
    return message + u"Unknown error (not in predefined list): " + IntToStr(code);
}

}  // namespace sekvora::errorlist
