#!/usr/bin/env bash
# Cross-builds sondex-client.exe for Windows x86-64 (Release, stripped, statically linked: it needs
# only Windows system DLLs) and the unit-test exe, on Debian 12.
# Usage: scripts/build-windows.sh [build-dir]      (default build-win)
#
# Installs what is missing (the Linux build's packages, whose versions the Windows libraries
# follow, the MinGW-w64 posix toolchain, Wine, MinGW's zlib), cross-builds the libraries into a
# cached prefix (scripts/deps/windows.sh; a warm run reuses it) and builds the project with
# cmake/mingw-w64-x86_64.cmake. SONDEX_JOBS (default 4) is the build's job count.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win}
jobs=${SONDEX_JOBS:-4}

say() { echo "build-windows: $*" >&2; }
fail() {
  say "FAILED: $*"
  exit 1
}

# --- Packages ------------------------------------------------------------------------------------
bash scripts/setup.sh || fail "installing the Linux build's packages (scripts/setup.sh)"
packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 libz-mingw-w64-dev dpkg-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends \
    "${missing[@]}" >&2 ||
    { $sudo apt-get update -q >&2 && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q \
      --no-install-recommends "${missing[@]}" >&2; } ||
    fail "installing ${missing[*]}"
fi

# --- Dependencies --------------------------------------------------------------------------------
prefix=$(bash scripts/deps/windows.sh | tail -n 1) ||
  fail "cross-building the dependencies (see above)"
[ -f "$prefix/.complete" ] || fail "the dependency prefix '$prefix' is incomplete"

# --- The project ---------------------------------------------------------------------------------
mkdir -p "$build"
say "configuring $build against $prefix"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DSONDEX_WIN_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release >"$build/configure.log" 2>&1 ||
  { tail -n 40 "$build/configure.log" >&2; fail "configuring $build (log: $build/configure.log)"; }
rm -f "$build/configure.log"
say "building $build/sondex-client.exe"
cmake --build "$build" -j "$jobs" --target sondex-client || fail "building sondex-client.exe"

# --- The exe needs nothing but the system's DLLs -------------------------------------------------
exe=$build/sondex-client.exe
[ -f "$exe" ] || fail "no $exe after the build"
# Windows' own DLLs the exe may import (MinGW links msvcrt, Windows' C runtime).
system_dlls=(advapi32 bcrypt crypt32 cryptui gdi32 iphlpapi kernel32 msvcrt mswsock normaliz ole32
  secur32 shell32 user32 ws2_32)
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | sort -uf)
foreign=()
for dll in $dlls; do
  base=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
  base=${base%.dll}
  [[ " ${system_dlls[*]} " == *" $base "* || "$base" == api-ms-win-* ]] || foreign+=("$dll")
done
[ ${#foreign[@]} -eq 0 ] || fail "$exe needs DLLs Windows does not ship: ${foreign[*]}"
# shellcheck disable=SC2086  # one DLL name per word
say "built $exe, $(stat -c %s "$exe") bytes, importing only" $dlls

say "building the unit tests ($build/tests/sondex-tests.exe)"
cmake --build "$build" -j "$jobs" || fail "building the unit tests in $build"
