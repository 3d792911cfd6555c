#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "foundation/Types.h"
#include "zip/TZCClass.h"

namespace zarnovik {

// The environment variable a script may hand the password through.
inline constexpr const char* kPasswordVariable = "ZARNOVIK_PASSWORD";

// A request the program cannot act on as given (exit status 2).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A password as the user gave it. The text is wiped when the holder dies;
// copies made from it are the copier's to wipe.
class Password {
public:
    Password() = default;
    explicit Password(sekvora::String text) : FText(std::move(text)) {}
    Password(Password&& other) noexcept;
    Password& operator=(Password&& other) noexcept;
    Password(const Password&) = delete;
    Password& operator=(const Password&) = delete;
    ~Password();

    const sekvora::String& Text() const { return FText; }

private:
    void Wipe() noexcept;
    sekvora::String FText;
};

// Takes UTF-8 bytes and wipes them. Bytes that are not UTF-8 raise UsageError with kPasswordNotUtf8Message.
Password PasswordFromUtf8(std::string& bytes);

// The first line of the file, without its line break, as UTF-8. Raises
// UsageError when the file cannot be read.
Password ReadPasswordFile(const std::string& path);

// Asks on the controlling terminal with echo off. Returns nothing when the
// process has no terminal, or when Ctrl-C ends the prompt (InterruptRaised()
// then tells). With `confirm` the password is asked twice; a mismatch raises
// UsageError.
std::optional<Password> PromptPassword(bool confirm);

// Asks a question on the controlling terminal (echo on) and returns the line typed, without its line break. Returns
// nothing when standard input is not a terminal, when there is no terminal, or at the end of input or Ctrl-C.
std::optional<std::string> AskOnTerminal(const std::string& question);

// Ctrl-C (and SIGTERM) only raise a flag while this object lives; the previous
// handlers come back when it dies. The handler runs no other code, since
// nothing else is safe in a signal handler.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
};

bool InterruptRaised();

// Calls `cancel` once, from a thread of its own, as soon as the interrupt
// flag is raised (at once if it is raised already).
class CancelOnInterrupt {
public:
    explicit CancelOnInterrupt(std::function<void()> cancel);
    ~CancelOnInterrupt();
    CancelOnInterrupt(const CancelOnInterrupt&) = delete;
    CancelOnInterrupt& operator=(const CancelOnInterrupt&) = delete;

private:
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStopping = false;
    std::thread FWatcher;
};

// The text as UTF-8 with every control character (C0, DEL, C1 and the
// bidirectional ones) spelt out as \xNN or \uNNNN, and every byte a path
// carries because it is not UTF-8 as \xNN. Member names come from whoever
// wrote the archive, and a control character in one would otherwise steer
// the terminal that shows it.
std::string ShownOnTerminal(const sekvora::String& text);
// The same for bytes (an argument, a message with a path's bytes).
std::string ShownOnTerminal(const std::string& bytes);

// One line on standard error that shows where an operation has got to, kept
// up to date in place; silent when standard error is not a terminal.
class ProgressLine {
public:
    ProgressLine();
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Show(const sekvora::ArchiveProgress& progress);
    // Clears the line, so that the next message starts on a clean line.
    void Finish();

private:
    bool FOnTerminal;
    bool FShown = false;
};

}  // namespace zarnovik
