/*
 * Implements TStream over a POSIX file descriptor. The constructor opens the descriptor or raises,
 * so the other methods can rely on it being open, and the destructor closes it. Reads, writes and
 * seeks share the one file position the system keeps for it. System errors become an Exception
 * with the path and the reason, except that an interrupted open, read or write is tried again.
 */
#include "TFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Exception.h"
#include "Text.h"
#include "detail/SystemReason.h"

namespace sekvora {

using detail::SystemReason;

TFileStream::TFileStream(const String& FileName, TFileMode Mode) : FFileName(FileName) {
    // Keeps the descriptor from leaking into a program started by exec.
    int flags = O_CLOEXEC;
    switch (Mode) {
        case TFileMode::fmOpenRead: flags |= O_RDONLY; break;
        case TFileMode::fmOpenReadWrite: flags |= O_RDWR; break;
        case TFileMode::fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    const std::string path = Utf8EncodePath(FileName);
    do {
        FHandle = ::open(path.c_str(), flags, 0666);
    } while (FHandle < 0 && errno == EINTR);
    if (FHandle < 0) {
        // errno is copied at once, because building the exception's arguments may make calls that
        // overwrite it.
        const int error = errno;
        throw Exception(u"Cannot open file \"%s\". %s", {FileName, SystemReason(error)});
    }
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) ::close(FHandle);
}

Int64 TFileStream::Read(void* buffer, Int64 count) {
    auto* out = static_cast<unsigned char*>(buffer);
    Int64 done = 0;
    // One read may give fewer bytes than asked, so the loop goes on until count is reached or the
    // file ends. A result below count therefore means end of file; a count of 0 or less reads
    // nothing and gives 0.
    while (done < count) {
        const ssize_t n = ::read(FHandle, out + done, static_cast<std::size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            throw Exception(u"Error reading file \"%s\". %s", {FFileName, SystemReason(error)});
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

Int64 TFileStream::Write(const void* buffer, Int64 count) {
    const auto* in = static_cast<const unsigned char*>(buffer);
    Int64 done = 0;
    // A partial write continues from the first byte not yet taken, so a normal return has written
    // the whole count.
    while (done < count) {
        const ssize_t n = ::write(FHandle, in + done, static_cast<std::size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            throw Exception(u"Error writing file \"%s\". %s", {FFileName, SystemReason(error)});
        }
        done += n;
    }
    return done;
}

Int64 TFileStream::Seek(Int64 offset, TSeekOrigin origin) {
    int whence = SEEK_SET;
    if (origin == TSeekOrigin::soCurrent) whence = SEEK_CUR;
    if (origin == TSeekOrigin::soEnd) whence = SEEK_END;
    const off_t result = ::lseek(FHandle, static_cast<off_t>(offset), whence);
    if (result < 0) {
        const int error = errno;
        throw Exception(u"Error seeking in file \"%s\". %s", {FFileName, SystemReason(error)});
    }
    return static_cast<Int64>(result);
}

Int64 TFileStream::Size() {
    struct stat st {};
    if (::fstat(FHandle, &st) != 0) {
        const int error = errno;
        throw Exception(u"Error reading the size of \"%s\". %s", {FFileName, SystemReason(error)});
    }
    return static_cast<Int64>(st.st_size);
}

// The file position does not move: after a cut it can lie past the new end, and a later write
// there leaves a gap of zeros.
void TFileStream::SetSize(Int64 newSize) {
    if (::ftruncate(FHandle, static_cast<off_t>(newSize)) != 0) {
        const int error = errno;
        throw Exception(u"Error resizing file \"%s\". %s", {FFileName, SystemReason(error)});
    }
}

}  // namespace sekvora
