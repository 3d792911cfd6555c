#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../foundation/Types.h"
#include "../TZCRecords.h"
#include "Inflater.h"
#include "ZipCrypto.h"
#include "ZipCursor.h"
#include "ZipEngine.h"
#include "ZipFiles.h"

namespace sekvora::zip::detail {

// A central directory record with what the reader made of it. Sizes and the local header's position are kept
// apart from the record's 32-bit fields so that wider values can take their place. The reader keeps members in
// compact form (CompactMember) and makes one of these only for the member asked for.
struct MemberEntry {
    TZCentralDirectoryHeader Record;
    String Name;
    UInt64 LocalOffset = 0;  // the record's offset with the correction for bytes before the archive
    UInt64 CompressedSize = 0;
    UInt64 UncompressedSize = 0;
    std::size_t FirstWithSameOffset = 0;  // the first member whose local header is this one's (itself normally)
    std::size_t FirstWithSamePath = 0;    // the first member that extracts to this one's file (itself normally)
};

// What the reader keeps of one central directory record: its fields in a fixed width, and where its name, extra
// field and comment lie, one after the other, in the reader's byte arena. A directory of a million members then
// costs the reader a hundred megabytes or so, not a string and three vectors for each.
struct CompactMember {
    UInt64 LocalOffset = 0;  // corrected for bytes before the archive
    UInt64 CompressedSize = 0;
    UInt64 UncompressedSize = 0;
    UInt64 ArenaAt = 0;
    Cardinal CRC32 = 0;
    Cardinal ExternalFileAttributes = 0;
    std::uint16_t Version = 0;
    std::uint16_t MinimumVersionToExtract = 0;
    std::uint16_t BitFlag = 0;
    std::uint16_t CompressionMethod = 0;
    std::uint16_t LastModificationTime = 0;
    std::uint16_t LastModificationDate = 0;
    std::uint16_t FilenameLength = 0;
    std::uint16_t ExtraFieldLength = 0;
    std::uint16_t CommentLength = 0;
    std::uint16_t DiskWhereFileStarts = 0;
    std::uint16_t InternalFileAttributes = 0;
    // Which of the sizes and the offset the record left to its ZIP64 field (its 32-bit field holds the marker); the
    // others are recorded as kept above (the offset without the correction).
    std::uint8_t Deferred = 0;
    static constexpr std::uint8_t kDeferredSize = 1, kDeferredCompressedSize = 2, kDeferredOffset = 4;

    bool IsFolder(const TBytes& arena) const {
        return FilenameLength > 0 && arena[ArenaAt + FilenameLength - 1] == '/';
    }
};

// The AES extra field of a header, as found among its extra fields.
struct AESField {
    Cardinal DataSize = 0;
    Cardinal VendorVersion = 0;
    Byte VendorId[2] = {0, 0};
    Cardinal Strength = 0;
    Cardinal Method = 0;
};

// When a member was last modified: the NTFS field of its central record where it has one (UTC), else its DOS date
// and time (local); nothing when neither holds a time.
std::optional<struct timespec> MemberModificationTime(const TZCentralDirectoryHeader& record);

// Looks for the AES field (0x9901) among `extra`'s fields; false when there is none.
bool FindAESField(const TBytes& extra, AESField& field);

// How a member's data is protected, as its records say: AES (method 99 and the AES field), the original password
// scheme (the encryption flag without the AES field), another scheme the reader does not take (the strong
// encryption flag), or nothing.
enum class MemberScheme : std::uint8_t { none, traditional, aes, unsupported };
MemberScheme SchemeOf(Cardinal flags, Cardinal method);

// True for a file member whose content is stored without encryption, so that anyone could have changed it. Folder
// entries and empty files hold nothing to change and do not count.
bool HoldsUnencryptedData(const MemberEntry& entry);
bool HoldsUnencryptedData(const CompactMember& member, const TBytes& arena);

// The reader over one archive: the end record, the central directory, then each member in named steps (local
// header, AES field, sizes, password verification, authentication, delivery). Every byte comes through a Cursor.
// Commits in directory order: a member finished early waits at its commit until every member before it in the run
// has ended, and once one fails, those still waiting are discarded, so that nothing after a failing member is left.
class CommitTurns {
public:
    void Begin(const std::vector<std::size_t>& order, std::size_t members);
    // Blocks member k until its turn; raises Exception when the run failed before it. Members outside the run (and
    // any member when no run has begun) pass at once.
    void WaitFor(std::size_t k);
    void Pass();  // the member whose turn it is has ended
    void Fail();  // the run ends here: every member still waiting is discarded

private:
    static constexpr std::size_t kOutside = static_cast<std::size_t>(-1);
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<std::size_t> FPlace;  // by directory index: the place in the run
    std::size_t FTurn = 0;
    bool FFailed = false;
};

class ArchiveReader {
public:
    ArchiveReader(const ArchiveSource& source, String archiveName, String password);
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Finds the end record (the last one whose comment ends the file or the bytes before the zeros that pad it,
    // within the longest comment's reach of the end) and parses the central directory by its size. Raises Exception "<archive> is not a ZIP archive" when no
    // end record signature is found, and "<archive> is damaged: ..." when the end record does not end the file, its
    // directory is not where it says, or the directory holds another number of records than it counts. The second
    // form appends every name that is not empty to `names`.
    void ReadCentralDirectory();
    void ReadCentralDirectory(TStringList& names);
    std::size_t MemberCount() const { return FMembers.size(); }
    // Member k whole, made from its compact form: for the members being worked on, not for a pass over all.
    MemberEntry Member(std::size_t k) const;
    const CompactMember& Compact(std::size_t k) const { return FMembers[k]; }
    String MemberName(std::size_t k) const;
    // The first member whose local header is member k's: k itself, unless the archive is damaged.
    std::size_t FirstWithSameOffset(std::size_t k) const;
    // Where the compact forms' names, extra fields and comments lie.
    const TBytes& Arena() const { return FArena; }
    const String& ArchiveName() const { return FArchiveName; }
    CommitTurns& Turns() const { return FTurns; }
    // True once an end record signature has been seen.
    bool FoundEndRecord() const { return FFoundEndRecord; }
    // Where the central directory begins, with the correction for bytes before the archive.
    UInt64 DirectoryStart() const { return FDirectoryStart; }
    UInt64 ArchiveSize() const { return FSource.Size(); }
    // The encryption flag of the last central record: what the archive reports before any member is read.
    TEncryptionType DirectoryType() const { return FDirectoryType; }

    // When set (the default), a member holding unencrypted data is refused: RefuseUnencrypted names every such
    // member (of those `selected`, by directory index; empty selects all) before anything is extracted, and
    // ExtractMember refuses one whose local header says so.
    bool RequireEncryption() const { return FRequireEncryption; }
    void SetRequireEncryption(bool value) { FRequireEncryption = value; }
    // Raises Exception "Unknown ZIP encryption version or not an encrypted ZIP file in " and the names of the
    // members holding unencrypted data, when encryption is required and there are such members.
    void RefuseUnencrypted(const std::vector<bool>& selected = {}) const;

    // Checks member k, authenticates it and only then hands its content to `sink`. Safe to call for different k
    // at once. `done` grows by the member's bytes as they are processed. Returns the member's encryption version.
    TEncryptionType ExtractMember(std::size_t k, ExtractSink& sink, const EngineControl& control,
                                  std::atomic<UInt64>& done) const;
    // How many members went the parallel way of their segment index, rather than the serial one.
    std::size_t DeliveredInSegments() const { return FDeliveredInSegments.load(); }
    // The inflater entry the segments go through: InflaterChosen() unless set, so that tests and benchmarks can
    // take the parallel way through every entry of the seam. Set it before extracting; the serial way keeps the
    // chosen entry.
    void SetSegmentInflater(const InflaterKind& kind) { FSegmentInflater = &kind; }

    // The bytes member k takes from its local header to the end of its data (descriptor included), once every check
    // of its records that needs no password has passed; raises the reader's Exception otherwise.
    UInt64 MemberExtent(std::size_t k) const;
    // Whether member k has AES-encrypted data to check a password on; if so, `opens` says whether the password passes
    // its verification value. Raises as MemberExtent does.
    bool OpensMember(std::size_t k, bool& opens) const;

private:
    struct Local;
    enum class EndFailure : std::uint8_t { none, beforeStart, misplaced };
    void RefuseSecondReading(Cursor& c, const std::vector<UInt64>& later);
    EndFailure TryEndRecord(Cursor& c, UInt64 at, UInt64& directoryStart, UInt64& directorySize, UInt64& count,
                             UInt64& bias);
    void ReadDirectoryOf(Cursor& c, UInt64 at);
    void ReadRecords(Cursor& c, UInt64 start, UInt64 size, UInt64 count, UInt64 bias);
    void ReadRecord(Cursor& c, UInt64 bias);
    void FindSharedHeadersAndPaths();
    Local ReadLocalHeader(Cursor& c, std::size_t k) const;
    [[noreturn]] void Disagree(const String& name, const String& what) const;
    void CheckRecordsAgree(const Local& local) const;
    void ReadEncryption(Local& local) const;
    void ReadAESField(Local& local) const;
    void ResolveLocalSizes(Local& local) const;
    bool CarriesNoData(const Local& local) const;
    bool DeliverWithoutData(std::size_t k, const Local& local, ExtractSink& sink) const;
    Local CheckLayout(Cursor& c, std::size_t k, bool& hasData) const;
    std::optional<MemberKeys> TryPassword(Cursor& c, const Local& local) const;
    void CheckSizes(Cursor& c, Local& local) const;
    MemberKeys VerifyPassword(Cursor& c, const Local& local) const;
    using AuthCode = std::array<Byte, kAuthCodeSize>;
    AuthCode Authenticate(Cursor& c, const Local& local, const MemberKeys& keys, const EngineControl& control,
                           std::atomic<UInt64>& done) const;
    void Deliver(Cursor& c, std::size_t k, const Local& local, const MemberKeys& keys, const AuthCode& code,
                 ExtractSink& sink, const EngineControl& control, std::atomic<UInt64>& done) const;
    void DeliverTraditional(Cursor& c, std::size_t k, const Local& local, ExtractSink& sink,
                            const EngineControl& control, std::atomic<UInt64>& done) const;
    using Unwrap = std::function<void(Byte* data, std::size_t length)>;
    void Decode(Cursor& c, std::size_t k, const Local& local, const Unwrap& unwrap,
                const std::function<void()>& beforeCommit, ExtractSink& sink, const EngineControl& control,
                std::atomic<UInt64>& done, bool firstPassDone) const;

    const ArchiveSource& FSource;
    String FArchiveName;
    sekvora::detail::SecretText FPassword;
    std::vector<CompactMember> FMembers;
    TBytes FArena;
    std::vector<UInt64> FLocalOffsets;  // of every member, ascending: no member's data may reach the next one
    // (member, the first member before it) for the few members whose local header or file another one has already:
    // sorted by member, so that the many members that have their own need no entry.
    std::vector<std::pair<std::size_t, std::size_t>> FSharedOffset, FSharedPath;
    UInt64 FDirectoryStart = 0;
    UInt64 FBias = 0;  // bytes before the archive, which shift every recorded offset
    bool FFoundEndRecord = false;
    mutable std::atomic<std::size_t> FDeliveredInSegments{0};
    mutable CommitTurns FTurns;
    const InflaterKind* FSegmentInflater = &InflaterChosen();
    TEncryptionType FDirectoryType = TEncryptionType::etae2;
    bool FRequireEncryption = true;
};

// Runs `extract` (a member's index and the byte counter it adds to) over every member on control.Threads workers,
// keeping at most that many members in progress, and reports progress meanwhile. The first failure in directory
// order ends the operation (members already under way are finished); the result is the encryption version of the
// last member.
using MemberJob = std::function<TEncryptionType(std::size_t k, std::atomic<UInt64>& done)>;

// Which members a run takes, and what it does with a member that fails.
struct MemberRun {
    std::vector<bool> Selected;  // by directory index; empty takes every member
    // When set, a member that fails is reported here (on the calling thread, in directory order) and the run goes on;
    // a cancel still ends it.
    std::function<void(std::size_t k, const String& reason)> OnFailure;
};

TEncryptionType ExtractMembers(const ArchiveReader& reader, const EngineControl& control, const MemberJob& extract,
                               const MemberRun& run = {});

// The whole reader over an archive held in memory, with every check and message of TZCClass::DecryptZipArchive,
// but the members go to `sink`: nothing touches the file system. `archiveName` stands for the archive's path in
// messages. Names found are appended to `names`; the result is the encryption type of the last member processed.
TEncryptionType ReadArchiveFromMemory(const TBytes& archive, const String& archiveName, const String& password,
                                      ExtractSink& sink, TStringList& names, unsigned threads = 1,
                                      bool requireEncryption = true);

// A sink that keeps every member in memory, in directory order; it refuses to hold more than `limit` bytes in
// all, so that a small hostile archive cannot exhaust memory.
class MemorySink : public ExtractSink {
public:
    explicit MemorySink(std::size_t limit = std::size_t(256) << 20) : FLimit(limit) {}

    std::unique_ptr<MemberOutput> Open(std::size_t index, const String& name) override;

    std::vector<std::pair<String, TBytes>> Members;

private:
    friend class MemoryOutput;
    // Takes `count` more bytes into the limit, after giving back `released`.
    void Account(const String& name, std::size_t count, std::size_t released = 0);
    void Keep(std::size_t index, String name, TBytes content);

    std::mutex FLock;
    std::size_t FLimit;
    std::size_t FHeld = 0;
    std::vector<std::size_t> FIndices;
};

}  // namespace sekvora::zip::detail
