#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "../../foundation/Types.h"
#include "ZipFiles.h"

namespace sekvora::zip::detail {

// An archive as positioned reads: a file, never read whole, or bytes in memory. ReadAt may be called from several
// threads at once.
class ArchiveSource {
public:
    virtual ~ArchiveSource() = default;
    virtual UInt64 Size() const = 0;
    // Reads exactly `length` bytes at `offset`, which the caller has checked against Size(); raises Exception
    // when the system cannot.
    virtual void ReadAt(UInt64 offset, Byte* buffer, std::size_t length) const = 0;
};

class FileSource : public ArchiveSource {
public:
    explicit FileSource(const String& path);  // raises Exception when the file cannot be opened
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    UInt64 Size() const override { return FSize; }
    void ReadAt(UInt64 offset, Byte* buffer, std::size_t length) const override;
    // The file opened, whatever path led to it.
    FileIdentity Identity() const { return FIdentity; }

private:
    String FPath;
    int FFd = -1;
    UInt64 FSize = 0;
    FileIdentity FIdentity;
};

class MemorySource : public ArchiveSource {
public:
    explicit MemorySource(std::span<const Byte> bytes) : FBytes(bytes) {}
    UInt64 Size() const override { return FBytes.size(); }
    void ReadAt(UInt64 offset, Byte* buffer, std::size_t length) const override;

private:
    std::span<const Byte> FBytes;
};

// The one way the reader takes bytes from an archive: every read either yields the bytes asked for or raises
// Exception "<archive> is truncated: <what> is incomplete", where <what> names the record being read (Expect).
// Reads go through a small window, so a record's fields cost no system call each.
class Cursor {
public:
    Cursor(const ArchiveSource& source, String archiveName);

    UInt64 Size() const { return FSource.Size(); }
    UInt64 Position() const { return FPosition; }
    void Seek(UInt64 position) { FPosition = position; }

    // Names what the following reads belong to, for the truncation message.
    void Expect(const String& what) { FWhat = what; }
    // Raises the truncation message unless `length` bytes remain from the position.
    void Require(UInt64 length) const;
    bool Fits(UInt64 position, UInt64 length) const;

    Byte U8();
    Cardinal U16();
    Cardinal U32();
    UInt64 U64();
    TBytes Take(std::size_t length);
    // Bulk data straight into the caller's buffer, past the window.
    void Read(Byte* buffer, std::size_t length);
    void Skip(UInt64 length);

    // The 32-bit value at `position` without moving, or false when four bytes do not fit there.
    bool PeekU32(UInt64 position, Cardinal& value);

    [[noreturn]] void Truncated() const;
    const String& ArchiveName() const { return FArchiveName; }

private:
    const Byte* Window(UInt64 position, std::size_t length);

    const ArchiveSource& FSource;
    String FArchiveName;
    String FWhat;
    UInt64 FPosition = 0;
    TBytes FWindow;
    UInt64 FWindowStart = 0;
};

// A long run of an archive's bytes read in chunks on a thread of its own, a few chunks ahead of the caller, so that
// a pass over it costs the caller only its own work on the bytes: a pass bound by hashing is not also paying for
// the copies out of the page cache.
class ReadAhead {
public:
    // The `length` bytes at the cursor's position, which moves past them; raises the cursor's truncation message
    // unless they are there.
    ReadAhead(Cursor& c, UInt64 length, std::size_t chunk, std::size_t depth);
    ~ReadAhead();  // stops the reading, wherever it is
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next chunk, valid until the following call; empty after the last. Raises what the reading raised.
    std::span<const Byte> Next();

private:
    void Work(Cursor c);

    std::vector<TBytes> FSlots;  // a ring: chunk i goes to slot i % size
    const std::size_t FChunk;
    const UInt64 FLength;
    const std::size_t FCount;   // chunks in all
    std::size_t FRead = 0;      // chunks filled
    std::size_t FGiven = 0;     // chunks handed out
    std::size_t FReleased = 0;  // chunks the caller is through with
    bool FStop = false;
    std::exception_ptr FFailure;
    std::mutex FLock;
    std::condition_variable FFilled, FFreed;
    std::thread FThread;
};

}  // namespace sekvora::zip::detail
