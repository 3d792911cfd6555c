#!/usr/bin/env bash
# fuzz.sh SECONDS: builds the libFuzzer harnesses with clang into build/fuzz
# and runs the archive reader's harness for SECONDS seconds on a copy of the
# seed corpus. Any crash, sanitizer report, leak or timeout fails the run;
# the input that caused it is left in fuzz/corpus-work/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=${1:?usage: fuzz.sh SECONDS}

bash scripts/build.sh build/fuzz \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSEKVORA_BUILD_FUZZ=ON -DSEKVORA_BUILD_TESTS=OFF -DSEKVORA_BUILD_APP=OFF -DSEKVORA_BUILD_BENCH=OFF

# The seed corpus stays as committed; the fuzzer grows its copy.
work=fuzz/corpus-work
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
cp fuzz/corpus/* "$work/corpus/"

# One process, a fixed small max_len (larger than every seed), so that the
# run takes SECONDS and explores headers rather than long payloads.
status=0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build/fuzz/fuzz/fuzz_zip_reader \
    -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -dict=fuzz/zip.dict -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" || status=$?
if ((status != 0)); then
  echo "fuzz: the archive reader failed (exit status $status); the inputs that did it:" >&2
  ls -l "$work/artifacts/" >&2
  exit 1
fi
