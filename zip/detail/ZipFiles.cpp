#include "ZipFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "../../foundation/Exception.h"
#include "../../foundation/Files.h"
#include "../../foundation/Text.h"
#include "../../foundation/detail/SystemReason.h"

namespace sekvora::zip::detail {

namespace {

using sekvora::detail::SystemReason;

// 0 when the file was created (owner-only), otherwise the system's error code.
int TryCreateNewFile(const String& path) {
    const std::string p = Utf8Encode(path);
    int fd;
    do {
        fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno != 0 ? errno : EIO;
    ::close(fd);
    return 0;
}

}  // namespace

// The process's umask without changing it, which umask() cannot do safely while other threads create files.
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 022;
}

namespace {

// Scratch names for members being extracted, unique within the process; O_EXCL settles races with others.
std::atomic<unsigned long> gScratchCounter{0};

}  // namespace

std::vector<std::string> MemberPathParts(const String& name) {
    std::vector<std::string> parts;
    const std::string path = Utf8Encode(name);
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

std::string MemberPathKey(const String& name) {
    std::string key;
    for (const std::string& part : MemberPathParts(name)) key += "/" + part;
    return key;
}

String DirectoryOf(const String& path) {
    const std::size_t cut = path.find_last_of(u'/');
    if (cut == String::npos) return u".";
    if (cut == 0) return u"/";
    return path.substr(0, cut);
}

TOwnedFile::~TOwnedFile() {
    Remove();
}

void TOwnedFile::Remove() {
    if (!FPath.empty()) DeleteFile(FPath);
    FPath.clear();
}

void TOwnedFile::Release() {
    FPath.clear();
}

String ClaimTemporaryBeside(const String& target) {
    const String folder = DirectoryOf(target);
    const std::size_t cut = target.find_last_of(u'/');
    const String base = cut == String::npos ? target : target.substr(cut + 1);
    const String prefix = (folder == u"/" ? folder : folder + u"/") + u"." + base + u"." +
                          IntToStr(static_cast<Int64>(::getpid())) + u"-";
    for (Integer attempt = 0;; ++attempt) {
        const String candidate = prefix + IntToStr(attempt) + u".tmp";
        const int error = TryCreateNewFile(candidate);
        if (error == 0) return candidate;
        if (error != EEXIST) throw Exception(u"Cannot create the archive \"%s\". %s", {target, SystemReason(error)});
        if (attempt > 100000) throw Exception(u"No free temporary file name beside %s", {target});
    }
}

void PublishMode(int fd) {
    ::fchmod(fd, 0666 & ~CurrentUmask());
}

TFileHandle::~TFileHandle() {
    if (FFd >= 0) ::close(FFd);
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
    if (this != &other) {
        if (FFd >= 0) ::close(FFd);
        FFd = other.FFd;
        other.FFd = -1;
    }
    return *this;
}

bool TFileHandle::ReadAt(UInt64 offset, Byte* buffer, std::size_t length) const {
    while (length > 0) {
        const ssize_t got = ::pread(FFd, buffer, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        buffer += got;
        offset += static_cast<UInt64>(got);
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

void TFileHandle::WriteAll(const Byte* data, std::size_t length, const String& what) const {
    while (length > 0) {
        const ssize_t put = ::write(FFd, data, length);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) throw Exception(u"Cannot write %s. %s", {what, SystemReason(put < 0 ? errno : EIO)});
        data += put;
        length -= static_cast<std::size_t>(put);
    }
}

void TFileHandle::WriteAt(UInt64 offset, const Byte* data, std::size_t length, const String& what) const {
    while (length > 0) {
        const ssize_t put = ::pwrite(FFd, data, length, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) throw Exception(u"Cannot write %s. %s", {what, SystemReason(put < 0 ? errno : EIO)});
        data += put;
        offset += static_cast<UInt64>(put);
        length -= static_cast<std::size_t>(put);
    }
}

TFileHandle OpenForReading(const String& path) {
    const std::string p = Utf8Encode(path);
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Exception(u"Cannot open file \"%s\". %s", {path, SystemReason(errno)});
    return TFileHandle(fd);
}

namespace {

[[noreturn]] void RefuseLink(const String& name, const std::string& component) {
    throw Exception(u"The member \"%s\" is refused: \"%s\" in its path is a symbolic link",
                    {name, Utf8Decode(component)});
}

bool IsLink(int dir, const std::string& component) {
    struct stat st {};
    return ::fstatat(dir, component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

class TFolderOutput : public TMemberOutput {
public:
    TFolderOutput(TFileHandle dir, std::string scratch, std::string leaf, String name, int fd, bool mayReplace)
        : FDir(std::move(dir)),
          FScratch(std::move(scratch)),
          FLeaf(std::move(leaf)),
          FName(std::move(name)),
          FFile(fd),
          FMayReplace(mayReplace) {}

    ~TFolderOutput() override {
        if (!FCommitted) ::unlinkat(FDir.Fd(), FScratch.c_str(), 0);
    }

    void Write(const Byte* data, std::size_t length) override {
        try {
            FFile.WriteAll(data, length, FName);
        } catch (const Exception&) {
            throw Exception(u"Saving " + FName + u" data failed");
        }
    }

    bool WritesAt() const override { return true; }
    void WriteAt(UInt64 offset, const Byte* data, std::size_t length) override {
        try {
            FFile.WriteAt(offset, data, length, FName);
        } catch (const Exception&) {
            throw Exception(u"Saving " + FName + u" data failed");
        }
    }

    void SetModified(const struct timespec& when) override {
        const struct timespec times[2] = {{0, UTIME_OMIT}, when};
        ::futimens(FFile.Fd(), times);
    }

    void SetPermissions(unsigned permissions) override { FPermissions = permissions; }

    // The scratch file stays owner-only until its content is complete.
    void Commit() override {
        if (IsLink(FDir.Fd(), FLeaf)) RefuseLink(FName, FLeaf);
        ::fchmod(FFile.Fd(), FPermissions & ~CurrentUmask() & 0777u);
        const unsigned flags = FMayReplace ? 0 : RENAME_NOREPLACE;
        if (::renameat2(FDir.Fd(), FScratch.c_str(), FDir.Fd(), FLeaf.c_str(), flags) != 0) {
            if (errno == EEXIST) throw Exception(u"%s already exists", {FName});
            throw Exception(u"Saving " + FName + u" data failed");
        }
        FCommitted = true;
    }

private:
    TFileHandle FDir;
    std::string FScratch;
    std::string FLeaf;
    String FName;
    TFileHandle FFile;
    bool FMayReplace = true;
    unsigned FPermissions = 0666;
    bool FCommitted = false;
};

class TFolderSink : public TExtractSink {
public:
    TFolderSink(String folder, TFolderSinkOptions options) : FFolder(std::move(folder)), FOptions(std::move(options)) {}

    std::unique_ptr<TMemberOutput> Open(std::size_t index, const String& stored) override {
        const auto renamed = FOptions.Renamed.find(index);
        const String& name = renamed != FOptions.Renamed.end() ? renamed->second : stored;
        const bool mayReplace = FOptions.MayReplace.empty() || FOptions.MayReplace[index];
        TFileHandle dir = OpenFolder();
        const std::vector<std::string> parts = PartsOf(name);
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) dir = Descend(dir, parts[i], name);
        const std::string& leaf = parts.back();
        if (IsLink(dir.Fd(), leaf)) RefuseLink(name, leaf);
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const std::string scratch =
                ".sekvora-" + std::to_string(::getpid()) + "-" + std::to_string(gScratchCounter.fetch_add(1)) + ".part";
            const int fd =
                ::openat(dir.Fd(), scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) return std::make_unique<TFolderOutput>(std::move(dir), scratch, leaf, name, fd, mayReplace);
            if (errno != EEXIST) break;
        }
        throw Exception(u"Creation of " + name + u" failed");
    }

    // A folder entry of no components ("./", which bsdtar writes for the folder it was given) names the extraction
    // folder itself, made by OpenFolder.
    void MakeFolder(std::size_t, const String& name) override {
        TFileHandle dir = OpenFolder();
        for (const std::string& part : PartsOf(name, true)) dir = Descend(dir, part, name);
    }

private:
    // The components of a member name below the folder; a file name of none at all names no file. The reader has
    // refused ".." long before a name gets here; the sink refuses it again because it is the last line before the
    // file system.
    static std::vector<std::string> PartsOf(const String& name, bool folder = false) {
        std::vector<std::string> parts = MemberPathParts(name);
        const bool climbs = std::find(parts.begin(), parts.end(), std::string("..")) != parts.end();
        if ((parts.empty() && !folder) || climbs) throw Exception(u"Creation of " + name + u" failed");
        return parts;
    }

    TFileHandle OpenFolder() {
        {
            std::lock_guard<std::mutex> lock(FLock);
            if (!DirectoryExists(FFolder) && !ForceDirectories(FFolder)) throw Exception(u"Directory creation failed");
        }
        const std::string p = Utf8Encode(FFolder);
        const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) throw Exception(u"Directory creation failed");
        return TFileHandle(fd);
    }

    // The subfolder `part` of `dir`, made when missing; never through a link.
    TFileHandle Descend(const TFileHandle& dir, const std::string& part, const String& name) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int fd = ::openat(dir.Fd(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) return TFileHandle(fd);
            const int error = errno;
            if (IsLink(dir.Fd(), part)) RefuseLink(name, part);
            if (error != ENOENT) break;
            std::lock_guard<std::mutex> lock(FLock);
            if (::mkdirat(dir.Fd(), part.c_str(), 0777) != 0 && errno != EEXIST) break;
        }
        throw Exception(u"Creation of " + name + u" failed");
    }

    String FFolder;
    TFolderSinkOptions FOptions;
    std::mutex FLock;
};

class TDiscardOutput : public TMemberOutput {
public:
    void Write(const Byte*, std::size_t) override {}
    bool WritesAt() const override { return true; }
    void WriteAt(UInt64, const Byte*, std::size_t) override {}
    void Commit() override {}
};

class TDiscardSink : public TExtractSink {
public:
    std::unique_ptr<TMemberOutput> Open(std::size_t, const String&) override {
        return std::make_unique<TDiscardOutput>();
    }
};

class TCallbackOutput : public TMemberOutput {
public:
    explicit TCallbackOutput(const std::function<void(const Byte*, std::size_t)>& write) : FWrite(write) {}
    void Write(const Byte* data, std::size_t length) override { FWrite(data, length); }
    void Commit() override {}

private:
    const std::function<void(const Byte*, std::size_t)>& FWrite;
};

class TCallbackSink : public TExtractSink {
public:
    explicit TCallbackSink(std::function<void(const Byte*, std::size_t)> write) : FWrite(std::move(write)) {}
    std::unique_ptr<TMemberOutput> Open(std::size_t, const String&) override {
        return std::make_unique<TCallbackOutput>(FWrite);
    }

private:
    std::function<void(const Byte*, std::size_t)> FWrite;
};

}  // namespace

std::unique_ptr<TExtractSink> MakeFolderSink(const String& folder) {
    return MakeFolderSink(folder, TFolderSinkOptions{});
}

std::unique_ptr<TExtractSink> MakeFolderSink(const String& folder, TFolderSinkOptions options) {
    return std::make_unique<TFolderSink>(folder, std::move(options));
}

std::unique_ptr<TExtractSink> MakeCallbackSink(std::function<void(const Byte*, std::size_t)> write) {
    return std::make_unique<TCallbackSink>(std::move(write));
}

std::unique_ptr<TExtractSink> MakeDiscardSink() {
    return std::make_unique<TDiscardSink>();
}

}  // namespace sekvora::zip::detail
