/*
 * Runs the operations of one archive object: it turns the object's settings into calls of the zip
 * engine and keeps the outcome in its fields. An operation first takes a TCancelScope, then calls
 * StartOperation to reset the summary and warnings; listing only checks for a cancel. Extraction
 * and testing build a TReadJob and pass through TOps::Read, which reads the directory, has a plan
 * choose the members and then runs them. Packing, adding and deleting pass through TOps::Write,
 * the last two with a factory that supplies the members kept from the old archive. The operations
 * share FSummary, FWarnings, FEncryptionType and FThreads without a lock, so one object runs one
 * operation at a time.
 */
#include "TZCClass.h"

#include <sys/stat.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "../foundation/Exception.h"
#include "../foundation/Text.h"
#include "../foundation/detail/SecureWipe.h"
#include "detail/MemberPatterns.h"
#include "detail/MethodDecoder.h"
#include "detail/ZipCrypto.h"
#include "detail/ZipCursor.h"
#include "detail/ZipEdit.h"
#include "detail/ZipEngine.h"
#include "detail/ZipFiles.h"
#include "detail/ZipFormat.h"
#include "detail/ZipReader.h"
#include "detail/ZipWriter.h"

namespace sekvora {

using namespace zip::detail;

namespace {

// The returned function holds a reference to `reader`, which must outlive it. Names are fetched by
// index on demand, so no list of them is built.
std::function<String(std::size_t)> NamesOf(const ArchiveReader& reader) {
    return [&reader](std::size_t k) { return reader.MemberName(k); };
}

}  // namespace

// Everything one reading operation holds. Source must stay declared before Reader, which is
// constructed from it. Destruction runs the other way: the sink goes before the reader, and the
// source last.
struct TZCClass::TReadJob {
    FileSource Source;
    ArchiveReader Reader;
    std::unique_ptr<ExtractSink> Sink;
    EngineControl Control;
    bool ListNames = true;  // the operation appends the member names to FileList

    TReadJob(const String& path, const String& password, bool requireEncryption)
        : Source(path), Reader(Source, path, password) {
        Reader.SetRequireEncryption(requireEncryption);
    }
};

TZCClass::TZCClass(const String& FilePath, const String& Pwd)
    : FFilePath(FilePath), FPassword(Pwd), FDestination(FilePath) {
    // hardware_concurrency() may return 0 where the count is unknown, hence the floor of 1.
    FThreads = static_cast<Integer>(std::max(1u, std::thread::hardware_concurrency()));
}

TZCClass::~TZCClass() {
    // The containers' own destructors would release their memory with the bytes still in it.
    for (TBytes* secret : {&FKey, &FAuthSalt, &FVerifCode, &FSalt}) sekvora::detail::WipeContainer(*secret);
    sekvora::detail::WipeContainer(FPassword);
}

void TZCClass::SetPassword(const String& value) {
    if (&value == &FPassword) return;  // wiping first would wipe the value itself
    // Wiped before the assignment, which may move to a larger buffer and free the old one with the
    // password still in it.
    sekvora::detail::WipeContainer(FPassword);
    FPassword = value;
}

void TZCClass::ThrowIfCancelled() {
    // Throwing leaves the flag set; the operation's TCancelScope clears it on the way out.
    if (FCancelled.load()) throw Exception(String(kCancelledMessage));
}

namespace {

// The request stays set while the operation unwinds, so that every worker sees it, and is cleared when the
// operation ends either way.
class TCancelScope {
public:
    // Must be declared before StartOperation, so that a cancel raised there already clears the
    // flag. Being declared first, it is destroyed last, after the operation's job and reader.
    explicit TCancelScope(std::atomic<bool>& flag) : FFlag(flag) {}
    ~TCancelScope() { FFlag.store(false); }
    TCancelScope(const TCancelScope&) = delete;
    TCancelScope& operator=(const TCancelScope&) = delete;

private:
    std::atomic<bool>& FFlag;
};

}  // namespace

void TZCClass::PrepareKeys() {
    // The salt has to be in place first, since the derivation below reads it.
    FSalt = DrawSalt();
    // One byte per character would keep only the low byte of a character
    // above U+00FF: such a password is taken as UTF-8, as other AE-2 tools take it.
    DeriveKeys(PasswordBytes(FPassword, NeedsUtf8(FPassword)), FSalt);
}

void TZCClass::DeriveKeys(const String& password, const TBytes& salt) {
    // Derived before the fields are touched: if this throws, the previous keys and verifier are
    // still there unchanged.
    MemberKeys keys = DeriveMemberKeys(password, salt);
    sekvora::detail::WipeContainer(FKey);
    sekvora::detail::WipeContainer(FAuthSalt);
    FKey.assign(keys.Key.begin(), keys.Key.end());
    FAuthSalt.assign(keys.AuthKey.begin(), keys.AuthKey.end());
    FVerifCode.assign(keys.Verifier.begin(), keys.Verifier.end());
}

void TZCClass::GetSaltAndVerifier(TBytes& salt, TBytes& verifier) {
    // Copies no more than both sides hold and leaves the caller's sizes alone: an 8-byte `salt`
    // gets the first 8 bytes of a 16-byte FSalt, while a longer one keeps its tail as it was.
    std::copy_n(FSalt.begin(), std::min(salt.size(), FSalt.size()), salt.begin());
    std::copy_n(FVerifCode.begin(), std::min(verifier.size(), FVerifCode.size()), verifier.begin());
}

void TZCClass::EncryptData(const TBytes& input, TBytes& output) {
    // Without a key the output is left untouched and nothing is raised, so PrepareKeys or
    // DeriveKeys has to come first.
    if (FKey.empty() || output.empty()) return;
    const std::size_t n = std::min(input.size(), output.size());
    // Each call makes a new cipher, so the counter starts over. A member must be passed whole: a
    // second piece would be run under the keystream of the first.
    MemberCipher(FKey).Apply(input.data(), output.data(), n);
}

void TZCClass::DecryptData(const TBytes& input, TBytes& output) {
    if (FKey.empty() || input.empty()) return;
    const std::size_t n = std::min(input.size(), output.size());
    // The same call as in EncryptData, because counter mode combines the data with a keystream by
    // XOR, and doing that twice gives the data back.
    MemberCipher(FKey).Apply(input.data(), output.data(), n);
}

void TZCClass::ComputeAuthCode(TBytes& code, const TBytes& data) {
    MemberAuthenticator auth(FAuthSalt);
    auth.Update(data.data(), data.size());
    const auto result = auth.Final();
    // assign() sizes `code` to the result, so unlike the arrays of GetSaltAndVerifier it need not
    // be sized beforehand.
    code.assign(result.begin(), result.end());
}

namespace {

// The control keeps the address of `cancel` and a reference to `observer`, so both must outlive
// it. TOps::Control passes fields of the archive object, which stay in place for the whole
// operation.
EngineControl MakeControl(Integer threads, const std::atomic<bool>& cancel, std::function<void()> throwIfCancelled,
                           const ArchiveProgressObserver& observer) {
    EngineControl control;
    // Clamped before the cast: -1 would otherwise become 4294967295 threads.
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

void TZCClass::StartOperation() {
    // Reset before the cancel check, so an operation cancelled before it began shows an empty
    // summary and not that of the run before.
    FSummary = ArchiveSummary{};
    FWarnings.clear();
    ThrowIfCancelled();
}

struct TZCClass::TOps {
    static EngineControl Control(TZCClass& self) {
        return MakeControl(
            self.FThreads, self.FCancelled, [&self] { self.ThrowIfCancelled(); }, self.FObserver);
    }

    static void Write(TZCClass& self, const TStringList& sources, const String& target, const KeptMembersFactory& keep) {
        // The 9 and the false only fill their places in the aggregate; the next two lines set them
        // from the object.
        WriteSettings settings{target, self.FPassword, self.FEncryptionType, 9, false, {}};
        settings.Level = self.FCompressionLevel;
        settings.StoreModes = self.FStoreUnixModes;
        settings.Sources.NameRule = self.FStoredNameRule;
        settings.Sources.Links = self.FLinkPolicy;
        settings.Sources.Exclusions = self.FExclusions;
        WriteResult result = WriteArchive(sources, settings, Control(self), keep);
        // Reached only when the archive was written: a failure leaves Members and Bytes at 0.
        self.FSummary.Members = result.Members;
        self.FSummary.Bytes = result.Bytes;
        self.FWarnings = std::move(result.Warnings);
    }

    // Reads the central directory, lets `plan` choose the members (it may set the job's sink), and runs them.
    static void Read(TZCClass& self, TReadJob& job, const std::function<MemberRun()>& plan) {
        job.Control = Control(self);
        self.ReadCentralDirectory(job);
        const MemberRun run = plan();
        // The type the engine reports replaces the one ReadCentralDirectory took from the
        // directory. TOps::Write takes its type from this same field.
        self.FEncryptionType = ExtractMembers(
            job.Reader, job.Control,
            [&](std::size_t k, std::atomic<UInt64>& done) { return self.ExtractMember(job, k, done); }, run);
        // Counts only after ExtractMembers has returned, so a run that raises reports no members.
        // Under CheckZipArchive a bad member was tested too and is counted.
        CountSelected(self, job, run.Selected);
    }

    // The result is indexed by directory position, like MemberName and Compact; the planning steps
    // clear entries in it to leave members out.
    static std::vector<bool> Selected(const TZCClass& self, const TReadJob& job) {
        return SelectMembers(job.Reader.MemberCount(), NamesOf(job.Reader), self.FSelection, self.FExclusions);
    }

    static void CountSelected(TZCClass& self, const TReadJob& job, const std::vector<bool>& selected) {
        const ArchiveReader& reader = job.Reader;
        for (std::size_t k = 0; k < reader.MemberCount(); ++k) {
            // An empty vector stands for every member. Folder entries are passed over below:
            // "photos/", a file of 300 bytes and one of 200 give 2 members and 500 bytes.
            if (!selected.empty() && !selected[k]) continue;
            if (reader.Compact(k).IsFolder(reader.Arena())) continue;
            ++self.FSummary.Members;
            self.FSummary.Bytes += reader.Compact(k).UncompressedSize;
        }
    }

    static void SpareTheArchive(TZCClass& self, const TReadJob& job, std::vector<bool>& selected);
    static FolderSinkOptions PlanOverwrites(TZCClass& self, const TReadJob& job, std::vector<bool>& selected);

    // Testing leaves FileList as it was: it extracts nothing a caller could look for.
    static void Test(TZCClass& self, const std::function<void(TReadJob&, MemberRun&)>& adjust) {
        TReadJob job(self.FFilePath, self.FPassword, self.FRequireEncryption);
        job.Sink = MakeDiscardSink();
        job.ListNames = false;
        Read(self, job, [&] {
            MemberRun run;
            run.Selected = Selected(self, job);
            // Runs after the selection, so a hook can see or change the whole run. The job lives
            // in this function's frame until Read returns, so the hook may store references to it.
            if (adjust) adjust(job, run);
            return run;
        });
    }
};

void TZCClass::EncryptZipArchive() {
    if (FFileList.empty()) return;
    const TCancelScope scope(FCancelled);
    StartOperation();
    // No factory is given, since a new archive takes over no members from an old one.
    TOps::Write(*this, FFileList, FDestination.empty() ? String(u"./vqkzipfile.zip") : FDestination, {});
}

void TZCClass::AddToZipArchive() {
    const TCancelScope scope(FCancelled);
    StartOperation();
    // Must outlive the Write call: the kept members are copied from it while the new archive is
    // being written.
    const FileSource source(FFilePath);
    ArchiveReader reader(source, FFilePath, FPassword);
    reader.ReadCentralDirectory();
    if (FPassword.empty()) throw Exception(u"A password is required");
    // Checked before anything is written; otherwise the added members could end up under another
    // password than the members kept.
    RequirePasswordOpens(reader);
    TOps::Write(*this, FFileList, FFilePath, [&](const TStringList& newNames) {
        // The writer passes the stored names of the new members, and the old members with those
        // names are dropped. With a.txt and b.txt in the archive, adding a new b.txt copies only
        // the old a.txt.
        return KeepMembers(reader, source, MembersNamed(reader, newNames));
    });
}

void TZCClass::DeleteFromZipArchive(const TStringList& MembersOrPatterns) {
    const TCancelScope scope(FCancelled);
    StartOperation();
    const FileSource source(FFilePath);
    ArchiveReader reader(source, FFilePath, FPassword);
    reader.ReadCentralDirectory();
    // Tested after the directory has been read, so a damaged archive raises even when there is
    // nothing to remove.
    if (MembersOrPatterns.empty()) return;
    // By directory index: a list of the names would leave out empty ones and shift every index after them.
    const std::vector<bool> drop = SelectMembers(reader.MemberCount(), NamesOf(reader), MembersOrPatterns, {});
    TOps::Write(*this, {}, FFilePath, [&](const TStringList&) { return KeepMembers(reader, source, drop); });
    // Write assigns Members and Bytes from the writer's result, so the removed members can only be
    // added to them afterwards.
    for (std::size_t k = 0; k < drop.size(); ++k) {
        if (!drop[k]) continue;
        ++FSummary.Members;
        FSummary.Bytes += reader.Compact(k).UncompressedSize;
    }
}

namespace {

bool PathTaken(const String& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link also counts as taken. Any failure
    // of lstat, not just a missing file, reads as free.
    return ::lstat(Utf8EncodePath(path).c_str(), &st) == 0;
}

// Joins the folder and the parts of the name: "./temp" and "photos/a.jpg" give
// "./temp/photos/a.jpg".
String TargetOf(const String& folder, const String& name) {
    String path = folder;
    for (const std::string& part : MemberPathParts(name)) path.append(u"/").append(Utf8Decode(part));
    return path;
}

bool IsTheArchive(const String& path, const FileIdentity& archive) {
    struct stat st {};
    // Comparing device and inode recognises the archive under another spelling or through a hard
    // link. A symbolic link to it does not match, because lstat reports the link's own inode.
    return ::lstat(Utf8EncodePath(path).c_str(), &st) == 0 && FileIdentity{st.st_dev, st.st_ino} == archive;
}

}  // namespace

// A member that would land on the archive itself is refused whatever may be replaced, before anything is written:
// the archive would go, and with it what the run has yet to read. Under skip it is kept as any file there is.
void TZCClass::TOps::SpareTheArchive(TZCClass& self, const TReadJob& job, std::vector<bool>& selected) {
    const FileIdentity archive = job.Source.Identity();
    for (std::size_t k = 0; k < job.Reader.MemberCount(); ++k) {
        if (!selected[k]) continue;
        const String name = job.Reader.MemberName(k);
        // Folder entries and names that fail the safety check are passed over here without being
        // deselected, so the engine still meets them.
        if (name.empty() || name.back() == u'/' || !IsSafeMemberName(name)) continue;
        if (!IsTheArchive(TargetOf(self.FExtractionFolder, name), archive)) continue;
        if (self.FOverwritePolicy != TOverwritePolicy::skip) throw Exception(ReplacesTheArchiveMessage(name));
        // Deselecting here also keeps PlanOverwrites, which runs next, from counting the member as
        // skipped a second time.
        selected[k] = false;
        ++self.FSummary.Skipped;
        self.FWarnings.push_back(ReplacesTheArchiveMessage(name));
    }
}

// Every question is asked, and every refusal raised, before the first member is written.
FolderSinkOptions TZCClass::TOps::PlanOverwrites(TZCClass& self, const TReadJob& job, std::vector<bool>& selected) {
    FolderSinkOptions options;
    // Under replace the options go back as constructed, with MayReplace empty. The other policies
    // give it one entry per member, true only where a `yes` or `all` covers that member.
    if (self.FOverwritePolicy == TOverwritePolicy::replace) return options;
    const ArchiveReader& reader = job.Reader;
    options.MayReplace.assign(reader.MemberCount(), false);
    const bool asking = self.FOverwritePolicy == TOverwritePolicy::ask && self.FOverwriteQuestion;
    // These carry an answer over to later files. If a, b, c and d all exist and the answers are
    // yes, no, all, then a and c are replaced, b is skipped, and d is replaced without a question.
    // Had the third answer been none, c and d would both be skipped.
    bool all = false, none = false;
    for (std::size_t k = 0; k < reader.MemberCount(); ++k) {
        if (!selected[k]) continue;
        const String name = reader.MemberName(k);
        // Names the engine refuses (the extraction folder itself among them) are left to it, so that its message
        // is the one given.
        if (name.empty() || name.back() == u'/' || !IsSafeMemberName(name) || MemberPathParts(name).empty()) continue;
        const String target = TargetOf(self.FExtractionFolder, name);
        if (!PathTaken(target)) continue;
        if (self.FOverwritePolicy == TOverwritePolicy::skip || none) {
            selected[k] = false;
            ++self.FSummary.Skipped;
            continue;
        }
        // Reached under refuse, and under ask when no question was set.
        if (!asking) throw Exception(u"%s already exists", {target});
        if (all) {
            options.MayReplace[k] = true;
            continue;
        }
        String existing = target;
        // Repeats only while a rename leads to another taken path, which then becomes the one
        // asked about. If a.txt is renamed to b.txt and b.txt exists, a following yes replaces
        // b.txt, because the new name stays in Renamed.
        for (;;) {
            const TOverwriteAnswer answer = self.FOverwriteQuestion(name, existing);
            // The question may have waited on the user or called Cancel() itself, so a cancel is
            // honoured before the answer is used.
            self.ThrowIfCancelled();
            if (answer.Choice == TOverwriteChoice::rename) {
                if (!IsValidUtf16(answer.NewName)) {
                    throw Exception(u"The name \"%s\" is refused: it is not valid UTF-8", {answer.NewName});
                }
                // A new name is held to the same rules as a stored one, since it too becomes a
                // path below the extraction folder.
                if (!IsSafeMemberName(answer.NewName) || MemberPathParts(answer.NewName).empty()) {
                    throw Exception(u"The name \"%s\" is refused: it would be written outside the extraction folder",
                                    {answer.NewName});
                }
                // Recorded before the path is checked, so that a later yes or all applies to the
                // new name.
                options.Renamed[k] = answer.NewName;
                existing = TargetOf(self.FExtractionFolder, answer.NewName);
                // Must come before PathTaken: the archive exists, so it would otherwise be offered
                // as a file to replace, and a yes would allow that.
                if (IsTheArchive(existing, job.Source.Identity())) throw Exception(ReplacesTheArchiveMessage(name));
                if (PathTaken(existing)) continue;
                break;
            }
            // Plain assignment loses no earlier answer: once either flag is set, later files are
            // settled above and never get here.
            all = answer.Choice == TOverwriteChoice::all;
            none = answer.Choice == TOverwriteChoice::none;
            if (answer.Choice == TOverwriteChoice::yes || all) {
                options.MayReplace[k] = true;
            } else {
                selected[k] = false;
                ++self.FSummary.Skipped;
            }
            break;
        }
    }
    return options;
}

void TZCClass::ReadCentralDirectory(TReadJob& job) {
    try {
        if (job.ListNames) {
            job.Reader.ReadCentralDirectory(FFileList);
        } else {
            job.Reader.ReadCentralDirectory();
        }
    } catch (...) {
        // Recorded on failure as well, since the end record may have been found before the
        // directory proved bad.
        FZIPFile = job.Reader.FoundEndRecord();
        throw;
    }
    FZIPFile = job.Reader.FoundEndRecord();
    FEncryptionType = job.Reader.DirectoryType();
}

// The engine calls this for several members at once when it has more than one thread, so it must
// not change the object's fields. `done` is the shared byte count, hence atomic.
TEncryptionType TZCClass::ExtractMember(TReadJob& job, std::size_t k, std::atomic<UInt64>& done) {
    return job.Reader.ExtractMember(k, *job.Sink, job.Control, done);
}

void TZCClass::DecryptZipArchive() {
    const TCancelScope scope(FCancelled);
    StartOperation();
    TReadJob job(FFilePath, FPassword, FRequireEncryption);
    job.ListNames = FListExtracted;
    TOps::Read(*this, job, [&] {
        MemberRun run;
        run.Selected = TOps::Selected(*this, job);
        // Runs before PlanOverwrites, so the archive itself never comes up as an ordinary existing
        // file to ask about or replace.
        TOps::SpareTheArchive(*this, job, run.Selected);
        FolderSinkOptions options = TOps::PlanOverwrites(*this, job, run.Selected);
        options.Archive = job.Source.Identity();
        // Made last, because the options depend on the finished plan and a refusal above must come
        // before the extraction folder is touched.
        job.Sink = MakeFolderSink(FExtractionFolder, std::move(options));
        return run;
    });
}

void TZCClass::TestZipArchive() {
    const TCancelScope scope(FCancelled);
    StartOperation();
    TOps::Test(*this, {});
}

std::vector<ArchiveMemberProblem> TZCClass::CheckZipArchive() {
    const TCancelScope scope(FCancelled);
    StartOperation();
    std::vector<ArchiveMemberProblem> problems;
    TOps::Test(*this, [&problems](TReadJob& job, MemberRun& run) {
        // Setting OnFailure is what lets the run go on past a bad member; TestZipArchive leaves it
        // unset, and the first failure raises.
        run.OnFailure = [&problems, &job](std::size_t k, const String& reason) {
            problems.push_back({job.Reader.MemberName(k), reason});
        };
    });
    return problems;
}

void TZCClass::ExtractZipArchiveTo(const ArchiveByteSink& out) {
    const TCancelScope scope(FCancelled);
    StartOperation();
    TReadJob job(FFilePath, FPassword, FRequireEncryption);
    job.ListNames = FListExtracted;
    job.Sink = MakeCallbackSink(out);
    const Integer threads = FThreads;
    // Has to be set before TOps::Read, which copies FThreads into the engine's control. The
    // caller's value is put back on both ways out.
    FThreads = 1;  // one member at a time, so that the bytes come in directory order
    try {
        TOps::Read(*this, job, [&] {
            MemberRun run;
            // No overwrite planning is needed, as the bytes go to the callback and not to files.
            run.Selected = TOps::Selected(*this, job);
            return run;
        });
    } catch (...) {
        FThreads = threads;
        throw;
    }
    FThreads = threads;
}

namespace {

ArchiveMemberInfo InfoOf(const ArchiveReader& reader, std::size_t k) {
    const CompactMember& r = reader.Compact(k);
    ArchiveMemberInfo m;
    m.Name = reader.MemberName(k);
    m.CompressedSize = r.CompressedSize;
    m.UncompressedSize = r.UncompressedSize;
    m.Method = r.CompressionMethod;
    // Starting value for members that are not AES; the AES branch below overwrites it.
    m.EncryptionVersion = TEncryptionType::etnone;
    switch (SchemeOf(r.BitFlag, r.CompressionMethod)) {
        case MemberScheme::none: m.Encryption = TMemberEncryption::none; break;
        case MemberScheme::traditional: m.Encryption = TMemberEncryption::zipCrypto; break;
        case MemberScheme::aes: m.Encryption = TMemberEncryption::aes; break;
        case MemberScheme::unsupported: m.Encryption = TMemberEncryption::unsupported; break;
    }
    m.Unencrypted = HoldsUnencryptedData(r, reader.Arena());
    // The extra field and the time need the whole record; it lives only as long as this member's turn.
    const MemberEntry e = reader.Member(k);
    AESField aes;
    // For an AES member the record's method only marks the encryption; the real one is in the AES
    // field. Seven bytes hold version, vendor, strength and method (2 + 2 + 1 + 2). Strength 3 and
    // method 8 give AES-256 with deflate. With a missing or shorter field KeyStrength stays 0,
    // which EncryptionName reports as unsupported.
    if (m.Encryption == TMemberEncryption::aes && FindAESField(e.Record.ExtraField, aes) && aes.DataSize >= 7) {
        m.KeyStrength = static_cast<Integer>(aes.Strength);
        m.Method = static_cast<Integer>(aes.Method);
        m.EncryptionVersion = aes.VendorVersion == 1 ? TEncryptionType::etae1 : TEncryptionType::etae2;
    }
    // Date 0x582F (15 January 2024) and time 0x63C0 (12:30) give 0x582F63C0. The cast comes first
    // so that the shift is unsigned: from 2044 on the date's top bit is set and would reach the
    // sign bit of an int.
    m.DosDateTime = (static_cast<Cardinal>(r.LastModificationDate) << 16) | r.LastModificationTime;
    if (const auto when = MemberModificationTime(e.Record)) {
        m.Modified = static_cast<Int64>(when->tv_sec);
        m.HasModified = true;
    }
    m.IsDirectory = r.IsFolder(reader.Arena());
    m.BitFlag = r.BitFlag;
    m.Encrypted = (r.BitFlag & 1) != 0;
    return m;
}

}  // namespace

void TZCClass::ListZipArchive(const std::function<void(const ArchiveMemberInfo&)>& visit) {
    const TCancelScope scope(FCancelled);
    // Not StartOperation: listing leaves the last operation's summary and warnings in place. The
    // reader is also called directly, so FileList, FZIPFile and FEncryptionType keep their values.
    ThrowIfCancelled();
    TReadJob job(FFilePath, FPassword, FRequireEncryption);
    job.Reader.ReadCentralDirectory();
    for (std::size_t k = 0; k < job.Reader.MemberCount(); ++k) visit(InfoOf(job.Reader, k));
}

std::vector<ArchiveMemberInfo> TZCClass::ListZipArchive() {
    std::vector<ArchiveMemberInfo> members;
    ListZipArchive([&members](const ArchiveMemberInfo& m) { members.push_back(m); });
    return members;
}

String MethodName(Integer method) {
    switch (method) {
        case kMethodStored: return u"stored";
        case kMethodDeflated: return u"deflate";
        case Integer(kMethodBZip2): return u"BZip2";
        case Integer(kMethodLzma): return u"LZMA";
        case Integer(kMethodZstandard): return u"Zstandard";
        case Integer(kMethodXz): return u"XZ";
        default: return IntToStr(method);
    }
}

String EncryptionName(const ArchiveMemberInfo& member) {
    switch (member.Encryption) {
        case TMemberEncryption::none: return u"none";
        case TMemberEncryption::zipCrypto: return u"ZipCrypto (weak)";
        case TMemberEncryption::unsupported: return u"unsupported";
        case TMemberEncryption::aes: break;
    }
    // Catches the 0 that InfoOf leaves when it found no usable AES field, as well as strengths
    // outside the table.
    if (member.KeyStrength < 1 || member.KeyStrength > 3) return u"unsupported";
    // Strengths 1, 2 and 3 give 128, 192 and 256 bits: 64 + 64 * 3 = 256.
    return u"AES-" + IntToStr(64 + 64 * member.KeyStrength) +
           (member.EncryptionVersion == TEncryptionType::etae1 ? u" AE-1" : u" AE-2");
}

void ReadingWarningList::Add(const ArchiveMemberInfo& m) {
    if (m.Unencrypted) FWarnings.push_back(m.Name + u" is not encrypted: anyone could have changed it");
    // Stays set once one member uses ZipCrypto, so the archive gets a single line however many do.
    FZipCrypto = FZipCrypto || m.Encryption == TMemberEncryption::zipCrypto;
}

TStringList ReadingWarningList::Finish(const String& archiveName) {
    TStringList warnings = std::move(FWarnings);
    // A moved-from container has unspecified contents; clearing it makes sure the next round
    // starts empty.
    FWarnings.clear();
    // Reads and resets the flag in one step, so that a list used for a second archive does not
    // carry the first one's warning over.
    if (std::exchange(FZipCrypto, false)) {
        warnings.push_back(archiveName +
                           u" uses ZipCrypto, a password scheme that protects little: re-pack it with AES "
                           u"(zarnovik create)");
    }
    return warnings;
}

TStringList ReadingWarnings(const String& archiveName, const std::vector<ArchiveMemberInfo>& members) {
    ReadingWarningList list;
    for (const ArchiveMemberInfo& m : members) list.Add(m);
    return list.Finish(archiveName);
}

TStringList ReadingWarnings(const String& archiveName, TZCClass& archive) {
    ReadingWarningList list;
    archive.ListZipArchive([&list](const ArchiveMemberInfo& m) { list.Add(m); });
    return list.Finish(archiveName);
}

void TZCClass::DecryptZipFile(const String& FilePath) {
    static_cast<void>(FilePath);
}

}  // namespace sekvora
