// The archive object gives no memory back that still holds the password or the keys derived from it: every freed
// heap block is searched for them while an operation runs and while the object dies.
#include <gtest/gtest.h>

#include "ZipTestSupport.h"
#include "support/HeapWatchOperators.h"
#include "zip/TZCClass.h"

using namespace sekvora;
using namespace ziptest;
using heapwatch::FoundInFreedBlocks;

namespace {

class ZipSecrets : public heapwatch::FreedHeapTest {};

struct PasswordCase {
    String password;
    std::string bytes;  // what the key derivation takes: one byte per character, or UTF-8 beyond U+00FF
};

// The password as the caller gives it, as the bytes it stands for, and as those bytes one per character.
std::unordered_set<std::uint64_t> PasswordNeedles(const PasswordCase& c) {
    const String perByte(c.bytes.begin(), c.bytes.end());
    std::unordered_set<std::uint64_t> needles;
    for (const auto& [data, size] : {std::pair{static_cast<const void*>(c.password.data()), 2 * c.password.size()},
                                     std::pair{static_cast<const void*>(c.bytes.data()), c.bytes.size()},
                                     std::pair{static_cast<const void*>(perByte.data()), 2 * perByte.size()}}) {
        const auto part = stackscan::Needles(static_cast<const std::uint8_t*>(data), size);
        needles.insert(part.begin(), part.end());
    }
    return needles;
}

// Made inside each test, where the blocks its construction frees are cleared.
std::vector<PasswordCase> Passwords() {
    return {{u"p\u00E4ssword of Latin-1", "p\xE4ssword of Latin-1"},
            {u"p\u2603ssword beyond it", "p\xE2\x98\x83ssword beyond it"}};
}

TEST_F(ZipSecrets, WriterFreesNoBlockHoldingThePassword) {
    for (const PasswordCase& c : Passwords()) {
        TempCwd cwd;
        WriteFile("member.txt", std::string(5000, 'z'));
        const auto needles = PasswordNeedles(c);
        EXPECT_EQ(FoundInFreedBlocks(needles,
                                     [&] {
                                         TZCClass zip(u"out.zip", c.password);
                                         zip.SetFileList({u"member.txt"});
                                         zip.EncryptZipArchive();
                                     }),
                  0u)
            << c.bytes;
    }
}

TEST_F(ZipSecrets, ReaderFreesNoBlockHoldingThePasswordOrTheKeys) {
    for (const PasswordCase& c : Passwords()) {
        TempCwd cwd;
        const Built built = BuildArchive({Plain("a.txt", Text("member content"))}, c.bytes);
        WriteFile("in.zip", built.archive);
        const auto salt = built.archive.begin() + static_cast<std::ptrdiff_t>(built.dataOffsets[0]);
        const Bytes material = KeyMaterial(c.bytes, Bytes(salt, salt + 16), 32);
        auto needles = PasswordNeedles(c);
        const auto keys = stackscan::Needles(material.data(), material.size());
        needles.insert(keys.begin(), keys.end());
        EXPECT_EQ(FoundInFreedBlocks(needles,
                                     [&] {
                                         TZCClass zip(u"in.zip", c.password);
                                         zip.DecryptZipArchive();
                                     }),
                  0u)
            << c.bytes;
    }
}

}  // namespace
