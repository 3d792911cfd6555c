#include "ZipFiles.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "../../foundation/Exception.h"
#include "../../foundation/Files.h"
#include "../../foundation/Text.h"

namespace sekvora::zipdetail {

namespace {

constexpr std::size_t kChunk = std::size_t(1) << 20;

String SystemReason(int error) {
    return Utf8Decode(std::string_view(std::strerror(error)));
}

// Releases the zlib stream on every path out of the compressor.
struct TDeflateGuard {
    z_stream* Stream;
    ~TDeflateGuard() { deflateEnd(Stream); }
};

}  // namespace

namespace {

// 0 when the file was created, otherwise the system's error code.
int TryCreateNewFile(const String& path) {
    const std::string p = Utf8Encode(path);
    int fd;
    do {
        fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno != 0 ? errno : EIO;
    ::close(fd);
    return 0;
}

}  // namespace

bool CreateNewFile(const String& path) {
    const int error = TryCreateNewFile(path);
    if (error == EEXIST) return false;
    if (error != 0) throw Exception(u"Cannot create file \"%s\". %s", {path, SystemReason(error)});
    return true;
}

String DirectoryOf(const String& path) {
    const std::size_t cut = path.find_last_of(u'/');
    if (cut == String::npos) return u".";
    if (cut == 0) return u"/";
    return path.substr(0, cut);
}

TOwnedFile::~TOwnedFile() {
    Remove();
}

void TOwnedFile::Remove() {
    if (!FPath.empty()) DeleteFile(FPath);
    FPath.clear();
}

void TOwnedFile::Release() {
    FPath.clear();
}

String ClaimStagingFile(const String& memberName) {
    const std::size_t dot = memberName.find_last_of(u'.');
    const String stem = dot == String::npos ? memberName : memberName.substr(0, dot);
    String candidate = u"./" + stem + u".zlib";
    for (Integer suffix = 1; !CreateNewFile(candidate); ++suffix) {
        if (suffix > 100000) throw Exception(u"No free staging file name for %s", {memberName});
        candidate = u"./" + stem + u"-" + IntToStr(suffix) + u".zlib";
    }
    return candidate;
}

String ClaimTemporaryBeside(const String& target) {
    const String folder = DirectoryOf(target);
    const std::size_t cut = target.find_last_of(u'/');
    const String base = cut == String::npos ? target : target.substr(cut + 1);
    const String prefix = (folder == u"/" ? folder : folder + u"/") + u"." + base + u"." +
                          IntToStr(static_cast<Int64>(::getpid())) + u"-";
    for (Integer attempt = 0;; ++attempt) {
        const String candidate = prefix + IntToStr(attempt) + u".tmp";
        const int error = TryCreateNewFile(candidate);
        if (error == 0) return candidate;
        if (error != EEXIST) throw Exception(u"Cannot create the archive \"%s\". %s", {target, SystemReason(error)});
        if (attempt > 100000) throw Exception(u"No free temporary file name beside %s", {target});
    }
}

UInt64 DeflateFile(const String& source, const String& staging, bool wantCRC, Cardinal& crc) {
    TFileStream in(source, TFileMode::fmOpenRead);
    TFileStream out(staging, TFileMode::fmOpenReadWrite);
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw Exception(u"zlib could not start compressing %s", {source});
    }
    TDeflateGuard guard{&z};
    std::vector<Byte> inBuffer(kChunk), outBuffer(kChunk);
    uLong checksum = crc32(0L, Z_NULL, 0);
    UInt64 total = 0;
    int flush = Z_NO_FLUSH;
    do {
        const Int64 got = in.Read(inBuffer.data(), static_cast<Int64>(inBuffer.size()));
        total += static_cast<UInt64>(got);
        if (wantCRC && got > 0) checksum = crc32(checksum, inBuffer.data(), static_cast<uInt>(got));
        flush = got < static_cast<Int64>(inBuffer.size()) ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = inBuffer.data();
        z.avail_in = static_cast<uInt>(got);
        do {
            z.next_out = outBuffer.data();
            z.avail_out = static_cast<uInt>(outBuffer.size());
            const int rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR) throw Exception(u"zlib failed while compressing %s", {source});
            out.WriteBuffer(outBuffer.data(), static_cast<Int64>(outBuffer.size() - z.avail_out));
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    crc = wantCRC ? static_cast<Cardinal>(checksum) : 0;
    return total;
}

TBytes ReadRawDeflate(const String& staging) {
    TFileStream in(staging, TFileMode::fmOpenRead);
    const Int64 size = in.Size();
    Byte head[2] = {0, 0};
    const bool zlibHeader =
        size >= 6 && in.Read(head, 2) == 2 && head[0] == 0x78 && (head[1] == 0xDA || head[1] == 0x9C);
    const Int64 start = zlibHeader ? 2 : 0;
    const Int64 length = zlibHeader ? size - 6 : size;
    TBytes data(static_cast<std::size_t>(length));
    in.SetPosition(start);
    in.ReadBuffer(data.data(), length);
    return data;
}

}  // namespace sekvora::zipdetail
