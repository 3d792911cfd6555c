// The archive object gives no memory back that still holds the password or the keys derived from it: every freed
// heap block is searched for them while an operation runs and while the object dies.
#include <gtest/gtest.h>

#include "ZipTestSupport.h"
#include "support/HeapWatchOperators.h"
#include "zip/TZCClass.h"
#include "zip/detail/ZipCrypto.h"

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
    // No run of four characters here may occur in the library's own messages and labels, which also pass through
    // freed blocks ("... of a.txt").
    return {{u"p\u00E4Xq9#kV\u00F6zLw", "p\xE4Xq9#kV\xF6zLw"},
            {u"p\u2603Jx7%mQ\u00E9rTy", "p\xE2\x98\x83Jx7%mQ\xC3\xA9rTy"}};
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

// The archive comes from this library's writer; the keys to look for are derived again from the salt it drew.
TEST_F(ZipSecrets, ReaderFreesNoBlockHoldingThePasswordOrTheKeys) {
    for (const PasswordCase& c : Passwords()) {
        TempCwd cwd;
        WriteFile("a.txt", std::string("member content"));
        {
            TZCClass writer(u"in.zip", c.password);
            writer.SetFileList({u"a.txt"});
            writer.EncryptZipArchive();
        }
        std::filesystem::remove("a.txt");
        const Bytes archive = ReadFile("in.zip");
        const std::size_t dataAt = 30 + (archive[26] | archive[27] << 8) + (archive[28] | archive[29] << 8);
        const TBytes salt(archive.begin() + static_cast<std::ptrdiff_t>(dataAt),
                          archive.begin() + static_cast<std::ptrdiff_t>(dataAt + 16));
        String perByte;
        for (const char ch : c.bytes) perByte.push_back(static_cast<unsigned char>(ch));
        const zip::detail::MemberKeys keys = zip::detail::DeriveMemberKeys(perByte, salt);
        auto needles = PasswordNeedles(c);
        for (const TBytes* part : {&keys.Key.Get(), &keys.AuthKey.Get()}) {
            const auto found = stackscan::Needles(part->data(), part->size());
            needles.insert(found.begin(), found.end());
        }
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
