#include "ConsoleIO.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>

#include "foundation/Text.h"
#include "foundation/detail/SecureWipe.h"

namespace zarnovik {

using sekvora::String;

namespace {

void WipeBytes(std::string& bytes) noexcept {
    sekvora::detail::SecureWipe(bytes.data(), bytes.size());
    bytes.clear();
}

// Appends one character of a password. Growing moves the line to a larger block, and the old one is wiped before it
// is given back, so no copy of what was typed stays on the heap.
void AppendSecret(std::string& line, char c) {
    if (line.size() == line.capacity()) {
        std::string larger;
        larger.reserve(std::max<std::size_t>(2 * line.capacity(), 512));
        larger.assign(line);
        WipeBytes(line);
        line.swap(larger);
    }
    line.push_back(c);
}

// Longer than any password typed or kept in a file; a "file" that never ends a line (/dev/zero) stops here.
constexpr std::size_t kMaxSecretLine = 64 * 1024;

// Reads one line from fd a byte at a time, so that nothing of what follows it is ever buffered; false on a read
// error or a line longer than kMaxSecretLine. Ends at a line break, at the end of input, or when `stop` says so.
template <class Stop>
bool ReadSecretLine(int fd, std::string& line, bool& complete, Stop&& stop) {
    char c = 0;
    complete = false;
    while (!stop()) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || line.size() >= kMaxSecretLine) return false;
        if (n == 0) break;
        if (c == '\n') {
            complete = true;
            break;
        }
        AppendSecret(line, c);
    }
    c = 0;
    return true;
}

void StripLineBreak(std::string& line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

// The terminal's settings, restored however the prompt ends.
class EchoOff {
public:
    explicit EchoOff(int fd) : FFd(fd) {
        FActive = ::tcgetattr(fd, &FSaved) == 0;
        if (!FActive) return;
        termios quiet = FSaved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
        FActive = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (FActive) ::tcsetattr(FFd, TCSAFLUSH, &FSaved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    bool Active() const { return FActive; }

private:
    int FFd;
    termios FSaved{};
    bool FActive = false;
};

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// One line typed on the terminal, echo off; false when Ctrl-C or the end of
// input comes first.
bool ReadHiddenLine(int fd, const std::string& prompt, std::string& line) {
    // Echo goes off before the prompt shows, so that nothing typed in answer
    // can be echoed or flushed away.
    EchoOff echoOff(fd);
    if (!echoOff.Active()) return false;
    WriteAll(fd, prompt);
    bool complete = false;
    if (!ReadSecretLine(fd, line, complete, [] { return InterruptRaised(); })) complete = false;
    WriteAll(fd, "\n");
    StripLineBreak(line);
    return complete;
}

class TerminalHandle {
public:
    TerminalHandle() : FFd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~TerminalHandle() {
        if (FFd >= 0) ::close(FFd);
    }
    TerminalHandle(const TerminalHandle&) = delete;
    TerminalHandle& operator=(const TerminalHandle&) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

// Set in a signal handler and read by the watcher thread: a lock-free atomic is safe in both places, where a volatile
// sig_atomic_t orders nothing between threads.
std::atomic<int> Interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void RaiseInterruptFlag(int) {
    Interrupted = 1;
}

struct sigaction PreviousInt {};
struct sigaction PreviousTerm {};

}  // namespace

Password::Password(Password&& other) noexcept : FText(std::move(other.FText)) {
    other.Wipe();
}

Password& Password::operator=(Password&& other) noexcept {
    if (this != &other) {
        Wipe();
        FText = std::move(other.FText);
        other.Wipe();
    }
    return *this;
}

Password::~Password() {
    Wipe();
}

void Password::Wipe() noexcept {
    sekvora::detail::SecureWipe(FText.data(), FText.size() * sizeof(char16_t));
    FText.clear();
}

Password PasswordFromUtf8(std::string& bytes) {
    // Decoded as U+FFFD, "inf\xFFected" and "inf\xFEected" would be one password.
    if (!sekvora::IsValidUtf8(bytes)) {
        WipeBytes(bytes);
        throw UsageError(sekvora::Utf8Encode(sekvora::kPasswordNotUtf8Message));
    }
    Password password(sekvora::Utf8Decode(bytes));
    WipeBytes(bytes);
    return password;
}

// Read without a stream library, whose buffers would keep the password after they are freed.
Password ReadPasswordFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw UsageError("cannot read the password file " + path);
    std::string line;
    bool complete = false;
    const bool read = ReadSecretLine(fd, line, complete, [] { return false; });
    ::close(fd);
    if (!read) {
        WipeBytes(line);
        throw UsageError("cannot read the password file " + path);
    }
    StripLineBreak(line);
    return PasswordFromUtf8(line);
}

std::optional<std::string> AskOnTerminal(const std::string& question) {
    if (::isatty(STDIN_FILENO) != 1) return std::nullopt;
    TerminalHandle terminal;
    if (terminal.Fd() < 0) return std::nullopt;
    WriteAll(terminal.Fd(), question);
    std::string line;
    bool complete = false;
    if (!ReadSecretLine(terminal.Fd(), line, complete, [] { return InterruptRaised(); }) || !complete) {
        return std::nullopt;
    }
    StripLineBreak(line);
    return line;
}

std::optional<Password> PromptPassword(bool confirm) {
    TerminalHandle terminal;
    if (terminal.Fd() < 0) return std::nullopt;
    std::string first, second;
    if (!ReadHiddenLine(terminal.Fd(), "Password: ", first)) {
        WipeBytes(first);
        return std::nullopt;
    }
    if (confirm) {
        const bool typed = ReadHiddenLine(terminal.Fd(), "Repeat password: ", second);
        const bool same = typed && first == second;
        WipeBytes(second);
        if (!typed) {
            WipeBytes(first);
            return std::nullopt;
        }
        if (!same) {
            WipeBytes(first);
            throw UsageError("the passwords do not match");
        }
    }
    return PasswordFromUtf8(first);
}

InterruptGuard::InterruptGuard() {
    Interrupted = 0;
    struct sigaction action {};
    action.sa_handler = RaiseInterruptFlag;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a prompt waiting in read() must wake up to see the flag.
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, &PreviousInt);
    ::sigaction(SIGTERM, &action, &PreviousTerm);
}

InterruptGuard::~InterruptGuard() {
    ::sigaction(SIGINT, &PreviousInt, nullptr);
    ::sigaction(SIGTERM, &PreviousTerm, nullptr);
}

bool InterruptRaised() {
    return Interrupted != 0;
}

CancelOnInterrupt::CancelOnInterrupt(std::function<void()> cancel) {
    // A signal cannot wake a condition variable safely, so the watcher looks
    // at the flag a few times a second.
    FWatcher = std::thread([this, cancel = std::move(cancel)] {
        std::unique_lock lock(FLock);
        while (!FStopping) {
            if (InterruptRaised()) {
                cancel();
                return;
            }
            FWake.wait_for(lock, std::chrono::milliseconds(50));
        }
    });
}

CancelOnInterrupt::~CancelOnInterrupt() {
    {
        std::lock_guard lock(FLock);
        FStopping = true;
    }
    FWake.notify_all();
    FWatcher.join();
}

namespace {

// The controls that reorder text would show a name other than the one stored.
bool IsBidiControl(char16_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// A byte a path carries because it is not UTF-8: a U+DC80..U+DCFF that is not the second half of a pair.
bool IsCarriedByte(const String& text, std::size_t i) {
    return text[i] >= 0xDC80 && text[i] <= 0xDCFF && !(i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF);
}

}  // namespace

std::string ShownOnTerminal(const String& text) {
    std::string shown;
    String plain;
    char escape[8];
    const auto spell = [&](const char* format, unsigned value) {
        shown += sekvora::Utf8Encode(plain);
        plain.clear();
        std::snprintf(escape, sizeof escape, format, value);
        shown += escape;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x20 || c == 0x7F || IsCarriedByte(text, i)) {
            spell("\\x%02X", c & 0xFFu);
        } else if ((c >= 0x80 && c <= 0x9F) || IsBidiControl(c)) {
            spell("\\u%04X", c);
        } else {
            plain += c;
        }
    }
    return shown + sekvora::Utf8Encode(plain);
}

std::string ShownOnTerminal(const std::string& bytes) {
    return ShownOnTerminal(sekvora::Utf8DecodePath(bytes));
}

ProgressLine::ProgressLine() : FOnTerminal(::isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine() {
    Finish();
}

void ProgressLine::Show(const sekvora::ArchiveProgress& progress) {
    if (!FOnTerminal) return;
    const unsigned percent =
        progress.BytesTotal == 0 ? 0u : static_cast<unsigned>(progress.BytesDone * 100 / progress.BytesTotal);
    // "\r" returns to the start of the line and "\033[K" clears what a longer
    // member name left there before.
    std::fprintf(stderr, "\r%3u%%  %s\033[K", percent, ShownOnTerminal(progress.Member).c_str());
    std::fflush(stderr);
    FShown = true;
}

void ProgressLine::Finish() {
    if (!FShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    FShown = false;
}

}  // namespace zarnovik
