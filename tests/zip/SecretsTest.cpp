// The archive object gives no memory back that still holds the password or the keys derived from it: every freed
// heap block is searched for them while an operation runs and while the object dies.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <new>

#include "ZipTestSupport.h"
#include "foundation/detail/SecureWipe.h"
#include "support/StackScan.h"
#include "zip/TZCClass.h"

using namespace sekvora;
using namespace ziptest;

namespace {

// While set, every block given back is searched for these before it is freed.
const std::unordered_set<std::uint64_t>* gWatched = nullptr;
std::size_t gFound = 0;
// While set, blocks given back outside an operation are cleared, so that a block the operation reuses cannot bring in
// what the test itself left there.
bool gClearing = false;

[[gnu::noinline]] void Release(void* block) noexcept {
    if (block == nullptr) return;
    const std::size_t size = malloc_usable_size(block);
    if (gWatched != nullptr) {
        gFound += stackscan::CountIn(static_cast<const unsigned char*>(block), size, *gWatched);
    } else if (gClearing) {
        sekvora::detail::SecureWipe(block, size);
    }
    std::free(block);
}

// Counts the secrets in the blocks that `operation` frees.
std::size_t FoundInFreedBlocks(const std::unordered_set<std::uint64_t>& secrets, const std::function<void()>& operation) {
    gFound = 0;
    gWatched = &secrets;
    operation();
    gWatched = nullptr;
    return gFound;
}

class ZipSecrets : public testing::Test {
protected:
    void SetUp() override { gClearing = true; }
    void TearDown() override { gClearing = false; }
};

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace {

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
