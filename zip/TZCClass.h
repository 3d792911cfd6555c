#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

#include "../foundation/Export.h"
#include "../foundation/TVQKCryptBase.h"
#include "../foundation/Types.h"
#include "TZCRecords.h"

namespace sekvora {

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
    bool Encrypted = false;  // flag bit 0: AES, or a scheme without the AES field that the reader refuses
};

// The archive object: packs a list of files into a password-protected ZIP
// archive whose members are AES-encrypted (AE-1/AE-2, AES-256), and unpacks
// such an archive (AES-128/192/256, stored or deflated members) into ./temp.
// One object serves one operation; every failure raises Exception.
class SEKVORA_API TZCClass : public TVQKCryptBase {
public:
    // FilePath is the archive the reader opens and the initial Destination.
    TZCClass(const String& FilePath, const String& Pwd);
    // Clears the password and the key material of the last member.
    ~TZCClass() override;

    const String& Password() const { return FPassword; }
    void SetPassword(const String& value);

    TEncryptionType EncryptionType() const { return FEncryptionType; }
    void SetEncryptionType(TEncryptionType value) { FEncryptionType = value; }

    // Writer: the source paths, in member order; a folder stands for everything below it. Reader: the member
    // names found, as stored (with their folders).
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
    // half-written. A request made while no operation runs waits for the
    // next one; every operation clears it when it ends.
    void Cancel() { FCancelled.store(true, std::memory_order_relaxed); }

    // The members of the archive given to the constructor, from its central
    // directory; needs no password. Raises Exception as DecryptZipArchive
    // does for a damaged archive.
    std::vector<ArchiveMemberInfo> ListZipArchive();

    // Checks every member (password verification value, authentication
    // code, inflation, CRC for AE-1) without writing anything; raises the
    // same Exception DecryptZipArchive would for the first bad member.
    void TestZipArchive();

    // Writes Destination from the files of FileList (nothing at all when the
    // list is empty). A file is stored under its base name; a folder gives
    // every file below it, named by its path from the folder's parent with
    // "/", and an entry for each empty folder. Every source and stored name
    // is checked first: a missing directory or file, a source that is not a
    // regular file (below a folder: neither a regular file nor a folder, so
    // links too), two sources with the same stored name, a name this reader
    // would refuse and an empty password each raise Exception before
    // anything is written. ZIP64 records appear only where a size, an
    // offset or the member count needs them. Members are packed
    // on Threads workers into an owner-only temporary file beside
    // Destination, which replaces Destination only once it is complete: on
    // any failure or cancel an earlier archive stays as it was and the
    // temporary file is removed. No plaintext is written anywhere.
    void EncryptZipArchive();

    // Extracts every member of the archive given to the constructor into
    // ExtractionFolder, on Threads workers, and appends the member names to
    // FileList. Folder entries and the folders in member names are made
    // inside ExtractionFolder; every name is checked before anything is
    // written. Each member is authenticated before any of its content is
    // written, into a scratch file beside its final name that is renamed
    // into place when complete. Raises Exception for the first bad member
    // in directory order (members finished by then stay); a member whose
    // path in the folder is or runs through a symbolic link is refused.
    void DecryptZipArchive();

    // Kept for callers of the interface; it does nothing.
    void DecryptZipFile(const String& FilePath);

private:
    // The archive being read and its reader, for one operation (defined where it is used).
    struct TReadJob;

    // The working fields' single-member operations: a new salt and its keys; the keys of `salt` (FKey, FAuthSalt,
    // FVerifCode); the salt and verifier into arrays the caller has sized; counter mode under FKey; the
    // authentication code under FAuthSalt. The engine itself keeps one set of keys per member in flight.
    void PrepareKeys();
    void DeriveKeys(const String& password, const TBytes& salt);
    void GetSaltAndVerifier(TBytes& salt, TBytes& verifier);
    void EncryptData(const TBytes& input, TBytes& output);
    void DecryptData(const TBytes& input, TBytes& output);
    void ComputeAuthCode(TBytes& code, const TBytes& data);

    // The reader: the central directory's names into FileList, then every member into the job's sink.
    void ReadArchive(TReadJob& job);
    void ReadCentralDirectory(TReadJob& job);
    TEncryptionType ExtractMember(TReadJob& job, std::size_t k, std::atomic<UInt64>& done);

    // Raises the cancellation Exception when Cancel() has been called.
    void ThrowIfCancelled();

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
