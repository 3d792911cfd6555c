#pragma once

#include <cstddef>
#include <span>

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

}  // namespace sekvora::zip::detail
