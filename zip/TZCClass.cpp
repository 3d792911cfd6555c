#include "TZCClass.h"

#include <algorithm>
#include <thread>

#include "../foundation/Exception.h"
#include "../foundation/detail/SecureWipe.h"
#include "detail/ZipCrypto.h"
#include "detail/ZipCursor.h"
#include "detail/ZipEngine.h"
#include "detail/ZipFiles.h"
#include "detail/ZipFormat.h"
#include "detail/ZipReader.h"
#include "detail/ZipWriter.h"

namespace sekvora {

using namespace zip::detail;

struct TZCClass::TReadJob {
    TFileSource Source;
    TArchiveReader Reader;
    std::unique_ptr<TExtractSink> Sink;
    TEngineControl Control;

    TReadJob(const String& path, const String& password) : Source(path), Reader(Source, path, password) {}
};

TZCClass::TZCClass(const String& FilePath, const String& Pwd)
    : FFilePath(FilePath), FPassword(Pwd), FDestination(FilePath) {
    FThreads = static_cast<Integer>(std::max(1u, std::thread::hardware_concurrency()));
}

TZCClass::~TZCClass() {
    for (TBytes* secret : {&FKey, &FAuthSalt, &FVerifCode, &FSalt}) sekvora::detail::WipeContainer(*secret);
    sekvora::detail::WipeContainer(FPassword);
}

void TZCClass::SetPassword(const String& value) {
    if (&value == &FPassword) return;  // wiping first would wipe the value itself
    sekvora::detail::WipeContainer(FPassword);
    FPassword = value;
}

void TZCClass::ThrowIfCancelled() {
    if (FCancelled.load()) throw Exception(String(kCancelledMessage));
}

namespace {

// The request stays set while the operation unwinds, so that every worker sees it, and is cleared when the
// operation ends either way.
class TCancelScope {
public:
    explicit TCancelScope(std::atomic<bool>& flag) : FFlag(flag) {}
    ~TCancelScope() { FFlag.store(false); }
    TCancelScope(const TCancelScope&) = delete;
    TCancelScope& operator=(const TCancelScope&) = delete;

private:
    std::atomic<bool>& FFlag;
};

}  // namespace

void TZCClass::PrepareKeys() {
    FSalt = DrawSalt();
    // One byte per character would keep only the low byte of a character
    // above U+00FF: such a password is taken as UTF-8, as other AE-2 tools take it.
    DeriveKeys(PasswordBytes(FPassword, NeedsUtf8(FPassword)), FSalt);
}

void TZCClass::DeriveKeys(const String& password, const TBytes& salt) {
    TMemberKeys keys = DeriveMemberKeys(password, salt);
    sekvora::detail::WipeContainer(FKey);
    sekvora::detail::WipeContainer(FAuthSalt);
    FKey.assign(keys.Key.begin(), keys.Key.end());
    FAuthSalt.assign(keys.AuthKey.begin(), keys.AuthKey.end());
    FVerifCode.assign(keys.Verifier.begin(), keys.Verifier.end());
}

void TZCClass::GetSaltAndVerifier(TBytes& salt, TBytes& verifier) {
    std::copy_n(FSalt.begin(), std::min(salt.size(), FSalt.size()), salt.begin());
    std::copy_n(FVerifCode.begin(), std::min(verifier.size(), FVerifCode.size()), verifier.begin());
}

void TZCClass::EncryptData(const TBytes& input, TBytes& output) {
    if (FKey.empty() || output.empty()) return;
    const std::size_t n = std::min(input.size(), output.size());
    TMemberCipher(FKey).Apply(input.data(), output.data(), n);
}

void TZCClass::DecryptData(const TBytes& input, TBytes& output) {
    if (FKey.empty() || input.empty()) return;
    const std::size_t n = std::min(input.size(), output.size());
    TMemberCipher(FKey).Apply(input.data(), output.data(), n);
}

void TZCClass::ComputeAuthCode(TBytes& code, const TBytes& data) {
    TMemberAuthenticator auth(FAuthSalt);
    auth.Update(data.data(), data.size());
    const auto result = auth.Final();
    code.assign(result.begin(), result.end());
}

namespace {

TEngineControl MakeControl(Integer threads, const std::atomic<bool>& cancel, std::function<void()> throwIfCancelled,
                           const ArchiveProgressObserver& observer) {
    TEngineControl control;
    control.Threads = static_cast<unsigned>(std::max(1, threads));
    control.CancelRequested = &cancel;
    control.ThrowIfCancelled = std::move(throwIfCancelled);
    if (observer) {
        control.Progress = [&observer](UInt64 done, UInt64 total, const String& member) {
            ArchiveProgress progress;
            progress.BytesDone = done;
            progress.BytesTotal = total;
            progress.Member = member;
            observer(progress);
        };
    }
    return control;
}

}  // namespace

void TZCClass::EncryptZipArchive() {
    if (FFileList.empty()) return;
    const TCancelScope scope(FCancelled);
    ThrowIfCancelled();
    const TWriteSettings settings{FDestination.empty() ? String(u"./vqkzipfile.zip") : FDestination, FPassword,
                                  FEncryptionType};
    const TEngineControl control = MakeControl(
        FThreads, FCancelled, [this] { ThrowIfCancelled(); }, FObserver);
    WriteArchive(FFileList, settings, control);
}

void TZCClass::ReadArchive(TReadJob& job) {
    job.Control = MakeControl(
        FThreads, FCancelled, [this] { ThrowIfCancelled(); }, FObserver);
    ReadCentralDirectory(job);
    FEncryptionType = ExtractMembers(
        job.Reader, job.Control, [&](std::size_t k, std::atomic<UInt64>& done) { return ExtractMember(job, k, done); });
}

void TZCClass::ReadCentralDirectory(TReadJob& job) {
    try {
        job.Reader.ReadCentralDirectory(FFileList);
    } catch (...) {
        FZIPFile = job.Reader.FoundEndRecord();
        throw;
    }
    FZIPFile = job.Reader.FoundEndRecord();
    FEncryptionType = job.Reader.DirectoryType();
}

TEncryptionType TZCClass::ExtractMember(TReadJob& job, std::size_t k, std::atomic<UInt64>& done) {
    return job.Reader.ExtractMember(k, *job.Sink, job.Control, done);
}

void TZCClass::DecryptZipArchive() {
    const TCancelScope scope(FCancelled);
    ThrowIfCancelled();
    TReadJob job(FFilePath, FPassword);
    job.Sink = MakeFolderSink(FExtractionFolder);
    ReadArchive(job);
}

void TZCClass::TestZipArchive() {
    const TCancelScope scope(FCancelled);
    ThrowIfCancelled();
    TReadJob job(FFilePath, FPassword);
    job.Sink = MakeDiscardSink();
    const TStringList names = FFileList;
    try {
        ReadArchive(job);
    } catch (...) {
        FFileList = names;
        throw;
    }
    FFileList = names;
}

std::vector<ArchiveMemberInfo> TZCClass::ListZipArchive() {
    const TCancelScope scope(FCancelled);
    ThrowIfCancelled();
    TReadJob job(FFilePath, FPassword);
    TStringList names;
    job.Reader.ReadCentralDirectory(names);
    std::vector<ArchiveMemberInfo> members;
    for (const TMemberEntry& e : job.Reader.Members()) {
        const TZCentralDirectoryHeader& r = e.Record;
        ArchiveMemberInfo m;
        m.Name = e.Name;
        m.CompressedSize = e.CompressedSize;
        m.UncompressedSize = e.UncompressedSize;
        m.Method = r.CompressionMethod;
        m.EncryptionVersion = TEncryptionType::etnone;
        TAESField aes;
        if (FindAESField(r.ExtraField, aes) && aes.DataSize >= 7) {
            m.KeyStrength = static_cast<Integer>(aes.Strength);
            m.Method = static_cast<Integer>(aes.Method);
            m.EncryptionVersion = aes.VendorVersion == 1 ? TEncryptionType::etae1 : TEncryptionType::etae2;
        }
        m.DosDateTime = (static_cast<Cardinal>(r.LastModificationDate) << 16) |
                        (static_cast<Cardinal>(r.LastModificationTime) & 0xFFFF);
        m.IsDirectory = !m.Name.empty() && m.Name.back() == u'/';
        m.Encrypted = (r.BitFlag & 1) != 0;
        members.push_back(std::move(m));
    }
    return members;
}

void TZCClass::DecryptZipFile(const String& FilePath) {
    static_cast<void>(FilePath);
}

}  // namespace sekvora
