#!/usr/bin/env bash
# The Windows exe's size, start-up time to the open port and idle RSS under Wine, beside the Linux
# build's in the same run (see bench/windows_bench.py; Wine's figures are only indicative).
# Usage: bench/windows_bench.sh [windows-build-dir] [linux-build-dir] [windows_bench.py options]
#   (defaults: build-win, build-release, built here in Release as needed)
set -euo pipefail
cd "$(dirname "$0")/.."
win=${1:-build-win}
linux=${2:-build-release}
shift $(($# < 2 ? $# : 2))
bash scripts/build-windows.sh "$win" >/dev/null
cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$linux" -j "${SONDEX_JOBS:-4}" --target sondex-client >/dev/null
export WINEPREFIX=${WINEPREFIX:-$PWD/$win/wine} WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec /usr/bin/python3 bench/windows_bench.py --linux-agent "$linux/sondex-client" \
  --exe "$win/sondex-client.exe" "$@"
