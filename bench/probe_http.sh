#!/usr/bin/env bash
# Probe HTTP client benchmark on loopback, against curl's own -w timers.
# Usage: bench/probe_http.sh [build-dir] [rounds] [probes] [parallel]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target probe-http-bench >/dev/null
"$build/bench/probe-http-bench" "${2:-200}" "${3:-2000}" "${4:-16}"
