// The archive writer, in the order it works.
//
// Plan: every source is expanded, examined and named before anything is written (PlanSources), so a missing file,
// a name two sources share or one the reader would refuse ends the operation with nothing on the disk.
// Compress: each member is cut into kBlockSize (256 KiB) blocks. The calling thread keeps a window of at most
// 4 x Threads + 4 blocks in flight on the WorkPool, in member order. A worker reads its block by a positioned read
// together with the kWindowSize (32 KiB) before it, primes deflate with that history and ends on a byte boundary
// without a final block (but for the member's last), so the blocks join into one deflate stream; AE-1's CRC is
// taken per block and joined by Crc32Combine. A member over 8 MiB is cut into segments (SegmentIndex.h) at whole
// blocks: a segment's first block has no history and its last ends on an empty stored block, and the compressed
// length of each goes into an index in the member's central record, so that the reader can inflate them at once.
// A member's salt and PBKDF2 keys are made on the pool as well, when its first block is scheduled, so the
// derivation overlaps the compression; the calling thread makes them itself if no worker has begun when they are due.
// Seal: on the calling thread, strictly in member and block order: the local header (sizes still zero) with salt
// and verifier, then each block encrypted in counter mode. The encrypted block goes to AuthPipe, whose own thread
// runs the HMAC over the ciphertext while the next block is encrypted, and to OrderedWriter, whose own thread writes
// it, so that this thread stays ahead of the authenticator; the code follows the last block, and sizes and CRC are
// patched into the local header by positioned writes queued behind it. Only member data is authenticated: the
// format's code covers no header. On data deflate cannot shrink the HMAC is the whole of the time.
// Memory: the window's blocks (input with its history, and deflate's output) and the 32 pieces each of the
// authenticator and the writer may hold: flat whatever the member sizes.
// End: the central directory (ZIP64 records only where a value needs them) is written last; the owner-only
// temporary file in the target's folder, which has no name until then (synced to disk when it replaces an archive),
// is linked into place. On any failure, cancel or kill it is gone and an earlier archive stays as it was.

#include "ZipWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "../../foundation/Exception.h"
#include "../../foundation/Files.h"
#include "../../foundation/Text.h"
#include "../../foundation/detail/SystemReason.h"
#include "SegmentIndex.h"
#include "SourceTree.h"
#include "Zip64.h"
#include "ZipCrypto.h"
#include "ZipDeflate.h"
#include "ZipFiles.h"
#include "ZipFormat.h"

namespace sekvora::zip::detail {

namespace {

constexpr const char16_t* kCannotWrite = u"Cannot write the archive";

}  // namespace

namespace {

// What deflate can add to data it cannot shrink (a stored block's 5 bytes per 64 KiB, the end of each parallel
// block) with room to spare: a member whose worst case passes 32 bits gets its ZIP64 field up front.
UInt64 CompressedBound(UInt64 size) {
    // The answer is needed before compression starts, because a local header cannot grow once data
    // follows it. For 1 MiB of input it is 1048576 + 1024 + 65536 = 1115136 bytes plus the
    // encryption overhead.
    return size + size / 1024 + 65536 + MemberOverhead(kWriterStrength);
}

// Bits 1 and 2 of the flags, which tell a reader the deflate option used: maximum at level 9 (kWriterFlags), fast at
// 1, normal between; nothing for a stored member.
Integer DeflateOptionFlags(int level) {
    if (level == 9) return kWriterFlags & ~kFlagEncrypted;
    return level == 1 ? 0x0004 : 0;
}

// One source as it will be stored.
struct WriterSource {
    String Path;
    String Name;
    TBytes StoredName;
    bool Utf8 = false;
    UInt64 Size = 0;
    Cardinal DosDateTime = 0;
    TBytes NTFSField;
    bool IsFolder = false;  // an empty folder's entry: no data, not encrypted
    mode_t Mode = 0;        // as the system reports it, type bits included

    std::size_t Blocks() const {
        // Rounds up: kBlockSize bytes make one block, kBlockSize + 1 make two. An empty file still
        // has one block, since Seal starts and finishes a member only when a block of it arrives.
        return Size == 0 ? 1 : static_cast<std::size_t>((Size + kBlockSize - 1) / kBlockSize);
    }
};

// The checks a source path must pass before anything is read from it.
struct stat CheckSourcePath(const String& path) {
    if (path.empty()) throw Exception(u"The file name is empty");
    const String folder = DirectoryOf(path);
    if (!DirectoryExists(folder)) throw Exception(u"The directory of \"%s\" does not exist", {path});
    struct stat st {};
    const std::string p = Utf8EncodePath(path);
    if (::stat(p.c_str(), &st) != 0) throw Exception(u"The file \"%s\" does not exist", {path});
    if (!S_ISREG(st.st_mode)) throw Exception(u"\"%s\" is not a regular file", {path});
    return st;
}

// The three NTFS times of a source file; creation is the birth time where
// the file system keeps one, else the status-change time.
TBytes NTFSFieldOf(const String& path) {
    struct statx stx {};
    const std::string p = Utf8EncodePath(path);
    if (::statx(AT_FDCWD, p.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) return NTFSExtraField(0, 0, 0);
    const auto fileTime = [](const struct statx_timestamp& t) { return WindowsFileTime(t.tv_sec, t.tv_nsec); };
    const UInt64 creation = (stx.stx_mask & STATX_BTIME) != 0 ? fileTime(stx.stx_btime) : fileTime(stx.stx_ctime);
    return NTFSExtraField(fileTime(stx.stx_mtime), fileTime(stx.stx_atime), creation);
}

// ZIP's DOS times are local times without a zone, hence the conversion. A time that cannot be
// converted gives 0 instead of an error.
Cardinal DosDateTimeOf(const struct stat& st) {
    const std::optional<std::tm> local = ToLocalTime(st.st_mtim.tv_sec);
    return local ? EncodeZipDateTime(*local) : 0;
}

// Every source and every stored name is checked here, so that a refusal comes before anything is written.
// A folder's times, as a file's are taken.
struct stat CheckFolderPath(const String& path) {
    struct stat st {};
    if (::stat(Utf8EncodePath(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw Exception(u"The folder \"%s\" does not exist", {path});
    }
    return st;
}

// A file named "x" beside members "x/" or "x/y" from another source: the reader cannot make "x" both a file and a
// folder, so the archive would not read back.
void RefuseFilesInTheWayOfFolders(const std::vector<WriterSource>& sources) {
    std::map<String, const WriterSource*> files;
    for (const WriterSource& s : sources) {
        if (!s.IsFolder) files.emplace(s.Name, &s);
    }
    for (const WriterSource& s : sources) {
        for (std::size_t slash = s.Name.find(u'/'); slash != String::npos; slash = s.Name.find(u'/', slash + 1)) {
            const auto file = files.find(s.Name.substr(0, slash));
            if (file != files.end()) {
                throw Exception(u"\"%s\" would be stored under the name \"%s\", which \"%s\" needs as a folder",
                                {file->second->Path, file->first, s.Path});
            }
        }
    }
}

WriterSource PlanSource(const SourceEntry& entry, const struct stat& st, std::map<std::string, String>& seen) {
    const String& path = entry.Path;
    WriterSource s;
    s.Path = path;
    s.IsFolder = entry.IsDirectory;
    s.Size = entry.IsDirectory ? 0 : static_cast<UInt64>(st.st_size);
    s.Name = entry.Name;
    // A byte that is not UTF-8 in a file's name has no spelling that every reader takes the same way.
    if (!IsValidUtf16(s.Name)) throw Exception(NameNotUtf8(s.Name, path));
    s.StoredName = StoredName(s.Name, s.Utf8);
    if (s.StoredName.size() > 0xFFFF) throw Exception(u"The name of \"%s\" is too long for a ZIP archive", {path});
    if (!IsSafeMemberName(NameText(s.StoredName, s.Utf8))) {
        throw Exception(u"The name \"%s\" of \"%s\" would be refused when the archive is extracted", {s.Name, path});
    }
    const auto [it, fresh] = seen.emplace(std::string(s.StoredName.begin(), s.StoredName.end()), path);
    if (!fresh) {
        throw Exception(u"Two files would be stored under the name \"%s\": \"%s\" and \"%s\"",
                        {s.Name, it->second, path});
    }
    s.DosDateTime = DosDateTimeOf(st);
    s.NTFSField = NTFSFieldOf(path);
    s.Mode = st.st_mode;
    return s;
}

// Every problem of every source is gathered, so that one run shows them all. `target` is the archive being replaced,
// where there is one: packed into its successor, it would be lost with the only copy of what it held.
std::vector<WriterSource> PlanSources(const TStringList& paths, const WriteSettings& settings,
                                      const std::optional<FileIdentity>& target, TStringList& warnings) {
    const std::vector<SourceEntry> entries = ExpandSources(paths, settings.Sources, warnings);
    std::vector<WriterSource> sources;
    std::map<std::string, String> seen;
    TStringList problems;
    for (const SourceEntry& entry : entries) {
        try {
            const struct stat st = entry.IsDirectory ? CheckFolderPath(entry.Path) : CheckSourcePath(entry.Path);
            if (!entry.IsDirectory && target && FileIdentity{st.st_dev, st.st_ino} == *target) {
                // A folder that holds the archive means the rest of its files; a file named on its own was asked
                // for, and cannot be given.
                if (entry.BelowFolder) continue;
                throw Exception(u"\"%s\" is the archive being written and cannot be packed into it", {entry.Path});
            }
            sources.push_back(PlanSource(entry, st, seen));
        } catch (const Exception& e) {
            problems.push_back(e.Message());
        }
    }
    if (!problems.empty()) throw Exception(JoinLines(problems));
    RefuseFilesInTheWayOfFolders(sources);
    return sources;
}

struct Prepared {
    TBytes Salt;
    MemberKeys Keys;
};

// A member's salt and keys, made by whichever thread comes to them first: a worker ahead of time, so that the
// derivation overlaps the compression, or the calling thread once the member is due, so that it never waits for a
// worker that has not begun (on a busy machine a woken worker may wait milliseconds for a core).
class MemberPreparation {
public:
    explicit MemberPreparation(const String& passwordBytes) : FPasswordBytes(passwordBytes) {}

    // On a worker.
    void Ahead() {
        if (FClaimed.test_and_set()) return;
        try {
            FMade.set_value(Make());
        } catch (...) {
            FMade.set_exception(std::current_exception());
        }
    }

    // On the calling thread, when the member is due.
    Prepared Take(const EngineControl& control, const std::function<void()>& tick) {
        if (!FClaimed.test_and_set()) return Make();
        return Await(FResult, control, tick);
    }

private:
    Prepared Make() const {
        Prepared p;
        p.Salt = DrawSalt();
        p.Keys = DeriveMemberKeys(FPasswordBytes, p.Salt);
        return p;
    }

    const String& FPasswordBytes;
    std::atomic_flag FClaimed;
    std::promise<Prepared> FMade;
    std::future<Prepared> FResult = FMade.get_future();
};

struct WriterBlock {
    TBytes Data;
    // Covers the block's uncompressed bytes; stays 0 when no CRC is wanted.
    Cardinal Crc = 0;
    // Uncompressed length, used to join CRCs and to count progress; Data.size() is the deflated
    // length.
    UInt64 Length = 0;
};

// Output buffers of blocks, given back once the authenticator is done with them: a fresh quarter megabyte costs
// its page faults on first touch and its unmapping when freed, which on data deflate cannot shrink is a good share
// of a block's work. At most `limit` are kept, as many as can be in flight.
class BlockBuffers {
public:
    explicit BlockBuffers(std::size_t limit) : FLimit(limit) {}

    TBytes Take() {
        std::lock_guard<std::mutex> lock(FLock);
        if (FFree.empty()) return {};
        TBytes buffer = std::move(FFree.back());
        FFree.pop_back();
        return buffer;
    }

    void Give(TBytes buffer) {
        buffer.clear();
        std::lock_guard<std::mutex> lock(FLock);
        if (FFree.size() < FLimit) FFree.push_back(std::move(buffer));
    }

    // Shares `data` with the authenticator; the last holder gives it back.
    std::shared_ptr<TBytes> Share(TBytes data) {
        return {new TBytes(std::move(data)), [this](TBytes* b) {
                    Give(std::move(*b));
                    delete b;
                }};
    }

private:
    const std::size_t FLimit;
    std::mutex FLock;
    std::vector<TBytes> FFree;
};

// A worker's input, kept by its thread for the next block and not cleared before it is read into.
Byte* ReadBuffer(std::size_t length) {
    thread_local std::unique_ptr<Byte[]> buffer;
    thread_local std::size_t size = 0;
    if (size < length) {
        buffer = std::make_unique_for_overwrite<Byte[]>(length);
        size = length;
    }
    return buffer.get();
}

// Writes the archive on a thread of its own, in the order given, so that the sealing thread goes on encrypting: a
// block's write into the page cache costs some four times its encryption, and the sealing thread must keep ahead of
// the authenticator, the one stage that cannot be split. Holds at most `depth` pieces; the first failure is raised
// on the caller's next call, and nothing after it is written.
class OrderedWriter {
public:
    OrderedWriter(const FileHandle& out, std::size_t depth) : FOut(out), FDepth(depth), FThread([this] { Work(); }) {}

    ~OrderedWriter() {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join();
    }

    OrderedWriter(const OrderedWriter&) = delete;
    OrderedWriter& operator=(const OrderedWriter&) = delete;

    // At the end of what is written so far. The piece must not change until it is written.
    void Append(std::shared_ptr<const TBytes> piece) { Queue(Piece{std::move(piece), false, 0}); }
    void Append(TBytes bytes) { Append(std::make_shared<const TBytes>(std::move(bytes))); }
    // Over bytes already queued.
    void WriteAt(UInt64 offset, TBytes bytes) {
        Queue(Piece{std::make_shared<const TBytes>(std::move(bytes)), true, offset});
    }

    // Waits until everything queued is written.
    void Drain() {
        std::unique_lock<std::mutex> lock(FLock);
        FRoom.wait(lock, [this] { return FFailure || (FQueue.empty() && !FBusy); });
        if (FFailure) std::rethrow_exception(FFailure);
    }

private:
    struct Piece {
        std::shared_ptr<const TBytes> Bytes;
        bool Positioned = false;
        UInt64 Offset = 0;
    };

    void Queue(Piece piece) {
        std::unique_lock<std::mutex> lock(FLock);
        FRoom.wait(lock, [this] { return FFailure || FQueue.size() < FDepth; });
        if (FFailure) std::rethrow_exception(FFailure);
        FQueue.push_back(std::move(piece));
        FWake.notify_one();
    }

    void Work() {
        std::unique_lock<std::mutex> lock(FLock);
        while (true) {
            FWake.wait(lock, [this] { return FStop || !FQueue.empty(); });
            if (FStop) return;
            const Piece piece = std::move(FQueue.front());
            FQueue.pop_front();
            FBusy = true;
            lock.unlock();
            std::exception_ptr failure;
            try {
                if (piece.Positioned) {
                    FOut.WriteAt(piece.Offset, piece.Bytes->data(), piece.Bytes->size(), kCannotWrite);
                } else {
                    FOut.WriteAll(piece.Bytes->data(), piece.Bytes->size(), kCannotWrite);
                }
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            FBusy = false;
            if (failure) {
                FFailure = failure;
                FQueue.clear();
            }
            FRoom.notify_all();
        }
    }

    const FileHandle& FOut;
    const std::size_t FDepth;
    std::mutex FLock;
    std::condition_variable FWake, FRoom;
    std::deque<Piece> FQueue;
    bool FBusy = false;
    bool FStop = false;
    std::exception_ptr FFailure;
    std::thread FThread;
};

struct Pending {
    std::size_t Member = 0;
    std::size_t Block = 0;
    std::future<WriterBlock> Result;
};

// The member being sealed into the archive.
struct OpenMember {
    TZCentralDirectoryHeader Record;
    UInt64 HeaderOffset = 0;
    UInt64 Compressed = 0;
    Cardinal Crc = 0;
    bool LocalZip64 = false;  // its local header holds the sizes in a ZIP64 field
    std::unique_ptr<MemberCipher> Cipher;
    SegmentIndex Segments;  // Interval 0: the member is one segment, and its record has no index
    UInt64 SegmentStart = 0;   // compressed offset where the current segment began
};

class ArchiveWriter {
public:
    ArchiveWriter(std::vector<WriterSource> sources, KeptMembers kept, const WriteSettings& settings,
                   const EngineControl& control)
        : FSources(std::move(sources)),
          FKept(std::move(kept)),
          FSettings(settings),
          FControl(control),
          FPasswordBytes(PasswordBytes(settings.Password, NeedsUtf8(settings.Password))),
          FPacer(control, TotalBytes()),
          FPrepared(FSources.size()),
          FWindow(4 * std::max(1u, control.Threads) + 4),
          FBuffers(FWindow + kAuthDepth + kWriteDepth + 1),
          FPool(std::max(1u, control.Threads)) {}

    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    void Run(const FileHandle& out) {
        FOut = &out;
        CopyKept();
        FWriter.emplace(out, kWriteDepth);
        if (!FSources.empty()) FPacer.Update(0, FSources.front().Name, true);
        while (Schedule(), !FPending.empty()) {
            Pending next = std::move(FPending.front());
            FPending.pop_front();
            WriterBlock block = Await(next.Result, FControl, [this] { FPacer.Update(FDone, FCurrentName); });
            Schedule();
            Seal(next.Member, next.Block, block);
            if (FControl.ThrowIfCancelled) FControl.ThrowIfCancelled();
        }
        WriteDirectory();
        FWriter->Drain();
        FPacer.Update(FDone, String(), true);
    }

private:
    UInt64 TotalBytes() const {
        UInt64 total = 0;
        for (const WriterSource& s : FSources) total += s.Size;
        return total;
    }

    bool WantCrc() const { return FSettings.Type == TEncryptionType::etae1; }
    bool Stores() const { return FSettings.Level == 0; }
    UInt64 IntervalOf(const WriterSource& s) const {
        return Stores() || !FSettings.Segments ? 0 : SegmentInterval(s.Size);
    }

    // The members of an earlier archive, byte for byte, each record given its new offset.
    void CopyKept() {
        TBytes buffer;
        for (KeptMember& kept : FKept.Members) {
            const UInt64 offset = FPosition;
            for (UInt64 at = 0; at < kept.Length;) {
                if (FControl.ThrowIfCancelled) FControl.ThrowIfCancelled();
                const std::size_t piece = static_cast<std::size_t>(std::min<UInt64>(kChunkSize, kept.Length - at));
                buffer.resize(piece);
                FKept.From->ReadAt(kept.Start + at, buffer.data(), piece);
                FOut->WriteAll(buffer.data(), piece, kCannotWrite);
                at += piece;
            }
            FPosition += kept.Length;
            TZCentralDirectoryHeader& r = kept.Record;
            DropZip64Field(r);
            DeferToZip64(r, {kept.UncompressedSize, kept.CompressedSize, offset});
            FRecords.push_back(std::move(r));
        }
    }

    static void DropZip64Field(TZCentralDirectoryHeader& r) {
        r.ExtraField.resize(std::min<std::size_t>(r.ExtraField.size(), r.ExtraFieldLength));
        const std::optional<ExtraFieldSpan> zip64 =
            FindExtraField(r.ExtraField, 0, r.ExtraField.size(), kZip64ExtraFieldID);
        if (!zip64) return;
        const auto from = r.ExtraField.begin() + static_cast<std::ptrdiff_t>(zip64->Pos - 4);
        r.ExtraField.erase(from, from + static_cast<std::ptrdiff_t>(zip64->Size + 4));
        r.ExtraFieldLength = static_cast<Cardinal>(r.ExtraField.size());
    }

    // "Version made by" and the external attributes: the DOS attribute alone, or with the Unix mode above it.
    void SetAttributes(TZCentralDirectoryHeader& r, const WriterSource& s, Integer dosAttribute) const {
        r.ExternalFileAttributes = dosAttribute;
        if (!FSettings.StoreModes) return;
        r.Version = kMadeByUnix | kWriterVersion;
        const Cardinal mode = static_cast<Cardinal>(s.Mode) & 0xFFFFu;
        r.ExternalFileAttributes = static_cast<Integer>(mode << 16 | static_cast<Cardinal>(dosAttribute));
    }

    // Keeps the workers supplied, in member order, up to the window of blocks held at once.
    void Schedule() {
        while (FPending.size() < FWindow && FNextMember < FSources.size()) {
            const WriterSource& s = FSources[FNextMember];
            if (s.IsFolder) {
                std::promise<WriterBlock> nothing;
                nothing.set_value(WriterBlock{});
                FPending.push_back(Pending{FNextMember, 0, nothing.get_future()});
                ++FNextMember;
                continue;
            }
            if (FNextBlock == 0) {
                FFile = std::make_shared<FileHandle>(OpenForReading(s.Path));
                auto preparation = std::make_shared<MemberPreparation>(FPasswordBytes.Get());
                FPrepared[FNextMember] = preparation;
                FPool.Submit([preparation] { preparation->Ahead(); });
            }
            Pending pending;
            pending.Member = FNextMember;
            pending.Block = FNextBlock;
            pending.Result = SubmitBlock(s, FNextBlock);
            FPending.push_back(std::move(pending));
            if (++FNextBlock == s.Blocks()) {
                ++FNextMember;
                FNextBlock = 0;
                FFile.reset();
            }
        }
    }

    std::future<WriterBlock> SubmitBlock(const WriterSource& s, std::size_t index) {
        const UInt64 start = static_cast<UInt64>(index) * kBlockSize;
        const std::size_t length = static_cast<std::size_t>(std::min<UInt64>(kBlockSize, s.Size - start));
        const bool last = index + 1 == s.Blocks();
        const UInt64 interval = IntervalOf(s);
        // A segment's first block starts without history, so that the segment inflates on its own.
        const bool opensSegment = interval != 0 && start % interval == 0;
        const bool endsSegment = interval != 0 && !last && (start + length) % interval == 0;
        const std::size_t history = opensSegment ? 0 : static_cast<std::size_t>(std::min<UInt64>(kWindowSize, start));
        return FPool.Submit([this, file = FFile, path = s.Path, start, length, history, last, endsSegment] {
            if (FControl.Cancelling()) throw Cancelled{};
            Byte* const input = ReadBuffer(history + length);
            if (!file->ReadAt(start - history, input, history + length)) {
                throw Exception(u"The file \"%s\" changed while it was being packed", {path});
            }
            WriterBlock block;
            block.Length = length;
            block.Data = FBuffers.Take();
            if (Stores()) {
                block.Data.assign(input + history, input + history + length);
            } else {
                DeflateBlock(input, history, input + history, length, last, FSettings.Level, block.Data);
                if (endsSegment) AppendEmptyStoredBlock(block.Data);
            }
            if (WantCrc()) block.Crc = Crc32(0, input + history, length);
            return block;
        });
    }

    void Seal(std::size_t member, std::size_t index, WriterBlock& block) {
        const WriterSource& s = FSources[member];
        if (s.IsFolder) {
            WriteFolderEntry(s);
            return;
        }
        if (index == 0) Begin(member);
        const std::shared_ptr<TBytes> data = FBuffers.Share(std::move(block.Data));
        FMember.Cipher->Apply(data->data(), data->data(), data->size());
        FAuth.Push(data);
        FWriter->Append(data);
        FMember.Compressed += data->size();
        FMember.Crc = Crc32Combine(FMember.Crc, block.Crc, block.Length);
        FPosition += data->size();
        FDone += block.Length;
        const UInt64 interval = FMember.Segments.Interval;
        const UInt64 end = static_cast<UInt64>(index) * kBlockSize + block.Length;
        if (interval != 0 && (end % interval == 0 || index + 1 == s.Blocks())) {
            FMember.Segments.Lengths.push_back(FMember.Compressed - FMember.SegmentStart);
            FMember.SegmentStart = FMember.Compressed;
        }
        FPacer.Update(FDone, s.Name);
        if (index + 1 == s.Blocks()) Finish(member);
    }

    void WriteFolderEntry(const WriterSource& s) {
        TZCentralDirectoryHeader r;
        r.Version = kWriterVersion;
        r.MinimumVersionToExtract = kWriterVersion;
        r.BitFlag = s.Utf8 ? kFlagUtf8Name : 0;
        r.CompressionMethod = kMethodStored;
        r.LastModificationTime = static_cast<Integer>(s.DosDateTime & 0xFFFF);
        r.LastModificationDate = static_cast<Integer>(s.DosDateTime >> 16);
        r.Filename = s.StoredName;
        r.FilenameLength = static_cast<Cardinal>(s.StoredName.size());
        r.ExtraFieldLength = kNTFSExtraFieldSize;
        SetAttributes(r, s, kFolderAttribute);
        r.ExtraField = s.NTFSField;
        TBytes head = LocalFileHeader(r);
        DeferToZip64(r, {0, 0, FPosition});
        FPosition += head.size();
        FWriter->Append(std::move(head));
        FRecords.push_back(std::move(r));
    }

    void Begin(std::size_t member) {
        const WriterSource& s = FSources[member];
        FCurrentName = s.Name;
        Prepared prepared = FPrepared[member]->Take(FControl, [this] { FPacer.Update(FDone, FCurrentName); });
        FMember = OpenMember{};
        TZCentralDirectoryHeader& r = FMember.Record;
        r.Version = kWriterVersion;
        r.MinimumVersionToExtract = kWriterVersion;
        r.BitFlag = kFlagEncrypted | DeflateOptionFlags(FSettings.Level) | (s.Utf8 ? kFlagUtf8Name : 0);
        r.CompressionMethod = kMethodAES;
        r.LastModificationTime = static_cast<Integer>(s.DosDateTime & 0xFFFF);
        r.LastModificationDate = static_cast<Integer>(s.DosDateTime >> 16);
        r.Filename = s.StoredName;
        r.FilenameLength = static_cast<Cardinal>(s.StoredName.size());
        r.ExtraFieldLength = kNTFSExtraFieldSize + kAESExtraFieldSize;
        r.InternalFileAttributes = 1;
        SetAttributes(r, s, 0x20);
        r.ExtraField = s.NTFSField;
        const TBytes aesField = AESExtraField(FSettings.Type, Stores() ? kMethodStored : kMethodDeflated);
        r.ExtraField.insert(r.ExtraField.end(), aesField.begin(), aesField.end());

        // Sizes and CRC are patched in when the member is complete; a member that may outgrow 32 bits has both
        // sizes in a ZIP64 field of its local header, patched the same way.
        FMember.LocalZip64 = Exceeds32(CompressedBound(s.Size));
        if (FMember.LocalZip64) r.MinimumVersionToExtract = kZip64Version;
        TBytes head = LocalFileHeader(r);
        if (FMember.LocalZip64) {
            const TBytes zip64 = Zip64ExtraField({}, {true, true, false});
            head.insert(head.end(), zip64.begin(), zip64.end());
            head[28] = static_cast<Byte>(kAESExtraFieldSize + zip64.size());
        }
        head.insert(head.end(), prepared.Salt.begin(), prepared.Salt.end());
        head.insert(head.end(), prepared.Keys.Verifier.begin(), prepared.Keys.Verifier.end());
        FMember.HeaderOffset = FPosition;
        FPosition += head.size();
        FWriter->Append(std::move(head));
        FMember.Cipher = std::make_unique<MemberCipher>(prepared.Keys.Key.Get());
        FMember.Segments.Interval = IntervalOf(s);
        FAuth.Begin(prepared.Keys.AuthKey.Get());
    }

    void Finish(std::size_t member) {
        const auto code = FAuth.Finish();
        FWriter->Append(TBytes(code.begin(), code.end()));
        FPosition += code.size();
        TZCentralDirectoryHeader& r = FMember.Record;
        r.CRC32 = WantCrc() ? FMember.Crc : 0;
        const Zip64Values values{FSources[member].Size, FMember.Compressed + MemberOverhead(kWriterStrength),
                                 FMember.HeaderOffset};
        TBytes patch;
        PutU32(patch, r.CRC32);
        if (FMember.LocalZip64) {
            PutU32(patch, kMarker32);
            PutU32(patch, kMarker32);
        } else {
            PutU32(patch, Field32(values.CompressedSize));
            PutU32(patch, Field32(values.UncompressedSize));
        }
        FWriter->WriteAt(FMember.HeaderOffset + kLocalHeaderCrcOffset, std::move(patch));
        if (FMember.LocalZip64) {
            const UInt64 at = FMember.HeaderOffset + kLocalHeaderFixedSize + r.FilenameLength + kAESExtraFieldSize;
            FWriter->WriteAt(at, Zip64ExtraField(values, {true, true, false}));
        }
        // A member deflate could not shrink is stored blocks throughout: inflating it is a copy that the serial
        // reader makes faster than segments would, so it gets no index.
        if (FMember.Segments.Interval != 0 && FMember.Compressed < FSources[member].Size) {
            // In the central record only, ahead of the AES field.
            const TBytes index = SegmentIndexField(FMember.Segments);
            r.ExtraField.insert(r.ExtraField.end() - static_cast<std::ptrdiff_t>(kAESExtraFieldSize), index.begin(), index.end());
            r.ExtraFieldLength += static_cast<Cardinal>(index.size());
        }
        DeferToZip64(r, values);
        FRecords.push_back(std::move(r));
        FMember = OpenMember{};
        FPrepared[member].reset();
    }

    // The record's sizes and offset, each in its 32-bit field where it fits and otherwise in a ZIP64 field put
    // ahead of the others, so that the AES field stays last.
    static void DeferToZip64(TZCentralDirectoryHeader& r, const Zip64Values& values) {
        // Decided from the final values, independently of LocalZip64. A small member whose header
        // lies at 5 GiB defers only its offset, while one that compressed well may need no field
        // here despite having one locally.
        const Zip64Deferred deferred = CentralDeferred(values);
        r.CompressedSize = Field32(values.CompressedSize);
        r.UncompressedSize = Field32(values.UncompressedSize);
        r.OffsetOfLocalFileHeader = Field32(values.LocalHeaderOffset);
        if (!deferred.Any()) return;
        const TBytes zip64 = Zip64ExtraField(values, deferred);
        r.ExtraField.insert(r.ExtraField.begin(), zip64.begin(), zip64.end());
        r.ExtraFieldLength += static_cast<Cardinal>(zip64.size());
        r.MinimumVersionToExtract = kZip64Version;
    }

    void WriteDirectory() {
        const UInt64 directoryOffset = FPosition;
        TBytes directory;
        for (const TZCentralDirectoryHeader& r : FRecords) {
            const TBytes header = CentralDirectoryHeader(r);
            directory.insert(directory.end(), header.begin(), header.end());
        }
        const Zip64End end64{FRecords.size(), directory.size(), directoryOffset};
        if (NeedsZip64End(end64)) {
            const TBytes record = Zip64EndRecord(end64);
            const TBytes locator = Zip64EndLocator(directoryOffset + directory.size());
            directory.insert(directory.end(), record.begin(), record.end());
            directory.insert(directory.end(), locator.begin(), locator.end());
        }
        const TBytes end = EndOfCentralDirectory(Field16(end64.Entries), Field32(end64.CentralDirectorySize),
                                                 Field32(end64.CentralDirectoryOffset));
        directory.insert(directory.end(), end.begin(), end.end());
        FWriter->Append(std::move(directory));
    }

    std::vector<WriterSource> FSources;
    KeptMembers FKept;
    const WriteSettings& FSettings;
    const EngineControl& FControl;
    const sekvora::detail::SecretText FPasswordBytes;
    ProgressPacer FPacer;
    std::vector<std::shared_ptr<MemberPreparation>> FPrepared;
    const std::size_t FWindow;
    std::deque<Pending> FPending;
    std::size_t FNextMember = 0;
    std::size_t FNextBlock = 0;
    std::shared_ptr<FileHandle> FFile;
    const FileHandle* FOut = nullptr;
    UInt64 FPosition = 0;
    UInt64 FDone = 0;
    String FCurrentName;
    OpenMember FMember;
    // Enough ciphertext queued that the code goes on while this thread waits a few milliseconds for a block or a
    // core.
    static constexpr std::size_t kAuthDepth = 32;
    static constexpr std::size_t kWriteDepth = 32;
    // Before the authenticator, the writer and the pool, which hold its buffers.
    BlockBuffers FBuffers;
    AuthPipe FAuth{kAuthDepth};
    std::optional<OrderedWriter> FWriter;  // from the first write after the kept members
    std::vector<TZCentralDirectoryHeader> FRecords;
    // Last, so that it dies first: its workers refer to the fields above.
    WorkPool FPool;
};

// The file the archive goes to: the target, or the file a symbolic link there names (a link left dangling names
// where the file is to be made). Anything there but a regular file is refused before a byte is written.
String ResolveTarget(const String& target, struct stat& existing, bool& exists) {
    String path = target;
    struct stat st {};
    if (::lstat(Utf8EncodePath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char* resolved = ::realpath(Utf8EncodePath(path).c_str(), nullptr);
        if (resolved != nullptr) {
            path = Utf8DecodePath(std::string(resolved));
            std::free(resolved);
        } else {
            std::string link(4096, '\0');
            const ssize_t n = ::readlink(Utf8EncodePath(path).c_str(), link.data(), link.size());
            if (n <= 0) throw Exception(u"Cannot create the archive \"%s\"", {target});
            link.resize(static_cast<std::size_t>(n));
            const String to = Utf8DecodePath(link);
            path = !to.empty() && to.front() == u'/' ? to : DirectoryOf(target) + u"/" + to;
        }
    }
    exists = ::stat(Utf8EncodePath(path).c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) {
        throw Exception(u"\"%s\" exists and is not a regular file; it is not replaced", {target});
    }
    return path;
}

}  // namespace

WriteResult WriteArchive(const TStringList& paths, const WriteSettings& requested, const EngineControl& control,
                          const KeptMembersFactory& keep) {
    struct stat existing {};
    bool exists = false;
    WriteSettings settings = requested;
    settings.Target = ResolveTarget(requested.Target, existing, exists);
    WriteResult result;
    const std::optional<FileIdentity> target =
        exists ? std::optional<FileIdentity>(FileIdentity{existing.st_dev, existing.st_ino}) : std::nullopt;
    std::vector<WriterSource> sources = PlanSources(paths, settings, target, result.Warnings);
    if (settings.Password.empty() && !(keep && sources.empty())) throw Exception(u"A password is required");
    KeptMembers kept;
    if (keep) {
        TStringList names;
        for (const WriterSource& s : sources) names.push_back(s.Name);
        kept = keep(names);
    }
    for (const WriterSource& s : sources) {
        result.Members += s.IsFolder ? 0 : 1;
        result.Bytes += s.Size;
    }
    const String creation = u"Cannot create the archive \"" + settings.Target + u"\"";
    ScratchOutputFile output(OpenFolder(DirectoryOf(settings.Target), creation), creation);
    {
        const FileHandle& out = output.File();
        try {
            ArchiveWriter writer(std::move(sources), std::move(kept), settings, control);
            writer.Run(out);
        } catch (const Cancelled&) {
            control.ThrowIfCancelled();
            throw;
        }
        control.ThrowIfCancelled();
        // An earlier archive is replaced only by one that is on the disk, so that a crash cannot take both.
        // Without one, a crash loses nothing the sources cannot give again, and the wait is saved.
        if (exists && ::fsync(out.Fd()) != 0) {
            throw Exception(u"Cannot write the archive \"%s\" to disk", {settings.Target});
        }
        if (exists) {
            ::fchmod(out.Fd(), existing.st_mode & 07777);
        } else {
            PublishMode(out.Fd());
        }
    }
    if (const int error = output.Place(Utf8EncodePath(BaseName(settings.Target))); error != 0) {
        throw Exception(u"%s: %s", {creation, sekvora::detail::SystemReason(error)});
    }
    return result;
}

}  // namespace sekvora::zip::detail
