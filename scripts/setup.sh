#!/usr/bin/env bash
# Installs, with apt-get, whatever the build, the program and the tests need
# and the machine lacks. Safe to run again: it installs nothing present already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build g++ clang libclang-rt-14-dev
  zlib1g-dev libbz2-dev liblzma-dev libzstd-dev qt6-base-dev
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
  7zip libarchive-tools pigz zip unzip
  libcli11-dev nlohmann-json3-dev python3-pycryptodome  # nlohmann: list --json
  xdg-utils  # the window's "Open folder" reaches the desktop's file manager through xdg-open
  man-db groff-base  # the test that renders the manual page
  libisal-dev pkgconf  # the reader's inflater, found through its pkg-config file
  dpkg-dev file lintian doxygen  # packages (cpack -G DEB, lintian), pkg-config users, API reference
  valgrind  # memcheck runs the portable paths with their secrets marked undefined
  g++-aarch64-linux-gnu qemu-user-static  # the aarch64 cross build and its tests under emulation
)

# The arm64 builds of what the library and its tests link, installed beside the host's once dpkg knows the
# architecture (libisal-dev cannot stand beside its amd64 build; the cross build goes without ISA-L).
arm64_packages=(zlib1g-dev:arm64 libbz2-dev:arm64 liblzma-dev:arm64 libzstd-dev:arm64 libssl-dev:arm64
  libgtest-dev:arm64)

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  as_root=(false)
fi
# sudo drops the caller's environment, so the frontend setting goes through env;
# on a fresh machine an automatic update may still hold the package lock for a while.
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600)

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${as_root[@]}" dpkg --add-architecture arm64
  "${apt[@]}" update -qq
fi
packages+=("${arm64_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} > 0)); then
  if [[ ${as_root[0]:-} == false ]]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  "${apt[@]}" update -qq
  "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

