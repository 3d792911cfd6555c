#pragma once

// Makes the random source's draw fail on demand, by standing in for the system call it makes: the test executable's
// getrandom takes precedence over the C library's for the whole process. Include this in exactly one source file of a
// test executable, and set testsupport::gFailRandom only for as long as the draw should fail.

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace testsupport {
inline bool gFailRandom = false;
}

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
    if (testsupport::gFailRandom) {
        errno = EIO;
        return -1;
    }
    return ::syscall(SYS_getrandom, buffer, length, flags);
}
