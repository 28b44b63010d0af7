#!/usr/bin/env bash
# Time of one ConfigService::set for 10, 100, 1,000 and 5,000 requests, given in the YAML text and
# given as environment variables; checks that 1,000 requests of the probe-round benchmark's shape
# ("yaml-short") bind within 50 ms.
# Usage: bench/config_bench.sh [build-dir] [n ...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target sondex-config-bench >/dev/null
out=$("$build/bench/sondex-config-bench" "$@")
echo "$out"
ms=$(awk '$1 == "yaml-short" && $2 == 1000 { print $3 }' <<<"$out")
if [ -n "$ms" ]; then
  met=$([ "$(echo "$ms < 50" | bc -l)" = 1 ] && echo met || echo "NOT met")
  echo "1,000 short requests from the text: $ms ms against 50 ms ($met)"
fi
