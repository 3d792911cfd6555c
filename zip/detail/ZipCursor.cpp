/*
 * Supplies an archive's bytes, from a file or from memory, to code that parses records or passes
 * over long runs. Field reads go through a 64 KiB window that is refilled through ReadAt when a
 * read falls outside it, and the position moves only once the bytes are in hand. ReadAhead gives a
 * worker thread its own copy of the cursor, so the worker and the caller share just the source and
 * the slots and counters coordinated under FLock.
 */
#include "ZipCursor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "../../foundation/Exception.h"
#include "../../foundation/Text.h"
#include "../../foundation/detail/SystemReason.h"
#include "ZipFormat.h"

namespace sekvora::zip::detail {

namespace {

constexpr std::size_t kWindowBytes = std::size_t(64) << 10;

}  // namespace

FileSource::FileSource(const String& path) : FPath(path) {
    const std::string p = Utf8EncodePath(path);
    FFd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (FFd < 0 || ::fstat(FFd, &st) != 0) {
        // errno is read before close, which may change it. A destructor does not run when its
        // constructor throws, so the descriptor is closed here.
        const String reason = sekvora::detail::SystemReason(errno);
        if (FFd >= 0) ::close(FFd);
        throw Exception(u"Cannot open file \"%s\". %s", {path, reason});
    }
    FSize = static_cast<UInt64>(st.st_size);
    FIdentity = {st.st_dev, st.st_ino};
}

FileSource::~FileSource() {
    if (FFd >= 0) ::close(FFd);
}

// pread leaves the descriptor's own offset alone, so threads can share it. It may return fewer
// bytes than asked, hence the loop; 0 means the file ended early and raises, since retrying would
// never finish.
void FileSource::ReadAt(UInt64 offset, Byte* buffer, std::size_t length) const {
    while (length > 0) {
        const ssize_t got = ::pread(FFd, buffer, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            const String reason = got < 0 ? sekvora::detail::SystemReason(errno) : String(u"end of file");
            throw Exception(u"Cannot read the archive \"%s\". %s", {FPath, reason});
        }
        buffer += got;
        offset += static_cast<UInt64>(got);
        length -= static_cast<std::size_t>(got);
    }
}

void MemorySource::ReadAt(UInt64 offset, Byte* buffer, std::size_t length) const {
    std::memcpy(buffer, FBytes.data() + offset, length);
}

Cursor::Cursor(const ArchiveSource& source, String archiveName)
    : FSource(source), FArchiveName(std::move(archiveName)) {}

bool Cursor::Fits(UInt64 position, UInt64 length) const {
    // Subtracting avoids overflow: with size 100, position 90 and a length near 2^64, position +
    // length would wrap to a small number, while the 10 bytes left are plainly too few.
    return position <= Size() && length <= Size() - position;
}

void Cursor::Require(UInt64 length) const {
    if (!Fits(FPosition, length)) Truncated();
}

void Cursor::Truncated() const {
    throw Exception(u"%s is truncated: %s is incomplete", {FArchiveName, FWhat});
}

// The pointer holds only until the window is next refilled, which may reallocate it.
const Byte* Cursor::Window(UInt64 position, std::size_t length) {
    if (!Fits(position, length)) Truncated();
    const bool inside = position >= FWindowStart && position - FWindowStart + length <= FWindow.size();
    if (!inside) {
        const std::size_t span = std::max(length, kWindowBytes);
        const UInt64 available = Size() - position;
        // Reads forward from the position but stops at the archive's end: in 100000 bytes, a
        // 4-byte read at 90000 loads 10000.
        FWindow.resize(static_cast<std::size_t>(std::min<UInt64>(span, available)));
        FSource.ReadAt(position, FWindow.data(), FWindow.size());
        FWindowStart = position;
    }
    return FWindow.data() + (position - FWindowStart);
}

Byte Cursor::U8() {
    const Byte value = *Window(FPosition, 1);
    FPosition += 1;
    return value;
}

Cardinal Cursor::U16() {
    const Byte* p = Window(FPosition, 2);
    FPosition += 2;
    return static_cast<Cardinal>(p[0]) | (static_cast<Cardinal>(p[1]) << 8);
}

Cardinal Cursor::U32() {
    // Two calls in one expression could run in either order, so the low half is read in its own
    // statement.
    const Cardinal low = U16();
    return low | (U16() << 16);
}

UInt64 Cursor::U64() {
    const UInt64 low = U32();
    return low | (static_cast<UInt64>(U32()) << 32);
}

TBytes Cursor::Take(std::size_t length) {
    const Byte* p = Window(FPosition, length);
    FPosition += length;
    return TBytes(p, p + length);
}

void Cursor::Read(Byte* buffer, std::size_t length) {
    Require(length);
    FSource.ReadAt(FPosition, buffer, length);
    FPosition += length;
}

void Cursor::Skip(UInt64 length) {
    Require(length);
    FPosition += length;
}

bool Cursor::PeekU32(UInt64 position, Cardinal& value) {
    if (!Fits(position, 4)) return false;
    Byte direct[4];
    const Byte* p = direct;
    // With a window starting at 5000, a peek at 5000 is served from it, one at 4999 moves it down,
    // and one at 3000 is read directly.
    if (position >= FWindowStart && position - FWindowStart + 4 <= FWindow.size()) {
        p = FWindow.data() + (position - FWindowStart);
    } else if (FWindow.empty() || position + 1 >= FWindowStart) {
        // Backward searches step one byte down at a time: the window is placed to end at the position read, with
        // the rest of a record found there (an end record's fields) inside it too.
        const UInt64 end = std::min<UInt64>(Size(), position + kEndRecordSize);
        const UInt64 start = end >= kWindowBytes ? end - kWindowBytes : 0;
        FWindow.resize(static_cast<std::size_t>(end - start));
        FSource.ReadAt(start, FWindow.data(), FWindow.size());
        FWindowStart = start;
        p = FWindow.data() + (position - FWindowStart);
    } else {
        // A look far below (where an end record puts its directory, say) leaves the window where the search is.
        FSource.ReadAt(position, direct, sizeof direct);
    }
    value = static_cast<Cardinal>(p[0]) | (static_cast<Cardinal>(p[1]) << 8) | (static_cast<Cardinal>(p[2]) << 16) |
            (static_cast<Cardinal>(p[3]) << 24);
    return true;
}

// The chunk count rounds up for a short last chunk: 10 bytes in chunks of 4 make 3.
ReadAhead::ReadAhead(Cursor& c, UInt64 length, std::size_t chunk, std::size_t depth)
    : FSlots(depth, TBytes(chunk)),
      FChunk(chunk),
      FLength(length),
      FCount(static_cast<std::size_t>((length + chunk - 1) / chunk)) {
    // Copied before the skip, so the worker starts where the run does. The skip raises before any
    // thread exists to be joined.
    Cursor own = c;
    c.Skip(length);
    FThread = std::thread([this, own = std::move(own)]() mutable { Work(std::move(own)); });
}

ReadAhead::~ReadAhead() {
    {
        // Set under the lock so the worker cannot miss it between testing its condition and going
        // to sleep. A read under way completes before the join returns.
        std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
    }
    FFreed.notify_all();
    FThread.join();
}

std::span<const Byte> ReadAhead::Next() {
    std::unique_lock<std::mutex> lock(FLock);
    // Asking for another chunk gives back the previous one, whose slot the worker may then
    // overwrite.
    if (FReleased < FGiven) {
        FReleased = FGiven;
        FFreed.notify_one();
    }
    FFilled.wait(lock, [this] { return FFailure || FRead > FGiven || FGiven == FCount; });
    // A failure comes first, even if chunks read before it are still waiting.
    if (FFailure) std::rethrow_exception(FFailure);
    if (FGiven == FCount) return {};
    const std::size_t i = FGiven++;
    const std::size_t size = i + 1 < FCount ? FChunk : static_cast<std::size_t>(FLength - UInt64(i) * FChunk);
    return {FSlots[i % FSlots.size()].data(), size};
}

void ReadAhead::Work(Cursor c) {
    try {
        for (std::size_t i = 0; i < FCount; ++i) {
            {
                std::unique_lock<std::mutex> lock(FLock);
                // With 3 slots, chunk 3 reuses slot 0 and so waits until chunk 0 is released. The
                // read itself runs outside the lock.
                FFreed.wait(lock, [&] { return FStop || i < FReleased + FSlots.size(); });
                if (FStop) return;
            }
            const std::size_t size = static_cast<std::size_t>(std::min<UInt64>(FChunk, FLength - UInt64(i) * FChunk));
            c.Read(FSlots[i % FSlots.size()].data(), size);
            {
                std::lock_guard<std::mutex> lock(FLock);
                ++FRead;
            }
            FFilled.notify_one();
        }
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(FLock);
            // An exception leaving the thread's function would end the process, so it is kept for
            // Next to raise in the caller's thread.
            FFailure = std::current_exception();
        }
        FFilled.notify_one();
    }
}

}  // namespace sekvora::zip::detail
