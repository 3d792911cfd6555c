#!/usr/bin/env bash
# cross.sh ARCH PREFIX [cmake options...]: builds the library and the command-line program (without its window)
# for ARCH and installs them into PREFIX. ARCH is aarch64 (64-bit ARM Linux, Debian's cross compiler and arm64
# libraries, which scripts/setup.sh installs). The build directory is build/cross-ARCH.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if (($# < 2)); then
  echo "usage: cross.sh aarch64 PREFIX [cmake options...]" >&2
  exit 2
fi
arch=$1
prefix=$2
shift 2
toolchain="$root/cmake/$arch-linux-gnu.cmake"
if [[ ! -f $toolchain ]]; then
  echo "cross.sh: no toolchain for '$arch' (known: aarch64)" >&2
  exit 2
fi
dir="$root/build/cross-$arch"
bash "$root/scripts/build.sh" "$dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DSEKVORA_BUILD_TESTS=OFF -DSEKVORA_BUILD_WINDOW=OFF -DCMAKE_INSTALL_PREFIX="$prefix" "$@"
cmake --install "$dir"
