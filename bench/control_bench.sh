#!/usr/bin/env bash
# Report delivery time over the control channel against report size, on loopback: rounds of 1,
# 10, 20 and 100 HTTP requests, each triggered by the fake control server. See
# bench/control_bench.cpp for what each column means.
# Usage: bench/control_bench.sh [build-dir] [rounds-per-size] [sizes...]   (default build dir: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j4 --target sondex-control-bench >/dev/null
exec "$build/bench/sondex-control-bench" "$@"
