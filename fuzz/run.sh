#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer, then
# runs each from its seed corpus (fuzz/corpus/<target>) for a bounded time, a few at once. Any
# crash, sanitizer report, leak, time-out (10 s for one input) or memory blow-up (2 GB) fails.
# Usage: fuzz/run.sh [seconds per target, default 30] [targets run at once, default 4] [target...]
# SONDEX_JOBS sets the build's parallel jobs (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
jobs=${2:-4}
shift $(($# < 2 ? $# : 2))
build=${SONDEX_FUZZ_BUILD:-build-fuzz}

# clang's fuzzer and sanitizer runtimes
if ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "ok installed"; then
  sudo=$([ "$(id -u)" -eq 0 ] || echo sudo)
  $sudo apt-get install -y --no-install-recommends clang-14 libclang-rt-14-dev
fi

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSONDEX_FUZZ=ON -DSONDEX_SANITIZE=ON -DSONDEX_TESTS=OFF >/dev/null
cmake --build "$build" -j "${SONDEX_JOBS:-4}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(cd fuzz && ls ./*_fuzzer.cpp | sed 's|^\./||; s|\.cpp$||')
fi
mkdir -p "$build/fuzz/findings" "$build/fuzz/work"

run_one() {
  local name=$1 seconds=$2 build=$3
  local work="$build/fuzz/work/$name" log="$build/fuzz/$name.log"
  mkdir -p "$work"
  # New inputs go to the work directory, so the seed corpus in the tree stays as written.
  if UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
    "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=16384 -print_final_stats=1 -artifact_prefix="$build/fuzz/findings/$name-" \
    "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
    local runs rate
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    echo "$name: ok, $runs runs, $rate exec/s"
  else
    echo "$name: FINDING (see $log and $build/fuzz/findings/)"
    tail -n 40 "$log"
    return 1
  fi
}
export -f run_one

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$build"
