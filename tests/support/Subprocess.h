/*
 * Starts a program with posix_spawn and gathers its output and way of ending. The constructor
 * builds the argument and environment arrays, connects the pipes and spawns; Wait reads both pipes
 * to their end before it reaps the child. A positive FPid marks a child not yet reaped, which the
 * destructor kills and collects. RunProcess does it all in one call, while a ChildProcess object
 * lets the caller send signals in between.
 */
#pragma once

// Runs a program as a child process, without a shell: its own environment,
// standard input from /dev/null, standard output and error captured apart
// (or together), optionally in a session of its own so that it has no
// controlling terminal to fall back on.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {

struct ProcessOptions {
    // A name that is also in unsetEnvironment is still set, since that list only filters inherited
    // entries.
    std::vector<std::pair<std::string, std::string>> setEnvironment;
    std::vector<std::string> unsetEnvironment;
    bool newSession = false;   // no controlling terminal
    bool mergeOutput = false;  // standard error into `out`
    std::string input = "/dev/null";  // the file standard input reads
};

struct ProcessResult {
    int exitCode = -1;  // the status passed to exit(), or -1 when a signal ended the process
    int signal = 0;     // the signal that ended it, or 0
    std::string out;
    std::string err;
};

// The environment of this process with the options' changes.
inline std::vector<std::string> ChildEnvironment(const ProcessOptions& options) {
    std::vector<std::string> result;
    const auto overridden = [&options](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('='));
        for (const auto& unset : options.unsetEnvironment)
            if (unset == name) return true;
        for (const auto& [key, value] : options.setEnvironment)
            if (key == name) return true;
        return false;
    };
    // Inherited entries that are overridden are dropped before the new ones are appended, so a
    // changed variable doesn't appear twice with its old value first.
    for (char** e = environ; *e != nullptr; ++e) {
        if (!overridden(*e)) result.emplace_back(*e);
    }
    for (const auto& [key, value] : options.setEnvironment) result.push_back(key + "=" + value);
    return result;
}

class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args, const ProcessOptions& options = {}) {
        std::vector<std::string> argvStorage{program};
        argvStorage.insert(argvStorage.end(), args.begin(), args.end());
        std::vector<std::string> envStorage = ChildEnvironment(options);
        // These arrays point into the strings of argvStorage and envStorage, which must stay
        // unchanged until posix_spawn has returned.
        std::vector<char*> argv = Pointers(argvStorage), envp = Pointers(envStorage);

        int outPipe[2], errPipe[2];
        // Close-on-exec leaves the child just the copies made by dup2 below. A stray write end
        // inherited by another child would keep Drain waiting for an end of file.
        if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, options.input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        // When merged, the error pipe has no writer in the child, so its read end reports end of
        // file at once and `err` stays empty.
        posix_spawn_file_actions_adddup2(&actions, options.mergeOutput ? outPipe[1] : errPipe[1], 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (options.newSession) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        // The path is used as given, without a search of PATH. Errors come back as the return
        // value, not in errno.
        const int rc = ::posix_spawn(&FPid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        // With the parent's write ends closed, reading ends once the child and whatever inherited
        // its output have closed theirs.
        FOut = outPipe[0];
        FErr = errPipe[0];
        if (rc != 0) {
            // A constructor that throws gets no destructor call, so the read ends are closed here
            // by hand.
            FPid = 0;
            Close();
            throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
        }
    }
    ~ChildProcess() {
        // The kill comes first because Wait would otherwise block for as long as the child keeps
        // running.
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            Wait();
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Call this before Wait(), which sets FPid to 0: kill with 0 signals the caller's own process
    // group.
    void Signal(int signal) { ::kill(FPid, signal); }

    // Collects everything the child writes, then its exit status.
    ProcessResult Wait() {
        ProcessResult result;
        // Reading comes before waitpid: a child blocked on a full pipe would never exit.
        Drain(result);
        Close();
        int status = 0;
        while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
        // Once reaped, the id may be given to another process, so it must not be signalled again.
        FPid = 0;
        if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
        return result;
    }

private:
    static std::vector<char*> Pointers(std::vector<std::string>& storage) {
        std::vector<char*> pointers;
        for (auto& s : storage) pointers.push_back(s.data());
        pointers.push_back(nullptr);
        return pointers;
    }

    // Both pipes are polled together; reading one to its end first could deadlock with a child
    // that has filled the other.
    void Drain(ProcessResult& result) {
        pollfd fds[2] = {{FOut, POLLIN, 0}, {FErr, POLLIN, 0}};
        std::string* sinks[2] = {&result.out, &result.err};
        int open = 2;
        while (open > 0) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                // Any event counts, not just POLLIN: a closed pipe may report a hang-up alone, and
                // the read then returns 0.
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                char buffer[4096];
                const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                if (got > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    // poll skips negative descriptors, so a finished pipe no longer wakes the
                    // loop. Close() still closes the real one, kept in FOut or FErr.
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }

    void Close() {
        if (FOut >= 0) ::close(FOut);
        if (FErr >= 0) ::close(FErr);
        FOut = FErr = -1;
    }

    pid_t FPid = 0;
    int FOut = -1, FErr = -1;
};

inline ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                const ProcessOptions& options = {}) {
    return ChildProcess(program, args, options).Wait();
}

}  // namespace testsupport
