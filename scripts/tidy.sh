#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over every source of the Linux build under src/;
# fails on any finding. Usage: scripts/tidy.sh [build-dir]   (SONDEX_JOBS=N: N at once)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if ! command -v run-clang-tidy-14 >/dev/null; then
  echo "Installing: clang-tidy-14"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends clang-tidy-14
fi
# clang-tidy reads the compile commands that CMake writes at configure time; nothing is built.
[ -f "$build/compile_commands.json" ] || cmake -S . -B "$build" -G Ninja >/dev/null

mapfile -t sources < <(git ls-files 'src/*.cpp' | grep -v '_win\.cpp$')
start=$(date +%s)
# -quiet drops the per-file command lines; the g++ build's -Wno-restrict is unknown to clang.
status=0
run-clang-tidy-14 -p "$build" -j "${SONDEX_JOBS:-$(nproc)}" -quiet \
  -extra-arg=-Wno-unknown-warning-option "${sources[@]/#/$PWD/}" || status=$?
verdict=$([ "$status" -eq 0 ] && echo clean || echo "with findings")
echo "clang-tidy: ${#sources[@]} files $verdict in $(($(date +%s) - start)) s"
exit "$status"
