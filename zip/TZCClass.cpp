#include "TZCClass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <thread>
#include <vector>

#include "../aes/TAESModes.h"
#include "../foundation/CryptoConst.h"
#include "../foundation/Exception.h"
#include "../foundation/Files.h"
#include "../foundation/TConvert.h"
#include "../foundation/TFileStream.h"
#include "../foundation/TRandomCore.h"
#include "../foundation/Text.h"
#include "../foundation/detail/ConstantTimeEqual.h"
#include "../foundation/detail/SecureWipe.h"
#include "../hash/TPBKDF2KeyDerivation.h"
#include "../hash/TSHA1.h"
#include "detail/ZipFiles.h"
#include "detail/ZipFormat.h"
#include "detail/ZipReader.h"

namespace sekvora {

using namespace zipdetail;

namespace {

constexpr std::size_t kWriterSaltSize = 16;
constexpr std::size_t kVerifierSize = 2;
constexpr std::size_t kAuthCodeSize = 10;
constexpr Integer kIterations = 1000;
// Sizes and offsets of the format are 32 bits; 0xFFFFFFFF itself would tell
// a reader to look for ZIP64 records, which this writer does not make.
constexpr UInt64 kMax32 = 0xFFFFFFFEu;
constexpr std::size_t kMaxMembers = 65535;


// The checks a source path must pass before anything is read from it.
struct stat CheckSourcePath(const String& path) {
    if (path.empty()) throw Exception(u"The file name is empty");
    const String folder = DirectoryOf(path);
    if (!DirectoryExists(folder)) throw Exception(u"The directory of \"%s\" does not exist", {path});
    struct stat st {};
    const std::string p = Utf8Encode(path);
    if (::stat(p.c_str(), &st) != 0) throw Exception(u"The file \"%s\" does not exist", {path});
    if (!S_ISREG(st.st_mode)) throw Exception(u"\"%s\" is not a regular file", {path});
    return st;
}

// The three NTFS times of a source file; creation is the birth time where
// the file system keeps one, else the status-change time.
TBytes NTFSFieldOf(const String& path) {
    struct statx stx {};
    const std::string p = Utf8Encode(path);
    if (::statx(AT_FDCWD, p.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) return NTFSExtraField(0, 0, 0);
    const auto fileTime = [](const struct statx_timestamp& t) { return WindowsFileTime(t.tv_sec, t.tv_nsec); };
    const UInt64 creation = (stx.stx_mask & STATX_BTIME) != 0 ? fileTime(stx.stx_btime) : fileTime(stx.stx_ctime);
    return NTFSExtraField(fileTime(stx.stx_mtime), fileTime(stx.stx_atime), creation);
}

Cardinal DosDateTimeOf(const struct stat& st) {
    std::tm local{};
    const std::time_t modified = st.st_mtim.tv_sec;
    if (::localtime_r(&modified, &local) == nullptr) return 0;
    return EncodeZipDateTime(local);
}

void WriteBytes(TFileStream& out, const TBytes& bytes) {
    out.WriteBuffer(bytes.data(), static_cast<Int64>(bytes.size()));
}

// Members go into the extraction folder; deflated ones by way of its tmp.txt.
class TFileSink : public TExtractSink {
public:
    explicit TFileSink(const String& folder) : kExtractFolder(folder), kInflateStaging(folder + u"/tmp.txt") {}

    void EnsureExtractFolder() {
        if (!DirectoryExists(kExtractFolder) && !ForceDirectories(kExtractFolder)) {
            throw Exception(u"Directory creation failed");
        }
    }

    void StoredMember(const String& name, const TBytes& content) override {
        EnsureExtractFolder();
        const String target = kExtractFolder + u"/" + name;
        if (FileExists(target) && !DeleteFile(target)) throw Exception(u"Deletion of " + name + u" failed");
        std::unique_ptr<TFileStream> out;
        try {
            out = std::make_unique<TFileStream>(target, TFileMode::fmCreate);
        } catch (const Exception&) {
            throw Exception(u"Creation of " + name + u" failed");
        }
        Int64 written = 0;
        try {
            written = out->Write(content.data(), static_cast<Int64>(content.size()));
        } catch (const Exception&) {
            written = -1;
        }
        if (written != static_cast<Int64>(content.size())) throw Exception(u"Saving " + name + u" data failed");
    }

    void DeflatedMember(const String& name, const TBytes& compressed) override {
        EnsureExtractFolder();
        if (FileExists(kInflateStaging) && !DeleteFile(kInflateStaging)) throw Exception(u"Deletion of tmp.txt failed");
        const String target = kExtractFolder + u"/" + name;
        TOwnedFile staging(kInflateStaging);
        {
            TFileStream tmp(kInflateStaging, TFileMode::fmCreate);
            static constexpr Byte kHeader[2] = {0x78, 0x9C};
            if (!compressed.empty() && !(compressed.size() >= 2 && compressed[0] == 0x78 && compressed[1] == 0x9C)) {
                tmp.WriteBuffer(kHeader, 2);
            }
            WriteBytes(tmp, compressed);
        }
        {
            TFileStream in(kInflateStaging, TFileMode::fmOpenRead);
            TFileStream out(target, TFileMode::fmCreate);
            if (!compressed.empty()) {
                InflateMember(
                    name,
                    [&](Byte* buffer, std::size_t count) {
                        return static_cast<std::size_t>(in.Read(buffer, static_cast<Int64>(count)));
                    },
                    [&](const Byte* data, std::size_t count) { out.WriteBuffer(data, static_cast<Int64>(count)); });
            }
        }
        staging.Remove();
        if (FileExists(kInflateStaging)) throw Exception(u"Deletion of tmp.txt failed");
    }

private:
    const String kExtractFolder;
    const String kInflateStaging;
};

// Inflates and drops every member: what TestZipArchive needs.
class TDiscardSink : public TExtractSink {
public:
    void StoredMember(const String&, const TBytes&) override {}
    void DeflatedMember(const String& name, const TBytes& compressed) override {
        if (compressed.empty()) return;
        const bool hasHeader = compressed.size() >= 2 && compressed[0] == 0x78 && compressed[1] == 0x9C;
        TBytes stream(compressed.size() + (hasHeader ? 0 : 2));
        if (!hasHeader) {
            stream[0] = 0x78;
            stream[1] = 0x9C;
        }
        std::copy(compressed.begin(), compressed.end(), stream.end() - static_cast<std::ptrdiff_t>(compressed.size()));
        std::size_t position = 0;
        InflateMember(
            name,
            [&](Byte* buffer, std::size_t count) {
                const std::size_t take = std::min(count, stream.size() - position);
                std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(position), take, buffer);
                position += take;
                return take;
            },
            [](const Byte*, std::size_t) {});
    }
};

}  // namespace

TZCClass::TZCClass(const String& FilePath, const String& Pwd)
    : FFilePath(FilePath), FPassword(Pwd), FDestination(FilePath) {
    FThreads = static_cast<Integer>(std::max(1u, std::thread::hardware_concurrency()));
}

void TZCClass::ThrowIfCancelled() {
    if (FCancelled.exchange(false)) throw Exception(String(kCancelledMessage));
}

void TZCClass::Report(UInt64 done, UInt64 total, const String& member) {
    if (!FObserver) return;
    ArchiveProgress progress;
    progress.BytesDone = done;
    progress.BytesTotal = total;
    progress.Member = member;
    FObserver(progress);
}

// The password and everything derived from it stand in for the archive's key.
TZCClass::~TZCClass() {
    sekvora::detail::SecureWipe(FPassword.data(), FPassword.size() * sizeof(char16_t));
    for (TBytes* secret : {&FKey, &FAuthSalt, &FVerifCode, &FSalt})
        sekvora::detail::SecureWipe(secret->data(), secret->size());
}

void TZCClass::SetPassword(const String& value) {
    sekvora::detail::SecureWipe(FPassword.data(), FPassword.size() * sizeof(char16_t));
    FPassword = value;
}

void TZCClass::PrepareKeys() {
    FSalt.assign(kWriterSaltSize, 0);
    TRandomCore random;
    const HRESULT result = random.GetRandomBytes(FSalt);
    // A salt that did not come from the generator would repeat keys across
    // archives; no archive is written with one.
    if (result != 0) throw Exception(u"The random generator failed to draw a salt (error %d)", {Integer(result)});
    // One byte per character would keep only the low byte of a character
    // above U+00FF: such a password is taken as UTF-8, as other AE-2 tools take it.
    DeriveKeys(NeedsUtf8(FPassword), FSalt);
}

// utf8 chooses the password's bytes: its UTF-8 or one byte per character.
void TZCClass::DeriveKeys(bool utf8, const TBytes& salt) {
    String password = PasswordBytes(FPassword, utf8);
    const sekvora::detail::WipeOnExit wipePassword(password);
    const std::size_t S = salt.size();
    const std::size_t K = (S / 4) * 8;
    FKey.assign(K, 0);
    FAuthSalt.assign(K, 0);
    FVerifCode.assign(kVerifierSize, 0);
    TPBKDF2KeyDerivation derivation(static_cast<Integer>((S * 4 + 2) * 8), TConvert().TBytesToString(salt), kIterations,
                                    TConvertType::raw, TUnicode::yesUni, THashFunction::hsha1, 160);
    derivation.SetInputFormat(TConvertType::raw);
    derivation.SetOutputFormat(TConvertType::raw);
    if (password.empty()) throw Exception(u"A password is required");
    String material = derivation.GenerateKey(password);
    const sekvora::detail::WipeOnExit wipeMaterial(material);
    if (material.size() != 2 * K + kVerifierSize)
        throw Exception(u"The key derivation returned key material of the wrong length");
    for (std::size_t j = 0; j < K; ++j) {
        FKey[j] = static_cast<Byte>(material[j]);
        FAuthSalt[j] = static_cast<Byte>(material[K + j]);
    }
    FVerifCode[0] = static_cast<Byte>(material[2 * K]);
    FVerifCode[1] = static_cast<Byte>(material[2 * K + 1]);
}

void TZCClass::GetSaltAndVerifier(TBytes& salt, TBytes& verifier) {
    std::copy_n(FSalt.begin(), std::min(salt.size(), FSalt.size()), salt.begin());
    std::copy_n(FVerifCode.begin(), std::min(verifier.size(), FVerifCode.size()), verifier.begin());
}

namespace {

// The counter block 00 .. 00 01 read little-endian: the ZIP counter 1, 2, 3, ...
TBytes FirstCounter() {
    TBytes counter(16, 0);
    counter[15] = 1;
    return counter;
}

}  // namespace

void TZCClass::EncryptData(const TBytes& input, TBytes& output) {
    if (FKey.empty() || output.empty()) return;
    TAESModes aes;
    aes.SetAType(TAESType::atCTR);
    aes.SetEndian(TEndian::LittleEndian);
    if (aes.EncryptCTRBuffer(input, output, FKey, FirstCounter()) != 0) {
        throw Exception(u"AES counter-mode encryption failed");
    }
}

void TZCClass::DecryptData(const TBytes& input, TBytes& output) {
    if (FKey.empty() || input.empty()) return;
    TAESModes aes;
    aes.SetAType(TAESType::atCTR);
    aes.SetEndian(TEndian::LittleEndian);
    if (aes.DecryptCTRBuffer(input, output, FKey, FirstCounter()) != 0) {
        throw Exception(u"AES counter-mode decryption failed");
    }
}

void TZCClass::ComputeAuthCode(TBytes& code, const TBytes& data) {
    TSHA1 sha;
    code.assign(20, 0);
    sha.HashMAC(FAuthSalt, data, code);
    code.resize(kAuthCodeSize);
}

void TZCClass::EncryptZipArchive() {
    if (FFileList.empty()) return;
    if (FFileList.size() > kMaxMembers) {
        throw Exception(u"A ZIP archive holds at most 65535 files; %d were given", {Int64(FFileList.size())});
    }
    const String target = FDestination.empty() ? String(u"./vqkzipfile.zip") : FDestination;

    // The archive is written beside its destination and renamed over it only
    // when complete, so that a failure leaves any earlier archive as it was.
    ThrowIfCancelled();
    UInt64 total = 0, done = 0;
    for (const String& path : FFileList) total += static_cast<UInt64>(CheckSourcePath(path).st_size);
    TOwnedFile output(ClaimTemporaryBeside(target));
    std::vector<TZCentralDirectoryHeader> records;
    records.reserve(FFileList.size());
    {
        TFileStream out(output.Path(), TFileMode::fmOpenReadWrite);
        UInt64 position = 0;
        for (const String& path : FFileList) {
            const struct stat st = CheckSourcePath(path);
            if (static_cast<UInt64>(st.st_size) > kMax32) {
                throw Exception(u"\"%s\" is 4 GiB or larger, more than a ZIP archive without ZIP64 can hold", {path});
            }
            const Cardinal dosDateTime = DosDateTimeOf(st);
            const String name = BaseName(path);
            Report(done, total, name);
            ThrowIfCancelled();
            bool utf8 = false;
            TZCentralDirectoryHeader r;
            r.Filename = StoredName(name, utf8);
            if (r.Filename.size() > 0xFFFF)
                throw Exception(u"The name of \"%s\" is too long for a ZIP archive", {path});
            const TBytes aesField = AESExtraField(FEncryptionType);

            TOwnedFile staging(ClaimStagingFile(name));
            Cardinal crc = 0;
            const UInt64 size = DeflateFile(path, staging.Path(), FEncryptionType == TEncryptionType::etae1, crc);
            if (size > kMax32) {
                throw Exception(u"\"%s\" is 4 GiB or larger, more than a ZIP archive without ZIP64 can hold", {path});
            }
            PrepareKeys();
            TBytes data = ReadRawDeflate(staging.Path());
            const UInt64 compressedSize = data.size() + kWriterSaltSize + kVerifierSize + kAuthCodeSize;
            const UInt64 headerSize = kLocalHeaderFixedSize + r.Filename.size() + kAESExtraFieldSize;
            if (compressedSize > kMax32 || position + headerSize + compressedSize > kMax32) {
                throw Exception(u"The archive would pass 4 GiB, more than a ZIP archive without ZIP64 can hold");
            }
            EncryptData(data, data);  // in place: the plain copy is not needed again
            staging.Remove();
            TBytes code;
            ComputeAuthCode(code, data);

            r.Version = kWriterVersion;
            r.MinimumVersionToExtract = kWriterVersion;
            r.BitFlag = kWriterFlags | (utf8 ? kFlagUtf8Name : 0);
            r.CompressionMethod = kMethodAES;
            r.LastModificationTime = static_cast<Integer>(dosDateTime & 0xFFFF);
            r.LastModificationDate = static_cast<Integer>(dosDateTime >> 16);
            r.CRC32 = crc;
            r.CompressedSize = static_cast<Cardinal>(compressedSize);
            r.UncompressedSize = static_cast<Cardinal>(size);
            r.FilenameLength = static_cast<Cardinal>(r.Filename.size());
            r.ExtraFieldLength = kNTFSExtraFieldSize + kAESExtraFieldSize;
            r.FilenameCommentLength = 0;
            r.DiskWhereFileStarts = 0;
            r.InternalFileAttributes = 1;
            r.ExternalFileAttributes = 0x20;
            r.OffsetOfLocalFileHeader = static_cast<Cardinal>(position);
            r.ExtraField = NTFSFieldOf(path);
            r.ExtraField.insert(r.ExtraField.end(), aesField.begin(), aesField.end());

            TBytes salt(kWriterSaltSize), verifier(kVerifierSize);
            GetSaltAndVerifier(salt, verifier);
            WriteBytes(out, LocalFileHeader(r));
            WriteBytes(out, salt);
            WriteBytes(out, verifier);
            WriteBytes(out, data);
            WriteBytes(out, code);
            position += headerSize + compressedSize;
            records.push_back(std::move(r));
            done += size;
            Report(done, total, name);
        }

        const UInt64 directoryOffset = position;
        UInt64 directorySize = 0;
        for (const TZCentralDirectoryHeader& r : records) {
            const TBytes header = CentralDirectoryHeader(r);
            directorySize += header.size();
            if (directoryOffset + directorySize > kMax32) {
                throw Exception(u"The archive would pass 4 GiB, more than a ZIP archive without ZIP64 can hold");
            }
            WriteBytes(out, header);
        }
        WriteBytes(out,
                   EndOfCentralDirectory(static_cast<Cardinal>(records.size()), static_cast<Cardinal>(directorySize),
                                         static_cast<Cardinal>(directoryOffset)));
        if (::fsync(out.Handle()) != 0) throw Exception(u"Cannot write the archive \"%s\" to disk", {target});
    }
    ThrowIfCancelled();
    if (!RenameFile(output.Path(), target)) throw Exception(u"Cannot create the archive \"%s\"", {target});
    output.Release();
}

TBytes TZCClass::ReadArchiveFile() const {
    TBytes archive;
    {
        TFileStream in(FFilePath, TFileMode::fmOpenRead);
        const Int64 size = in.Size();
        // Beyond 4 GiB plus the longest end record, no ZIP without ZIP64 is this large.
        if (static_cast<UInt64>(size) > UInt64(0xFFFFFFFFu) + kEndRecordSize + 0xFFFF) {
            throw Exception(u"%s is too large for a ZIP archive without ZIP64", {FFilePath});
        }
        archive.resize(static_cast<std::size_t>(size));
        in.ReadBuffer(archive.data(), size);
    }
    return archive;
}

void TZCClass::DecryptZipArchive() {
    ThrowIfCancelled();
    const TBytes archive = ReadArchiveFile();
    TFileSink sink(FExtractionFolder);
    ReadArchive(archive, sink);
}

void TZCClass::TestZipArchive() {
    ThrowIfCancelled();
    const TBytes archive = ReadArchiveFile();
    TDiscardSink sink;
    const TStringList names = FFileList;
    ReadArchive(archive, sink);
    FFileList = names;
}

std::vector<ArchiveMemberInfo> TZCClass::ListZipArchive() {
    ThrowIfCancelled();
    const TBytes archive = ReadArchiveFile();
    std::vector<TZCentralDirectoryHeader> records;
    const TStringList names = FFileList;
    FindCentralDirectory(archive, records);
    FFileList = names;
    std::vector<ArchiveMemberInfo> members;
    for (const TZCentralDirectoryHeader& r : records) {
        ArchiveMemberInfo m;
        m.Name = NameText(r.Filename, (r.BitFlag & kFlagUtf8Name) != 0);
        m.CompressedSize = r.CompressedSize;
        m.UncompressedSize = r.UncompressedSize;
        m.Method = r.CompressionMethod;
        m.EncryptionVersion = TEncryptionType::etnone;
        const TBytes& x = r.ExtraField;
        for (std::size_t pos = 0; Fits(x.size(), pos, 4);) {
            const std::size_t length = GetU16(x, pos + 2);
            if (!Fits(x.size(), pos + 4, length)) break;
            if (GetU16(x, pos) == static_cast<Cardinal>(kAESExtraFieldID) && length >= 7) {
                m.KeyStrength = x[pos + 8];
                m.Method = static_cast<Integer>(GetU16(x, pos + 9));
                m.EncryptionVersion = GetU16(x, pos + 4) == 1 ? TEncryptionType::etae1 : TEncryptionType::etae2;
                break;
            }
            pos += 4 + length;
        }
        m.DosDateTime = (static_cast<Cardinal>(r.LastModificationDate) << 16) |
                        static_cast<Cardinal>(r.LastModificationTime & 0xFFFF);
        m.IsDirectory = !m.Name.empty() && (m.Name.back() == u'/' || m.Name.back() == u'\\');
        members.push_back(std::move(m));
    }
    return members;
}

void TZCClass::DecryptZipFile(const String& FilePath) {
    static_cast<void>(FilePath);
}

void TZCClass::ReadArchive(const TBytes& a, TExtractSink& sink) {
    const std::size_t size = a.size();
    std::vector<TZCentralDirectoryHeader> records;
    FindCentralDirectory(a, records);
    UInt64 total = 0, done = 0;
    for (const TZCentralDirectoryHeader& r : records) total += r.CompressedSize;
    for (const TZCentralDirectoryHeader& r : records) {
        const String name = NameText(r.Filename, (r.BitFlag & kFlagUtf8Name) != 0);
        Report(done, total, name);
        ThrowIfCancelled();
        const std::size_t offset = r.OffsetOfLocalFileHeader;
        if (!Fits(size, offset, 4)) {
            throw Exception(u"%s is damaged: the local header of %s lies outside the file", {FFilePath, name});
        }
        if (GetU32(a, offset) == kLocalHeaderSignature) ExtractMember(a, offset, sink);
        done += r.CompressedSize;
    }
    Report(done, total, String());
}

void TZCClass::FindCentralDirectory(const TBytes& a, std::vector<TZCentralDirectoryHeader>& records) {
    const std::size_t size = a.size();
    bool truncatedEnd = false;

    // The end record is found from the back, so that an archive comment
    // after it does not hide it; position 0 is never examined.
    std::size_t i = size >= 5 ? size - 5 : 0;
    while (i >= 1) {
        if (GetU32(a, i) != kEndRecordSignature) {
            --i;
            continue;
        }
        if (!Fits(size, i, kEndRecordSize)) {
            truncatedEnd = true;
            --i;
            continue;
        }
        FZIPFile = true;
        const Cardinal count = GetU16(a, i + 8);
        const Cardinal directorySize = GetU32(a, i + 12);
        if (directorySize > i) {
            throw Exception(u"%s is damaged: its central directory would begin before the start of the file",
                            {FFilePath});
        }
        const std::size_t j = i - directorySize;
        if (Fits(size, j, 4) && GetU32(a, j) == kCentralHeaderSignature) {
            ReadCentralDirectory(a, j + 4, count, records);
            break;
        }
        if (j == 0) break;
        i = j - 1;
    }

    if (!FZIPFile) {
        if (truncatedEnd)
            throw Exception(u"%s is truncated: its end of central directory record is incomplete", {FFilePath});
        throw Exception(FFilePath + u" is not a ZIP archive");
    }
}

void TZCClass::ReadCentralDirectory(const TBytes& a, std::size_t p, Cardinal count,
                                    std::vector<TZCentralDirectoryHeader>& records) {
    const std::size_t size = a.size();
    for (Cardinal k = 0; k < count; ++k) {
        const std::size_t s = p - 4;
        if (!Fits(size, s, kCentralHeaderFixedSize)) {
            throw Exception(u"%s is truncated: central directory record %d is incomplete", {FFilePath, Int64(k) + 1});
        }
        TZCentralDirectoryHeader r;
        r.Version = static_cast<Integer>(GetU16(a, s + 4));
        r.MinimumVersionToExtract = static_cast<Integer>(GetU16(a, s + 6));
        r.BitFlag = static_cast<Integer>(GetU16(a, s + 8));
        r.CompressionMethod = static_cast<Integer>(GetU16(a, s + 10));
        r.LastModificationTime = static_cast<Integer>(GetU16(a, s + 12));
        r.LastModificationDate = static_cast<Integer>(GetU16(a, s + 14));
        r.CRC32 = GetU32(a, s + 16);
        r.CompressedSize = GetU32(a, s + 20);
        r.UncompressedSize = GetU32(a, s + 24);
        r.FilenameLength = GetU16(a, s + 28);
        r.ExtraFieldLength = GetU16(a, s + 30);
        r.FilenameCommentLength = GetU16(a, s + 32);
        r.DiskWhereFileStarts = GetU16(a, s + 34);
        r.InternalFileAttributes = static_cast<Integer>(GetU16(a, s + 36));
        r.ExternalFileAttributes = static_cast<Integer>(GetU32(a, s + 38));
        r.OffsetOfLocalFileHeader = GetU32(a, s + 42);
        const std::size_t nameAt = s + kCentralHeaderFixedSize;
        const std::size_t extraAt = nameAt + r.FilenameLength;
        const std::size_t commentAt = extraAt + r.ExtraFieldLength;
        const std::size_t end = commentAt + r.FilenameCommentLength;
        if (!Fits(size, nameAt, end - nameAt)) {
            throw Exception(u"%s is truncated: central directory record %d is incomplete", {FFilePath, Int64(k) + 1});
        }
        FEncryptionType = (r.BitFlag & kFlagEncrypted) != 0 ? TEncryptionType::etae2 : TEncryptionType::etnone;
        r.Filename.assign(a.begin() + static_cast<std::ptrdiff_t>(nameAt),
                          a.begin() + static_cast<std::ptrdiff_t>(extraAt));
        if (r.FilenameLength > 0) FFileList.push_back(NameText(r.Filename, (r.BitFlag & kFlagUtf8Name) != 0));
        r.ExtraField.assign(a.begin() + static_cast<std::ptrdiff_t>(extraAt),
                            a.begin() + static_cast<std::ptrdiff_t>(commentAt));
        r.Comment.assign(a.begin() + static_cast<std::ptrdiff_t>(commentAt),
                         a.begin() + static_cast<std::ptrdiff_t>(end));
        records.push_back(std::move(r));
        if (!Fits(size, end, 4) || GetU32(a, end) != kCentralHeaderSignature) break;
        p = end + 4;
    }
}

void TZCClass::ExtractMember(const TBytes& a, std::size_t L, TExtractSink& sink) {
    const std::size_t size = a.size();
    if (!Fits(size, L, kLocalHeaderFixedSize)) {
        throw Exception(u"%s is truncated: the local header at offset %d is incomplete", {FFilePath, Int64(L)});
    }
    const Cardinal flags = GetU16(a, L + 6);
    FEncryptionType = (flags & kFlagEncrypted) != 0 ? TEncryptionType::etae2 : TEncryptionType::etnone;
    const Cardinal method = GetU16(a, L + 8);
    if (method != kMethodStored && method != kMethodDeflated && method != kMethodAES) {
        throw Exception(u"Compression type not supported: %d", {Integer(method)});
    }
    const Cardinal crc = GetU32(a, L + 14);
    const Cardinal C = GetU32(a, L + 18);
    const std::size_t n = GetU16(a, L + 26);
    const std::size_t e = GetU16(a, L + 28);
    const std::size_t nameAt = L + kLocalHeaderFixedSize;
    if (!Fits(size, nameAt, n)) {
        throw Exception(u"%s is truncated: the local header at offset %d is incomplete", {FFilePath, Int64(L)});
    }
    const String name = NameText(a, nameAt, n, (flags & kFlagUtf8Name) != 0);
    const std::size_t extraAt = nameAt + n;
    if (!Fits(size, extraAt, e))
        throw Exception(u"%s is truncated: the extra field of %s is incomplete", {FFilePath, name});

    // The AES field may stand anywhere among the extra fields.
    std::size_t X = 0;
    bool found = false;
    for (std::size_t pos = extraAt; Fits(extraAt + e, pos, 4);) {
        const std::size_t length = GetU16(a, pos + 2);
        if (!Fits(extraAt + e, pos + 4, length)) break;
        if (GetU16(a, pos) == static_cast<Cardinal>(kAESExtraFieldID)) {
            X = pos;
            found = true;
            break;
        }
        pos += 4 + length;
    }
    if (!found) {
        FEncryptionType = TEncryptionType::etnone;
        throw Exception(u"Unknown ZIP encryption version or not an encrypted ZIP file");
    }
    FEncryptionType = TEncryptionType::etae2;
    if (GetU16(a, X + 2) != 7) throw Exception(u"Unknown ZIP encryption version or not an encrypted ZIP file");
    const Cardinal vendorVersion = GetU16(a, X + 4);
    const String vendor =
        String{static_cast<char16_t>(a[X + 6]), static_cast<char16_t>(a[X + 7]), u'-'} + IntToStr(vendorVersion);
    if (vendor != u"AE-1" && vendor != u"AE-2") throw Exception(u"Unsupported encryption version in " + name);
    if (vendorVersion == 1) {
        // CRC-32 of no bytes is 0, so an empty AE-1 member carries 0 rightly.
        if (crc == 0 && GetU32(a, L + 22) != 0) throw Exception(u"Inconsistent encryption attributes (CRC) in " + name);
        FEncryptionType = TEncryptionType::etae1;
    }
    const Cardinal strength = a[X + 8];
    const Cardinal realMethod = GetU16(a, X + 9);
    if (strength < 1 || strength > 3) {
        throw Exception(u"Unsupported AES key strength %d in %s (1, 2 or 3 expected)", {Integer(strength), name});
    }
    if (!IsSafeMemberName(name)) {
        throw Exception(u"The member name \"%s\" is refused: it would be written outside the extraction folder",
                        {name});
    }
    const std::size_t S = 4 * (strength + 1);

    const std::size_t D = extraAt + e;
    if (!Fits(size, D, S + kVerifierSize))
        throw Exception(u"%s is truncated: the data of %s is incomplete", {FFilePath, name});
    const TBytes salt(a.begin() + static_cast<std::ptrdiff_t>(D), a.begin() + static_cast<std::ptrdiff_t>(D + S));
    const bool utf8 = NeedsUtf8(FPassword);
    DeriveKeys(utf8, salt);
    bool verified = sekvora::detail::ConstantTimeEqual(FVerifCode.data(), a.data() + D + S, kVerifierSize);
    // Writers disagree on the bytes of a password beyond ASCII: 7-Zip takes
    // its UTF-8, older writers one byte per character. The other form is
    // tried before the password is refused.
    const bool beyondAscii = std::any_of(FPassword.begin(), FPassword.end(), [](char16_t c) { return c > 0x7F; });
    if (!verified && beyondAscii) {
        DeriveKeys(!utf8, salt);
        verified = sekvora::detail::ConstantTimeEqual(FVerifCode.data(), a.data() + D + S, kVerifierSize);
    }
    if (!verified) throw Exception(u"Code verification FAILED");

    const std::size_t E = D + C;
    if (!Fits(size, E, 4) || (GetU32(a, E) != kLocalHeaderSignature && GetU32(a, E) != kCentralHeaderSignature)) {
        throw Exception(u"File offset not found: " + name);
    }
    if (C < S + kVerifierSize + kAuthCodeSize) {
        throw Exception(u"The compressed size of %s is too small for an encrypted member", {name});
    }
    TBytes data(a.begin() + static_cast<std::ptrdiff_t>(D + S + kVerifierSize),
                a.begin() + static_cast<std::ptrdiff_t>(E - kAuthCodeSize));
    TBytes code;
    ComputeAuthCode(code, data);
    if (!sekvora::detail::ConstantTimeEqual(code.data(), a.data() + E - kAuthCodeSize, kAuthCodeSize)) {
        throw Exception(u"Authentication code verification failed");
    }
    DecryptData(data, data);
    if (realMethod == static_cast<Cardinal>(kMethodStored)) {
        sink.StoredMember(name, data);
    } else if (realMethod == static_cast<Cardinal>(kMethodDeflated)) {
        sink.DeflatedMember(name, data);
    } else {
        throw Exception(u"Type of compression not supported");
    }
}

}  // namespace sekvora
