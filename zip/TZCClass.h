#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "../foundation/Export.h"
#include "../foundation/TVQKCryptBase.h"
#include "../foundation/Types.h"
#include "TZCRecords.h"

namespace sekvora {

// The message of the Exception an operation raises when Cancel() stopped it.
inline constexpr char16_t kCancelledMessage[] = u"The operation was cancelled";
// The message of the Exception raised for a password that holds an unpaired surrogate: the key derivation takes the
// password's UTF-8, and no UTF-8 spells it. (Were it spelt U+FFFD, two different passwords would open one archive.)
inline constexpr char16_t kPasswordNotUtf8Message[] = u"The password is not valid UTF-8";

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

// How a member is protected: AES (AE-1/AE-2), the original ZIP password scheme that the reader decrypts but which
// protects little, nothing, or a scheme the reader refuses.
enum class TMemberEncryption : std::uint8_t { none, zipCrypto, aes, unsupported };

// One member as the central directory describes it (what ListZipArchive returns).
struct ArchiveMemberInfo {
    String Name;                // as stored, folders included ("photos/2024/a.jpg", "photos/empty/")
    UInt64 CompressedSize = 0;  // as recorded, salt, verifier and code included
    UInt64 UncompressedSize = 0;
    Integer Method = 0;       // the real compression method: 0 stored, 8 deflate, 12 BZip2, 14 LZMA, 93 Zstandard, 95 XZ
    Integer KeyStrength = 0;  // 1, 2, 3 for AES-128/192/256; 0 where the member has no AES field
    TEncryptionType EncryptionVersion = TEncryptionType::etae2;
    Cardinal DosDateTime = 0;  // date in the high 16 bits, time in the low 16, as stored
    // Seconds since 1970 (UTC): the member's UTC time where it records one, else its DOS time read as local time.
    Int64 Modified = 0;
    bool HasModified = false;  // false when the member records no time at all
    bool IsDirectory = false;
    Integer BitFlag = 0;     // the general purpose flags as recorded (bits 1 and 2 tell deflate's option)
    bool Encrypted = false;  // flag bit 0: AES, ZipCrypto, or a scheme the reader refuses
    TMemberEncryption Encryption = TMemberEncryption::aes;
    // A file whose content is stored without encryption, so that anyone could have changed it (folder entries and
    // empty files hold nothing to change).
    bool Unencrypted = false;
};

// What extraction does with a file that already exists where a member would be written.
enum class TOverwritePolicy : std::uint8_t {
    replace,  // the file is replaced (the default)
    skip,     // the file is kept and the member left out, counted in ArchiveSummary::Skipped
    refuse,   // the extraction is refused before anything is written, naming the first such file
    ask       // the OverwriteQuestion decides for each such file, before anything is written
};

// The answer to "replace this file?". `all` and `none` also answer every later question of the operation.
enum class TOverwriteChoice : std::uint8_t { yes, no, all, none, rename };

struct TOverwriteAnswer {
    TOverwriteChoice Choice = TOverwriteChoice::no;
    String NewName;  // for `rename`: the path, relative to the extraction folder, to write the member to instead
};

// Asked on the thread that runs the extraction, before any member is written, once per existing file: `member` is
// the stored name, `existing` the path on disk. An answer `rename` whose NewName exists too is asked about again.
using OverwriteQuestion = std::function<TOverwriteAnswer(const String& member, const String& existing)>;

// How the writer names a file given directly in FileList (a folder's members always keep their path below it).
enum class TStoredNameRule : std::uint8_t {
    baseName,     // "include/CLI/App.hpp" is stored as "App.hpp" (the default)
    relativePath  // stored as given, less a leading "/" and any "." and ".." parts (each such cut is a warning)
};

// What the writer does with a symbolic link below a folder it packs.
enum class TLinkPolicy : std::uint8_t {
    refuse,  // the pack is refused, naming it (the default)
    follow,  // the link's target is packed under the link's name; a loop or a link back into the tree is refused
    skip     // the link is left out, with a warning
};

// What an operation did, for a summary line.
struct ArchiveSummary {
    UInt64 Members = 0;  // members written (packing, adding) or extracted/tested/copied out
    UInt64 Skipped = 0;  // existing files kept under TOverwritePolicy::skip or answers "no"
    UInt64 Bytes = 0;    // uncompressed bytes of those members
};

// A member that failed CheckZipArchive, with the reason.
struct ArchiveMemberProblem {
    String Member;
    String Reason;
};

// Receives extracted bytes in order (ExtractZipArchiveTo).
using ArchiveByteSink = std::function<void(const Byte* data, std::size_t length)>;

// The names the command line and the window show: "stored", "deflate", "BZip2", "LZMA", "Zstandard", "XZ" or the
// method's number; "none", "ZipCrypto (weak)", "AES-256 AE-2" (with the member's strength and version) or
// "unsupported".
SEKVORA_API String MethodName(Integer method);
SEKVORA_API String EncryptionName(const ArchiveMemberInfo& member);

// What a reader should be told before extracting or testing the archive `archiveName` with these members: one line
// per member holding unencrypted data, and one line for the whole archive when members use ZipCrypto.
SEKVORA_API TStringList ReadingWarnings(const String& archiveName, const std::vector<ArchiveMemberInfo>& members);

class SEKVORA_API TZCClass;

// The same lines gathered a member at a time, for members visited rather than held (ListZipArchive's visitor form).
class SEKVORA_API ReadingWarningList {
public:
    // Takes one member's part: its own line where it holds unencrypted data, and whether it uses ZipCrypto.
    void Add(const ArchiveMemberInfo& member);
    // The lines for the members added since the last Finish; the list is empty again afterwards.
    TStringList Finish(const String& archiveName);

private:
    TStringList FWarnings;
    bool FZipCrypto = false;
};

// ReadingWarnings for the archive `archive` reads, its members visited rather than held.
SEKVORA_API TStringList ReadingWarnings(const String& archiveName, TZCClass& archive);

// The archive object: packs a list of files into a password-protected ZIP
// archive whose members are AES-encrypted (AE-1/AE-2, AES-256), and unpacks
// such an archive (AES-128/192/256; ZipCrypto and, when RequireEncryption is
// off, unencrypted members; stored, deflate, BZip2, LZMA, Zstandard and XZ)
// into ./temp.
// One object serves one operation; every failure raises Exception.
class SEKVORA_API TZCClass : public TVQKCryptBase {
public:
    // FilePath is the archive the reader opens and the initial Destination.
    TZCClass(const String& FilePath, const String& Pwd);
    // Clears the password and the key material of the last member.
    ~TZCClass() override;

    // The password of every member; the old one is cleared from memory when replaced. One that holds an unpaired
    // surrogate is refused (kPasswordNotUtf8Message) by the operation that would derive keys from it.
    const String& Password() const { return FPassword; }
    void SetPassword(const String& value);

    // AE-2 (etae2, the default) or AE-1 (etae1) for the members the writer makes.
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

    // zlib's compression level for the members written: 1 to 9 deflate (9, the default, compresses best), 0 stores
    // them uncompressed. Values outside 0..9 are clamped.
    Integer CompressionLevel() const { return FCompressionLevel; }
    void SetCompressionLevel(Integer value) { FCompressionLevel = value < 0 ? 0 : (value > 9 ? 9 : value); }

    // How the writer names the files given directly in FileList (TStoredNameRule).
    TStoredNameRule StoredNameRule() const { return FStoredNameRule; }
    void SetStoredNameRule(TStoredNameRule value) { FStoredNameRule = value; }

    // What the writer does with a symbolic link below a folder it packs (TLinkPolicy).
    TLinkPolicy LinkPolicy() const { return FLinkPolicy; }
    void SetLinkPolicy(TLinkPolicy value) { FLinkPolicy = value; }

    // When set, the writer records each file's permission bits in its external attributes, with "version made by"
    // Unix, as Unix archivers do. Off (the default) writes the records as they always were. The reader restores
    // recorded permission bits (never setuid, setgid or sticky) less the umask whatever this says.
    bool StoreUnixModes() const { return FStoreUnixModes; }
    void SetStoreUnixModes(bool value) { FStoreUnixModes = value; }

    // Shell patterns (`*`, `?`, `[...]`) matched against stored names: members left out when packing, adding and
    // extracting. A pattern naming a folder leaves out everything below it.
    const TStringList& Exclusions() const { return FExclusions; }
    void SetExclusions(const TStringList& value) { FExclusions = value; }

    // The members extraction, testing and ExtractZipArchiveTo work on: names or shell patterns matched against the
    // stored name, a folder's name selecting everything below it. Empty (the default) selects every member. A
    // pattern that selects nothing raises Exception naming it before anything is written.
    const TStringList& Selection() const { return FSelection; }
    void SetSelection(const TStringList& value) { FSelection = value; }

    // What extraction does with a file that exists already where a member goes (TOverwritePolicy).
    TOverwritePolicy OverwritePolicy() const { return FOverwritePolicy; }
    void SetOverwritePolicy(TOverwritePolicy value) { FOverwritePolicy = value; }
    // Consulted under TOverwritePolicy::ask; without one, ask refuses as `refuse` does.
    void SetOverwriteQuestion(OverwriteQuestion question) { FOverwriteQuestion = std::move(question); }

    // What the last operation did; reset when an operation starts.
    const ArchiveSummary& Summary() const { return FSummary; }
    // Warnings of the last operation (a name cut under relativePath, a link skipped), in the order found.
    const TStringList& Warnings() const { return FWarnings; }

    // When set (the default), extracting or testing an archive with members
    // that hold unencrypted data raises Exception "Unknown ZIP encryption
    // version or not an encrypted ZIP file in " and their names, before
    // anything is written. When cleared those members are read, their CRC
    // checked; ReadingWarnings names them for the user.
    bool RequireEncryption() const { return FRequireEncryption; }
    void SetRequireEncryption(bool value) { FRequireEncryption = value; }

    // When set (the default), DecryptZipArchive and ExtractZipArchiveTo append the member names to FileList. A
    // caller that does not read them clears it: for a million members the names take more memory than the reader.
    bool ListExtracted() const { return FListExtracted; }
    void SetListExtracted(bool value) { FListExtracted = value; }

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
    // The same members handed to `visit` one at a time, in directory order, none of them held after its call: for
    // archives of very many members, whose list would take more memory than the reader itself. The whole directory
    // is read before the first call, so a damaged archive raises before any member is visited. What `visit` raises
    // ends the listing.
    void ListZipArchive(const std::function<void(const ArchiveMemberInfo&)>& visit);

    // Checks every member (password verification value, authentication
    // code, decompression, CRC for all but AE-2) without writing anything; raises the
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
    // anything is written, as does a file named in the list that is
    // Destination itself (by device and inode, so through a link or another
    // spelling too); a folder that holds Destination leaves it out. ZIP64
    // records appear only where a size, an offset or the member count needs
    // them. Members are packed on Threads workers into an owner-only
    // temporary file beside Destination, which replaces Destination only once
    // it is complete: on any failure or cancel an earlier archive stays as it
    // was and the temporary file is removed. No plaintext is written anywhere.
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
    // A member whose file would be the archive being read (by device and
    // inode) is refused whatever OverwritePolicy says: Exception before
    // anything is written, or under `skip` left out with a warning.
    void DecryptZipArchive();

    // Checks every selected member as TestZipArchive does but goes on past a bad one: the result lists each bad
    // member with its reason, in directory order (empty when every member is intact). An archive that cannot be
    // read at all, and a cancel, still raise Exception.
    std::vector<ArchiveMemberProblem> CheckZipArchive();

    // Hands the content of the selected members, in directory order, to `out`, each member authenticated before
    // its first byte is handed on. Raises Exception as DecryptZipArchive does; what `out` raises ends the operation.
    void ExtractZipArchiveTo(const ArchiveByteSink& out);

    // Adds the files and folders of FileList to the archive given to the constructor, named as EncryptZipArchive
    // names them (the archive itself is refused as a source, as there); a member of the same stored name is
    // replaced. Every member kept is copied as its raw bytes (no decryption, no new salt or compression). The
    // password must open the archive's first encrypted member ("The password does not open this archive"), and
    // every member kept must pass the reader's checks of its records, or Exception is raised naming it. The new
    // archive is written to an owner-only temporary file beside the old one, which it replaces (keeping its mode)
    // only once complete; on any failure or cancel the archive stays as it was.
    void AddToZipArchive();

    // Removes the members that `MembersOrPatterns` selects (as Selection does, each pattern having to select
    // something) from the archive given to the constructor, copying the others raw and replacing the archive as
    // AddToZipArchive does. Needs no password.
    void DeleteFromZipArchive(const TStringList& MembersOrPatterns);

    // Kept for callers of the interface; it does nothing.
    void DecryptZipFile(const String& FilePath);

private:
    // The archive being read and its reader, for one operation (defined where it is used).
    struct SEKVORA_LOCAL TReadJob;
    // The steps the operations share (member selection, overwrite planning, writing), defined where they are used.
    struct SEKVORA_LOCAL TOps;

    // The class's documented single-member operations over its working fields, kept because its interface lists
    // them. The engine keeps several members in flight and calls none of them; each comment names what it does
    // instead (zip/detail/ZipCrypto).
    //
    // A new salt in FSalt and its keys. The engine draws a salt and derives its keys on a worker, once per member.
    void PrepareKeys();
    // FKey, FAuthSalt and FVerifCode from `password` and `salt`. The engine derives a member's keys into a set of its
    // own, cleared when the member is done.
    void DeriveKeys(const String& password, const TBytes& salt);
    // FSalt and FVerifCode into arrays the caller has sized. The engine's writer puts the member's salt and verifier
    // straight into its local header.
    void GetSaltAndVerifier(TBytes& salt, TBytes& verifier);
    // Counter mode under FKey over a whole member. The engine runs one counter per member, fed in pieces.
    void EncryptData(const TBytes& input, TBytes& output);
    void DecryptData(const TBytes& input, TBytes& output);
    // The 10-byte code of `data` under FAuthSalt. The engine feeds the member's code the ciphertext as it is written
    // or read, on a thread of its own for large members.
    void ComputeAuthCode(TBytes& code, const TBytes& data);

    // The reader: the central directory's names into FileList, then every member into the job's sink.
    void ReadCentralDirectory(TReadJob& job);
    TEncryptionType ExtractMember(TReadJob& job, std::size_t k, std::atomic<UInt64>& done);

    // Raises the cancellation Exception when Cancel() has been called.
    void ThrowIfCancelled();
    // Clears the summary and warnings of the operation before, then checks for a cancel.
    void StartOperation();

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
    bool FRequireEncryption = true;
    bool FListExtracted = true;
    String FExtractionFolder = u"./temp";
    ArchiveProgressObserver FObserver;
    std::atomic<bool> FCancelled{false};

    Integer FCompressionLevel = 9;
    TStoredNameRule FStoredNameRule = TStoredNameRule::baseName;
    TLinkPolicy FLinkPolicy = TLinkPolicy::refuse;
    bool FStoreUnixModes = false;
    TStringList FExclusions;
    TStringList FSelection;
    TOverwritePolicy FOverwritePolicy = TOverwritePolicy::replace;
    OverwriteQuestion FOverwriteQuestion;
    ArchiveSummary FSummary;
    TStringList FWarnings;
};

}  // namespace sekvora
