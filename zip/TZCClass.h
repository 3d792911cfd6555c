#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

#include "../foundation/TVQKCryptBase.h"
#include "../foundation/Types.h"
#include "TZCRecords.h"

namespace sekvora {

namespace zipdetail {
class TExtractSink;
class TReaderAccess;
}  // namespace zipdetail

// The message of the Exception an operation raises when Cancel() stopped it.
inline constexpr char16_t kCancelledMessage[] = u"The operation was cancelled";

// Where an operation has got to. BytesTotal is the sum of the source file
// sizes (packing) or of the members' compressed sizes (unpacking, testing);
// BytesDone only grows and reaches BytesTotal when the operation succeeds.
struct ArchiveProgress {
    UInt64 BytesDone = 0;
    UInt64 BytesTotal = 0;
    String Member;  // the member (stored name) being worked on
};

// Called by the engine at least every few hundred milliseconds of work, on
// the thread that called the operation, never concurrently with itself. It
// must not call back into the archive object, except Cancel().
using ArchiveProgressObserver = std::function<void(const ArchiveProgress&)>;

// One member as the central directory describes it (what ListZipArchive returns).
struct ArchiveMemberInfo {
    String Name;                // as stored, folders included ("photos/2024/a.jpg", "photos/empty/")
    UInt64 CompressedSize = 0;  // as recorded, salt, verifier and code included
    UInt64 UncompressedSize = 0;
    Integer Method = 0;       // the real compression method: 0 stored, 8 deflated
    Integer KeyStrength = 0;  // 1, 2, 3 for AES-128/192/256; 0 where the member has no AES field
    TEncryptionType EncryptionVersion = TEncryptionType::etae2;
    Cardinal DosDateTime = 0;  // date in the high 16 bits, time in the low 16, as stored
    bool IsDirectory = false;
};

// The archive object: packs a list of files into a password-protected ZIP
// archive whose members are AES-encrypted (AE-1/AE-2, AES-256), and unpacks
// such an archive (AES-128/192/256, stored or deflated members) into ./temp.
// One object serves one operation; every failure raises Exception.
class TZCClass : public TVQKCryptBase {
public:
    // FilePath is the archive the reader opens and the initial Destination.
    TZCClass(const String& FilePath, const String& Pwd);
    ~TZCClass() override;

    const String& Password() const { return FPassword; }
    void SetPassword(const String& value);

    TEncryptionType EncryptionType() const { return FEncryptionType; }
    void SetEncryptionType(TEncryptionType value) { FEncryptionType = value; }

    // Writer: the source paths, in member order. Reader: the member names found.
    TStringList& FileList() { return FFileList; }
    const TStringList& FileList() const { return FFileList; }
    void SetFileList(const TStringList& value) { FFileList = value; }

    // The archive the writer creates; "./vqkzipfile.zip" when empty.
    const String& Destination() const { return FDestination; }
    void SetDestination(const String& value) { FDestination = value; }

    // Worker threads for packing and unpacking; defaults to the hardware
    // threads, at least 1. A value below 1 sets 1.
    Integer Threads() const { return FThreads; }
    void SetThreads(Integer value) { FThreads = value < 1 ? 1 : value; }

    // The folder the reader extracts into; defaults to "./temp". Created if missing.
    const String& ExtractionFolder() const { return FExtractionFolder; }
    void SetExtractionFolder(const String& value) { FExtractionFolder = value; }

    // Replaces the observer; an empty function means none.
    void SetProgressObserver(ArchiveProgressObserver observer) { FObserver = std::move(observer); }

    // Asks the running operation to stop; callable from any thread, at any
    // time (also before the operation starts, which then stops at once). The
    // operation raises Exception with the message kCancelledMessage. A
    // cancelled pack leaves any earlier archive as it was and no litter; a
    // cancelled unpack leaves the members completed so far and nothing
    // half-written. The request stays until an operation has honoured it.
    void Cancel() { FCancelled.store(true, std::memory_order_relaxed); }

    // The members of the archive given to the constructor, from its central
    // directory; needs no password. Raises Exception as DecryptZipArchive
    // does for a damaged archive.
    std::vector<ArchiveMemberInfo> ListZipArchive();

    // Checks every member (password verification value, authentication
    // code, inflation, CRC for AE-1) without writing anything; raises the
    // same Exception DecryptZipArchive would for the first bad member.
    void TestZipArchive();

    // Writes Destination from the files of FileList. The archive appears
    // whole or not at all: an archive already at Destination is replaced
    // only once the new one has been written completely.
    void EncryptZipArchive();

    // Extracts every member of the archive given to the constructor into
    // ExtractionFolder and appends the member names to FileList.
    void DecryptZipArchive();

    // Kept for callers of the interface; it does nothing.
    void DecryptZipFile(const String& FilePath);

private:
    friend class zipdetail::TReaderAccess;

    void PrepareKeys();
    void DeriveKeys(bool utf8, const TBytes& salt);
    void GetSaltAndVerifier(TBytes& salt, TBytes& verifier);
    void EncryptData(const TBytes& input, TBytes& output);
    void DecryptData(const TBytes& input, TBytes& output);
    void ComputeAuthCode(TBytes& code, const TBytes& data);

    // The reader, on the archive's bytes; the sink receives the members.
    void ReadArchive(const TBytes& archive, zipdetail::TExtractSink& sink);
    // Parses `count` central directory records from p, just after the first
    // signature, appending their names to FileList; stops early where the
    // next record's signature is missing.
    void ReadCentralDirectory(const TBytes& archive, std::size_t p, Cardinal count,
                              std::vector<TZCentralDirectoryHeader>& records);
    void ExtractMember(const TBytes& archive, std::size_t L, zipdetail::TExtractSink& sink);
    void FindCentralDirectory(const TBytes& archive, std::vector<TZCentralDirectoryHeader>& records);
    TBytes ReadArchiveFile() const;
    void ThrowIfCancelled();
    void Report(UInt64 done, UInt64 total, const String& member);

    String FFilePath;
    String FPassword;
    TBytes FKey;
    TBytes FSalt;
    TEncryptionType FEncryptionType = TEncryptionType::etae2;
    TStringList FFileList;
    bool FZIPFile = false;
    String FDestination;
    TBytes FAuthSalt;
    TBytes FVerifCode;

    Integer FThreads = 1;
    String FExtractionFolder = u"./temp";
    ArchiveProgressObserver FObserver;
    std::atomic<bool> FCancelled{false};
};

}  // namespace sekvora
