#!/usr/bin/env bash
# One probe round on loopback: N = 1, 100 and 1,000 HTTP requests against a loopback server (in a
# process of its own), each N in a fresh process, side by side with prometheus-blackbox-exporter
# probing the same server N times at once (a fresh exporter per N); then one round of 100
# uncached DNS lookups against a fake DNS server. Prints wall time, CPU time and peak RSS, and
# checks the targets: CPU per request and peak RSS at least 2x below the exporter's, and the
# 1,000-request round within 1.5x its slowest request plus 100 ms.
# Usage: bench/round_bench.sh [build-dir] [server-delay-ms ...]   (default delays: 0 200)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
delays=("$@")
[ ${#delays[@]} -gt 0 ] || delays=(0 200)
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target sondex-round-bench >/dev/null
bench="$build/bench/sondex-round-bench"

exporter=$(command -v prometheus-blackbox-exporter || true)
if [ -z "$exporter" ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y prometheus-blackbox-exporter >/dev/null
  exporter=$(command -v prometheus-blackbox-exporter)
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts "$@" with a pipe on stdin (closing it stops the server) and reads the port it prints.
start_server() {
  local name=$1
  shift
  mkfifo "$work/$name.in"
  "$@" <"$work/$name.in" >"$work/$name.port" &
  pids+=($!)
  exec {fd}>"$work/$name.in"
  for _ in $(seq 100); do [ -s "$work/$name.port" ] && break; sleep 0.05; done
  read -r port <"$work/$name.port"
}

exporter_port=$((19115 + RANDOM % 1000))
run_exporter() {  # <server-port> <n>
  "$exporter" --config.file=bench/blackbox.yml --web.listen-address="127.0.0.1:$exporter_port" \
    --log.level=warn &
  local pid=$!
  for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$exporter_port/-/healthy" >/dev/null 2>&1 && break
    sleep 0.05
  done
  "$bench" exporter "$exporter_port" "$pid" "$1" "$2" || true
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

field() { sed -nE "s/(^|.* )$1=([^ ]*).*/\\2/p" <<<"$2"; }

for delay in "${delays[@]}"; do
  start_server "http$delay" "$bench" serve "$delay"
  http_port=$port
  echo
  echo "HTTP round against 127.0.0.1:$http_port, server waits ${delay} ms before each response"
  printf '%-9s %5s %6s %9s %9s %10s %12s %11s %11s\n' who n ok wall_ms cpu_ms cpu_us/req \
    peak_rss_MB rss_base_MB slowest_ms
  for n in 1 100 1000; do
    ours=$("$bench" http "$http_port" "$n" || true)
    theirs=$(run_exporter "$http_port" "$n")
    for line in "$ours" "$theirs"; do
      printf '%-9s %5s %6s %9s %9s %10s %12.1f %11.1f %11s\n' "$(field who "$line")" "$n" \
        "$(field ok "$line")" "$(field wall_ms "$line")" "$(field cpu_ms "$line")" \
        "$(field cpu_us_per "$line")" "$(echo "$(field peak_rss_kb "$line") / 1024" | bc -l)" \
        "$(echo "$(field rss_before_kb "$line") / 1024" | bc -l)" "$(field slowest_ms "$line")"
    done
    echo "  sondex: $(grep -o "config_set_ms=.*" <<<"$ours")"
    cpu_ratio=$(echo "$(field cpu_us_per "$theirs") / $(field cpu_us_per "$ours")" | bc -l)
    rss_ratio=$(echo "$(field peak_rss_kb "$theirs") / $(field peak_rss_kb "$ours")" | bc -l)
    verdict() { if [ "$(echo "$1 >= 2" | bc -l)" = 1 ]; then echo met; else echo "NOT met"; fi; }
    printf '  exporter/sondex: CPU per request %.2fx (%s), peak RSS %.2fx (%s)\n' "$cpu_ratio" \
      "$(verdict "$cpu_ratio")" "$rss_ratio" "$(verdict "$rss_ratio")"
    if [ "$n" = 1000 ]; then
      wall=$(field wall_ms "$ours")
      limit=$(echo "1.5 * $(field slowest_ms "$ours") + 100" | bc -l)
      met=$([ "$(echo "$wall <= $limit" | bc -l)" = 1 ] && echo met || echo "NOT met")
      printf '  round wall %.1f ms against 1.5 x slowest + 100 ms = %.1f ms (%s)\n' "$wall" \
        "$limit" "$met"
    fi
  done
  eval "exec $fd>&-"
done

start_server dns "$bench" serve-dns 100
echo
echo "DNS round: 100 uncached lookups, one after another, against the fake at 127.0.0.1:$port"
line=$("$bench" dns "$port" 100 || true)
printf '  ok %s  wall %s ms  cpu %s ms (%s us per lookup)  peak RSS %.1f MB (%.1f MB before)\n' \
  "$(field ok "$line")" "$(field wall_ms "$line")" "$(field cpu_ms "$line")" \
  "$(field cpu_us_per "$line")" "$(echo "$(field peak_rss_kb "$line") / 1024" | bc -l)" \
  "$(echo "$(field rss_before_kb "$line") / 1024" | bc -l)"
