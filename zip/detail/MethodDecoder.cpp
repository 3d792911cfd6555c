/*
 * Turns the data of a member back into its content, with one decoder class for each compression
 * method. MakeMethodDecoder picks the class; the caller then passes the data to Feed piece by
 * piece, and decoded chunks go to the output callback. Feed returns how many input bytes belonged
 * to the stream, and Finished tells whether its end was reached. Apart from stored data, decoding
 * state is carried from one Feed to the next, so pieces must come in order and each member needs
 * its own decoder.
 */
#include "MethodDecoder.h"

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include "../../foundation/Exception.h"
#include "../../foundation/Text.h"
#include "ZipFormat.h"

namespace sekvora::zip::detail {

namespace {

[[noreturn]] void Damaged(const String& name, const String& reason) {
    throw Exception(u"The compressed data of %s is damaged (%s)", {name, reason});
}

// Kept apart from Damaged because the data may be intact: the decoder wants more than
// kDecoderMemoryLimit, or an allocation failed.
[[noreturn]] void TooMuchMemory(const String& name) {
    throw Exception(u"%s needs more memory to decompress than the reader allows", {name});
}

class StoredDecoder : public MethodDecoder {
public:
    std::size_t Feed(const Byte* data, std::size_t length, const Output& out) override {
        // The chunks point straight into the caller's input, so nothing is copied; kChunkSize
        // bounds them as it does the output buffers below.
        for (std::size_t at = 0; at < length; at += kChunkSize) out(data + at, std::min(kChunkSize, length - at));
        return length;
    }
    // Stored data carries no end mark, so this is true from the start and says nothing about
    // whether all the bytes have arrived.
    bool Finished() const override { return true; }
};

// Raw deflate from the first byte, through the inflater seam.
class DeflateDecoder : public MethodDecoder {
public:
    explicit DeflateDecoder(const String& name) : FInflater(name) {}
    std::size_t Feed(const Byte* data, std::size_t length, const Output& out) override {
        return FInflater.Feed(data, length, out);
    }
    bool Finished() const override { return FInflater.Finished(); }

private:
    MemberInflater FInflater;
};

class BZip2Decoder : public MethodDecoder {
public:
    explicit BZip2Decoder(String name) : FName(std::move(name)), FOut(kChunkSize) {
        if (BZ2_bzDecompressInit(&FStream, 0, 0) != BZ_OK) throw Exception(u"libbz2 could not start on %s", {FName});
    }
    ~BZip2Decoder() override { BZ2_bzDecompressEnd(&FStream); }
    std::size_t Feed(const Byte* data, std::size_t length, const Output& out) override {
        std::size_t used = 0;
        while (length > 0 && !FFinished) {
            // libbz2 counts input in an unsigned int, so a longer buffer is handed over in several
            // pieces.
            const std::size_t piece = std::min<std::size_t>(length, std::numeric_limits<unsigned>::max());
            FStream.next_in = reinterpret_cast<char*>(const_cast<Byte*>(data));
            FStream.avail_in = static_cast<unsigned>(piece);
            // An avail_out of 0 means the last call filled the buffer and libbz2 may hold more
            // output, so the loop goes on even with all input taken.
            while (!FFinished && (FStream.avail_in > 0 || FStream.avail_out == 0)) {
                FStream.next_out = reinterpret_cast<char*>(FOut.data());
                FStream.avail_out = static_cast<unsigned>(FOut.size());
                const int rc = BZ2_bzDecompress(&FStream);
                const std::size_t produced = FOut.size() - FStream.avail_out;
                // Output is passed on before rc is examined, so the last bytes of the stream are
                // delivered; content decoded ahead of an error has then also reached the callback.
                if (produced > 0) out(FOut.data(), produced);
                if (rc == BZ_STREAM_END) {
                    FFinished = true;
                } else if (rc != BZ_OK) {
                    Damaged(FName, rc == BZ_MEM_ERROR ? u"out of memory" : u"libbz2 error " + IntToStr(Int64(rc)));
                }
            }
            // At the end of the stream avail_in is what follows it: if a piece of 100 bytes holds
            // the last 90 of the stream, avail_in is 10 and used grows by 90.
            used += piece - FStream.avail_in;
            data += piece;
            length -= piece;
        }
        return used;
    }
    bool Finished() const override { return FFinished; }

private:
    String FName;
    bz_stream FStream{};
    std::vector<Byte> FOut;
    bool FFinished = false;
};

// Shared by the XZ decoder and the raw decoder under LZMA: liblzma's stream, run to its end.
class LiblzmaStream {
public:
    explicit LiblzmaStream(String name) : FName(std::move(name)), FOut(kChunkSize) {}
    // lzma_end accepts a stream that was only set to LZMA_STREAM_INIT, as happens when an LZMA
    // member stops before its header is complete.
    ~LiblzmaStream() { lzma_end(&FStream); }
    LiblzmaStream(const LiblzmaStream&) = delete;
    LiblzmaStream& operator=(const LiblzmaStream&) = delete;

    // The owner must set up a decoder on this stream before the first Feed.
    lzma_stream& Stream() { return FStream; }
    const String& Name() const { return FName; }

    std::size_t Feed(const Byte* data, std::size_t length, const Output& out) {
        if (FFinished) return 0;
        FStream.next_in = data;
        FStream.avail_in = length;
        while (!FFinished && (FStream.avail_in > 0 || FStream.avail_out == 0)) {
            FStream.next_out = FOut.data();
            FStream.avail_out = FOut.size();
            const lzma_ret rc = lzma_code(&FStream, LZMA_RUN);
            const std::size_t produced = FOut.size() - FStream.avail_out;
            if (produced > 0) out(FOut.data(), produced);
            if (rc == LZMA_STREAM_END) {
                FFinished = true;
            } else if (rc == LZMA_MEMLIMIT_ERROR || rc == LZMA_MEM_ERROR) {
                TooMuchMemory(FName);
            } else if (rc == LZMA_BUF_ERROR) {
                // No progress was possible for lack of input or room. This does not spoil the
                // stream, and a later Feed can continue it.
                break;
            } else if (rc != LZMA_OK) {
                Damaged(FName, rc == LZMA_DATA_ERROR ? u"invalid data" : u"liblzma error " + IntToStr(Int64(rc)));
            }
        }
        return length - FStream.avail_in;
    }
    bool Finished() const { return FFinished; }

private:
    String FName;
    lzma_stream FStream = LZMA_STREAM_INIT;
    std::vector<Byte> FOut;
    bool FFinished = false;
};

class XzDecoder : public MethodDecoder {
public:
    explicit XzDecoder(const String& name) : FLzma(name) {
        // liblzma enforces the limit itself while decoding, so a stream that needs too much is
        // refused in Feed, not here. With flags of 0, decoding ends after the first .xz stream.
        if (lzma_stream_decoder(&FLzma.Stream(), kDecoderMemoryLimit, 0) != LZMA_OK) {
            throw Exception(u"liblzma could not start on %s", {name});
        }
    }
    std::size_t Feed(const Byte* data, std::size_t length, const Output& out) override {
        return FLzma.Feed(data, length, out);
    }
    bool Finished() const override { return FLzma.Finished(); }

private:
    LiblzmaStream FLzma;
};

// The LZMA member format: a version (2 bytes), the size of the properties (2 bytes, 5) and the properties of the
// raw LZMA stream that follows. Flag bit 1 says the stream ends with an end marker; without it the stream ends at
// the declared size.
class LzmaDecoder : public MethodDecoder {
public:
    LzmaDecoder(const String& name, Cardinal flags, UInt64 declaredSize)
        : FLzma(name), FEndMarker((flags & kLzmaEndMarkerFlag) != 0), FDeclared(declaredSize) {}
    std::size_t Feed(const Byte* data, std::size_t length, const Output& out) override {
        std::size_t header = 0;
        if (!FStarted) {
            // The 9 header bytes may be split over calls. With pieces of 4 and 20 bytes, the first
            // call keeps 4 and returns; the second takes 5 more, starts the decoder and feeds it
            // the other 15.
            header = std::min(length, kHeaderSize - FHeader.size());
            FHeader.insert(FHeader.end(), data, data + header);
            if (FHeader.size() < kHeaderSize) return header;
            Start();
        }
        return header + (length > header ? FLzma.Feed(data + header, length - header, out) : 0);
    }
    bool Finished() const override { return FLzma.Finished(); }

private:
    static constexpr Cardinal kLzmaEndMarkerFlag = 0x0002;
    static constexpr std::size_t kPropertiesSize = 5;
    static constexpr std::size_t kHeaderSize = 4 + kPropertiesSize;

    void Start() {
        if (GetU16(FHeader, 2) != kPropertiesSize) Damaged(FLzma.Name(), u"LZMA properties of an unknown size");
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_properties_decode(&filters[0], nullptr, FHeader.data() + 4, kPropertiesSize) != LZMA_OK) {
            Damaged(FLzma.Name(), u"invalid LZMA properties");
        }
        // The smaller dictionary also lowers the memory need checked below. A claimed 64 MiB for
        // content of 1,000,000 bytes becomes 1,000,000; for content of 100 bytes it becomes
        // LZMA_DICT_SIZE_MIN, 4096.
        auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
        // No match reaches further back than the content's start, so a dictionary the size of the content does
        // the work of any larger one a header may claim.
        options->dict_size = static_cast<uint32_t>(
            std::max<UInt64>(LZMA_DICT_SIZE_MIN, std::min<UInt64>(options->dict_size, FDeclared)));
        // The plain LZMA1 filter has no field for the content's size. This variant decodes the
        // same stream but takes one, so a member without an end marker can end by length.
        filters[0].id = LZMA_FILTER_LZMA1EXT;
        // Lets a stream with a known size still carry an end marker.
        options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        const UInt64 size = FEndMarker ? UInt64(LZMA_VLI_UNKNOWN) : FDeclared;
        // The size travels in two 32-bit halves: 5 GiB is 0x140000000, so low is 0x40000000 and
        // high is 1. An unknown size sets all bits in both.
        options->ext_size_low = static_cast<uint32_t>(size);
        options->ext_size_high = static_cast<uint32_t>(size >> 32);
        // lzma_raw_decoder takes no memory limit, unlike the .xz decoder, so the need is worked
        // out before anything is allocated for it.
        const bool tooLarge = lzma_raw_decoder_memusage(filters) > kDecoderMemoryLimit;
        const lzma_ret rc = tooLarge ? LZMA_MEMLIMIT_ERROR : lzma_raw_decoder(&FLzma.Stream(), filters);
        // The options were allocated by lzma_properties_decode and belong to this method. They are
        // freed before the checks below, which may throw.
        std::free(options);
        if (rc == LZMA_MEMLIMIT_ERROR || rc == LZMA_MEM_ERROR) TooMuchMemory(FLzma.Name());
        if (rc != LZMA_OK) Damaged(FLzma.Name(), u"invalid LZMA properties");
        FStarted = true;
    }

    LiblzmaStream FLzma;
    TBytes FHeader;
    bool FEndMarker;
    UInt64 FDeclared;
    bool FStarted = false;
};

// Frames follow each other until the data ends, so all of it belongs to the stream; the member is finished at the
// end of a frame.
class ZstandardDecoder : public MethodDecoder {
public:
    explicit ZstandardDecoder(String name) : FName(std::move(name)), FStream(ZSTD_createDStream()), FOut(kChunkSize) {
        constexpr int kWindowLogLimit = 28;  // kDecoderMemoryLimit
        // libzstd takes its window limit as a power of two: 2^28 is 268,435,456 bytes. Changing
        // the shared limit alone stops the build here.
        static_assert(UInt64(1) << kWindowLogLimit == kDecoderMemoryLimit);
        if (FStream == nullptr || ZSTD_isError(ZSTD_DCtx_setParameter(FStream, ZSTD_d_windowLogMax, kWindowLogLimit))) {
            // The destructor does not run when the constructor throws, so the stream is freed
            // here; libzstd accepts null.
            ZSTD_freeDStream(FStream);
            throw Exception(u"libzstd could not start on %s", {FName});
        }
    }
    ~ZstandardDecoder() override { ZSTD_freeDStream(FStream); }
    std::size_t Feed(const Byte* data, std::size_t length, const Output& out) override {
        ZSTD_inBuffer in{data, length, 0};
        bool full = false;
        while (in.pos < in.size || full) {
            ZSTD_outBuffer o{FOut.data(), FOut.size(), 0};
            const std::size_t rc = ZSTD_decompressStream(FStream, &o, &in);
            if (ZSTD_isError(rc)) {
                if (ZSTD_getErrorCode(rc) == ZSTD_error_frameParameter_windowTooLarge) TooMuchMemory(FName);
                Damaged(FName, Utf8Decode(std::string_view(ZSTD_getErrorName(rc))));
            }
            if (o.pos > 0) out(FOut.data(), o.pos);
            // A full buffer can mean that decoded bytes still wait inside libzstd, so another pass
            // is made even with the input used up.
            full = o.pos == o.size;
            FFinished = rc == 0;
        }
        return length;
    }
    bool Finished() const override { return FFinished; }

private:
    String FName;
    ZSTD_DStream* FStream;
    std::vector<Byte> FOut;
    bool FFinished = false;
};

}  // namespace

// Must list the same methods as the switch in MakeMethodDecoder; a method added to one has to be
// added to the other.
bool IsReadableMethod(Cardinal method) {
    switch (method) {
        case kMethodStored:
        case kMethodDeflated:
        case kMethodBZip2:
        case kMethodLzma:
        case kMethodZstandard:
        case kMethodXz:
            return true;
        default:
            return false;
    }
}

// Only LZMA uses flags and declaredSize, since its stream may lack an end of its own.
std::unique_ptr<MethodDecoder> MakeMethodDecoder(Cardinal method, Cardinal flags, UInt64 declaredSize,
                                                  const String& name) {
    switch (method) {
        case kMethodStored:
            return std::make_unique<StoredDecoder>();
        case kMethodDeflated:
            return std::make_unique<DeflateDecoder>(name);
        case kMethodBZip2:
            return std::make_unique<BZip2Decoder>(name);
        case kMethodLzma:
            return std::make_unique<LzmaDecoder>(name, flags, declaredSize);
        case kMethodZstandard:
            return std::make_unique<ZstandardDecoder>(name);
        case kMethodXz:
            return std::make_unique<XzDecoder>(name);
        default:
            throw Exception(u"Compression type not supported: %d in %s", {Integer(method), name});
    }
}

}  // namespace sekvora::zip::detail
