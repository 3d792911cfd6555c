// Archives whose sender knows the password: the harness builds a valid encrypted archive from a fuzzed
// description, with keys and authentication codes computed by OpenSSL rather than by the library, so that the
// reader's paths behind password verification and authentication are reached on every input. Hostile structure
// goes around valid seals: names from templates, stored or deflated streams that are mutated, cut or padded before
// they are sealed, strengths, vendor versions, data descriptors, ZIP64 fields, junk extra fields, and patches of the
// finished records (lying sizes, forged offsets and counts, comments).
//
// The archive is extracted into a folder through TZCClass. The oracle:
// - on success every member listed equals the reference raw inflate of its sealed stream, of exactly its declared
//   size, and the list equals the names the directory holds;
// - on success or failure, nothing appears beside the extraction folder, and every file in it is a whole member
//   of the archive with its reference content: no scratch file, no partial member, no other member's bytes.

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/Text.h"
#include "tests/zip/ZipTestSupport.h"
#include "zip/TZCClass.h"

namespace {

namespace fs = std::filesystem;
using ziptest::Bytes;

const char* const kNameTemplates[] = {
    "a.txt", "b.bin",      "dir/",     "dir/c.txt", "x",   "x/y",      "x/",       "../up.txt",
    "/abs",  "sub//c.txt", "./d.txt",  ".sekvora-1-0.part", "", "e\xff.txt", "A.TXT", "n\0ul.txt",
};
constexpr std::size_t kTemplateLengths[] = {5, 5, 4, 9, 1, 3, 2, 9, 4, 10, 7, 17, 0, 6, 5, 8};

std::string gPlan;  // what the current input built, printed with a finding

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "zip_sealed oracle: %s\n%s", what.c_str(), gPlan.c_str());
    std::abort();
}

// A name's path below the extraction folder, "/" separated, without empty and "." parts.
std::string PathKey(const Bytes& name) {
    std::string key, part;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/') {
            if (!part.empty() && part != ".") key += (key.empty() ? "" : "/") + part;
            part.clear();
        } else {
            part += static_cast<char>(name[i]);
        }
    }
    return key;
}

bool IsAscii(const Bytes& name) {
    return std::all_of(name.begin(), name.end(), [](std::uint8_t b) { return b < 0x80; });
}

struct Planned {
    ziptest::Member member;
    std::optional<Bytes> reference;  // what the member must extract to, when its stream is whole
};

Bytes Stream(FuzzedDataProvider& in, const ziptest::Member& m, Bytes& content) {
    Bytes stream = m.realMethod == 8 ? ziptest::RawDeflate(content) : content;
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 1:
            if (!stream.empty()) stream.resize(in.ConsumeIntegralInRange<std::size_t>(0, stream.size() - 1));
            break;
        case 2:
            stream.resize(stream.size() + in.ConsumeIntegralInRange<std::size_t>(1, 8), in.ConsumeIntegral<std::uint8_t>());
            break;
        case 3:
            if (!stream.empty()) stream[in.ConsumeIntegralInRange<std::size_t>(0, stream.size() - 1)] ^= in.ConsumeIntegral<std::uint8_t>();
            break;
        case 4:
            stream = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 64));
            break;
        default:
            break;
    }
    return stream;
}

Planned PlanMember(FuzzedDataProvider& in, std::size_t index) {
    Planned p;
    ziptest::Member& m = p.member;
    const std::size_t t = in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNameTemplates) - 1);
    m.name = Bytes(kNameTemplates[t], kNameTemplates[t] + kTemplateLengths[t]);
    const std::uint8_t flags = in.ConsumeIntegral<std::uint8_t>();
    m.strength = 1 + flags % 3;
    m.realMethod = (flags & 4) != 0 ? 0 : 8;
    m.vendorVersion = (flags & 8) != 0 ? 1 : 2;
    m.dataDescriptor = (flags & 16) != 0;
    m.zip64 = (flags & 32) != 0;
    m.timestampFirst = (flags & 64) != 0;
    m.utf8Flag = (flags & 128) != 0;
    const std::uint8_t kind = in.ConsumeIntegral<std::uint8_t>();
    m.directory = kind % 16 == 1;
    m.emptyWithoutHeader = kind % 16 == 2;
    if (kind % 16 == 3) m.junkExtra = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 12));
    Bytes content = ziptest::RandomBytes(in.ConsumeIntegralInRange<std::size_t>(0, 3000), static_cast<unsigned>(index));
    if ((kind & 0x80) != 0) content.assign(content.size(), 'z');  // compressible, so deflate makes back references
    if (m.directory || m.emptyWithoutHeader) content.clear();
    Bytes stream = Stream(in, m, content);
    // The builder takes an empty override for none: an empty deflate stream is sealed as the final empty block.
    if (stream.empty() && m.realMethod == 8) stream = {0x03, 0x00};
    m.compressedOverride = stream;
    if (m.realMethod == 8) {
        // The content only when the stream ends exactly at its last byte.
        p.reference = ziptest::ZlibReading(stream, std::size_t{1} << 22, true);
        m.content = p.reference ? *p.reference : content;
    } else {
        p.reference = stream;
        m.content = stream;
    }
    if (m.directory || m.emptyWithoutHeader) {
        m.compressedOverride.clear();
        p.reference = Bytes{};
    }
    return p;
}

// Changes a field of the finished archive: a local header, a central record, both records of a member, or the end
// record (and the comment behind it).
void Patch(FuzzedDataProvider& in, ziptest::Built& b) {
    const int region = in.ConsumeIntegralInRange<int>(0, 4);
    const std::size_t member = in.ConsumeIntegralInRange<std::size_t>(0, b.localOffsets.size() - 1);
    const std::size_t field = in.ConsumeIntegralInRange<std::size_t>(0, 44);
    const bool wide = in.ConsumeBool();
    const std::uint32_t value = in.ConsumeIntegral<std::uint32_t>();
    const auto set = [&](std::size_t at) {
        if (at + (wide ? 4 : 2) > b.archive.size()) return;
        wide ? ziptest::Set32(b.archive, at, value) : ziptest::Set16(b.archive, at, value & 0xFFFF);
    };
    switch (region) {
        case 0: set(b.localOffsets[member] + field % 30); break;
        case 1: set(b.centralOffsets[member] + field); break;
        case 2: set(b.localOffsets[member] + field % 30), set(b.centralOffsets[member] + field % 30 + 2); break;
        case 3: set(b.endRecord + field % 22); break;
        default: {
            const Bytes comment = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 40));
            if (b.endRecord + 22 <= b.archive.size()) ziptest::Set16(b.archive, b.endRecord + 20, value & 0xFFFF);
            b.archive.insert(b.archive.end(), comment.begin(), comment.end());
        }
    }
}

class TWorkFolder {
public:
    TWorkFolder() {
        std::string pattern = (fs::temp_directory_path() / "zip-sealed-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) Fail("no work folder");
        FRoot = pattern;
    }
    ~TWorkFolder() {
        std::error_code ec;
        fs::remove_all(FRoot, ec);
    }
    fs::path Archive() const { return FRoot / "in.zip"; }
    fs::path Extraction() const { return FRoot / "temp"; }
    const fs::path& Root() const { return FRoot; }

private:
    fs::path FRoot;
};

// Every entry beside the extraction folder and inside it must be accounted for.
void CheckFolder(const TWorkFolder& work, const std::map<std::string, const Planned*>& byPath,
                 const std::vector<const Planned*>& unmapped) {
    for (const auto& entry : fs::directory_iterator(work.Root())) {
        if (entry.path() != work.Archive() && entry.path() != work.Extraction()) {
            Fail("something appeared beside the extraction folder: " + entry.path().string());
        }
    }
    if (!fs::exists(work.Extraction())) return;
    for (const auto& entry : fs::recursive_directory_iterator(work.Extraction())) {
        if (entry.is_symlink()) Fail("a link appeared: " + entry.path().string());
        const std::string key = fs::relative(entry.path(), work.Extraction()).string();
        if (entry.is_directory()) continue;
        const Bytes content = ziptest::ReadFile(entry.path());
        const auto found = byPath.find(key);
        if (found == byPath.end()) {
            const bool known = std::any_of(unmapped.begin(), unmapped.end(),
                                           [&](const Planned* p) { return p->reference && *p->reference == content; });
            if (!known) Fail("a file that is no member remains: " + key);
            continue;
        }
        if (!found->second->reference) Fail("a member whose stream is not whole was written: " + key);
        if (content != *found->second->reference) Fail("a member holds other bytes: " + key);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sekvora;
    static const TWorkFolder work;
    FuzzedDataProvider in(data, size);
    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(1, 4);
    const bool zip64End = in.ConsumeBool();
    const int threads = in.ConsumeBool() ? 3 : 1;
    std::vector<Planned> planned;
    std::vector<ziptest::Member> members;
    for (std::size_t k = 0; k < count; ++k) {
        planned.push_back(PlanMember(in, k));
        members.push_back(planned.back().member);
    }
    gPlan.clear();
    for (const Planned& p : planned) {
        const ziptest::Member& m = p.member;
        gPlan += "member \"" + std::string(m.name.begin(), m.name.end()) + "\" AES-" + std::to_string(m.strength) +
                 " method " + std::to_string(m.realMethod) + " AE-" + std::to_string(m.vendorVersion) +
                 (m.dataDescriptor ? " descriptor" : "") + (m.zip64 ? " zip64" : "") +
                 (m.directory ? " folder" : "") + (m.emptyWithoutHeader ? " bare-empty" : "") + " stream " +
                 std::to_string(m.compressedOverride.size()) + " bytes, reference " +
                 (p.reference ? std::to_string(p.reference->size()) + " bytes" : std::string("none")) + "\n";
    }
    ziptest::Built built = ziptest::BuildArchive(members, "infected", zip64End);
    const int patches = in.ConsumeIntegralInRange<int>(0, 3);
    for (int k = 0; k < patches; ++k) Patch(in, built);
    ziptest::WriteFile(work.Archive(), built.archive);
    // A member that both its records, patched so, declare empty (sizes 0, no ZIP64 marker) is an empty file to every
    // reader, whatever bytes lie after its local header: they belong to no member.
    for (std::size_t k = 0; k < count; ++k) {
        const auto zero = [&](std::size_t at) { return ziptest::U32(built.archive, at) == 0; };
        const std::size_t local = built.localOffsets[k], central = built.centralOffsets[k];
        if (zero(local + 18) && zero(local + 22) && zero(central + 20) && zero(central + 24))
            planned[k].reference = Bytes{};
    }

    std::map<std::string, const Planned*> byPath;
    std::vector<const Planned*> unmapped;  // names beyond ASCII: their path depends on how the name is decoded
    for (const Planned& p : planned) {
        if (IsAscii(p.member.name)) {
            byPath.emplace(PathKey(p.member.name), &p);  // the first of one path
        } else {
            unmapped.push_back(&p);
        }
    }
    TZCClass zip(Utf8Decode(work.Archive().string()), u"infected");
    zip.SetExtractionFolder(Utf8Decode(work.Extraction().string()));
    zip.SetThreads(threads);
    bool ok = true;
    try {
        zip.DecryptZipArchive();
    } catch (const Exception&) {
        ok = false;
    }
    if (ok) {
        if (zip.FileList().size() != count) Fail("the list differs from the directory");
        for (std::size_t k = 0; k < count; ++k) {
            const Planned& p = planned[k];
            if (!p.reference) Fail("an archive with a member whose stream is not whole was extracted");
            const std::uint32_t declared = ziptest::U32(built.archive, built.centralOffsets[k] + 24);
            if (declared != 0xFFFFFFFFu && declared != p.reference->size()) {
                Fail("a member whose stream inflates to another size than its declared one was extracted");
            }
            if (IsAscii(p.member.name) &&
                zip.FileList()[k] != Utf8Decode(std::string(p.member.name.begin(), p.member.name.end()))) {
                Fail("the list names another member than the directory");
            }
        }
    }
    CheckFolder(work, byPath, unmapped);
    std::error_code ec;
    fs::remove_all(work.Extraction(), ec);
    return 0;
}
