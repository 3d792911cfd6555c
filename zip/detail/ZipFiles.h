#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../foundation/Types.h"

namespace sekvora::zip::detail {

// The folders and the file name that a member's name makes below the extraction folder, in UTF-8: "/" separates,
// empty and "." parts are dropped.
std::vector<std::string> MemberPathParts(const String& name);
// One text for all names that make the same path ("a//b" and "./a/b" both make "/a/b").
std::string MemberPathKey(const String& name);

// A file as the system knows it: every path that reaches it (through a link, a hard link or another spelling)
// gives the same identity.
struct FileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
// The identity of the file `path` names, links followed; none where nothing is there.
std::optional<FileIdentity> IdentityOf(const String& path);

// The refusal of a member that would be written over the archive it comes from, whatever may be replaced.
String ReplacesTheArchiveMessage(const String& member);

// The folder part of a path ("." when it has none), for files that must live beside it.
String DirectoryOf(const String& path);

// Gives a finished file the mode a new file of the user's gets (0666 less the umask).
void PublishMode(int fd);

// A file opened for writing or reading with the system's descriptor; closed when it dies.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : FFd(fd) {}
    ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;

    int Fd() const { return FFd; }
    // Reads exactly `length` bytes at `offset`; false when the file ends first.
    bool ReadAt(UInt64 offset, Byte* buffer, std::size_t length) const;
    // Raise Exception "<failure>: <the system's reason>".
    void WriteAll(const Byte* data, std::size_t length, const String& failure) const;
    void WriteAt(UInt64 offset, const Byte* data, std::size_t length, const String& failure) const;

private:
    int FFd = -1;
};

FileHandle OpenForReading(const String& path);  // raises Exception naming the path
// The folder at `path`, opened to make files in; raises Exception "<failure>: <the system's reason>".
FileHandle OpenFolder(const String& path, const String& failure);

// A file being made in a folder, readable by its owner only, that has no name until it is complete (O_TMPFILE): a
// killed run leaves nothing, and no name in the folder can ever meet it. Where the file system has no unnamed files
// (O_TMPFILE refused: some network and FUSE file systems), it carries a name drawn from the random source with a
// byte that no UTF-8 name holds, so that no member name can equal it, and it is removed unless placed.
class ScratchOutputFile {
public:
    // Raises Exception "<failure>: <the system's reason>".
    ScratchOutputFile(FileHandle folder, const String& failure);
    ~ScratchOutputFile();
    ScratchOutputFile(const ScratchOutputFile&) = delete;
    ScratchOutputFile& operator=(const ScratchOutputFile&) = delete;

    const FileHandle& File() const { return FFile; }
    int FolderFd() const { return FFolder.Fd(); }
    bool Unnamed() const { return FName.empty(); }
    // Gives the file the name `leaf` in its folder. A file of that name is replaced when `mayReplace` (through a
    // random name renamed over it) and kept otherwise (EEXIST). Returns 0, or the system's error code (the file
    // then stays unplaced).
    int Place(const std::string& leaf, bool mayReplace = true);

private:
    FileHandle FFolder;
    FileHandle FFile;
    std::string FName;  // empty while unnamed
    bool FPlaced = false;
};

// Where an extracted member's bytes go until it is complete: a scratch file claimed beside the member's final name,
// renamed into place by Commit and removed when abandoned.
class MemberOutput {
public:
    virtual ~MemberOutput() = default;
    virtual void Write(const Byte* data, std::size_t length) = 0;
    // The member's last modification, for outputs that keep one; called before Commit. A time the system refuses
    // is left as the file has it: it costs the user nothing of the content.
    virtual void SetModified(const struct timespec& when) { (void)when; }
    // The permission bits the member records (0666 where it records none), for outputs that keep them; the umask
    // is taken off them. Called before Commit.
    virtual void SetPermissions(unsigned permissions) { (void)permissions; }
    // Outputs that take a member's bytes out of order say so; WriteAt then puts them at `offset` from the member's
    // start, and may be called from several threads at once for ranges that do not overlap. Write is never called
    // on an output that WriteAt has been called on.
    virtual bool WritesAt() const { return false; }
    virtual void WriteAt(UInt64 offset, const Byte* data, std::size_t length) {
        (void)offset;
        (void)data;
        (void)length;
    }
    virtual void Commit() = 0;
};

// Where the reader puts the members it has checked and authenticated. Open may be called from several threads.
class ExtractSink {
public:
    virtual ~ExtractSink() = default;
    // `index` is the member's place in the central directory; `name` has passed IsSafeMemberName.
    virtual std::unique_ptr<MemberOutput> Open(std::size_t index, const String& name) = 0;
    // A folder entry ("docs/"): the folder and its parents, made where missing. Sinks without folders ignore it.
    virtual void MakeFolder(std::size_t index, const String& name) {
        (void)index;
        (void)name;
    }
};

// Members into a folder (created if missing), "/" in a name making subfolders. No link is followed below the
// folder: a member whose path there is or runs through a symbolic link is refused, naming it.
std::unique_ptr<ExtractSink> MakeFolderSink(const String& folder);

// How a folder sink treats files already there.
struct FolderSinkOptions {
    // By directory index; empty lets every member replace what is there. A member not allowed is committed only if
    // its name is still free then, and raises Exception "... already exists" otherwise.
    std::vector<bool> MayReplace;
    std::map<std::size_t, String> Renamed;  // members written under another name (relative to the folder)
    // The archive being read: a member that would be written over it is refused (ReplacesTheArchiveMessage).
    std::optional<FileIdentity> Archive;
};
std::unique_ptr<ExtractSink> MakeFolderSink(const String& folder, FolderSinkOptions options);

// Members' content handed to `write` in the order their outputs are written (one member at a time, so one thread).
std::unique_ptr<ExtractSink> MakeCallbackSink(std::function<void(const Byte*, std::size_t)> write);

// The umask of the process, read without changing it.
mode_t CurrentUmask();
// Members inflated, checked and dropped.
std::unique_ptr<ExtractSink> MakeDiscardSink();

// `inner` written on a thread of its own: Write copies the bytes into one of a few buffers and returns, so that the
// thread inflating a large member does not also wait for its page-cache writes. A failure of the inner output is
// raised by a later Write, by SetModified or by Commit; an output destroyed before Commit drops what is pending.
std::unique_ptr<MemberOutput> WriteBehind(std::unique_ptr<MemberOutput> inner);

}  // namespace sekvora::zip::detail
