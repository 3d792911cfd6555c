#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "../foundation/Exception.h"
#include "../foundation/TFileStream.h"
#include "../foundation/detail/ReadFully.h"
#include "../foundation/detail/SecureWipe.h"
#include "../foundation/errorlist/ESekvora.h"
#include "../foundation/errorlist/ErrorCodes.h"
#include "TAESModes.h"
#include "detail/BlockModes.h"

namespace sekvora {

namespace {

using namespace errorlist;
using aes::detail::BlockModeRun;
using aes::detail::KeySchedule;
using aes::detail::kModeCtr;
using aes::detail::kModeEcb;

constexpr std::size_t kChunk = 65536;

// The only memory that grows with nothing: one chunk read, one chunk written. Both hold plaintext at some point.
struct ChunkBuffers {
    sekvora::detail::SecretBytes FIn{kChunk}, FOut{kChunk};

    Byte* In() { return FIn.data(); }
    Byte* Out() { return FOut.data(); }
};

// The reads and writes of one operation, with their failures turned into the operation's codes. Everything written
// is counted, so that the output can be cut to it at the end.
class ChunkIo {
public:
    ChunkIo(TStream& in, TStream& out) : FIn(in), FOut(out) {}

    Integer Read(Byte* data, std::size_t count, std::size_t& got) {
        try {
            got = sekvora::detail::ReadFully(FIn, data, count);
        } catch (const Exception&) {
            return kAesFileOpenFailed;
        }
        return 0;
    }

    Integer ReadExactly(Byte* data, std::size_t count) {
        std::size_t got = 0;
        const Integer result = Read(data, count, got);
        return result != 0 || got == count ? result : kAesFileOpenFailed;
    }

    Integer Write(const Byte* data, std::size_t count) {
        try {
            if (FOut.Write(data, static_cast<Int64>(count)) != static_cast<Int64>(count)) return kAesShortWrite;
        } catch (const Exception&) {
            return kAesShortWrite;
        }
        FWritten += static_cast<Int64>(count);
        return 0;
    }

    // Cuts away whatever an earlier, longer content left behind the new one.
    Integer Finish(Integer result) {
        try {
            FOut.CutAt(FWritten);
        } catch (const Exception&) {
            return result != 0 ? result : kAesShortWrite;
        }
        return result;
    }

private:
    TStream& FIn;
    TStream& FOut;
    Int64 FWritten = 0;
};

// How the PKCS#7 block is enciphered: the file pair's own layout, Cipher(Q xor V) in every mode, or the stream
// pair's, the mode's ordinary step. They differ in OFB and counter mode only.
enum class FinalBlock { chained, modeStep };

// Full chunks go out whole; the last, shorter one (perhaps empty) is followed by the PKCS#7 block when padding.
Integer EncryptChunks(ChunkIo& io, BlockModeRun& run, bool padding, FinalBlock final) {
    ChunkBuffers buffers;
    for (;;) {
        std::size_t got = 0;
        if (const Integer result = io.Read(buffers.In(), kChunk, got); result != 0) return result;
        if (got == kChunk) {
            run.Encrypt(buffers.In(), buffers.Out(), kChunk / 16);
            if (const Integer result = io.Write(buffers.Out(), kChunk); result != 0) return result;
            continue;
        }
        if (!padding && got % 16 != 0) return kAesBadBlockLength;
        std::size_t bytes = 16 * (got / 16);
        run.Encrypt(buffers.In(), buffers.Out(), got / 16);
        if (padding) {
            Byte* block = buffers.Out() + bytes;
            aes::detail::Pkcs7Pad(buffers.In() + bytes, got % 16, block);
            if (final == FinalBlock::chained)
                run.EncryptFinalBlock(block);
            else
                run.Encrypt(block, block, 1);
            bytes += 16;
        }
        return io.Write(buffers.Out(), bytes);
    }
}

// The last block is held back until its padding has been checked, so a bad one never reaches the output. Without
// padding, a counter-mode tail of fewer than 16 bytes is decrypted too; the callers have refused any other tail.
Integer DecryptChunks(ChunkIo& io, BlockModeRun& run, bool padding, Int64 body, FinalBlock final) {
    ChunkBuffers buffers;
    while (body > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<Int64>(body, kChunk));
        if (const Integer result = io.ReadExactly(buffers.In(), chunk); result != 0) return result;
        body -= static_cast<Int64>(chunk);
        const bool holdBack = padding && body == 0;
        const std::size_t bytes = chunk - (holdBack ? 16 : 0);
        run.Decrypt(buffers.In(), buffers.Out(), bytes / 16);
        run.CounterTail(buffers.In() + 16 * (bytes / 16), buffers.Out() + 16 * (bytes / 16), bytes % 16);
        if (const Integer result = io.Write(buffers.Out(), bytes); result != 0) return result;
        if (!holdBack) continue;
        Byte* last = buffers.Out() + bytes;
        if (final == FinalBlock::chained)
            run.DecryptFinalBlock(buffers.In() + bytes, last);
        else
            run.Decrypt(buffers.In() + bytes, last, 1);
        const std::size_t pad = aes::detail::Pkcs7PaddingLength(last, 16);
        if (pad == 0) return kAesBadPadding;
        return io.Write(last, 16 - pad);
    }
    return 0;
}

// Opens both files, or says why not: a missing output file is an error, since the output is never created here. One
// file on both sides, under whatever names, is refused too: the output runs ahead of the input (an IV in front) or
// a failed decryption cuts it short, and either way the data is gone.
struct OpenFiles {
    std::optional<TFileStream> in, out;
    Int64 size = 0;

    Integer Open(const String& inputPath, const String& outputPath) {
        try {
            in.emplace(inputPath, TFileMode::fmOpenRead);
            out.emplace(outputPath, TFileMode::fmOpenReadWrite);
            size = in->Size();
        } catch (const Exception&) {
            return kAesFileOpenFailed;
        }
        return SameFile(in->Handle(), out->Handle()) ? kAesFileOpenFailed : 0;
    }

    static bool SameFile(int a, int b) {
        struct stat sa {
        }, sb{};
        return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
};

}  // namespace

Integer TAESModes::EncryptFile(const String& inputFilePath, const String& outputFilePath, const TBytes& Key,
                               Integer keySizeBits, bool IVIn, const TCharArray16& IV, bool padding,
                               Integer mode) const {
    if (inputFilePath.empty() || outputFilePath.empty() || aes::detail::KeyWordsOfLength(Key.size()) == 0)
        return kAesEmptyInput;
    OpenFiles files;
    if (const Integer result = files.Open(inputFilePath, outputFilePath); result != 0) return result;
    if (!padding && files.size % 16 != 0) return kAesBadBlockLength;
    const Cardinal nk = aes::detail::KeyWordsOfBits(keySizeBits);
    if (nk == 0) return kAesBadKeySize;
    if (Key.size() < 4 * nk) return kAesEmptyInput;
    if (!aes::detail::KnownMode(mode) && (files.size > 0 || padding))
        throw Exception(u"AES: Invalid mode in block operation");

    const KeySchedule key(Key.data(), nk);
    const bool usesIv = mode != kModeEcb;
    TCharArray16 iv = usesIv ? IV : TCharArray16{};
    if (usesIv && IVIn) aes::detail::DrawRandomIv(iv);
    ChunkIo io(*files.in, *files.out);
    BlockModeRun run(key, mode, FEndian, iv);
    Integer result = usesIv && IVIn ? io.Write(iv.data(), 16) : 0;
    if (result == 0) result = EncryptChunks(io, run, padding, FinalBlock::chained);
    return io.Finish(result);
}

Integer TAESModes::DecryptFile(const String& inputFilePath, const String& outputFilePath, const TBytes& cbcKey,
                               Integer keySizeBits, bool IVIn, const TCharArray16& IV, bool padding,
                               Integer mode) const {
    if (inputFilePath.empty() || outputFilePath.empty() || aes::detail::KeyWordsOfLength(cbcKey.size()) == 0)
        return kAesEmptyInput;
    const Cardinal nk = aes::detail::KeyWordsOfBits(keySizeBits);
    if (nk == 0) return kAesBadKeySize;
    if (cbcKey.size() < 4 * nk) return kAesEmptyInput;
    OpenFiles files;
    if (const Integer result = files.Open(inputFilePath, outputFilePath); result != 0) return result;
    if (!padding && mode != kModeCtr && files.size % 16 != 0) return kAesPlainTextNotBlocks;
    if (!aes::detail::KnownMode(mode) && files.size >= 16) throw Exception(u"AES: Invalid mode in InvBlock operation");

    const bool ivFront = mode != kModeEcb && IVIn;
    if (ivFront && files.size < 16) return kAesCipherTextTooShort;
    const Int64 body = files.size - (ivFront ? 16 : 0);
    if (padding && body == 0) return kAesCipherTextNotBlocks;
    if (body % 16 != 0 && (padding || mode != kModeCtr)) return kAesBadBlockLength;

    ChunkIo io(*files.in, *files.out);
    TCharArray16 iv = mode != kModeEcb ? IV : TCharArray16{};
    if (ivFront) {
        if (const Integer result = io.ReadExactly(iv.data(), 16); result != 0) return result;
    }
    const KeySchedule key(cbcKey.data(), nk);
    BlockModeRun run(key, mode, FEndian, iv);
    return io.Finish(DecryptChunks(io, run, padding, body, FinalBlock::chained));
}

void TAESModes::EncryptStream(TStream& s, TStream& o, const TBytes& key, const TBytes& IV) const {
    if (FType == TAESType::atCTS) throw errorlist::ESekvora(kAesBadMode);
    const Cardinal nk = aes::detail::KeyWordsOfLength(key.size());
    const bool usesIv = FType != TAESType::atECB;
    const bool ownIv = usesIv && FIVMode == TIVMode::userdefined;
    if (key.empty() || (ownIv && IV.size() < 16)) throw errorlist::ESekvora(kAesEmptyInput);
    if (nk == 0) throw errorlist::ESekvora(kAesBadKeySize);

    s.SetPosition(0);
    o.SetPosition(0);
    const KeySchedule schedule(key.data(), nk);
    TCharArray16 iv = ownIv ? aes::detail::BlockAt(IV.data()) : TCharArray16{};
    if (usesIv && !ownIv) aes::detail::DrawRandomIv(iv);
    ChunkIo io(s, o);
    BlockModeRun run(schedule, static_cast<Integer>(FType), TEndian::BigEndian, iv);
    Integer result = usesIv && !ownIv ? io.Write(iv.data(), 16) : 0;
    if (result == 0) result = EncryptChunks(io, run, true, FinalBlock::modeStep);
    result = io.Finish(result);
    if (result != 0) throw errorlist::ESekvora(result);
}

Integer TAESModes::DecryptStream(TStream& s, TStream& o, const TBytes& key, const TBytes& IV) const {
    if (FType == TAESType::atCTS) return kAesBadMode;
    const Cardinal nk = aes::detail::KeyWordsOfLength(key.size());
    const bool usesIv = FType != TAESType::atECB;
    const bool ownIv = usesIv && FIVMode == TIVMode::userdefined;
    if (key.empty() || (ownIv && IV.size() < 16)) return kAesEmptyInput;
    if (nk == 0) return kAesBadKeySize;

    Int64 size = 0;
    try {
        s.SetPosition(0);
        o.SetPosition(0);
        size = s.Size();
    } catch (const Exception&) {
        return kAesFileOpenFailed;
    }
    const bool ivFront = usesIv && !ownIv;
    if (ivFront && size < 16) return kAesCipherTextTooShort;
    const Int64 body = size - (ivFront ? 16 : 0);
    if (body == 0 || body % 16 != 0) return kAesCipherTextNotBlocks;

    ChunkIo io(s, o);
    TCharArray16 iv = ownIv ? aes::detail::BlockAt(IV.data()) : TCharArray16{};
    if (ivFront) {
        if (const Integer result = io.ReadExactly(iv.data(), 16); result != 0) return result;
    }
    const KeySchedule schedule(key.data(), nk);
    BlockModeRun run(schedule, static_cast<Integer>(FType), TEndian::BigEndian, iv);
    return io.Finish(DecryptChunks(io, run, true, body, FinalBlock::modeStep));
}

}  // namespace sekvora
