#!/usr/bin/env bash
# package.sh [DIR]: builds the Debian packages zarnovik, libsekvoraN and libsekvora-dev into DIR/packages
# (default build/package) and checks them with lintian. With --install-check (CI, as root) it then installs
# them on this machine with apt-get, runs the program, builds the examples against the installed -dev
# package, with CMake and with pkg-config alone, runs them, and removes the packages again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
install_check=0
if [[ ${1:-} == --install-check ]]; then install_check=1; shift; fi
dir=$(realpath -m "${1:-$root/build/package}")

# The flags Debian builds its packages with (hardening: fortify, stack protector, relro, now), less the
# debug information, which the packages strip anyway.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CXXFLAGS | sed 's/\(^\| \)-g\( \|$\)/ /') $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DSEKVORA_SHARED=ON -DSEKVORA_BUILD_TESTS=OFF -DSEKVORA_DEB=ON \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags"
cmake --build "$dir" --parallel "${SEKVORA_JOBS:-$(nproc)}"
rm -rf "$dir/packages"
(cd "$dir" && cpack -G DEB -B "$dir/packages")
debs=("$dir"/packages/*.deb)
printf 'package: %s\n' "${debs[@]##*/}"

# Errors fail the run; warnings are printed (the note of each that stays is in README.md).
lintian --fail-on error --tag-display-limit 0 "${debs[@]}"

if ((install_check == 0)); then exit 0; fi
names=()
for deb in "${debs[@]}"; do names+=("$(dpkg-deb -f "$deb" Package)"); done
apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y -qq)
trap '"${apt[@]}" purge "${names[@]}" >/dev/null' EXIT
"${apt[@]}" install --no-install-recommends "${debs[@]}"
version=$(dpkg-deb -f "${debs[0]}" Version)
[[ $(zarnovik --version) == "zarnovik ${version%-*}" ]] || { echo "package: zarnovik --version says $(zarnovik --version)" >&2; exit 1; }

work=$(mktemp -d)
trap '"${apt[@]}" purge "${names[@]}" >/dev/null; rm -rf "$work"' EXIT
expect() {  # expect TEXT COMMAND...: the command succeeds and prints TEXT
  local out
  out=$("${@:2}") && [[ $out == *"$1"* ]] || { echo "package: '${*:2}' printed: $out" >&2; exit 1; }
}
sha256_abc=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad
printf abc >"$work/abc.txt"
# With CMake, as the examples' own CMakeLists.txt says, from the installed CMake package alone.
cmake -S "$root/examples" -B "$work/cmake" -G Ninja >/dev/null
cmake --build "$work/cmake" >/dev/null
expect "$sha256_abc" "$work/cmake/hash_file" "$work/abc.txt"
# With pkg-config alone: the example's source and the installed package, nothing of this tree.
g++ -std=c++20 -o "$work/hash_file" "$root/examples/hash_file.cpp" $(pkg-config --cflags --libs sekvora)
expect "$sha256_abc" "$work/hash_file" "$work/abc.txt"
readelf -d "$work/hash_file" | grep -q "libsekvora.so.${version%%.*}" || { echo "package: not linked to the shared library" >&2; exit 1; }
echo "package: installed, used and removed"
