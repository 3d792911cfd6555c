#include <gtest/gtest.h>
#include <sekvora/sekvora.h>

#include <functional>
#include <random>

#include "HashTestSupport.h"
#include "support/Streams.h"

using namespace sekvora;

// A stream may hand over less than asked before its end. Fed a byte per read, every hash of a stream gives the
// digest of the whole stream, past the chunk the hashes read at a time.
TEST(HashStreamReads, OneBytePerReadGivesTheWholeStreamDigest) {
    std::mt19937 rng(21);
    const TBytes message = hashtest::RandomBytes(rng, 70000);
    struct Case {
        const char* name;
        std::size_t length;
        std::function<void(TStream&, TBytes&)> hash;
    };
    const Case cases[] = {
        {"TSHA1", 20, [](TStream& s, TBytes& out) { TSHA1().HashStream(s, out); }},
        {"TSHA2-256", 32, [](TStream& s, TBytes& out) { TSHA2().HashStream(s, out); }},
        {"TSHA2-384", 48, [](TStream& s, TBytes& out) { TSHA2().HashStream(s, out); }},
        {"TSHA2-512", 64, [](TStream& s, TBytes& out) { TSHA2().HashStream(s, out); }},
        {"TSHA3Core-256", 32, [](TStream& s, TBytes& out) { TSHA3Core(THSize3::shs256).HashStream(s, out); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream whole(message);
        testsupport::TrickleStream trickle(message);
        TBytes expected(c.length), got(c.length);
        c.hash(whole, expected);
        c.hash(trickle, got);
        EXPECT_EQ(got, expected);
        EXPECT_NE(expected, TBytes(c.length));
    }
}
