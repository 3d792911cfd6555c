#!/usr/bin/env bash
# fuzz.sh SECONDS: builds the libFuzzer harnesses with clang into build/fuzz
# and runs each archive harness for SECONDS seconds, the reader's on a copy of
# the seed corpus. Any crash, sanitizer report, leak, oracle failure or timeout
# fails the run; the input that caused it is left in
# fuzz/corpus-work/<harness>/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=${1:?usage: fuzz.sh SECONDS}

bash scripts/build.sh build/fuzz \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSEKVORA_BUILD_FUZZ=ON -DSEKVORA_BUILD_TESTS=OFF -DSEKVORA_BUILD_APP=OFF -DSEKVORA_BUILD_BENCH=OFF

# One process per harness, each for SECONDS, with a fixed small max_len
# (larger than every seed), so that the run explores headers rather than
# long payloads: zip_reader mutates whole archives under a fixed password;
# zip_sealed builds sealed archives around fuzzed structure, so it starts
# from no seeds.
run() {
  local name=$1 max_len=$2
  local work=fuzz/corpus-work/$name
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  if [[ $name == zip_reader ]]; then cp fuzz/corpus/* "$work/corpus/"; fi
  local status=0 extra=()
  if [[ $name == zip_reader ]]; then extra=(-dict=fuzz/zip.dict); fi
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "build/fuzz/fuzz/fuzz_$name" \
      -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
      "${extra[@]}" -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" || status=$?
  if ((status != 0)); then
    echo "fuzz: $name failed (exit status $status); the inputs that did it:" >&2
    ls -l "$work/artifacts/" >&2
    exit 1
  fi
}
run zip_reader 4096
run zip_sealed 512
