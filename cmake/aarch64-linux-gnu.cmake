# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu, against the arm64 libraries that
# `dpkg --add-architecture arm64` lets apt install beside the host's (zlib1g-dev:arm64, libssl-dev:arm64, ...).
# Programs built here run on the host under qemu-user: CMake's emulator runs the tests (and lists them for
# gtest_discover_tests), with every ARMv8 crypto extension the emulator has unless SEKVORA_QEMU_CPU names a
# processor model.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Headers and libraries of the target only; programs (cmake's helpers, pkg-config) of the host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# The programs load with the multiarch C library (libc6:arm64, under /usr/lib/aarch64-linux-gnu), which threads start
# under qemu-user with (the cross compiler's own copy under /usr/aarch64-linux-gnu hangs in pthread_create there); the
# C++ runtime comes from the cross compiler.
if(NOT DEFINED SEKVORA_QEMU_CPU)
  set(SEKVORA_QEMU_CPU max)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-aarch64-static -cpu ${SEKVORA_QEMU_CPU}
    -E LD_LIBRARY_PATH=/usr/lib/aarch64-linux-gnu:/usr/aarch64-linux-gnu/lib)
