#include "ZipReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "../../foundation/Exception.h"
#include "../TZCClass.h"

namespace sekvora::zipdetail {

namespace {

constexpr std::size_t kChunk = std::size_t(1) << 20;

struct TInflateGuard {
    z_stream* Stream;
    ~TInflateGuard() { inflateEnd(Stream); }
};

}  // namespace

// Lets the in-memory entry point drive the object's reader.
class TReaderAccess {
public:
    static void Run(TZCClass& archive, const TBytes& bytes, TExtractSink& sink) { archive.ReadArchive(bytes, sink); }
};

void InflateMember(const String& name, const TChunkReader& read, const TChunkWriter& write) {
    z_stream z{};
    if (inflateInit2(&z, 15) != Z_OK) throw Exception(u"zlib could not start inflating %s", {name});
    TInflateGuard guard{&z};
    std::vector<Byte> in(kChunk), out(kChunk);
    bool finished = false;
    while (!finished) {
        const std::size_t got = read(in.data(), in.size());
        if (got == 0) break;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(got);
        while (z.avail_in > 0 && !finished) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            // Z_BLOCK returns at every block boundary, which shows when the
            // final block is complete: the Adler-32 trailer after it is
            // optional here and must not be waited for or checked.
            const int rc = inflate(&z, Z_BLOCK);
            const std::size_t produced = out.size() - z.avail_out;
            if (produced > 0) write(out.data(), produced);
            if (rc == Z_STREAM_END) {
                finished = true;
            } else if (rc == Z_OK) {
                if ((z.data_type & 192) == 192) finished = true;
            } else if (rc == Z_BUF_ERROR) {
                if (z.avail_in == 0) break;
            } else {
                const String reason = z.msg != nullptr ? Utf8Decode(std::string_view(z.msg)) : String(u"invalid data");
                throw Exception(u"The compressed data of %s is damaged (%s)", {name, reason});
            }
        }
    }
    if (!finished) throw Exception(u"The compressed data of %s ends before the end of its stream", {name});
}

void TMemorySink::Account(const String& name, std::size_t count) {
    if (count > FLimit - FHeld) throw Exception(u"Extracting %s would pass the memory limit of the extraction", {name});
    FHeld += count;
}

void TMemorySink::StoredMember(const String& name, const TBytes& content) {
    Account(name, content.size());
    Members.emplace_back(name, content);
}

void TMemorySink::DeflatedMember(const String& name, const TBytes& compressed) {
    TBytes content;
    if (!compressed.empty()) {
        static constexpr Byte kHeader[2] = {0x78, 0x9C};
        const bool hasHeader = compressed.size() >= 2 && compressed[0] == 0x78 && compressed[1] == 0x9C;
        std::size_t headerLeft = hasHeader ? 0 : 2;
        std::size_t position = 0;
        const TChunkReader read = [&](Byte* buffer, std::size_t count) {
            std::size_t done = 0;
            while (headerLeft > 0 && done < count) {
                buffer[done++] = kHeader[2 - headerLeft];
                --headerLeft;
            }
            const std::size_t take = std::min(count - done, compressed.size() - position);
            if (take > 0) std::memcpy(buffer + done, compressed.data() + position, take);
            position += take;
            return done + take;
        };
        InflateMember(name, read, [&](const Byte* data, std::size_t count) {
            Account(name, count);
            content.insert(content.end(), data, data + count);
        });
    }
    Members.emplace_back(name, std::move(content));
}

TEncryptionType ReadArchiveFromMemory(const TBytes& archive, const String& archiveName, const String& password,
                                      TExtractSink& sink, TStringList& names) {
    TZCClass reader(archiveName, password);
    reader.FileList() = std::move(names);
    try {
        TReaderAccess::Run(reader, archive, sink);
    } catch (...) {
        names = std::move(reader.FileList());
        throw;
    }
    names = std::move(reader.FileList());
    return reader.EncryptionType();
}

}  // namespace sekvora::zipdetail
