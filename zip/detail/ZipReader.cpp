// The archive reader, in the order it works.
//
// Directory: the end record is looked for from the back (a comment may follow it), checked against the file, and
// its ZIP64 locator and record followed where there are some; every byte comes through a Cursor, which yields the
// bytes asked for or raises, so no size or offset in the archive is used unchecked. Every member name is checked
// before any member is written.
// Members: ExtractMembers runs up to Threads members at once on a WorkPool and takes their results in directory
// order; the first failure in that order ends the operation once the members under way are done.
// One member, in named steps: local header (it must agree with the central record), AES field, sizes (all the later
// steps read must lie in the file, and no member may overlap another), password (PBKDF2, verifier compared in
// constant time, the other encoding of a password beyond ASCII tried before it is refused), then two passes over
// the ciphertext by positioned reads in kChunkSize (1 MiB) chunks:
//   1. Authenticate: the HMAC over the whole ciphertext, compared in constant time with the stored code. Nothing is
//      decrypted before it passes. Headers are not covered by the format's code; what is read from them is checked.
//   2. Deliver: decrypt, inflate and write into a scratch file beside the member's final name, authenticating the
//      ciphertext again on the way (Recheck, on a thread of its own for members of 4 MiB or more), since the
//      archive may change between the two reads. The file is renamed into place only when the declared size, AE-1's
//      CRC and this second code all agree; otherwise it is removed. A member whose central record holds a segment
//      index (the writer's members over 8 MiB) inflates its segments at once on the pool it runs on, its ciphertext
//      authenticated again in order by a thread of its own; an index or segment that does not hold up sends the
//      member the serial way, from a fresh output.
// Memory: per member in flight, one chunk per pass, the inflater and the 4 chunks Recheck may hold (a segmented
// member: the bound its own note in SegmentedDelivery.cpp gives): flat whatever the member and archive sizes.

#include "ZipReader.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "../../foundation/Exception.h"
#include "../../foundation/Text.h"
#include "../../foundation/detail/ConstantTimeEqual.h"
#include "DataDescriptor.h"
#include "MethodDecoder.h"
#include "SegmentIndex.h"
#include "SegmentedDelivery.h"
#include "TraditionalCipher.h"
#include "Zip64.h"
#include "ZipDeflate.h"
#include "ZipFormat.h"

namespace sekvora::zip::detail {

namespace {

bool Utf8Flag(Cardinal flags) {
    return (flags & kFlagUtf8Name) != 0;
}

// The most an empty file's data takes unencrypted: nothing stored, or the empty deflate stream 03 00.
constexpr UInt64 kMaxEmptyDeflateSize = 2;

constexpr Integer kFlagStrongEncryption = 0x0040;
constexpr char16_t kNotEncryptedMessage[] = u"Unknown ZIP encryption version or not an encrypted ZIP file in ";

bool IsFolderName(const String& name) {
    return !name.empty() && name.back() == u'/';
}

bool BeyondAscii(const String& text) {
    return std::any_of(text.begin(), text.end(), [](char16_t ch) { return ch > 0x7F; });
}

TEncryptionType FlagType(Cardinal flags) {
    return (flags & kFlagEncrypted) != 0 ? TEncryptionType::etae2 : TEncryptionType::etnone;
}

// The little-endian value of `count` bytes at `at`.
UInt64 LittleEndianAt(const TBytes& bytes, std::size_t at, std::size_t count) {
    UInt64 value = 0;
    for (std::size_t i = count; i-- > 0;) value = value << 8 | bytes[at + i];
    return value;
}

// The permission bits a member records: those of the Unix mode in its external attributes where its writer was a
// Unix one and recorded any, never setuid, setgid or sticky; otherwise what a new file gets.
unsigned PermissionsOf(const TZCentralDirectoryHeader& record) {
    const auto attributes = static_cast<Cardinal>(record.ExternalFileAttributes);
    const unsigned permissions = (attributes >> 16) & 0777u;
    const bool unix = (static_cast<Cardinal>(record.Version) & 0xFF00u) == static_cast<Cardinal>(kMadeByUnix);
    return unix && permissions != 0 ? permissions : 0666u;
}

// What a committed member holds beside the data its passes counted (salt, verifier, code), counted as done.
void CountAroundTheData(const MemberEntry& entry, UInt64 counted, std::atomic<UInt64>& done) {
    if (entry.CompressedSize > counted) done.fetch_add(entry.CompressedSize - counted);
}

// Hands a finished member to its file, with the time it was last modified and its permissions.
void CommitMember(MemberOutput& out, const MemberEntry& entry) {
    if (const std::optional<struct timespec> when = MemberModificationTime(entry.Record)) out.SetModified(*when);
    out.SetPermissions(PermissionsOf(entry.Record));
    out.Commit();
}

[[noreturn]] void RefuseLocalHeaderOutside(const String& archive, const String& name) {
    throw Exception(u"%s is damaged: the local header of %s lies outside the file", {archive, name});
}

// Two central records for one local header would extract one member's data under two names.
[[noreturn]] void RefuseSharedLocalHeader(const String& archive, const String& first, const String& second) {
    throw Exception(u"%s is damaged: %s and %s share one local header", {archive, first, second});
}

// Whether every AES field after the first in `extra` repeats it byte for byte: some readers take the first, others
// the last, and each must find one key strength and one method.
bool LaterAESFieldsRepeatTheFirst(const TBytes& extra) {
    const std::optional<ExtraFieldSpan> first = FindExtraField(extra, 0, extra.size(), kAESExtraFieldID);
    if (!first) return true;
    const auto field = [&extra](const ExtraFieldSpan& span) {
        return TBytes(extra.begin() + static_cast<std::ptrdiff_t>(span.Pos),
                      extra.begin() + static_cast<std::ptrdiff_t>(span.Pos + span.Size));
    };
    for (std::size_t pos = first->Pos + first->Size;;) {
        const std::optional<ExtraFieldSpan> next = FindExtraField(extra, pos, extra.size() - pos, kAESExtraFieldID);
        if (!next) return true;
        if (field(*next) != field(*first)) return false;
        pos = next->Pos + next->Size;
    }
}

}  // namespace

// What the local header and the AES field of a member say, step by step.
struct ArchiveReader::Local {
    MemberEntry Entry;
    Cardinal Flags = 0;
    Cardinal Method = 0;
    bool Zip64Field = false;  // the local header has one, so a data descriptor has 64-bit sizes
    Cardinal Crc = 0;
    UInt64 CompressedSize = 0;  // C, from the local header
    UInt64 UncompressedSize = 0;
    String Name;
    TBytes Extra;
    UInt64 DataAt = 0;  // D: the salt, the 12-byte header or the compressed data
    Cardinal DosTime = 0;
    AESField Aes;
    MemberScheme Scheme = MemberScheme::none;
    TEncryptionType Type = TEncryptionType::etnone;
    std::size_t HeaderLength = 0;   // before the compressed data: salt and verifier, or the 12-byte header
    std::size_t TrailerLength = 0;  // after it: the authentication code
    UInt64 End = 0;                 // E: just after the member's data
    UInt64 Next = 0;                // where the next record begins: after the data descriptor, if any

    UInt64 CipherAt() const { return DataAt + HeaderLength; }
    UInt64 CipherLength() const { return End - TrailerLength - CipherAt(); }
};

// When a member was last modified: the NTFS field of its central record where it has one (UTC, in 100 ns steps),
// else its DOS date and time (local, in 2 s steps); nothing when neither holds a time.
std::optional<struct timespec> MemberModificationTime(const TZCentralDirectoryHeader& record) {
    const TBytes& extra = record.ExtraField;
    const std::size_t length = std::min<std::size_t>(extra.size(), static_cast<std::size_t>(record.ExtraFieldLength));
    const std::optional<ExtraFieldSpan> ntfs = FindExtraField(extra, 0, length, kNTFSExtraFieldID);
    // Four reserved bytes, then the attribute of tag 1 and size 24 that holds the write, access and creation times.
    if (ntfs && ntfs->Size >= 32 && LittleEndianAt(extra, ntfs->Pos + 4, 2) == 1 &&
        LittleEndianAt(extra, ntfs->Pos + 6, 2) >= 24) {
        const UInt64 written = LittleEndianAt(extra, ntfs->Pos + 8, 8);
        constexpr UInt64 kTicksPerSecond = 10000000, kEpochDifference = 11644473600;  // 1601 to 1970
        if (written != 0) {
            return timespec{static_cast<std::time_t>(Int64(written / kTicksPerSecond) - Int64(kEpochDifference)),
                            static_cast<long>(written % kTicksPerSecond * 100)};
        }
    }
    const auto time = static_cast<Cardinal>(record.LastModificationTime);
    const auto date = static_cast<Cardinal>(record.LastModificationDate);
    std::tm local{};
    local.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
    local.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    local.tm_mday = static_cast<int>(date & 0x1F);
    local.tm_hour = static_cast<int>((time >> 11) & 0x1F);
    local.tm_min = static_cast<int>((time >> 5) & 0x3F);
    local.tm_sec = static_cast<int>(time & 0x1F) * 2;
    if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday == 0) return std::nullopt;
    const std::optional<std::time_t> seconds = FromLocalTime(local);
    if (!seconds) return std::nullopt;
    return timespec{*seconds, 0};
}

MemberScheme SchemeOf(Cardinal flags, Cardinal method) {
    if (method == static_cast<Cardinal>(kMethodAES)) return MemberScheme::aes;
    if ((flags & kFlagEncrypted) == 0) return MemberScheme::none;
    return (flags & kFlagStrongEncryption) != 0 ? MemberScheme::unsupported : MemberScheme::traditional;
}

namespace {

bool HoldsUnencryptedData(Cardinal flags, Cardinal method, UInt64 compressed, UInt64 size, bool folder) {
    const bool empty = size == 0 && compressed <= kMaxEmptyDeflateSize;
    return SchemeOf(flags, method) == MemberScheme::none && !folder && !empty;
}

}  // namespace

bool HoldsUnencryptedData(const MemberEntry& e) {
    return HoldsUnencryptedData(static_cast<Cardinal>(e.Record.BitFlag), static_cast<Cardinal>(e.Record.CompressionMethod),
                                e.CompressedSize, e.UncompressedSize, IsFolderName(e.Name));
}

bool HoldsUnencryptedData(const CompactMember& m, const TBytes& arena) {
    return HoldsUnencryptedData(m.BitFlag, m.CompressionMethod, m.CompressedSize, m.UncompressedSize,
                                m.IsFolder(arena));
}

bool FindAESField(const TBytes& extra, AESField& field) {
    const MemorySource source(extra);
    Cursor x(source, String());
    for (UInt64 pos = 0; x.Fits(pos, 4);) {
        x.Seek(pos);
        const Cardinal id = x.U16();
        const Cardinal length = x.U16();
        if (!x.Fits(pos + 4, length)) return false;
        if (id == static_cast<Cardinal>(kAESExtraFieldID)) {
            field = AESField{};
            field.DataSize = length;
            if (length >= 7) {
                field.VendorVersion = x.U16();
                field.VendorId[0] = x.U8();
                field.VendorId[1] = x.U8();
                field.Strength = x.U8();
                field.Method = x.U16();
            }
            return true;
        }
        pos += 4 + length;
    }
    return false;
}

ArchiveReader::ArchiveReader(const ArchiveSource& source, String archiveName, String password)
    : FSource(source), FArchiveName(std::move(archiveName)), FPassword(std::move(password)) {}

namespace {

// The ZIP64 end record that the locator just before the end record at `at` points to, and where it lies; false
// when there is no locator. The record is looked for where the locator says and, for an archive behind other
// bytes, right before the locator. A locator without its record is a damaged archive when the end record's markers
// send the reader there (`required`), and a chance run of bytes otherwise.
bool FindZip64End(Cursor& c, UInt64 at, UInt64& recordAt, Zip64End& end, const String& archive, bool required) {
    if (at < kZip64LocatorSize) return false;
    c.Seek(at - kZip64LocatorSize);
    const TBytes locatorBytes = c.Take(kZip64LocatorSize);
    const std::optional<UInt64> stated = ReadZip64Locator(locatorBytes, 0);
    if (!stated) return false;
    const UInt64 before = at - kZip64LocatorSize;
    const UInt64 adjacent = before >= kZip64EndRecordSize ? before - kZip64EndRecordSize : before;
    const auto holdsRecord = [&c](UInt64 candidate) {
        Cardinal signature = 0;
        return c.PeekU32(candidate, signature) && signature == kZip64EndRecordSignature &&
               c.Fits(candidate, kZip64EndRecordSize);
    };
    // Some readers take the record the locator points to, others the one right before the locator: where those are
    // two records, the two kinds would read two directories.
    if (*stated != adjacent && holdsRecord(*stated) && holdsRecord(adjacent)) {
        throw Exception(u"%s is damaged: its ZIP64 end locator points to another ZIP64 end record than the one before it",
                        {archive});
    }
    for (const UInt64 candidate : {*stated, adjacent}) {
        if (holdsRecord(candidate)) {
            c.Seek(candidate);
            end = ReadZip64EndRecord(c.Take(kZip64EndRecordSize), 0, archive);
            recordAt = candidate;
            return true;
        }
    }
    if (!required) return false;
    throw Exception(u"%s is damaged: its ZIP64 end of central directory record is missing", {archive});
}

}  // namespace

// One end record candidate at `at`, whose signature has been seen: usable, or why not.
ArchiveReader::EndFailure ArchiveReader::TryEndRecord(Cursor& c, UInt64 at, UInt64& directoryStart,
                                                         UInt64& directorySize, UInt64& count, UInt64& bias) {
    c.Seek(at + 8);
    count = c.U16();
    c.Skip(2);
    directorySize = c.U32();
    UInt64 storedOffset = c.U32();
    // The directory is taken to end where the end record begins, or its ZIP64 record where there is one. Some
    // writers add the ZIP64 records while the classic fields still hold the values: the directory then ends at the
    // ZIP64 record all the same.
    UInt64 directoryEnd = at;
    const bool markers = count == kMarker16 || directorySize == kMarker32 || storedOffset == kMarker32;
    Zip64End end;
    if (FindZip64End(c, at, directoryEnd, end, FArchiveName, markers)) {
        // A classic field that holds a value rather than its marker must hold the ZIP64 record's: readers that take
        // the classic values would otherwise read another directory.
        if ((count != kMarker16 && count != end.Entries) ||
            (directorySize != kMarker32 && directorySize != end.CentralDirectorySize) ||
            (storedOffset != kMarker32 && storedOffset != end.CentralDirectoryOffset)) {
            throw Exception(u"%s is damaged: its end of central directory record and its ZIP64 one disagree",
                            {FArchiveName});
        }
        count = end.Entries;
        directorySize = end.CentralDirectorySize;
        storedOffset = end.CentralDirectoryOffset;
    }
    if (directorySize > directoryEnd) return EndFailure::beforeStart;
    directoryStart = directoryEnd - directorySize;
    Cardinal signature = 0;
    // An empty directory has no record to confirm its place, so its offset must: otherwise an end record signature
    // followed by zeros inside the real end record's comment would make the archive look empty.
    if (count == 0 && directorySize == 0)
        return storedOffset == directoryStart ? EndFailure::none : EndFailure::misplaced;
    if (!(c.PeekU32(directoryStart, signature) && signature == kCentralHeaderSignature)) return EndFailure::misplaced;
    // A directory that lies before its stated offset would have some readers shift every offset back by the
    // difference and read other local records than the stated offsets point to.
    if (storedOffset > directoryStart) return EndFailure::misplaced;
    // Bytes before the archive (a self-extractor's stub, say) shift every offset by the same amount.
    bias = directoryStart > storedOffset ? directoryStart - storedOffset : 0;
    return EndFailure::none;
}

namespace {

// The end record can only lie where its longest comment would still end the file.
constexpr UInt64 kEndRecordReach = kEndRecordSize + 0xFFFF;

// Where the zeros that end the file begin. Writers that pad their output to a whole block (bsdtar writing to a pipe)
// leave zeros after the end record; every peer reads such an archive, and zeros can hold no record, so they do not
// move the reading anywhere else.
UInt64 PaddingStart(Cursor& c, UInt64 lowest) {
    UInt64 at = c.Size();
    while (at > lowest) {
        c.Seek(at - 1);
        if (c.U8() != 0) break;
        --at;
    }
    return at;
}

}  // namespace

// The end record is the last one whose comment ends the file, or ends where the zeros padding it begin, searched
// for only as far back as the longest comment reaches: what every peer reads. A record that was spoiled (a size one
// off, a comment that is missing) makes the archive damaged; it never sends the reader to an earlier record, which
// could be one inside a member's data and so show another archive than the one peers show. Position 0 is never
// examined.
void ArchiveReader::ReadCentralDirectory() {
    Cursor c(FSource, FArchiveName);
    c.Expect(u"its end of central directory record");
    const UInt64 size = c.Size();
    const UInt64 lowest = size > kEndRecordReach ? size - kEndRecordReach : 1;
    const UInt64 padded = PaddingStart(c, lowest);
    bool incomplete = false;  // the last signature seen has no room for its record and comment
    std::vector<UInt64> later;  // signatures with room for a record, after the one examined: inside its comment
    for (UInt64 i = size >= 4 ? size - 4 : 0; i >= lowest; --i) {
        Cardinal signature = 0;
        if (!c.PeekU32(i, signature) || signature != kEndRecordSignature) continue;
        Cardinal commentLength = 0;
        const bool fits = c.Fits(i, kEndRecordSize) && (c.Seek(i + 20), commentLength = c.U16(), true);
        if (!FFoundEndRecord) incomplete = !fits || i + kEndRecordSize + commentLength > size;
        FFoundEndRecord = true;
        const UInt64 end = i + kEndRecordSize + commentLength;
        if (fits && end >= padded && end <= size) {
            RefuseSecondReading(c, later);
            return ReadDirectoryOf(c, i);
        }
        if (fits) later.push_back(i);
    }
    if (!FFoundEndRecord) throw Exception(FArchiveName + u" is not a ZIP archive");
    if (incomplete) c.Truncated();
    throw Exception(u"%s is damaged: its end of central directory record does not end the file", {FArchiveName});
}

// Readers that take the last end record signature, whatever its comment, would read one inside the comment of the
// real end record; where such a record describes a directory too, the archive has two readings and is refused.
void ArchiveReader::RefuseSecondReading(Cursor& c, const std::vector<UInt64>& later) {
    for (const UInt64 at : later) {
        UInt64 start = 0, size = 0, count = 0, bias = 0;
        bool usable = false;
        try {
            usable = TryEndRecord(c, at, start, size, count, bias) == EndFailure::none;
        } catch (const Exception&) {
            // not a record any reader could go by
        }
        if (usable) {
            throw Exception(u"%s is damaged: the comment of its end of central directory record holds another one",
                            {FArchiveName});
        }
    }
}

// Reads the directory that the end record at `at` describes, or refuses the archive as damaged.
void ArchiveReader::ReadCentralDirectory(TStringList& names) {
    ReadCentralDirectory();
    std::size_t named = 0;
    for (const CompactMember& m : FMembers) named += m.FilenameLength > 0 ? 1 : 0;
    names.reserve(names.size() + named);
    for (std::size_t k = 0; k < FMembers.size(); ++k) {
        if (FMembers[k].FilenameLength > 0) names.push_back(MemberName(k));
    }
}

void ArchiveReader::ReadDirectoryOf(Cursor& c, UInt64 at) {
    UInt64 start = 0, size = 0, count = 0, bias = 0;
    switch (TryEndRecord(c, at, start, size, count, bias)) {
        case EndFailure::none:
            return ReadRecords(c, start, size, count, bias);
        case EndFailure::beforeStart:
            throw Exception(u"%s is damaged: its central directory would begin before the start of the file",
                            {FArchiveName});
        default:
            // Reading on would report an archive of no members, and a test of it intact.
            throw Exception(u"%s is damaged: its central directory is not where its end record puts it",
                            {FArchiveName});
    }
}

// The directory is read by its size, record after record, and must hold exactly as many records as its end record
// counts: a reader that goes by the count would otherwise see other members than one that goes by the size.
void ArchiveReader::ReadRecords(Cursor& c, UInt64 start, UInt64 size, UInt64 count, UInt64 bias) {
    const UInt64 end = start + size;
    FBias = bias;
    // Sized from the end record's count as far as the directory's size bears it out, so that neither the records nor
    // the arena grow by doubling; a count that lies costs only address space.
    const UInt64 records = std::min<UInt64>(count, size / kCentralHeaderFixedSize);
    FMembers.reserve(static_cast<std::size_t>(records));
    FArena.reserve(static_cast<std::size_t>(size - records * kCentralHeaderFixedSize));
    for (UInt64 at = start; at < end; at = c.Position()) {
        Cardinal signature = 0;
        if (!c.PeekU32(at, signature) || signature != kCentralHeaderSignature) {
            if (FMembers.empty()) {
                throw Exception(u"%s is damaged: its central directory is not where its end record puts it",
                                {FArchiveName});
            }
            throw Exception(u"%s is damaged: central directory record %d is not where the one before it ends",
                            {FArchiveName, Integer(FMembers.size() + 1)});
        }
        c.Seek(at + 4);
        c.Expect(u"central directory record " + IntToStr(Int64(FMembers.size()) + 1));
        ReadRecord(c, bias);
        if (c.Position() > end) {
            throw Exception(u"%s is damaged: central directory record %d runs past the end of the directory",
                            {FArchiveName, Integer(FMembers.size())});
        }
    }
    if (FMembers.size() != count) {
        throw Exception(u"The central directory holds %s records where its end record counts %s",
                        {IntToStr(Int64(FMembers.size())), IntToStr(Int64(count))});
    }
    FindSharedHeadersAndPaths();
    FDirectoryStart = start;
}

namespace {

// Keys of members in one string, for putting members in the order of their keys without a string for each.
class KeyedMembers {
public:
    void Add(std::size_t member, const std::string& key) {
        FMembers.push_back(member);
        FStarts.push_back(FKeys.size());
        FKeys += key;
    }
    std::size_t Size() const { return FMembers.size(); }
    std::size_t Member(std::size_t i) const { return FMembers[i]; }
    std::string_view Key(std::size_t i) const {
        const std::size_t end = i + 1 < FStarts.size() ? FStarts[i + 1] : FKeys.size();
        return std::string_view(FKeys).substr(FStarts[i], end - FStarts[i]);
    }
    // Positions in key order, equal keys in the order they were added.
    std::vector<std::size_t> Sorted() const {
        std::vector<std::size_t> order(FMembers.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Ties go by position, so that no temporary buffer is needed for a stable sort.
        std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            const int order = Key(a).compare(Key(b));
            return order != 0 ? order < 0 : a < b;
        });
        return order;
    }

private:
    std::string FKeys;
    std::vector<std::size_t> FStarts, FMembers;
};

// For every member whose key an earlier one has: (member, the first member of that key), sorted by member. Members
// are met through a hash of their keys, so that no key is held but those of members whose hashes meet; there the
// keys themselves decide, so a crafted meeting of hashes costs a sort, never a wrong answer. `members` ascends.
std::vector<std::pair<std::size_t, std::size_t>> SharedKeys(const std::vector<std::size_t>& members,
                                                            const std::function<std::string(std::size_t)>& keyOf) {
    std::vector<std::pair<std::size_t, std::size_t>> hashed;  // (hash, place in `members`)
    hashed.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) hashed.emplace_back(std::hash<std::string>{}(keyOf(members[i])), i);
    std::sort(hashed.begin(), hashed.end());
    std::vector<std::pair<std::size_t, std::size_t>> later;
    for (std::size_t a = 0, b = 0; a < hashed.size(); a = b) {
        for (b = a + 1; b < hashed.size() && hashed[b].first == hashed[a].first; ++b) {}
        if (b - a < 2) continue;
        KeyedMembers keys;
        for (std::size_t i = a; i < b; ++i) keys.Add(members[hashed[i].second], keyOf(members[hashed[i].second]));
        const std::vector<std::size_t> sorted = keys.Sorted();
        for (std::size_t i = 1, first = 0; i < sorted.size(); ++i) {
            if (keys.Key(sorted[i]) != keys.Key(sorted[first])) {
                first = i;
                continue;
            }
            later.emplace_back(keys.Member(sorted[i]), keys.Member(sorted[first]));
        }
    }
    std::sort(later.begin(), later.end());
    return later;
}

std::size_t FirstOfGroup(const std::vector<std::pair<std::size_t, std::size_t>>& later, std::size_t k) {
    const auto at = std::lower_bound(later.begin(), later.end(), std::make_pair(k, std::size_t(0)));
    return at != later.end() && at->first == k ? at->second : k;
}

}  // namespace

// Which members share a local header, or a file once extracted, found by sorting rather than by a map of every
// offset and path, which would cost several times what the members themselves take.
void ArchiveReader::FindSharedHeadersAndPaths() {
    const std::size_t n = FMembers.size();
    std::vector<std::size_t> all(n);
    for (std::size_t k = 0; k < n; ++k) all[k] = k;
    FSharedPath = SharedKeys(all, [this](std::size_t k) { return MemberPathKey(MemberName(k)); });
    std::sort(all.begin(), all.end(), [this](std::size_t a, std::size_t b) {
        return std::pair(FMembers[a].LocalOffset, a) < std::pair(FMembers[b].LocalOffset, b);
    });
    for (std::size_t i = 0, first = 0; i < n; ++i) {
        if (i > 0 && FMembers[all[i]].LocalOffset == FMembers[all[first]].LocalOffset) {
            FSharedOffset.emplace_back(all[i], all[first]);
            continue;
        }
        first = i;
        FLocalOffsets.push_back(FMembers[all[i]].LocalOffset);
    }
    std::sort(FSharedOffset.begin(), FSharedOffset.end());
}

String ArchiveReader::MemberName(std::size_t k) const {
    const CompactMember& m = FMembers[k];
    const auto at = static_cast<std::size_t>(m.ArenaAt);
    return RecordName(FArena, at, m.FilenameLength, Utf8Flag(m.BitFlag), FArena, at + m.FilenameLength,
                      m.ExtraFieldLength);
}

std::size_t ArchiveReader::FirstWithSameOffset(std::size_t k) const {
    return FirstOfGroup(FSharedOffset, k);
}

MemberEntry ArchiveReader::Member(std::size_t k) const {
    const CompactMember& m = FMembers[k];
    MemberEntry e;
    TZCentralDirectoryHeader& r = e.Record;
    r.Version = m.Version;
    r.MinimumVersionToExtract = m.MinimumVersionToExtract;
    r.BitFlag = m.BitFlag;
    r.CompressionMethod = m.CompressionMethod;
    r.LastModificationTime = m.LastModificationTime;
    r.LastModificationDate = m.LastModificationDate;
    r.CRC32 = m.CRC32;
    const auto recorded = [&m](std::uint8_t deferred, UInt64 value) {
        return (m.Deferred & deferred) != 0 ? kMarker32 : static_cast<Cardinal>(value);
    };
    r.CompressedSize = recorded(CompactMember::kDeferredCompressedSize, m.CompressedSize);
    r.UncompressedSize = recorded(CompactMember::kDeferredSize, m.UncompressedSize);
    r.FilenameLength = m.FilenameLength;
    r.ExtraFieldLength = m.ExtraFieldLength;
    r.FilenameCommentLength = m.CommentLength;
    r.DiskWhereFileStarts = m.DiskWhereFileStarts;
    r.InternalFileAttributes = m.InternalFileAttributes;
    r.ExternalFileAttributes = static_cast<Integer>(m.ExternalFileAttributes);
    r.OffsetOfLocalFileHeader = recorded(CompactMember::kDeferredOffset, m.LocalOffset - FBias);
    const auto at = FArena.begin() + static_cast<std::ptrdiff_t>(m.ArenaAt);
    const auto extra = at + m.FilenameLength, comment = extra + m.ExtraFieldLength;
    r.Filename.assign(at, extra);
    r.ExtraField.assign(extra, comment);
    r.Comment.assign(comment, comment + m.CommentLength);
    e.Name = MemberName(k);
    e.LocalOffset = m.LocalOffset;
    e.CompressedSize = m.CompressedSize;
    e.UncompressedSize = m.UncompressedSize;
    e.FirstWithSameOffset = FirstWithSameOffset(k);
    e.FirstWithSamePath = FirstOfGroup(FSharedPath, k);
    return e;
}

void ArchiveReader::ReadRecord(Cursor& c, UInt64 bias) {
    CompactMember m;
    const auto u16 = [&c] { return static_cast<std::uint16_t>(c.U16()); };
    m.Version = u16();
    m.MinimumVersionToExtract = u16();
    m.BitFlag = u16();
    m.CompressionMethod = u16();
    m.LastModificationTime = u16();
    m.LastModificationDate = u16();
    m.CRC32 = c.U32();
    const Cardinal compressed = c.U32();
    const Cardinal size = c.U32();
    m.FilenameLength = u16();
    m.ExtraFieldLength = u16();
    m.CommentLength = u16();
    m.DiskWhereFileStarts = u16();
    m.InternalFileAttributes = u16();
    m.ExternalFileAttributes = c.U32();
    const Cardinal offset = c.U32();
    const TBytes variable = c.Take(std::size_t(m.FilenameLength) + m.ExtraFieldLength + m.CommentLength);
    m.ArenaAt = FArena.size();
    FArena.insert(FArena.end(), variable.begin(), variable.end());
    FDirectoryType = FlagType(m.BitFlag);
    const String name =
        RecordName(variable, 0, m.FilenameLength, Utf8Flag(m.BitFlag), variable, m.FilenameLength, m.ExtraFieldLength);
    Zip64Values values{size, compressed, offset};
    const Zip64Deferred deferred{size == kMarker32, compressed == kMarker32, offset == kMarker32};
    m.Deferred = static_cast<std::uint8_t>((deferred.UncompressedSize ? CompactMember::kDeferredSize : 0) |
                                           (deferred.CompressedSize ? CompactMember::kDeferredCompressedSize : 0) |
                                           (deferred.LocalHeaderOffset ? CompactMember::kDeferredOffset : 0));
    ApplyZip64ExtraField(variable, m.FilenameLength, m.ExtraFieldLength, deferred, values, name);
    m.LocalOffset = values.LocalHeaderOffset + bias;
    m.CompressedSize = values.CompressedSize;
    m.UncompressedSize = values.UncompressedSize;
    FMembers.push_back(m);
}

ArchiveReader::Local ArchiveReader::ReadLocalHeader(Cursor& c, std::size_t k) const {
    Local local;
    local.Entry = Member(k);
    const MemberEntry& e = local.Entry;
    Cardinal signature = 0;
    if (!c.PeekU32(e.LocalOffset, signature)) {
        RefuseLocalHeaderOutside(FArchiveName, e.Name);
    }
    if (signature != kLocalHeaderSignature) {
        throw Exception(u"%s is damaged: there is no local header where the central directory puts %s",
                        {FArchiveName, e.Name});
    }
    if (e.FirstWithSameOffset != k) RefuseSharedLocalHeader(FArchiveName, MemberName(e.FirstWithSameOffset), e.Name);
    if (e.FirstWithSamePath != k) {
        throw Exception(u"%s holds two members that extract to one file: %s and %s",
                        {FArchiveName, MemberName(e.FirstWithSamePath), e.Name});
    }
    c.Seek(e.LocalOffset + 6);
    c.Expect(u"the local header at offset " + IntToStr(Int64(e.LocalOffset)));
    const Cardinal flags = c.U16();
    local.Flags = flags;
    local.Type = FlagType(flags);
    const Cardinal method = c.U16();
    if (!IsReadableMethod(method) && method != static_cast<Cardinal>(kMethodAES)) {
        throw Exception(u"Compression type not supported: %d in %s", {Integer(method), e.Name});
    }
    local.Method = method;
    if (method != static_cast<Cardinal>(e.Record.CompressionMethod)) Disagree(e.Name, u"compression method");
    local.DosTime = c.U16();  // the original password scheme may check against it
    c.Skip(2);                // the date: the central record's time and date are the ones listed
    local.Crc = c.U32();
    local.CompressedSize = c.U32();
    local.UncompressedSize = c.U32();
    const Cardinal nameLength = c.U16();
    const Cardinal extraLength = c.U16();
    const TBytes name = c.Take(nameLength);
    c.Expect(u"the extra field of " + NameText(name, Utf8Flag(flags)));
    local.Extra = c.Take(extraLength);
    // Readers that go by the local header (libarchive) and those that go by the central record (7-Zip) take the
    // name from a Unicode Path field of their own record, so the two must name the member alike.
    local.Name = RecordName(name, Utf8Flag(flags), local.Extra);
    if (name != e.Record.Filename || local.Name != e.Name) {
        throw Exception(u"%s is damaged: the central directory names a member \"%s\", its local header \"%s\"",
                        {FArchiveName, e.Name, local.Name});
    }
    local.DataAt = c.Position();
    return local;
}

// Two readers may take a member from different records: each value that both records carry must agree, or peers
// would read another member than this reader does.
void ArchiveReader::Disagree(const String& name, const String& what) const {
    throw Exception(u"%s is damaged: the local and central records of %s disagree on its %s",
                    {FArchiveName, name, what});
}

void ArchiveReader::CheckRecordsAgree(const Local& local) const {
    const MemberEntry& e = local.Entry;
    if ((local.Flags & kFlagDataDescriptor) != 0) return;  // its sizes and CRC are the central record's
    if (local.CompressedSize != e.CompressedSize || local.UncompressedSize != e.UncompressedSize) {
        Disagree(e.Name, u"sizes");
    }
    if (local.Crc != e.Record.CRC32) Disagree(e.Name, u"CRC");
}

void ArchiveReader::ReadEncryption(Local& local) const {
    local.Scheme = SchemeOf(local.Flags, local.Method);
    // An AES field on a member of another method is damage, refused as such where the field is read.
    AESField probe;
    if (FindAESField(local.Extra, probe)) local.Scheme = MemberScheme::aes;
    switch (local.Scheme) {
        case MemberScheme::aes:
            ReadAESField(local);
            break;
        case MemberScheme::traditional:
            local.Type = TEncryptionType::etnone;
            local.HeaderLength = kTraditionalHeaderSize;
            break;
        case MemberScheme::none:
            if (FRequireEncryption) throw Exception(kNotEncryptedMessage + local.Name);
            local.Type = TEncryptionType::etnone;
            break;
        case MemberScheme::unsupported:
            throw Exception(kNotEncryptedMessage + local.Name);
    }
    if (!IsSafeMemberName(local.Entry.Name)) {
        throw Exception(u"The member name \"%s\" is refused: it would be written outside the extraction folder",
                        {local.Entry.Name});
    }
}

void ArchiveReader::ReadAESField(Local& local) const {
    AESField& aes = local.Aes;
    if (!FindAESField(local.Extra, aes) || aes.DataSize != 7) throw Exception(kNotEncryptedMessage + local.Name);
    if (local.Method != static_cast<Cardinal>(kMethodAES)) {
        throw Exception(u"%s is damaged: %s has an AES field but compression method %d",
                        {FArchiveName, local.Name, Integer(local.Method)});
    }

    local.Type = TEncryptionType::etae2;
    const String vendor = String{static_cast<char16_t>(aes.VendorId[0]), static_cast<char16_t>(aes.VendorId[1]), u'-'} +
                          IntToStr(aes.VendorVersion);
    if (vendor != u"AE-1" && vendor != u"AE-2") throw Exception(u"Unsupported encryption version in " + local.Name);
    if (aes.VendorVersion == 1) {
        // CRC-32 of no bytes is 0, so an empty AE-1 member carries 0 rightly.
        if (local.Crc == 0 && local.UncompressedSize != 0) {
            throw Exception(u"Inconsistent encryption attributes (CRC) in " + local.Name);
        }
        local.Type = TEncryptionType::etae1;
    }
    if (aes.Strength < 1 || aes.Strength > 3) {
        throw Exception(u"Unsupported AES key strength %d in %s (1, 2 or 3 expected)",
                        {Integer(aes.Strength), local.Name});
    }
    if (!IsReadableMethod(aes.Method)) throw Exception(u"Type of compression not supported in " + local.Name);
    if (!LaterAESFieldsRepeatTheFirst(local.Extra) || !LaterAESFieldsRepeatTheFirst(local.Entry.Record.ExtraField))
        throw Exception(u"%s is damaged: %s has AES fields that disagree", {FArchiveName, local.Name});
    AESField central;
    if (!FindAESField(local.Entry.Record.ExtraField, central) || central.DataSize != aes.DataSize ||
        central.VendorVersion != aes.VendorVersion || central.VendorId[0] != aes.VendorId[0] ||
        central.VendorId[1] != aes.VendorId[1] || central.Strength != aes.Strength || central.Method != aes.Method) {
        Disagree(local.Name, u"AES field");
    }
    local.Method = aes.Method;
    local.HeaderLength = SaltSize(aes.Strength) + kVerifierSize;
    local.TrailerLength = kAuthCodeSize;
}

// Sizes deferred to the local ZIP64 field are taken from it; where a data descriptor follows the data, the central
// record's sizes and CRC stand for the local header's zeros.
void ArchiveReader::ResolveLocalSizes(Local& local) const {
    local.Zip64Field = FindExtraField(local.Extra, 0, local.Extra.size(), kZip64ExtraFieldID).has_value();
    Zip64Values values{local.UncompressedSize, local.CompressedSize, 0};
    const Zip64Deferred deferred{local.UncompressedSize == kMarker32, local.CompressedSize == kMarker32, false};
    if ((local.Flags & kFlagDataDescriptor) != 0) {
        const MemberEntry& e = local.Entry;
        // AES writers put zeros here, or the values themselves; readers that go by the local header where it holds
        // values (libarchive) would read other values than the central ones. Info-ZIP's ZipCrypto members carry
        // other bytes here beside their descriptor, so only AES members are held to it.
        const auto differs = [](UInt64 stated, UInt64 central) {
            return stated != 0 && stated != kMarker32 && stated != central;
        };
        if (local.Method == static_cast<Cardinal>(kMethodAES)) {
            if (differs(local.CompressedSize, e.CompressedSize) || differs(local.UncompressedSize, e.UncompressedSize))
                Disagree(e.Name, u"sizes");
            if (local.Crc != 0 && local.Crc != e.Record.CRC32) Disagree(e.Name, u"CRC");
        }
        local.Crc = e.Record.CRC32;
        local.CompressedSize = e.CompressedSize;
        local.UncompressedSize = e.UncompressedSize;
        return;
    }
    ApplyZip64ExtraField(local.Extra, 0, local.Extra.size(), deferred, values, local.Name);
    local.CompressedSize = values.CompressedSize;
    local.UncompressedSize = values.UncompressedSize;
}

// Members that carry no encrypted data: a folder entry, and an empty file stored without encryption (libarchive
// writes empty files so). Anything else without the encryption flag goes on to be refused. A folder entry may be
// encrypted around nothing, as some writers make it: salt, verifier, an empty (perhaps deflated) text and the code.
bool ArchiveReader::CarriesNoData(const Local& local) const {
    const String& name = local.Entry.Name;
    const bool empty = local.Entry.UncompressedSize == 0 && local.UncompressedSize == 0;
    if (IsFolderName(name)) {
        const bool sealed = (local.Flags & kFlagEncrypted) != 0;
        const UInt64 mostAround = sealed ? MemberOverhead(3) : 0;
        if (!empty || local.Entry.CompressedSize > mostAround + kMaxEmptyDeflateSize) {
            throw Exception(u"The folder entry %s holds data", {name});
        }
        // One sealed around its empty text is checked as any member is before the folder is made.
        return !sealed || local.Entry.CompressedSize == 0;
    }
    return (local.Flags & kFlagEncrypted) == 0 && empty && local.Entry.CompressedSize <= kMaxEmptyDeflateSize;
}

bool ArchiveReader::DeliverWithoutData(std::size_t k, const Local& local, ExtractSink& sink) const {
    if (!CarriesNoData(local)) return false;
    const String& name = local.Entry.Name;
    if (!name.empty() && name.back() == u'/') {
        sink.MakeFolder(k, name);
    } else {
        CommitMember(*sink.Open(k, name), local.Entry);
    }
    return true;
}

ArchiveReader::Local ArchiveReader::CheckLayout(Cursor& c, std::size_t k, bool& hasData) const {
    Local local = ReadLocalHeader(c, k);
    ResolveLocalSizes(local);
    hasData = false;
    if (CarriesNoData(local)) {
        local.Next = local.DataAt + local.CompressedSize;
        return local;
    }
    ReadEncryption(local);
    const bool emptyInBoth = local.CompressedSize == 0 && local.UncompressedSize == 0 &&
                             local.Entry.CompressedSize == 0 && local.Entry.UncompressedSize == 0;
    if (local.Scheme == MemberScheme::aes && emptyInBoth) {
        local.Next = local.DataAt;
        return local;
    }
    CheckSizes(c, local);
    hasData = true;
    return local;
}

UInt64 ArchiveReader::MemberExtent(std::size_t k) const {
    Cursor c(FSource, FArchiveName);
    bool hasData = false;
    const Local local = CheckLayout(c, k, hasData);
    return local.Next - FMembers[k].LocalOffset;
}

bool ArchiveReader::OpensMember(std::size_t k, bool& opens) const {
    Cursor c(FSource, FArchiveName);
    bool hasData = false;
    const Local local = CheckLayout(c, k, hasData);
    // Only AES members have a verification value to try a password on without reading their data.
    if (!hasData || local.Scheme != MemberScheme::aes) return false;
    opens = TryPassword(c, local).has_value();
    return true;
}

// Everything the key derivation and the later steps read must lie in the file before a key is derived.
void ArchiveReader::CheckSizes(Cursor& c, Local& local) const {
    c.Seek(local.DataAt);
    c.Expect(u"the data of " + local.Name);
    c.Require(local.HeaderLength);
    local.End = local.DataAt + local.CompressedSize;
    UInt64 after = local.End;
    if ((local.Flags & kFlagDataDescriptor) != 0 && c.Fits(local.End, 0)) {
        c.Seek(local.End);
        const TBytes tail =
            c.Take(static_cast<std::size_t>(std::min<UInt64>(kDataDescriptorMaxSize, c.Size() - local.End)));
        const DescribedMember central{local.Crc, local.Type != TEncryptionType::etae2, local.CompressedSize,
                                      local.UncompressedSize};
        after += CheckDataDescriptor(tail, 0, local.Zip64Field, central, local.Name);
    }
    local.Next = after;
    Cardinal next = 0;
    if (!c.PeekU32(after, next) || (next != kLocalHeaderSignature && next != kCentralHeaderSignature)) {
        throw Exception(u"File offset not found: " + local.Name);
    }
    // Members may not overlap, or a small archive could hold many members each holding the others. An offset
    // where no local header is found belongs to a member that is refused for it.
    bool overlaps = local.End > FDirectoryStart;
    const UInt64 from = local.Entry.LocalOffset;
    for (auto at = std::upper_bound(FLocalOffsets.begin(), FLocalOffsets.end(), from);
         !overlaps && at != FLocalOffsets.end() && *at < local.End; ++at) {
        overlaps = c.PeekU32(*at, next) && next == kLocalHeaderSignature;
    }
    if (overlaps) {
        throw Exception(u"%s is damaged: the data of %s runs into the next member", {FArchiveName, local.Name});
    }
    if (local.CompressedSize < local.HeaderLength + local.TrailerLength) {
        throw Exception(u"The compressed size of %s is too small for an encrypted member", {local.Name});
    }
}

std::optional<MemberKeys> ArchiveReader::TryPassword(Cursor& c, const Local& local) const {
    c.Seek(local.DataAt);
    const TBytes salt = c.Take(SaltSize(local.Aes.Strength));
    const TBytes stored = c.Take(kVerifierSize);
    const String& password = FPassword.Get();
    const bool utf8 = NeedsUtf8(password);
    const auto derive = [&](bool asUtf8) {
        const sekvora::detail::SecretText bytes(PasswordBytes(password, asUtf8));
        return DeriveMemberKeys(bytes.Get(), salt);
    };
    MemberKeys keys = derive(utf8);
    bool verified = sekvora::detail::ConstantTimeEqual(keys.Verifier.data(), stored.data(), kVerifierSize);
    // Writers disagree on the bytes of a password beyond ASCII: 7-Zip takes
    // its UTF-8, older writers one byte per character. The other form is
    // tried before the password is refused.
    if (!verified && BeyondAscii(password)) {
        keys = derive(!utf8);
        verified = sekvora::detail::ConstantTimeEqual(keys.Verifier.data(), stored.data(), kVerifierSize);
    }
    if (!verified) return std::nullopt;
    return keys;
}

MemberKeys ArchiveReader::VerifyPassword(Cursor& c, const Local& local) const {
    std::optional<MemberKeys> keys = TryPassword(c, local);
    if (!keys) throw Exception(u"Code verification FAILED in " + local.Name);
    return std::move(*keys);
}

namespace {

// Walks a member's ciphertext in chunks, honouring a cancel between them.
template <class Buffer, class F>
void ForEachChunk(Cursor& c, UInt64 at, UInt64 length, const EngineControl& control, Buffer& buffer, F&& step) {
    c.Seek(at);
    c.Require(length);
    while (length > 0) {
        if (control.Cancelling()) throw Cancelled{};
        const std::size_t piece = static_cast<std::size_t>(std::min<UInt64>(length, buffer.size()));
        c.Read(buffer.data(), piece);
        step(buffer.data(), piece);
        length -= piece;
    }
}

// From this size on, a pass over a member's ciphertext has a thread of its own beside it: reading ahead for the
// first, authenticating for the second, and a member's content is written on one. Below it, starting a thread costs
// more than it saves.
constexpr UInt64 kOwnThreadFrom = UInt64(4) << 20;
constexpr std::size_t kReadAheadDepth = 3;  // chunks: one being hashed, two being read

// A member shorter than a chunk gets a buffer of its length: a million tiny members would otherwise each have a
// mebibyte allocated and zeroed for every pass.
std::size_t ChunkFor(UInt64 length) {
    return static_cast<std::size_t>(std::clamp<UInt64>(length, 1, kChunkSize));
}

// The second authentication of a member's ciphertext, beside its decryption: inline for a small member, on a
// thread of its own for a large one, where it would otherwise add a third to the member's time.
class Recheck {
public:
    Recheck(const TBytes& authKey, UInt64 length) {
        if (length < kOwnThreadFrom) {
            FInline.emplace(authKey);
        } else {
            FPipe = std::make_unique<AuthPipe>(kDepth);
            FPipe->Begin(authKey);
        }
    }
    void Update(const Byte* data, std::size_t n) {
        if (FInline) return FInline->Update(data, n);
        FPipe->Push(std::make_shared<const TBytes>(data, data + n));
    }
    std::array<Byte, kAuthCodeSize> Final() { return FInline ? FInline->Final() : FPipe->Finish(); }

private:
    static constexpr std::size_t kDepth = 4;  // chunks of ciphertext held, per member in flight
    std::optional<MemberAuthenticator> FInline;
    std::unique_ptr<AuthPipe> FPipe;
};

// The member's ciphertext is read twice, to authenticate it and to deliver it, in the same chunks: each pass counts
// its share of each chunk as done, so that progress moves while a large member is authenticated too.
std::size_t FirstPassShare(std::size_t n) {
    return n / 2;
}

}  // namespace

ArchiveReader::AuthCode ArchiveReader::Authenticate(Cursor& c, const Local& local, const MemberKeys& keys,
                                                       const EngineControl& control, std::atomic<UInt64>& done) const {
    MemberAuthenticator auth(keys.AuthKey.Get());
    const auto step = [&](const Byte* data, std::size_t n) {
        auth.Update(data, n);
        done.fetch_add(FirstPassShare(n), std::memory_order_relaxed);
    };
    if (local.CipherLength() < kOwnThreadFrom) {
        TBytes buffer(ChunkFor(local.CipherLength()));
        ForEachChunk(c, local.CipherAt(), local.CipherLength(), control, buffer, step);
    } else {
        // This pass is bound by SHA-1 alone once the copies out of the page cache run beside it.
        c.Seek(local.CipherAt());
        ReadAhead ahead(c, local.CipherLength(), kChunkSize, kReadAheadDepth);
        for (std::span<const Byte> chunk = ahead.Next(); !chunk.empty(); chunk = ahead.Next()) {
            if (control.Cancelling()) throw Cancelled{};
            step(chunk.data(), chunk.size());
        }
    }
    const auto code = auth.Final();
    const TBytes stored = c.Take(kAuthCodeSize);
    if (!sekvora::detail::ConstantTimeEqual(code.data(), stored.data(), kAuthCodeSize)) {
        throw Exception(u"Authentication code verification failed in " + local.Name);
    }
    return code;
}

// The ciphertext is read a second time here, and whoever can write the archive could change it between the two
// reads: counter mode would hand their changes through. So what is decrypted is authenticated again, and nothing is
// committed unless it carries the code verified before.
void ArchiveReader::Deliver(Cursor& c, std::size_t k, const Local& local, const MemberKeys& keys,
                             const AuthCode& code, ExtractSink& sink, const EngineControl& control,
                             std::atomic<UInt64>& done) const {
    // A member of ours with a segment index inflates on every core; one whose index or segments do not hold up
    // takes the serial way below, from a fresh output, and so gets exactly the serial result.
    const std::optional<SegmentIndex> segments =
        local.Method == static_cast<Cardinal>(kMethodDeflated) ? FindSegmentIndex(local.Entry.Record) : std::nullopt;
    if (segments) {
        const std::unique_ptr<MemberOutput> out = sink.Open(k, local.Entry.Name);
        const SegmentedMemberRun member{FSource, FArchiveName, local.Entry.Name, local.CipherAt(), local.CipherLength(),
                                      local.Entry.UncompressedSize, local.Type == TEncryptionType::etae1, local.Crc,
                                      keys, code, *FSegmentInflater};
        if (out->WritesAt() && DeliverSegmented(*segments, member, *out, control, done)) {
            ++FDeliveredInSegments;
            CommitMember(*out, local.Entry);
            CountAroundTheData(local.Entry, local.CipherLength(), done);
            return;
        }
    }
    MemberCipher cipher(keys.Key.Get());
    Recheck recheck(keys.AuthKey.Get(), local.CipherLength());
    const auto unwrap = [&](Byte* data, std::size_t n) {
        recheck.Update(data, n);
        cipher.Apply(data, data, n);
    };
    const auto beforeCommit = [&] {
        if (!sekvora::detail::ConstantTimeEqual(recheck.Final().data(), code.data(), kAuthCodeSize)) {
            throw Exception(u"Authentication code verification failed in " + local.Entry.Name);
        }
    };
    Decode(c, k, local, unwrap, beforeCommit, sink, control, done, true);
}

// The header's check byte catches all but one wrong password in 256; the CRC, checked before the member is
// committed, catches the rest. Writers take a password beyond ASCII as UTF-8 or as one byte per character, as
// with AES.
void ArchiveReader::DeliverTraditional(Cursor& c, std::size_t k, const Local& local, ExtractSink& sink,
                                        const EngineControl& control, std::atomic<UInt64>& done) const {
    const String& password = FPassword.Get();
    if (password.empty()) throw Exception(u"A password is required");
    c.Seek(local.DataAt);
    const TBytes header = c.Take(kTraditionalHeaderSize);
    const Byte check = TraditionalCheckByte(local.Flags, local.Crc, local.DosTime);
    const auto open = [&](bool asUtf8) {
        const sekvora::detail::SecretText bytes(PasswordBytes(password, asUtf8));
        auto decryptor = std::make_unique<TraditionalDecryptor>(bytes.Get());
        return decryptor->AcceptHeader(header.data(), check) ? std::move(decryptor) : nullptr;
    };
    const bool utf8 = NeedsUtf8(password);
    std::unique_ptr<TraditionalDecryptor> decryptor = open(utf8);
    if (!decryptor && BeyondAscii(password)) decryptor = open(!utf8);
    if (!decryptor) throw Exception(u"Code verification FAILED in " + local.Name);
    Decode(c, k, local, [&](Byte* data, std::size_t n) { decryptor->Apply(data, data, n); }, {}, sink, control, done,
           false);
}

// Every member's data ends here: unwrapped piece by piece (decrypted, or left as it is), decoded by its method,
// bounded by its declared size, and checked by its CRC wherever the CRC means something (all but AE-2) before
// `beforeCommit` has the last word. `firstPassDone` says a first pass over the data has counted half of it.
void ArchiveReader::Decode(Cursor& c, std::size_t k, const Local& local, const Unwrap& unwrap,
                            const std::function<void()>& beforeCommit, ExtractSink& sink,
                            const EngineControl& control, std::atomic<UInt64>& done, bool firstPassDone) const {
    const String& name = local.Entry.Name;
    const UInt64 declared = local.Entry.UncompressedSize;
    const bool checkCrc = local.Type != TEncryptionType::etae2;
    const std::unique_ptr<MethodDecoder> decoder = MakeMethodDecoder(local.Method, local.Flags, declared, name);
    const bool folder = IsFolderName(name);
    std::unique_ptr<MemberOutput> out = folder ? MakeDiscardSink()->Open(k, name) : sink.Open(k, name);
    // Where inflating is the work, the writes would add to it; a member deflate could not shrink is a copy, whose
    // writes hide behind the second authentication anyway, and handing them over only costs it.
    if (!folder && declared >= kOwnThreadFrom && local.CipherLength() < declared) out = WriteBehind(std::move(out));
    UInt64 produced = 0;
    Cardinal crc = 0;
    const Output emit = [&](const Byte* data, std::size_t n) {
        if (n > declared - produced) throw Exception(u"%s inflates beyond its declared size", {name});
        if (checkCrc) crc = Crc32(crc, data, n);
        out->Write(data, n);
        produced += n;
    };
    sekvora::detail::SecretBytes buffer(ChunkFor(local.CipherLength()));  // plaintext once decrypted
    ForEachChunk(c, local.CipherAt(), local.CipherLength(), control, buffer, [&](Byte* data, std::size_t n) {
        if (unwrap) unwrap(data, n);
        if (decoder->Feed(data, n, emit) != n) {
            throw Exception(u"The compressed data of %s holds data after the end of the member", {name});
        }
        done.fetch_add(firstPassDone ? n - FirstPassShare(n) : n, std::memory_order_relaxed);
    });
    if (local.CipherLength() > 0 && !decoder->Finished()) {
        throw Exception(u"The compressed data of %s ends before the end of its stream", {name});
    }
    if (produced != declared) throw Exception(u"%s holds fewer bytes than its declared size", {name});
    if (checkCrc && crc != local.Crc) {
        if (local.Scheme == MemberScheme::traditional) {
            throw Exception(u"The CRC of %s does not match its content: the password is wrong or the member was changed",
                            {name});
        }
        throw Exception(u"The CRC of %s does not match its content", {name});
    }
    if (beforeCommit) beforeCommit();
    CommitMember(*out, local.Entry);
    if (folder) sink.MakeFolder(k, name);
    CountAroundTheData(local.Entry, local.CipherLength(), done);
}

void CommitTurns::Begin(const std::vector<std::size_t>& order, std::size_t members) {
    std::lock_guard<std::mutex> lock(FLock);
    FPlace.assign(members, kOutside);
    for (std::size_t i = 0; i < order.size(); ++i) FPlace[order[i]] = i;
    FTurn = 0;
    FFailed = false;
}

void CommitTurns::WaitFor(std::size_t k) {
    std::unique_lock<std::mutex> lock(FLock);
    if (k >= FPlace.size() || FPlace[k] == kOutside) return;
    const std::size_t place = FPlace[k];
    FChanged.wait(lock, [&] { return FFailed || FTurn >= place; });
    if (FFailed) throw Exception(u"The extraction ended before this member was committed");
}

void CommitTurns::Pass() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        ++FTurn;
    }
    FChanged.notify_all();
}

void CommitTurns::Fail() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FFailed = true;
    }
    FChanged.notify_all();
}

namespace {

// A member's output whose commit waits for the member's turn.
class OrderedOutput : public MemberOutput {
public:
    OrderedOutput(std::unique_ptr<MemberOutput> inner, CommitTurns& turns, std::size_t k)
        : FInner(std::move(inner)), FTurns(turns), FIndex(k) {}
    void Write(const Byte* data, std::size_t length) override { FInner->Write(data, length); }
    void SetModified(const struct timespec& when) override { FInner->SetModified(when); }
    void SetPermissions(unsigned permissions) override { FInner->SetPermissions(permissions); }
    bool WritesAt() const override { return FInner->WritesAt(); }
    void WriteAt(UInt64 offset, const Byte* data, std::size_t length) override {
        FInner->WriteAt(offset, data, length);
    }
    void Commit() override {
        FTurns.WaitFor(FIndex);
        FInner->Commit();
    }

private:
    std::unique_ptr<MemberOutput> FInner;
    CommitTurns& FTurns;
    std::size_t FIndex;
};

class OrderedSink : public ExtractSink {
public:
    OrderedSink(ExtractSink& inner, CommitTurns& turns) : FInner(inner), FTurns(turns) {}
    std::unique_ptr<MemberOutput> Open(std::size_t index, const String& name) override {
        return std::make_unique<OrderedOutput>(FInner.Open(index, name), FTurns, index);
    }
    void MakeFolder(std::size_t index, const String& name) override { FInner.MakeFolder(index, name); }

private:
    ExtractSink& FInner;
    CommitTurns& FTurns;
};

}  // namespace

TEncryptionType ArchiveReader::ExtractMember(std::size_t k, ExtractSink& target, const EngineControl& control,
                                              std::atomic<UInt64>& done) const {
    OrderedSink sink(target, FTurns);
    Cursor c(FSource, FArchiveName);
    Local local = ReadLocalHeader(c, k);
    ResolveLocalSizes(local);
    if (CarriesNoData(local) && local.Entry.CompressedSize > 0) {
        // The few bytes an empty member may carry unencrypted are read as any member's are, as every peer's decoder
        // reads them: only a whole stream that gives nothing (03 00) passes, never a cut or a stray byte.
        local.End = local.DataAt + local.Entry.CompressedSize;
        Decode(c, k, local, {}, {}, sink, control, done, false);
        return local.Type;
    }
    if (DeliverWithoutData(k, local, sink)) {
        // Its few bytes (an empty deflate stream, say) count towards the total as any member's do.
        done.fetch_add(local.Entry.CompressedSize, std::memory_order_relaxed);
        return local.Type;
    }
    ReadEncryption(local);
    CheckRecordsAgree(local);
    const bool emptyInBoth = local.CompressedSize == 0 && local.UncompressedSize == 0 &&
                             local.Entry.CompressedSize == 0 && local.Entry.UncompressedSize == 0;
    if (local.Scheme == MemberScheme::aes && emptyInBoth) {
        // An empty file as some writers store it: the AES field, but no salt, verifier or code. Both records must
        // say so, or zeroing the local sizes alone would pass a member off as empty without authenticating it.
        CommitMember(*sink.Open(k, local.Entry.Name), local.Entry);
        return local.Type;
    }
    CheckSizes(c, local);
    if (local.Scheme == MemberScheme::aes) {
        const MemberKeys keys = VerifyPassword(c, local);
        const AuthCode code = Authenticate(c, local, keys, control, done);
        Deliver(c, k, local, keys, code, sink, control, done);
    } else if (local.Scheme == MemberScheme::traditional) {
        DeliverTraditional(c, k, local, sink, control, done);
    } else {
        Decode(c, k, local, {}, {}, sink, control, done, false);
    }
    return local.Type;
}

void ArchiveReader::RefuseUnencrypted(const std::vector<bool>& selected) const {
    if (!FRequireEncryption) return;
    String names;
    for (std::size_t k = 0; k < FMembers.size(); ++k) {
        if ((selected.empty() || selected[k]) && HoldsUnencryptedData(FMembers[k], FArena)) {
            names += (names.empty() ? String() : String(u", ")) + MemberName(k);
        }
    }
    if (!names.empty()) throw Exception(kNotEncryptedMessage + names);
}

namespace {

void RefuseName(const String& name) {
    if (name.empty()) throw Exception(u"The member name is empty");
    if (name.find(u'\0') != String::npos) {
        throw Exception(u"The member name \"%s\" is refused: it holds a NUL character", {name});
    }
    if (!IsSafeMemberName(name)) {
        throw Exception(u"The member name \"%s\" is refused: it would be written outside the extraction folder",
                        {name});
    }
    if (!IsFolderName(name) && MemberPathParts(name).empty()) {
        throw Exception(u"The member name \"%s\" is refused: it names the extraction folder itself", {name});
    }
}

// Every folder path (as MemberPathKey spells it) that member `name` needs: the ones its path runs through, and its
// own where it is a folder entry.
template <typename F>
void ForEachFolderNeeded(const String& name, const F& each) {
    const std::vector<std::string> parts = MemberPathParts(name);
    std::string path;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        path += "/" + parts[i];
        if (i + 1 < parts.size() || IsFolderName(name)) each(path);
    }
}

// The first member in the run that needs as a folder the path of a file member, as (file, that member); nothing
// when no file is in another member's way. The folders are held as hashes; only files whose hash meets one are
// looked at by their paths, in a second pass.
std::optional<std::pair<std::size_t, std::size_t>> FileInAFoldersWay(const ArchiveReader& reader,
                                                                      const std::vector<std::size_t>& order) {
    const std::hash<std::string> hash;
    std::vector<std::size_t> folders;
    for (const std::size_t k : order) {
        ForEachFolderNeeded(reader.MemberName(k), [&](const std::string& path) { folders.push_back(hash(path)); });
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    std::map<std::string, std::size_t> files;  // path of each file whose hash meets a folder's
    std::map<std::string, std::size_t> needed;  // of those paths, the first member that needs it as a folder
    for (const std::size_t k : order) {
        const String name = reader.MemberName(k);
        const std::string path = MemberPathKey(name);
        if (IsFolderName(name) || path.empty()) continue;
        if (std::binary_search(folders.begin(), folders.end(), hash(path))) files.emplace(path, k);
    }
    if (files.empty()) return std::nullopt;
    for (const std::size_t k : order) {
        ForEachFolderNeeded(reader.MemberName(k), [&](const std::string& path) {
            if (files.count(path) != 0) needed.emplace(path, k);
        });
    }
    for (const auto& [path, k] : files) {
        if (const auto folder = needed.find(path); folder != needed.end()) return std::make_pair(k, folder->second);
    }
    return std::nullopt;
}

// Two members of one path, or a file where another member needs a folder ("x" beside "x/" or "x/y"), in any order:
// whichever came second would fail after the first was written.
void RefuseClashes(const ArchiveReader& reader, const std::vector<std::size_t>& order) {
    std::vector<std::size_t> files;
    for (const std::size_t k : order) {
        if (!reader.Compact(k).IsFolder(reader.Arena())) files.push_back(k);
    }
    const auto same = SharedKeys(files, [&reader](std::size_t k) { return MemberPathKey(reader.MemberName(k)); });
    // Of the files that share a path, the pair whose second member comes first in the run.
    for (const auto& [second, first] : same) {
        if (MemberPathParts(reader.MemberName(second)).empty()) continue;
        throw Exception(u"%s holds two members that extract to one file: %s and %s",
                        {reader.ArchiveName(), reader.MemberName(first), reader.MemberName(second)});
    }
    if (const auto clash = FileInAFoldersWay(reader, order)) {
        throw Exception(u"%s holds %s as a file and as a folder of %s",
                        {reader.ArchiveName(), reader.MemberName(clash->first), reader.MemberName(clash->second)});
    }
}

// The members a run takes, every name among them and every place the directory alone shows to be wrong checked before
// any member is written, so that a refused one leaves nothing behind.
std::vector<std::size_t> MembersToRun(const ArchiveReader& reader, const MemberRun& run, UInt64& total) {
    std::vector<std::size_t> order;
    total = 0;
    for (std::size_t k = 0; k < reader.MemberCount(); ++k) {
        if (!run.Selected.empty() && !run.Selected[k]) continue;
        RefuseName(reader.MemberName(k));
        total += reader.Compact(k).CompressedSize;
        order.push_back(k);
    }
    RefuseClashes(reader, order);
    for (const std::size_t k : order) {
        const std::size_t first = reader.FirstWithSameOffset(k);
        if (first != k) RefuseSharedLocalHeader(reader.ArchiveName(), reader.MemberName(first), reader.MemberName(k));
        // No member can begin inside the directory or after it (in a record's extra field, or the comment).
        const UInt64 offset = reader.Compact(k).LocalOffset;
        if (offset >= reader.ArchiveSize()) RefuseLocalHeaderOutside(reader.ArchiveName(), reader.MemberName(k));
        if (offset >= reader.DirectoryStart()) {
            throw Exception(u"%s is damaged: the local header of %s lies in or after its central directory",
                            {reader.ArchiveName(), reader.MemberName(k)});
        }
    }
    return order;
}

}  // namespace

TEncryptionType ExtractMembers(const ArchiveReader& reader, const EngineControl& control, const MemberJob& extract,
                               const MemberRun& run) {
    UInt64 total = 0;
    const std::vector<std::size_t> order = MembersToRun(reader, run, total);
    reader.Turns().Begin(order, reader.MemberCount());
    reader.RefuseUnencrypted(run.Selected);
    std::atomic<UInt64> done{0};
    ProgressPacer pacer(control, total);
    const auto report = [&](std::size_t i, bool force) {
        pacer.Update(std::min(done.load(std::memory_order_relaxed), total),
                     i < order.size() ? reader.MemberName(order[i]) : String(), force);
    };
    TEncryptionType type = reader.DirectoryType();
    std::exception_ptr failure;
    std::vector<std::pair<std::size_t, std::exception_ptr>> reported;
    {
        const unsigned threads = std::max(1u, control.Threads);
        // At most `threads` members are under way, each in the slot of its place in the run modulo `threads`.
        std::vector<std::future<TEncryptionType>> results(threads);
        WorkPool pool(threads);
        // Whatever ends the run, no member may stay waiting for a turn while the pool waits for its workers.
        struct EndTurns {
            CommitTurns& Turns;
            ~EndTurns() { Turns.Fail(); }
        } endTurns{reader.Turns()};
        std::size_t next = 0;
        for (std::size_t i = 0; i < order.size(); ++i) {
            while (!failure && next < order.size() && next < i + threads) {
                results[next % threads] = pool.Submit([&, k = order[next]] { return extract(k, done); });
                ++next;
            }
            if (i >= next) break;
            report(i, true);
            if (control.ThrowIfCancelled) control.ThrowIfCancelled();
            std::future<TEncryptionType>& result = results[i % threads];
            while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
                if (control.ThrowIfCancelled) control.ThrowIfCancelled();
                report(i, false);
            }
            try {
                type = result.get();
                reader.Turns().Pass();
            } catch (const Cancelled&) {
                if (control.ThrowIfCancelled) control.ThrowIfCancelled();
                throw;
            } catch (const Exception&) {
                if (run.OnFailure) {
                    reported.emplace_back(order[i], std::current_exception());
                    reader.Turns().Pass();
                } else if (!failure) {
                    failure = std::current_exception();
                    reader.Turns().Fail();
                }
            } catch (...) {
                if (!failure) failure = std::current_exception();
                reader.Turns().Fail();
            }
        }
    }
    // A worker may drop its hold on a member's exception after this thread has read it, and only the pool's
    // join orders that release after the read: the reasons are read once the pool has ended.
    for (const auto& [k, error] : reported) {
        try {
            std::rethrow_exception(error);
        } catch (const Exception& e) {
            run.OnFailure(k, e.Message());
        }
    }
    if (failure) std::rethrow_exception(failure);
    report(order.size(), true);
    return type;
}

class MemoryOutput : public MemberOutput {
public:
    MemoryOutput(MemorySink& sink, std::size_t index, String name)
        : FSink(sink), FIndex(index), FName(std::move(name)) {}
    // An output abandoned for the serial way gives back what it held.
    ~MemoryOutput() override { FSink.Account(FName, 0, FContent.size()); }
    void Write(const Byte* data, std::size_t length) override {
        FSink.Account(FName, length);
        FContent.insert(FContent.end(), data, data + length);
    }
    bool WritesAt() const override { return true; }
    void WriteAt(UInt64 offset, const Byte* data, std::size_t length) override {
        std::lock_guard<std::mutex> lock(FLock);
        const UInt64 end = offset + length;
        if (end > FContent.size()) {
            FSink.Account(FName, static_cast<std::size_t>(end - FContent.size()));
            FContent.resize(static_cast<std::size_t>(end));
        }
        std::copy(data, data + length, FContent.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    void Commit() override { FSink.Keep(FIndex, FName, std::move(FContent)); }

private:
    std::mutex FLock;
    MemorySink& FSink;
    std::size_t FIndex;
    String FName;
    TBytes FContent;
};

std::unique_ptr<MemberOutput> MemorySink::Open(std::size_t index, const String& name) {
    return std::make_unique<MemoryOutput>(*this, index, name);
}

void MemorySink::Account(const String& name, std::size_t count, std::size_t released) {
    std::lock_guard<std::mutex> lock(FLock);
    FHeld -= std::min(released, FHeld);
    if (count > FLimit - FHeld) throw Exception(u"Extracting %s would pass the memory limit of the extraction", {name});
    FHeld += count;
}

void MemorySink::Keep(std::size_t index, String name, TBytes content) {
    std::lock_guard<std::mutex> lock(FLock);
    const auto at = std::upper_bound(FIndices.begin(), FIndices.end(), index);
    const auto offset = at - FIndices.begin();
    FIndices.insert(at, index);
    Members.insert(Members.begin() + offset, {std::move(name), std::move(content)});
}

TEncryptionType ReadArchiveFromMemory(const TBytes& archive, const String& archiveName, const String& password,
                                      ExtractSink& sink, TStringList& names, unsigned threads,
                                      bool requireEncryption) {
    const MemorySource source(archive);
    ArchiveReader reader(source, archiveName, password);
    reader.SetRequireEncryption(requireEncryption);
    reader.ReadCentralDirectory(names);
    EngineControl control;
    control.Threads = threads;
    return ExtractMembers(reader, control, [&](std::size_t k, std::atomic<UInt64>& done) {
        return reader.ExtractMember(k, sink, control, done);
    });
}

}  // namespace sekvora::zip::detail
