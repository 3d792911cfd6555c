// Feeds arbitrary bytes to the archive reader as an archive.
//
// The reader runs in memory (no file system), with the password of the seed
// corpus, so that mutated headers around intact ciphertext still pass the
// verification value and the authentication code and reach extraction.
// Besides the sanitizers, the harness checks two promises of the reader:
// every failure is an Exception, and no name that would leave ./temp
// (absolute, with a drive, with a ".." component) or carries a NUL ever
// reaches the extraction sink.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "foundation/Exception.h"
#include "foundation/Text.h"
#include "zip/detail/ZipReader.h"

namespace {

using namespace sekvora;

// The names the reader promises to refuse, written apart from its own
// check so that the two can disagree.
bool MustBeRefused(const String& name) {
    if (name.empty()) return false;
    if (name.front() == u'/' || name.front() == u'\\') return true;
    // A NUL would cut the path short at the operating system.
    if (name.find(u'\0') != String::npos) return true;
    if (name.size() >= 2 && name[1] == u':' && ((name[0] | 0x20) >= u'a' && (name[0] | 0x20) <= u'z')) return true;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && name[end] != u'/' && name[end] != u'\\') ++end;
        if (name.compare(start, end - start, u"..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

class TCheckingSink : public zip::detail::MemorySink {
public:
    // Small enough that a deflate bomb in a few kilobytes stops at the limit.
    TCheckingSink() : MemorySink(std::size_t(32) << 20) {}

    std::unique_ptr<zip::detail::MemberOutput> Open(std::size_t index, const String& name) override {
        Check(name);
        return MemorySink::Open(index, name);
    }

private:
    static void Check(const String& name) {
        if (MustBeRefused(name)) {
            std::fprintf(stderr, "the reader let through a member name it must refuse: %s\n", Utf8Encode(name).c_str());
            std::abort();
        }
        // A member reaches the disk as its name's UTF-8; a carried byte would give it bytes no member may have.
        if (!IsValidUtf16(name)) {
            std::fprintf(stderr, "a member name holds an unpaired surrogate: %s\n", Utf8Encode(name).c_str());
            std::abort();
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TBytes archive(data, data + size);
    TCheckingSink sink;
    TStringList names;
    try {
        // Encryption is not required, so that unencrypted members of every method reach their decoders too.
        zip::detail::ReadArchiveFromMemory(archive, u"fuzz.zip", u"fuzz", sink, names, 1, false);
    } catch (const Exception&) {
        // A refusal with a message is the expected end of most inputs.
    }
    return 0;
}
