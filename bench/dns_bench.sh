#!/usr/bin/env bash
# DNS lookup figures, all on loopback: lookups per second from the shared cache with 8 threads,
# the heap of a full 50,000-name cache, and uncached lookups per second against one fake server,
# the agent's lookups side by side with dnspython's (and kdig/dig when installed).
# Usage: bench/dns_bench.sh [build-dir] [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
seconds=${2:-3}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target sondex-dns-bench >/dev/null
bench="$build/bench/sondex-dns-bench"

"$bench" cache 8 "$seconds"
"$bench" memory

coproc SERVER { exec "$bench" serve; }
server_pid=$SERVER_PID
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
read -r port <&"${SERVER[0]}"
echo "fake server on 127.0.0.1:$port"

"$bench" server "$port" 1 "$seconds"
"$bench" server "$port" 8 "$seconds"
/usr/bin/python3 bench/dnspython_client.py "$port" "$seconds"
for tool in kdig dig; do
  if command -v "$tool" >/dev/null; then
    start=$(date +%s.%N)
    for i in $(seq 0 199); do "$tool" +short +tries=1 -p "$port" @127.0.0.1 "n$i.bench.test." A >/dev/null; done
    end=$(date +%s.%N)
    echo "$tool: 200 lookups (one process each) $(echo "200 / ($end - $start)" | bc -l | cut -c1-7) lookups/s"
  fi
done
