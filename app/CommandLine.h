#pragma once

namespace zarnovik {

// Exit statuses of the command line.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitRefused = 1;  // a refused archive, a wrong password, a failed operation
inline constexpr int kExitUsage = 2;    // arguments that make no request, no way to get a password
inline constexpr int kExitCancelled = 130;  // Ctrl-C, as shells report a process ended by SIGINT

// Runs Zarnovik without a display: `zarnovik create|extract|list|test ...`.
// Messages go to standard error, listings to standard output. Returns the
// exit status.
int RunCommandLine(int argc, char* argv[]);

}  // namespace zarnovik
