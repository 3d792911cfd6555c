#pragma once

// Runs an operation in a child process, ours forked and a peer spawned alike, so that its wall time and its own
// peak resident size (wait4's rusage) are measured the same way.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace benchsupport {

struct Sample {
    double seconds = 0;
    double peakMiB = 0;
    double cpuSeconds = 0;  // user and system, all threads: what the work costs on a busy machine
};

inline Sample FromUsage(double seconds, const struct rusage& usage) {
    const auto cpu = [](const struct timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    // ru_maxrss is in KiB on Linux.
    return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0, cpu(usage.ru_utime) + cpu(usage.ru_stime)};
}

// What earlier operations left dirty in the page cache (archives of a GiB and more) is written back before the next
// one starts: the kernel would otherwise hold up the next writer until the disk caught up, and charge one program's
// writes to whichever fast program came after it.
inline void Settle() {
    ::sync();
}

// Runs `body` in a forked child, for its own time and peak memory.
inline Sample InChild(const std::function<void()>& body) {
    std::fflush(nullptr);  // or the child would print the parent's buffered lines again
    Settle();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int rc = 0;
        try {
            body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench: %s\n", e.what());
            rc = 1;
        }
        std::fflush(nullptr);
        ::_exit(rc);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("an operation of ours failed");
    return FromUsage(seconds, usage);
}

// Runs a peer. fork, not posix_spawn: a vfork-style child runs in our address space until it execs, and the
// system would count our resident size as the peer's peak.
inline Sample Spawn(std::vector<std::string> args, const std::string& what) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    Settle();
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(args[0] + " failed or is missing (" + what + ")");
    }
    return FromUsage(seconds, usage);
}

// A fresh folder for a run's data sets, under TMPDIR or /tmp; the caller removes it.
inline std::filesystem::path ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/sekvora-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder under " + pattern);
    return pattern;
}

}  // namespace benchsupport
