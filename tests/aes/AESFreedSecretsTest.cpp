// The stream forms give no memory back that still holds the message, however the stream ends: every freed heap
// block is searched for it while the operation runs.
#include <gtest/gtest.h>
#include <sekvora/sekvora.h>

#include <random>

#include "AESTestSupport.h"
#include "support/HeapWatchOperators.h"
#include "support/Streams.h"

using namespace sekvora;

namespace {

class AESFreedSecrets : public heapwatch::FreedHeapTest {};

// A stream that raises past its first chunk: the chunk buffer then holds part of the message when the operation
// leaves by the exception.
TEST_F(AESFreedSecrets, AStreamThatRaisesLeavesNoPartOfTheMessage) {
    std::mt19937_64 rng(0xC3AC);
    const TBytes message = aes_test::RandomBytes(rng, 70000), key = aes_test::RandomBytes(rng, 16);
    const auto needles = stackscan::Needles(message.data() + 1000, 64);
    TAESModes modes;
    testsupport::FailingStream cmacInput(message, 66000), gcmInput(message, 66000);
    TMemoryStream out, tag;
    EXPECT_EQ(heapwatch::FoundInFreedBlocks(needles,
                                            [&] {
                                                EXPECT_THROW(modes.GenerateFromStream(cmacInput, key), Exception);
                                                EXPECT_THROW(modes.EncryptAndGenerateFromStream(gcmInput, out, nullptr,
                                                                                              tag, key, {}),
                                                             Exception);
                                            }),
              0u);
}

}  // namespace
