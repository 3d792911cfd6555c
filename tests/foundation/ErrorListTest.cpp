/*
 * Checks how error codes turn into text and how the two exception classes named ESekvora carry
 * that text. A constant table of code and message pairs is run through errorlist::CodeToMessage,
 * then both classes are built from a code and from a text. They differ in what a code gives:
 * errorlist::ESekvora puts the number into a fixed phrase, while MiscObj::ESekvora takes a
 * descriptive text such as the lookup returns. The tests share nothing but the constant table, so
 * their order does not matter.
 */
#include <gtest/gtest.h>
#include <sekvora/sekvora.h>

#include <climits>

using namespace sekvora;

namespace {

// The message pointers refer to string literals, which live for the whole run, so the table owns
// nothing.
struct MessageCase {
    Integer code;
    const char16_t* message;
};

// The comparison is exact, so the number of blanks after the colon counts as much as the words.
// C++ division truncates towards zero, which keeps the sign in the remainder: -1101 % 100 is -1
// and -2147483603 % 100 is -3, so both get a shared text, while 101 % 100 is 1 and does not. The
// rows for INT_MAX and INT_MIN cover printing at the limits; the absolute value of INT_MIN does
// not fit in an int.
const MessageCase kMessageCases[] = {
    // The shared texts win over the table for every negative code ending in 01, 02 or 03.
    {-1, u"Error:  an input is empty"},
    {-101, u"Error:  an input is empty"},
    {-201, u"Error:  an input is empty"},
    {-1001, u"Error:  an input is empty"},
    {-1101, u"Error:  an input is empty"},
    {-2, u"Error:  allocation of data failed (or empty variable)"},
    {-302, u"Error:  allocation of data failed (or empty variable)"},
    {-3, u"Error:  a file failed to open"},
    {-1003, u"Error:  a file failed to open"},
    {-1103, u"Error:  a file failed to open"},
    {-2147483603, u"Error:  a file failed to open"},
    // Leading blanks belong to the text; entries without one give a single blank.
    {-4, u"Error:  a is less than b in subtraction"},
    {-411, u"Error:  a is less than b in subtraction"},
    {-911, u"Error:  a is less than b in subtraction"},
    {-211, u"Error: in AES with no padding, the messagegth of the clear text must be a multiple of 16 bytes"},
    {-106, u"Error:  Incorrect HMAC"},
    {-1007, u"Error:  Incorrect HMAC"},
    {-26, u"Error: the input of HexaToChar is not hexadecimal"},
    {-200, u"Error: in AES GCM, the tag is not the right one"},
    {-212, u"Error: in AES with IV in cipher text, the cipher text must have a messagegth minimum 16 bytes"},
    {-318, u"Error: in RSA, the message is too long"},
    {-322, u"Error: in RSA, the message is too long"},
    {-327, u"Error: in RSA, the message is too long"},
    {-922, u"Error: nG != O"},
    {-1104, u"Error: In pbkdf2, the hash function should be either sha2 or sha3"},
    {-1704,
     u"Error: The RFC 5480 recommends SHA-256 for p-256 curve, SHA-384 for p-384 curve and SHA-512 for p-521 curve"},
    // Entries stored in pieces are joined with nothing in between.
    {-10, u"Error: the gcd of a and mod is not 1 so it is impossible to compute the inverse of Mod(a, mod)"},
    {-1004,
     u"Error:  the messagegth of the output is not supported by these  SHA-3 basic functions. Please use SHA3XOF "
     u"instead"},
    {-1005,
     u"Error:  the version is not supported by these  SHA-3 Extendable-Output functions.  Please use version = "
     u"256 or version = 512."},
    // Everything outside the table names its code, positive codes and 0 included.
    {-99, u"Error: Unknown error (not in predefined list): -99"},
    {99, u"Error: Unknown error (not in predefined list): 99"},
    {0, u"Error: Unknown error (not in predefined list): 0"},
    {1, u"Error: Unknown error (not in predefined list): 1"},
    {101, u"Error: Unknown error (not in predefined list): 101"},  // a positive remainder is not a shared text
    {-6, u"Error: Unknown error (not in predefined list): -6"},
    {-317, u"Error: in Convertchartointbase8_rsa, the messagegth of M < message_m"},
    {-330, u"Error: Unknown error (not in predefined list): -330"},
    {-1408, u"Error: Unknown error (not in predefined list): -1408"},
    {INT_MAX, u"Error: Unknown error (not in predefined list): 2147483647"},
    {INT_MIN, u"Error: Unknown error (not in predefined list): -2147483648"},
};

}  // namespace

TEST(ErrorList, CodeToMessageTable) {
    for (const auto& c : kMessageCases) {
        // Wrapping the pointer in a String makes this a comparison of contents. A mismatch prints
        // its code and the loop goes on to the remaining rows.
        EXPECT_EQ(errorlist::CodeToMessage(c.code), String(c.message)) << "code " << c.code;
    }
}

TEST(ErrorList, ExceptionFromCodeAndFromText) {
    // The code -1004 also has a row in kMessageCases, so getting only the number here shows that
    // this class does not use the descriptive text.
    const errorlist::ESekvora fromCode(-1004);
    EXPECT_EQ(fromCode.Message(), u"Invalid Operation : -1004");
    EXPECT_STREQ(fromCode.what(), "Invalid Operation : -1004");
    EXPECT_EQ(fromCode.Code(), -1004);

    const errorlist::ESekvora positive(7);
    EXPECT_EQ(positive.Message(), u"Invalid Operation : 7");

    const errorlist::ESekvora fromText(u"SHA3: bad size é");
    EXPECT_EQ(fromText.Message(), u"SHA3: bad size é");
    // Message() holds é as one UTF-16 unit, while what() gives it as the two UTF-8 bytes C3 A9.
    EXPECT_STREQ(fromText.what(), "SHA3: bad size \xC3\xA9");
    // An exception built from a text reports code 0.
    EXPECT_EQ(fromText.Code(), 0);

    // It is caught as the base exception like every library error.
    try {
        // If the class did not derive from Exception, the handler below would not match and the
        // test would fail on the escaping exception.
        throw errorlist::ESekvora(-211);
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"Invalid Operation : -211");
    }
}

TEST(ErrorList, ConversionsExceptionTakesTheTableText) {
    // Code 1 is outside the table, so the message is the fallback text, yet Code() still returns
    // the number given.
    const MiscObj::ESekvora fromCode(1);
    EXPECT_EQ(fromCode.Message(), u"Error: Unknown error (not in predefined list): 1");
    EXPECT_EQ(fromCode.Code(), 1);

    EXPECT_EQ(MiscObj::ESekvora(-28).Message(), u"Error:  the string is not a base64 string");
    EXPECT_EQ(MiscObj::ESekvora(-28).Code(), -28);

    const MiscObj::ESekvora fromText(u"plain");
    EXPECT_EQ(fromText.Message(), u"plain");
    EXPECT_EQ(fromText.Code(), 0);

    // The arguments fill the placeholders in order, -7 for %d and x for %s. The -7 is only a
    // format argument, so Code() stays 0.
    const MiscObj::ESekvora formatted(u"Bad Type (%d) in %s", {Integer{-7}, String(u"x")});
    EXPECT_EQ(formatted.Message(), u"Bad Type (-7) in x");
    EXPECT_EQ(formatted.Code(), 0);
}
