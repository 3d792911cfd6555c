#pragma once

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "../../foundation/Types.h"
#include "../TZCRecords.h"

namespace sekvora::zipdetail {

// Where the reader puts the members it has checked, authenticated and
// decrypted. The name has passed the path checks by then.
class TExtractSink {
public:
    virtual ~TExtractSink() = default;
    // A stored member: its content.
    virtual void StoredMember(const String& name, const TBytes& content) = 0;
    // A deflated member: its compressed data (raw deflate, or a zlib stream
    // when it starts with the zlib header 78 9C), for InflateMember.
    virtual void DeflatedMember(const String& name, const TBytes& compressed) = 0;
};

// Pulls up to `count` bytes into `buffer`; returns 0 at the end of the input.
using TChunkReader = std::function<std::size_t(Byte* buffer, std::size_t count)>;
using TChunkWriter = std::function<void(const Byte* data, std::size_t count)>;

// Inflates in zlib format (window bits 15), in 1 MiB chunks. The input is a
// zlib stream whose two header bytes the caller has put in front; the
// Adler-32 trailer is neither required nor checked. Raises Exception naming
// `name` when zlib rejects the data or the data ends inside the stream.
void InflateMember(const String& name, const TChunkReader& read, const TChunkWriter& write);

// The whole reader over an archive held in memory, with every check and
// message of TZCClass::DecryptZipArchive, but the members go to `sink`
// instead of ./temp: nothing touches the file system. `archiveName` stands
// for the archive's path in messages. Names found are appended to `names`;
// the result is the encryption type of the last member processed.
TEncryptionType ReadArchiveFromMemory(const TBytes& archive, const String& archiveName, const String& password,
                                      TExtractSink& sink, TStringList& names);

// A sink that keeps every member in memory, inflating deflated ones; it
// refuses to hold more than `limit` bytes in all, so that a small hostile
// archive cannot exhaust memory.
class TMemorySink : public TExtractSink {
public:
    explicit TMemorySink(std::size_t limit = std::size_t(256) << 20) : FLimit(limit) {}

    void StoredMember(const String& name, const TBytes& content) override;
    void DeflatedMember(const String& name, const TBytes& compressed) override;

    std::vector<std::pair<String, TBytes>> Members;

private:
    void Account(const String& name, std::size_t count);

    std::size_t FLimit;
    std::size_t FHeld = 0;
};

}  // namespace sekvora::zipdetail
