#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: once in Release, once
# under AddressSanitizer and UndefinedBehaviorSanitizer, once under
# ThreadSanitizer (the archive engine's pool, the window's worker and the
# kernels chosen on first use run on several threads), then the aarch64 build
# under emulation, then the fuzzer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== Release build and tests"
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DSEKVORA_BUILD_BENCH=ON -DSEKVORA_SHARED=ON
ctest --test-dir build/release --output-on-failure --parallel "$jobs"
echo "== API reference (a public function without a comment fails it)"
cmake --build build/release --target docs

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
bash scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSEKVORA_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp" \
  ctest --test-dir build/asan --output-on-failure --parallel "$jobs"

echo "== ThreadSanitizer build and tests"
# Qt, GLib and libstdc++ are not built with ThreadSanitizer; scripts/tsan.supp
# keeps out what happens inside them (Qt's painting threads, an exception's
# reference count), and the window's worker hands over in code of ours that
# ThreadSanitizer sees. Any report ends the test that made it with a failure.
bash scripts/build.sh build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSEKVORA_TSAN=ON
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp" \
  ctest --test-dir build/tsan --output-on-failure --parallel "$jobs"

echo "== Debian packages: built, checked with lintian, installed, used and removed"
# Installing into the machine needs root, which CI has; elsewhere the packages are built and checked only.
if [[ $(id -u) -eq 0 ]]; then
  bash scripts/package.sh --install-check build/package
else
  bash scripts/package.sh build/package
fi

echo "== aarch64: cross build, tests under qemu-user with and without the crypto extensions"
# The library, the engine, the command line (no window) and their tests, built for 64-bit ARM by scripts/cross.sh
# and run under emulation twice: with every ARMv8 crypto extension qemu has (-cpu max), then with all of them masked
# so that every seam takes its portable path. The 7-Zip and libarchive interoperability tests run the host's peers
# against what the emulated program writes and reads. Host-only, because emulation makes them take many minutes:
# the multi-gibibyte members (Zip64InteropTest, TSHA1.FilesPastTwoGibibytes); the install test builds a consumer
# with the host's compiler. The cross build inflates through zlib alone (libisal-dev cannot be installed for two
# architectures), so its segmented reads take zlib's way.
host_only='install\.|Zip64InteropTest|TSHA1\.FilesPastTwoGibibytes'
bash scripts/cross.sh aarch64 "$root/build/cross-aarch64-prefix" -DSEKVORA_BUILD_TESTS=ON
ctest --test-dir build/cross-aarch64 --output-on-failure --parallel "$jobs" -E "$host_only"
SEKVORA_CPU_MASK=aes,pmull,sha1,sha2,sha512,sha3 \
  ctest --test-dir build/cross-aarch64 --output-on-failure --parallel "$jobs" -E "$host_only"

if [[ -f fuzz/CMakeLists.txt ]]; then
  echo "== Fuzzing the archive reader for 60 seconds"
  bash scripts/fuzz.sh 60
fi
