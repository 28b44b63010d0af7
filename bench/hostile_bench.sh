#!/usr/bin/env bash
# Peak resident memory and wall time of the hostile-input tests, each in a process of its own:
# the alias and placeholder bombs, kept bodies stopped at their limit (a 256 MiB gzip bomb, an
# endless chunked body), bodies read and dropped (32 MiB chunked, the gzip bomb), a dripping
# target ended by the call limit and regex matching over a 2,000,000-character subject.
# Usage: bench/hostile_bench.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target sondex-tests >/dev/null
printf '%-76s %10s %8s\n' test "peak RSS" seconds
for filter in \
  YamlTest.AliasExpansionIsBounded \
  'Table/ConfigServiceEdgeCases.BindsOrKeepsOrRefuses/AliasBomb' \
  'Table/ConfigServiceEdgeCases.BindsOrKeepsOrRefuses/PlaceholderBomb' \
  'Cases/BadFrameTest.ClosesWith1011KeepsConfigurationAndReconnects/aliasBomb' \
  RequestServiceTest.KeptBodiesStopAtTheirLimit \
  RequestServiceTest.BodiesWithoutChecksAreReadToTheirEndAndDropped \
  RequestServiceTest.DrippingTargetIsEndedByTheCallLimit \
  FilterRegexTest.LongSubjectsMatchWithinBoundedStack; do
  out=$( { /usr/bin/time -f '%M %e' "$build/tests/sondex-tests" --gtest_filter="$filter" >/dev/null; } 2>&1 | tail -n 1)
  read -r kb seconds <<<"$out"
  printf '%-76s %7d MB %8s\n' "$filter" $((kb / 1024)) "$seconds"
done
