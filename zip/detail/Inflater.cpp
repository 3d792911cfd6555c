#include "Inflater.h"

#if SEKVORA_ISAL
#include <isa-l/igzip_lib.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <limits>

#include "../../foundation/Exception.h"
#include "../../foundation/Text.h"

namespace sekvora::zip::detail {

namespace {

// Both libraries count in 32 bits; longer buffers go through in pieces.
constexpr std::size_t kMaxPiece = std::numeric_limits<std::uint32_t>::max();

#if SEKVORA_ISAL
class IsalEngine : public InflateEngine {
public:
    IsalEngine() : FState(std::make_unique<inflate_state>()) {
        isal_inflate_init(FState.get());
        FState->crc_flag = ISAL_DEFLATE;
    }

    InflateStatus Inflate(const Byte*& in, std::size_t& inLength, Byte*& out, std::size_t& outLength) override {
        inflate_state& s = *FState;
        std::size_t takenHere = 0;
        while (true) {
            if (s.block_state == ISAL_BLOCK_FINISH) return InflateStatus::finished;
            if (outLength == 0) return InflateStatus::more;
            const std::size_t inPiece = std::min(inLength, kMaxPiece), outPiece = std::min(outLength, kMaxPiece);
            s.next_in = const_cast<Byte*>(in);
            s.avail_in = static_cast<std::uint32_t>(inPiece);
            s.next_out = out;
            s.avail_out = static_cast<std::uint32_t>(outPiece);
            FResult = isal_inflate(&s);
            // On damaged input ISA-L may leave its counts inconsistent (avail_in wrapped below zero past an invalid
            // distance), so nothing is taken from them then: the stream is refused as it stands.
            if (FResult < 0) return InflateStatus::damaged;
            const std::size_t taken = inPiece - s.avail_in, given = outPiece - s.avail_out;
            in += taken;
            inLength -= taken;
            takenHere += taken;
            out += given;
            outLength -= given;
            if (s.block_state == ISAL_BLOCK_FINISH) GiveBackReadAhead(in, inLength, takenHere);
            // Room left after all the input was taken: the input is spent.
            if (s.block_state != ISAL_BLOCK_FINISH && inLength == 0 && s.avail_out > 0) return InflateStatus::more;
        }
    }

    bool AtBlockBoundary() const override {
        const inflate_state& s = *FState;
        // Out of input after a block, ISA-L may already stand in the next header, as long as it holds none of it.
        const bool betweenBlocks = s.block_state == ISAL_BLOCK_NEW_HDR || s.block_state == ISAL_BLOCK_HDR;
        return betweenBlocks && s.bfinal == 0 && s.read_in_length == 0 && s.tmp_in_size == 0 && s.avail_in == 0;
    }

    String Reason() const override {
        switch (FResult) {
            case ISAL_INVALID_BLOCK: return u"invalid block";
            case ISAL_INVALID_SYMBOL: return u"invalid symbol";
            case ISAL_INVALID_LOOKBACK: return u"invalid distance";
            default: return u"invalid data";
        }
    }

private:
    // ISA-L reads whole words ahead of the bits it decodes; the whole bytes it holds past the final block are not
    // the stream's, as far as they came from this call's input.
    void GiveBackReadAhead(const Byte*& in, std::size_t& inLength, std::size_t takenHere) {
        inflate_state& s = *FState;
        const std::size_t back = std::min(static_cast<std::size_t>(std::max(s.read_in_length, 0) / 8), takenHere);
        in -= back;
        inLength += back;
        s.read_in_length = 0;
    }

    std::unique_ptr<inflate_state> FState;  // some 40 KiB: kept off the caller's stack
    int FResult = ISAL_DECOMP_OK;
};
#endif

class ZlibEngine : public InflateEngine {
public:
    ZlibEngine() {
        if (inflateInit2(&FZ, -15) != Z_OK) throw Exception(u"zlib could not start inflating");
    }
    ~ZlibEngine() override { inflateEnd(&FZ); }
    ZlibEngine(const ZlibEngine&) = delete;
    ZlibEngine& operator=(const ZlibEngine&) = delete;

    InflateStatus Inflate(const Byte*& in, std::size_t& inLength, Byte*& out, std::size_t& outLength) override {
        while (true) {
            if (FFinished) return InflateStatus::finished;
            if (outLength == 0 && !FinalBlockEnded()) return InflateStatus::more;
            const std::size_t inPiece = std::min(inLength, kMaxPiece), outPiece = std::min(outLength, kMaxPiece);
            FZ.next_in = const_cast<Byte*>(in);
            FZ.avail_in = static_cast<uInt>(inPiece);
            FZ.next_out = out;
            FZ.avail_out = static_cast<uInt>(outPiece);
            // Z_BLOCK stops at each block's end, where zlib holds off reading the next header: only there does it
            // say it stands between blocks (without it, out of input, it waits inside the next header's read).
            const int rc = inflate(&FZ, Z_BLOCK);
            const std::size_t taken = inPiece - FZ.avail_in, given = outPiece - FZ.avail_out;
            in += taken;
            inLength -= taken;
            out += given;
            outLength -= given;
            if (rc == Z_STREAM_END) {
                FFinished = true;
            } else if (FinalBlockEnded()) {
                continue;  // the next call, needing no input, ends the stream
            } else if (rc == Z_BUF_ERROR || (rc == Z_OK && inLength == 0 && FZ.avail_out > 0)) {
                return InflateStatus::more;
            } else if (rc != Z_OK) {
                FReason = FZ.msg != nullptr ? Utf8Decode(std::string_view(FZ.msg)) : String(u"invalid data");
                return InflateStatus::damaged;
            }
        }
    }

    // zlib reports where it stopped in data_type: the bits it holds unused (0 on a byte boundary), 64 once the final
    // block has begun, 128 when it stopped at a block's end before the next header, 256 inside a block's codes.
    bool AtBlockBoundary() const override { return !FFinished && FZ.avail_in == 0 && FZ.data_type == 128; }

    String Reason() const override { return FReason; }

private:
    // Stopped by Z_BLOCK after the final block: the stream is complete, but zlib says so only on the next call.
    bool FinalBlockEnded() const { return (FZ.data_type & 0xC0) == 0xC0; }

    z_stream FZ{};
    bool FFinished = false;
    String FReason;
};

template <class Engine>
std::unique_ptr<InflateEngine> Make() {
    return std::make_unique<Engine>();
}

// ISA-L picks its own kernels for the processor, so its entry runs everywhere.
constexpr InflaterKind kKernels[] = {
#if SEKVORA_ISAL
    {"isa-l", sekvora::detail::isa::none, Make<IsalEngine>},
#endif
    {"portable", sekvora::detail::isa::none, Make<ZlibEngine>},
};

}  // namespace

sekvora::detail::KernelList<MakeInflater> InflaterKernels() {
    return kKernels;
}

const InflaterKind& InflaterChosen() {
    return sekvora::detail::ChosenKernel<kKernels>();
}

const char* InflaterProvider() {
    return InflaterChosen().name;
}

}  // namespace sekvora::zip::detail
