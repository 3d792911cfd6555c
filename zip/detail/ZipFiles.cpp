/*
 * Carries a member's bytes to their destination: a folder, a callback or nothing. A sink turns a
 * member name into an output; the caller then writes, may set time and permissions, and commits,
 * in that order. For folders the name is split into parts, subfolders are opened one relative to
 * the other, and the bytes collect in a scratch file that gets its final name only in Commit, so
 * an output destroyed earlier leaves that name untouched. WriteBehind wraps an output to move its
 * writes to a second thread.
 */
#include "ZipFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../foundation/Exception.h"
#include "../../foundation/Files.h"
#include "../../foundation/TRandomCore.h"
#include "../../foundation/Text.h"
#include "../../foundation/detail/SecureWipe.h"
#include "../../foundation/detail/SystemReason.h"

namespace sekvora::zip::detail {

namespace {

using sekvora::detail::SystemReason;

// A name for a scratch file where unnamed ones are refused: random, and holding 0xFF, which no UTF-8 text holds,
// so that no member name can be it.
std::string RandomScratchName() {
    // Twelve random bytes become 24 hex digits, which makes the whole name 39 bytes long.
    std::array<Byte, 12> bits{};
    if (TRandomCore::GetRandomBytes(static_cast<Integer>(bits.size()), bits.data()) != 0) {
        throw Exception(u"The random source failed");
    }
    static const char kHex[] = "0123456789abcdef";
    std::string name = ".sekvora-";
    for (const Byte b : bits) name += {kHex[b >> 4], kHex[b & 15]};
    return name + "\xFF.part";
}

// Links the unnamed file `fd` as `leaf` in `dir`; 0 or the system's error code.
int LinkUnnamed(int fd, int dir, const std::string& leaf) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // The /proc entry is itself a symbolic link, so without AT_SYMLINK_FOLLOW linkat would try to
    // link that entry and not the file. linkat never replaces: a taken leaf comes back as EEXIST.
    if (::linkat(AT_FDCWD, self.c_str(), dir, leaf.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int error = errno;
    if (error != ENOENT) return error;
    // No /proc: the descriptor itself names the file, where the process may do so.
    return ::linkat(fd, "", dir, leaf.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

}  // namespace

// The process's umask without changing it, which umask() cannot do safely while other threads create files.
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The rest of the line is a blank and an octal number: stoul skips the blank, and base 8
        // turns "0027" into 027.
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    // Reached when the status file cannot be opened or has no such line; a file made with 0666
    // then ends as 0644.
    return 022;
}


// For "a//./b" the parts found are "a", "", "." and "b"; the second and third are dropped, and
// start ends at 7, past the size of 6. A ".." is passed on as it is, so whoever builds a path from
// the parts has to refuse it, as PartsOf does.
std::vector<std::string> MemberPathParts(const String& name) {
    std::vector<std::string> parts;
    const std::string path = Utf8Encode(name);
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

// A name without parts, such as "./", gives an empty key. Letter case is kept, so "A" and "a" make
// different keys.
std::string MemberPathKey(const String& name) {
    std::string key;
    for (const std::string& part : MemberPathParts(name)) key += "/" + part;
    return key;
}

// Any failure of stat gives no identity, not just a missing file, and RefuseTheArchive compares
// nothing when it is handed none.
std::optional<FileIdentity> IdentityOf(const String& path) {
    struct stat st {};
    if (::stat(Utf8EncodePath(path).c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

String ReplacesTheArchiveMessage(const String& member) {
    return Format(u"The member \"%s\" is refused: it would replace the archive being read", {member});
}

String DirectoryOf(const String& path) {
    const std::size_t cut = path.find_last_of(u'/');
    if (cut == String::npos) return u".";
    // For "/x" the cut is at 0, and the text before it would be an empty path instead of the root.
    if (cut == 0) return u"/";
    return path.substr(0, cut);
}

// With a umask of 027 the mode becomes 0640. A failed fchmod is passed over, and the file keeps
// the mode it had.
void PublishMode(int fd) {
    ::fchmod(fd, 0666 & ~CurrentUmask());
}

FileHandle::~FileHandle() {
    if (FFd >= 0) ::close(FFd);
}

// Closes the descriptor held so far and leaves the other handle at -1, so a descriptor has one
// owner. The folder walk leans on this: `dir = Descend(dir, ...)` opens the child through the
// parent first and closes the parent only in the assignment.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (FFd >= 0) ::close(FFd);
        FFd = other.FFd;
        other.FFd = -1;
    }
    return *this;
}

// pread takes its own offset and leaves the file position alone, so threads can share one handle.
// A short read is continued where it stopped. On false, which a read error gives as well as the
// end of the file, the buffer may be partly filled.
bool FileHandle::ReadAt(UInt64 offset, Byte* buffer, std::size_t length) const {
    while (length > 0) {
        const ssize_t got = ::pread(FFd, buffer, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buffer += got;
        offset += static_cast<UInt64>(got);
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

// Writes at the descriptor's own position, which moves along, so the calls must come in the order
// of the content. A short write is continued; one that takes nothing without an error is reported
// as EIO, because errno would then hold some older value.
void FileHandle::WriteAll(const Byte* data, std::size_t length, const String& failure) const {
    while (length > 0) {
        const ssize_t put = ::write(FFd, data, length);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) throw Exception(u"%s: %s", {failure, SystemReason(put < 0 ? errno : EIO)});
        data += put;
        length -= static_cast<std::size_t>(put);
    }
}

// Does not move the descriptor's position: a WriteAll afterwards would start where the last
// WriteAll ended, over bytes placed here. That is why one file is fed through one of the two only.
void FileHandle::WriteAt(UInt64 offset, const Byte* data, std::size_t length, const String& failure) const {
    while (length > 0) {
        const ssize_t put = ::pwrite(FFd, data, length, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) throw Exception(u"%s: %s", {failure, SystemReason(put < 0 ? errno : EIO)});
        data += put;
        offset += static_cast<UInt64>(put);
        length -= static_cast<std::size_t>(put);
    }
}

FileHandle OpenForReading(const String& path) {
    const std::string p = Utf8EncodePath(path);
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Exception(u"Cannot open file \"%s\". %s", {path, SystemReason(errno)});
    return FileHandle(fd);
}

FileHandle OpenFolder(const String& path, const String& failure) {
    const std::string p = Utf8EncodePath(path);
    // O_DIRECTORY makes the open fail on anything but a folder. Read access is enough, as the
    // descriptor only serves as the starting point for calls that take a name relative to it.
    const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw Exception(u"%s: %s", {failure, SystemReason(errno)});
    return FileHandle(fd);
}

ScratchOutputFile::ScratchOutputFile(FileHandle folder, const String& failure) : FFolder(std::move(folder)) {
    // O_EXCL is left out on purpose of the flags: with O_TMPFILE it would forbid linking the file
    // to a name later, which Place depends on.
    int fd = ::openat(FFolder.Fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    int error = fd < 0 ? errno : 0;
    // EOPNOTSUPP: the file system has no unnamed files; EISDIR, EINVAL: the kernel does not know the flag.
    for (int attempt = 0; fd < 0 && (error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == EEXIST) &&
                          attempt < 100;
         ++attempt) {
        // EEXIST from this open means the drawn name was taken, and the next round draws another.
        // O_EXCL keeps an existing file from being opened and overwritten. The name is recorded
        // only once the file is made, so the destructor cannot remove a file of someone else's.
        const std::string name = RandomScratchName();
        fd = ::openat(FFolder.Fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        error = fd < 0 ? errno : 0;
        if (fd >= 0) FName = name;
    }
    if (fd < 0) throw Exception(u"%s: %s", {failure, SystemReason(error)});
    FFile = FileHandle(fd);
}

ScratchOutputFile::~ScratchOutputFile() {
    // An unnamed file needs no removal: it vanishes when its descriptor closes.
    if (!FPlaced && !FName.empty()) ::unlinkat(FFolder.Fd(), FName.c_str(), 0);
}

// An unnamed file is linked straight to a free leaf. Over a taken one it is first linked under a
// random name and then renamed, because linkat cannot replace while a rename swaps the file in as
// one step. A scratch file that had a name from the start goes directly to the rename.
int ScratchOutputFile::Place(const std::string& leaf, bool mayReplace) {
    if (FName.empty()) {
        const int error = LinkUnnamed(FFile.Fd(), FFolder.Fd(), leaf);
        if (error == 0) {
            FPlaced = true;
            return 0;
        }
        if (error != EEXIST || !mayReplace) return error;
        // The name is taken: the file gets a name of its own for the moment of the rename over it.
        for (int attempt = 0; FName.empty(); ++attempt) {
            const std::string name = RandomScratchName();
            const int linked = LinkUnnamed(FFile.Fd(), FFolder.Fd(), name);
            // From here on the file has a name in the folder, and should the rename fail, the
            // destructor knows what to remove.
            if (linked == 0) FName = name;
            if (linked != 0 && (linked != EEXIST || attempt > 100)) return linked;
        }
    }
    // A scratch file named from the start may come here with mayReplace false. RENAME_NOREPLACE
    // then makes the test for a free leaf and the rename one step, which a separate look
    // beforehand could not.
    const unsigned flags = mayReplace ? 0 : RENAME_NOREPLACE;
    if (::renameat2(FFolder.Fd(), FName.c_str(), FFolder.Fd(), leaf.c_str(), flags) != 0) return errno;
    FPlaced = true;
    return 0;
}

namespace {

[[noreturn]] void RefuseLink(const String& name, const std::string& component) {
    throw Exception(u"The member \"%s\" is refused: \"%s\" in its path is a symbolic link",
                    {name, Utf8Decode(component)});
}

bool IsLink(int dir, const std::string& component) {
    struct stat st {};
    // Looks at the entry itself and not at its target. A name that cannot be examined, such as a
    // missing one, counts as no link and is left to the next system call to judge.
    return ::fstatat(dir, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The planning refused such a member before anything was written; this is the last line before the file system,
// for a name that came to hold the archive since.
void RefuseTheArchive(int dir, const std::string& leaf, const std::optional<FileIdentity>& archive,
                      const String& name) {
    // An inode number is unique only within its device, so both are compared. A hard link to the
    // archive has the same pair and is refused too; a symbolic link has an inode of its own and is
    // caught by the IsLink test that callers make first.
    struct stat st {};
    if (archive && ::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        FileIdentity{st.st_dev, st.st_ino} == *archive) {
        throw Exception(ReplacesTheArchiveMessage(name));
    }
}

class FolderOutput : public MemberOutput {
public:
    // Fields are initialised in the order of their declaration: FScratch reads `name` before FName
    // takes it over, and FFailure is built from FName because `name` has been moved from by then.
    // Reordering the fields would break the messages.
    FolderOutput(FileHandle dir, std::string leaf, String name, bool mayReplace, std::optional<FileIdentity> archive)
        : FScratch(std::move(dir), u"Creation of " + name + u" failed"),
          FLeaf(std::move(leaf)),
          FName(std::move(name)),
          FFailure(u"Saving " + FName + u" data failed"),
          FMayReplace(mayReplace),
          FArchive(archive) {}

    void Write(const Byte* data, std::size_t length) override { FScratch.File().WriteAll(data, length, FFailure); }

    bool WritesAt() const override { return true; }
    // Writes into one file take turns on its lock in the kernel anyway, and the kernel spins while they wait:
    // threads writing the parts of a member at once would burn the cores their inflation and the member's
    // authentication need. Here they sleep.
    void WriteAt(UInt64 offset, const Byte* data, std::size_t length) override {
        std::lock_guard<std::mutex> lock(FWriting);
        FScratch.File().WriteAt(offset, data, length, FFailure);
    }

    // UTIME_OMIT leaves the access time as it is. A later write would set the modification time
    // afresh, so this has to follow the last one.
    void SetModified(const struct timespec& when) override {
        const struct timespec times[2] = {{0, UTIME_OMIT}, when};
        ::futimens(FScratch.File().Fd(), times);
    }

    // Only kept here and applied by Commit. The mask 0777 there drops the set-user-ID bit and its
    // like: 04777 under a umask of 022 becomes 0755.
    void SetPermissions(unsigned permissions) override { FPermissions = permissions; }

    // The scratch file stays owner-only until its content is complete.
    void Commit() override {
        // Open made the same tests, but the name may have changed while the content was written. A
        // rename would replace a link and not write through it; refusing keeps the outcome the
        // same whenever the link appeared.
        if (IsLink(FScratch.FolderFd(), FLeaf)) RefuseLink(FName, FLeaf);
        RefuseTheArchive(FScratch.FolderFd(), FLeaf, FArchive, FName);
        ::fchmod(FScratch.File().Fd(), FPermissions & ~CurrentUmask() & 0777u);
        if (const int error = FScratch.Place(FLeaf, FMayReplace); error != 0) {
            if (error == EEXIST) throw Exception(u"%s already exists", {FName});
            throw Exception(u"%s: %s", {FFailure, SystemReason(error)});
        }
    }

private:
    ScratchOutputFile FScratch;
    std::string FLeaf;
    String FName;
    String FFailure;
    bool FMayReplace = true;
    std::optional<FileIdentity> FArchive;
    unsigned FPermissions = 0666;
    std::mutex FWriting;
};

// Open and MakeFolder start again from the extraction folder and work on descriptors of their own.
// Threads therefore share only the options, which are not changed after construction, and FLock,
// which is held while folders are made.
class FolderSink : public ExtractSink {
public:
    FolderSink(String folder, FolderSinkOptions options) : FFolder(std::move(folder)), FOptions(std::move(options)) {}

    std::unique_ptr<MemberOutput> Open(std::size_t index, const String& stored) override {
        // A replacement name goes through the same splitting and the same refusals as a stored
        // one.
        const auto renamed = FOptions.Renamed.find(index);
        const String& name = renamed != FOptions.Renamed.end() ? renamed->second : stored;
        // The lookup is not range-checked, so a MayReplace that is not empty needs an entry for
        // every index passed in.
        const bool mayReplace = FOptions.MayReplace.empty() || FOptions.MayReplace[index];
        FileHandle dir = OpenFolder();
        const std::vector<std::string> parts = PartsOf(name);
        // Stops before the last part, which is the file name: "a/b/c.txt" descends into "a" and
        // then "b", and the leaf is "c.txt". PartsOf has refused an empty list, so back() below
        // has something to return.
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) dir = Descend(dir, parts[i], name);
        const std::string& leaf = parts.back();
        // Testing here ends a refused member before a scratch file is made for it.
        if (IsLink(dir.Fd(), leaf)) RefuseLink(name, leaf);
        RefuseTheArchive(dir.Fd(), leaf, FOptions.Archive, name);
        return std::make_unique<FolderOutput>(std::move(dir), leaf, name, mayReplace, FOptions.Archive);
    }

    // A folder entry of no components ("./", which bsdtar writes for the folder it was given) names the extraction
    // folder itself, made by OpenFolder.
    void MakeFolder(std::size_t, const String& name) override {
        FileHandle dir = OpenFolder();
        for (const std::string& part : PartsOf(name, true)) dir = Descend(dir, part, name);
    }

private:
    // The components of a member name below the folder; a file name of none at all names no file. The reader has
    // refused ".." long before a name gets here; the sink refuses it again because it is the last line before the
    // file system.
    static std::vector<std::string> PartsOf(const String& name, bool folder = false) {
        std::vector<std::string> parts = MemberPathParts(name);
        // Whole parts are compared, so "a..b" and "..." are ordinary names and only ".." itself
        // counts as climbing.
        const bool climbs = std::find(parts.begin(), parts.end(), std::string("..")) != parts.end();
        if ((parts.empty() && !folder) || climbs) throw Exception(u"Creation of " + name + u" failed");
        return parts;
    }

    FileHandle OpenFolder() {
        {
            // Keeps two threads from both finding the folder missing and both setting about making
            // it.
            std::lock_guard<std::mutex> lock(FLock);
            if (!DirectoryExists(FFolder) && !ForceDirectories(FFolder)) throw Exception(u"Directory creation failed");
        }
        const std::string p = Utf8EncodePath(FFolder);
        // There is no O_NOFOLLOW here: the extraction folder itself may be reached through a link,
        // unlike what lies below it.
        const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) throw Exception(u"Directory creation failed");
        return FileHandle(fd);
    }

    // The subfolder `part` of `dir`, made when missing; never through a link.
    FileHandle Descend(const FileHandle& dir, const std::string& part, const String& name) {
        // When the part is missing, the first round makes it and the second opens it. EEXIST from
        // mkdirat means that it was made by another in between, which serves as well. Other
        // failures, such as a plain file in the way, end at the throw.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int fd = ::openat(dir.Fd(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) return FileHandle(fd);
            // Saved before IsLink, whose own system call may overwrite errno.
            const int error = errno;
            if (IsLink(dir.Fd(), part)) RefuseLink(name, part);
            if (error != ENOENT) break;
            std::lock_guard<std::mutex> lock(FLock);
            if (::mkdirat(dir.Fd(), part.c_str(), 0777) != 0 && errno != EEXIST) break;
        }
        throw Exception(u"Creation of " + name + u" failed");
    }

    String FFolder;
    FolderSinkOptions FOptions;
    std::mutex FLock;
};

// Says that it takes bytes in any order, so a caller may split a member among threads here just as
// with a folder output.
class DiscardOutput : public MemberOutput {
public:
    void Write(const Byte*, std::size_t) override {}
    bool WritesAt() const override { return true; }
    void WriteAt(UInt64, const Byte*, std::size_t) override {}
    void Commit() override {}
};

class DiscardSink : public ExtractSink {
public:
    std::unique_ptr<MemberOutput> Open(std::size_t, const String&) override {
        return std::make_unique<DiscardOutput>();
    }
};

// Leaves WritesAt false, so the function receives a member's bytes in order. The output holds a
// reference to the function inside its sink, so the sink must outlive it. What the function throws
// goes straight to the caller of Write.
class CallbackOutput : public MemberOutput {
public:
    explicit CallbackOutput(const std::function<void(const Byte*, std::size_t)>& write) : FWrite(write) {}
    void Write(const Byte* data, std::size_t length) override { FWrite(data, length); }
    void Commit() override {}

private:
    const std::function<void(const Byte*, std::size_t)>& FWrite;
};

class CallbackSink : public ExtractSink {
public:
    explicit CallbackSink(std::function<void(const Byte*, std::size_t)> write) : FWrite(std::move(write)) {}
    std::unique_ptr<MemberOutput> Open(std::size_t, const String&) override {
        return std::make_unique<CallbackOutput>(FWrite);
    }

private:
    std::function<void(const Byte*, std::size_t)> FWrite;
};

}  // namespace

std::unique_ptr<ExtractSink> MakeFolderSink(const String& folder) {
    // Default options let any member replace what is there, rename none and name no archive to
    // protect.
    return MakeFolderSink(folder, FolderSinkOptions{});
}

std::unique_ptr<ExtractSink> MakeFolderSink(const String& folder, FolderSinkOptions options) {
    return std::make_unique<FolderSink>(folder, std::move(options));
}

std::unique_ptr<ExtractSink> MakeCallbackSink(std::function<void(const Byte*, std::size_t)> write) {
    return std::make_unique<CallbackSink>(std::move(write));
}

namespace {

// A ring of three 1 MiB buffers between the thread that calls Write and the one that runs Work.
// FHanded and FWritten only grow, and each modulo kDepth picks a slot. The worker reads only slots
// handed over and not yet written, and the caller fills the one after them, so bytes are copied
// without the lock. WritesAt stays false even when the inner output could take ranges.
class WriteBehindOutput : public MemberOutput {
public:
    explicit WriteBehindOutput(std::unique_ptr<MemberOutput> inner) : FInner(std::move(inner)) {
        for (std::size_t i = 0; i < kDepth; ++i) FSlots.emplace_back(kPiece);
        FThread = std::thread([this] { Work(); });
    }
    // Does not drain: the worker finishes the write it is in and leaves the rest. The join has to
    // come before the fields are destroyed, because the worker uses the inner output, the buffers
    // and the lock.
    ~WriteBehindOutput() override {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FStop = true;
        }
        FChanged.notify_all();
        FThread.join();
    }
    WriteBehindOutput(const WriteBehindOutput&) = delete;
    WriteBehindOutput& operator=(const WriteBehindOutput&) = delete;

    void Write(const Byte* data, std::size_t length) override {
        while (length > 0) {
            // A write of 2.5 MiB into an empty buffer hands over two full ones and leaves 0.5 MiB
            // in the third, until more data or Drain moves it on.
            const std::size_t n = std::min(length, kPiece - FFill);
            std::memcpy(FSlots[FHanded % kDepth].data() + FFill, data, n);
            FFill += n;
            data += n;
            length -= n;
            if (FFill == kPiece) Hand();
        }
    }
    void SetModified(const struct timespec& when) override {
        Drain();  // a write after the time is set would move it
        FInner->SetModified(when);
    }
    // Passed on without draining, so the worker may be inside the inner Write meanwhile;
    // FolderOutput only stores the value, which its Write does not read.
    void SetPermissions(unsigned permissions) override { FInner->SetPermissions(permissions); }
    void Commit() override {
        Drain();
        FInner->Commit();
    }

private:
    static constexpr std::size_t kDepth = 3;
    static constexpr std::size_t kPiece = std::size_t(1) << 20;

    // Gives the filled buffer to the writer and waits until the next one is free.
    void Hand() {
        std::unique_lock<std::mutex> lock(FLock);
        FSizes[FHanded % kDepth] = FFill;
        ++FHanded;
        FFill = 0;
        FChanged.notify_all();
        // With FHanded at 3 and FWritten at 0 the next slot is 3 % 3 = 0, which is still
        // unwritten; the caller sleeps until FWritten reaches 1.
        FChanged.wait(lock, [this] { return FFailure || FHanded - FWritten < kDepth; });
        if (FFailure) std::rethrow_exception(FFailure);
    }

    // Hands over a partly filled buffer and waits for the worker to catch up. The worker is then
    // idle, so SetModified and Commit can call the inner output from this thread without
    // overlapping a write. FFailure stays set, so later calls raise it again.
    void Drain() {
        if (FFill > 0) Hand();
        std::unique_lock<std::mutex> lock(FLock);
        FChanged.wait(lock, [this] { return FFailure || FWritten == FHanded; });
        if (FFailure) std::rethrow_exception(FFailure);
    }

    void Work() {
        std::unique_lock<std::mutex> lock(FLock);
        while (true) {
            FChanged.wait(lock, [this] { return FStop || FWritten < FHanded; });
            // The stop is honoured even with buffers pending, which is how an abandoned output
            // drops them.
            if (FStop || FFailure) return;
            const std::size_t slot = FWritten % kDepth;
            // The lock is free during the inner write, so the caller can go on handing over
            // buffers.
            lock.unlock();
            try {
                FInner->Write(FSlots[slot].data(), FSizes[slot]);
            } catch (...) {
                // An exception leaving the thread's function would end the process, so it is kept
                // for the caller. FWritten stands still from now on, which is why the waits in
                // Hand and Drain also test FFailure; otherwise they would never return.
                lock.lock();
                FFailure = std::current_exception();
                FChanged.notify_all();
                return;
            }
            lock.lock();
            // Counted only after the write has returned; any sooner, the caller could refill the
            // slot while it is being read.
            ++FWritten;
            FChanged.notify_all();
        }
    }

    std::unique_ptr<MemberOutput> FInner;
    std::vector<sekvora::detail::SecretBytes> FSlots;  // plaintext; slot i % kDepth holds buffer i
    std::array<std::size_t, kDepth> FSizes{};
    std::size_t FFill = 0;     // bytes in the buffer being filled
    std::size_t FHanded = 0;   // buffers given to the writer
    std::size_t FWritten = 0;  // buffers it has written
    bool FStop = false;
    std::exception_ptr FFailure;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::thread FThread;
};

}  // namespace

// Takes over `inner`, starts the thread at once and sets up 3 MiB of buffers, whatever the
// member's size.
std::unique_ptr<MemberOutput> WriteBehind(std::unique_ptr<MemberOutput> inner) {
    return std::make_unique<WriteBehindOutput>(std::move(inner));
}

std::unique_ptr<ExtractSink> MakeDiscardSink() {
    return std::make_unique<DiscardSink>();
}

}  // namespace sekvora::zip::detail
