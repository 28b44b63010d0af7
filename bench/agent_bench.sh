#!/usr/bin/env bash
# Start-up time to the open HTTP port and idle RSS of the agent (after its first round and after
# 1,000 more rounds), then the footprint table (idle RSS and threads, peak RSS and CPU of
# 100-request rounds, peak and RSS after 1,000-request rounds against a 200 ms server), side by
# side with prometheus-blackbox-exporter in the same run; every outside service is a loopback
# fake. See bench/agent_bench.py for what each figure means. Measure a Release build:
#   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release && bench/agent_bench.sh build-release
# Usage: bench/agent_bench.sh [build-dir] [agent_bench.py options]   (default build dir: build)
#   e.g. bench/agent_bench.sh build-release --rounds 1000 --starts 9
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target sondex-client sondex-round-bench >/dev/null
if ! command -v prometheus-blackbox-exporter >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y prometheus-blackbox-exporter >/dev/null
fi
type=$(sed -n "s/^CMAKE_BUILD_TYPE:STRING=//p" "$build/CMakeCache.txt")
echo "build: $build (${type:-RelWithDebInfo, the project default})"
exec /usr/bin/python3 bench/agent_bench.py --agent "$build/sondex-client" \
  --round-bench "$build/bench/sondex-round-bench" "$@"
