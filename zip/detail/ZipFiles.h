#pragma once

#include <cstddef>
#include <memory>

#include "../../foundation/TFileStream.h"
#include "../../foundation/Types.h"

namespace sekvora::zipdetail {

// Creates `path` only if nothing exists under that name yet (O_EXCL), so
// that no file of the user's is ever truncated. False when the name is taken;
// raises Exception naming the path for any other failure.
bool CreateNewFile(const String& path);

// The folder part of a path ("." when it has none), for files that must
// live beside it.
String DirectoryOf(const String& path);

// A file the writer makes for its own use and removes again unless told to
// keep it: the staging file of a member, the archive being written.
class TOwnedFile {
public:
    TOwnedFile() = default;
    explicit TOwnedFile(String path) : FPath(std::move(path)) {}
    ~TOwnedFile();
    TOwnedFile(const TOwnedFile&) = delete;
    TOwnedFile& operator=(const TOwnedFile&) = delete;

    const String& Path() const { return FPath; }
    void Remove();   // deletes the file now
    void Release();  // the file is no longer ours to delete

private:
    String FPath;
};

// The staging file of a member: "./" + the name without its last extension
// + ".zlib", or, when that name is taken, the first free "-1", "-2", ...
// variant before ".zlib". Created empty and owned by the caller.
String ClaimStagingFile(const String& memberName);

// A fresh file beside `target` that the archive is written to before it is
// renamed over `target`.
String ClaimTemporaryBeside(const String& target);

// Source → staging file through zlib (level 9, window bits 15, memory
// level 8, default strategy) in 1 MiB chunks. Returns the number of source
// bytes; `crc` receives their CRC-32 when `wantCRC` is set, else 0.
UInt64 DeflateFile(const String& source, const String& staging, bool wantCRC, Cardinal& crc);

// The raw deflate stream held in a staging file: without the zlib header and
// the Adler-32 trailer when the file starts with 78 DA or 78 9C.
TBytes ReadRawDeflate(const String& staging);

}  // namespace sekvora::zipdetail
