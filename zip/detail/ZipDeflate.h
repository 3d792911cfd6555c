#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>

#include "../../foundation/Types.h"
#include "Inflater.h"

namespace sekvora::zip::detail {

// Deflate and zlib's checksums. Members are raw deflate (RFC 1951) made by zlib at level 9 unless asked otherwise,
// window bits 15, memory level 8 and the default strategy; they are inflated through the seam of Inflater.h.

// The size of the pieces every stage reads, writes and hands on.
inline constexpr std::size_t kChunkSize = std::size_t(1) << 20;
// The part of a member one worker compresses at a time: small enough that a few large files keep every core busy
// to the end, large enough that the blocks' boundaries cost next to nothing in size.
inline constexpr std::size_t kBlockSize = std::size_t(256) << 10;
// The history deflate may refer back to, and so the dictionary each block is primed with.
inline constexpr std::size_t kWindowSize = std::size_t(1) << 15;

// The byte values at whose places the search for repeats in random-looking data looks; data holding too few of
// them is left to deflate to judge.
inline constexpr std::array<Byte, 2> kRepeatAnchors{0x5A, 0xC3};

// One block of a member's deflate stream, appended to `out`. `history` is up to kWindowSize bytes of the data just
// before `data` (empty for the first block). The output ends on a byte boundary and, unless `last`, with no final
// block, so that the outputs of consecutive blocks concatenate into one stream. Stretches that deflate cannot
// shrink are found by a cheap test and emitted as stored blocks (5 bytes per 64 KiB) instead of paying for level 9
// on them. `level` is zlib's, 1 to 9.
void DeflateBlock(const Byte* history, std::size_t historyLength, const Byte* data, std::size_t length, bool last,
                  int level, TBytes& out);

// An empty stored block, which ends a stream on a byte boundary after a complete block, as a segment ends.
void AppendEmptyStoredBlock(TBytes& out);

using Output = std::function<void(const Byte* data, std::size_t length)>;

// Streaming raw inflation of one member, through the inflater seam's chosen entry unless told another. Feed it the
// data in pieces; the output goes to `out` in pieces of at most kChunkSize. Returns how many of the bytes belong to
// the stream: fewer than `length` only when the final block ends inside them. Raises Exception naming `name` when
// the data is damaged.
class MemberInflater {
public:
    explicit MemberInflater(String name);
    MemberInflater(String name, const InflaterKind& kind);
    ~MemberInflater();
    MemberInflater(const MemberInflater&) = delete;
    MemberInflater& operator=(const MemberInflater&) = delete;

    std::size_t Feed(const Byte* data, std::size_t length, const Output& out);
    // True once the final block has been inflated.
    bool Finished() const { return FFinished; }

private:
    std::unique_ptr<InflateEngine> FEngine;
    TBytes FOut;
    String FName;
    bool FFinished = false;
};

// CRC-32 of the ZIP standard, and the CRC of two pieces joined.
Cardinal Crc32(Cardinal crc, const Byte* data, std::size_t length);
Cardinal Crc32Combine(Cardinal first, Cardinal second, UInt64 secondLength);

}  // namespace sekvora::zip::detail
