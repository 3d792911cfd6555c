#pragma once

#include <optional>
#include <string>

namespace zarnovik {

// Exit statuses of the command line.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitRefused = 1;      // a refused archive, a wrong password, a failed operation
inline constexpr int kExitUsage = 2;        // arguments that make no request, no way to get a password
inline constexpr int kExitCancelled = 130;  // Ctrl-C, as shells report a process ended by SIGINT

// The exit statuses as --help, the manual page and the README give them.
inline constexpr const char* kExitStatusText =
    "Exit status: 0 success; 1 a refused archive, a wrong password or a failed operation; 2 a usage error or an "
    "existing file refused; 130 interrupted.";

// Whether the word names one of the command line's commands.
bool IsCommand(const std::string& word);

// Whether anything (a link too) is at `path`.
bool IsPresent(const std::string& path);

// The first argument when it is neither an option nor a command: a mistyped command, or an archive handed over
// alone (as a file manager does). Nothing otherwise.
std::optional<std::string> UnknownCommand(int argc, char* argv[]);

// Runs Zarnovik without a display: `zarnovik create|extract|list|test ...`.
// Messages go to standard error, listings to standard output. Returns the
// exit status.
int RunCommandLine(int argc, char* argv[]);

}  // namespace zarnovik
