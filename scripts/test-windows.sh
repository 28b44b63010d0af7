#!/usr/bin/env bash
# Builds the Windows exe and the unit-test exe (scripts/build-windows.sh), runs the unit tests
# under Wine through ctest, then the black-box tests (tests/e2e) against sondex-client.exe under
# Wine.
# Usage: scripts/test-windows.sh [build-dir]      (default build-win)
#
# Wine's prefix is <build-dir>/wine (WINEPREFIX overrides it). As root the unit tests run in a
# private mount namespace whose /etc/resolv.conf names an address on loopback where nothing
# answers: Wine reports the nameservers of resolv.conf as every adapter's DNS servers, and no test
# may reach the machine's own resolver. The black-box tests isolate themselves (run_e2e.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win}
jobs=${SONDEX_JOBS:-4}

say() { echo "test-windows: $*" >&2; }

bash scripts/build-windows.sh "$build"
# The black-box tests give the exe a network adapter with `ip` (iproute2).
if ! command -v ip >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends iproute2 >&2 ||
    { say "FAILED: installing iproute2"; exit 1; }
fi

wine=/usr/lib/wine/wine64
export WINEPREFIX=${WINEPREFIX:-$PWD/$build/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer: the exes need neither.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

# Unit tests that need a tool only Linux has; each name is a ctest regex.
linux_only=()
exclude='^e2e$'
for t in "${linux_only[@]}"; do exclude+="|$t"; done

# Wine starts once before the parallel ctest: many tests starting at once against a cold
# wineserver can leave one waiting for minutes.
unit_tests() {
  "$wine" wineboot --init >/dev/null 2>&1 || true
  local status=0
  ctest --test-dir "$build" -E "$exclude" -j "$jobs" --output-on-failure --timeout 120 || status=$?
  "${wine%/*}/wineserver" -k 2>/dev/null || true
  return "$status"
}

"${wine%/*}/wineserver" -k 2>/dev/null || true
failed=()
say "unit tests under Wine ($WINEPREFIX)"
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
  resolv=$build/resolv.conf
  printf 'nameserver 127.0.0.3\n' >"$resolv"
  export -f unit_tests
  export build jobs exclude wine
  # shellcheck disable=SC2016  # expanded by the inner shell
  unshare -m bash -c 'mount --bind "$1" /etc/resolv.conf && unit_tests' sh "$resolv" ||
    failed+=("unit tests")
else
  say "not root: the unit tests run without a private /etc/resolv.conf"
  unit_tests || failed+=("unit tests")
fi

say "black-box tests of $build/sondex-client.exe under Wine"
SONDEX_E2E_WINE=$wine bash tests/e2e/run_e2e.sh "$build/sondex-client.exe" ||
  failed+=("black-box tests")
if [ ${#failed[@]} -gt 0 ]; then
  say "FAILED under Wine: $(IFS=,; echo "${failed[*]}")"
  exit 1
fi
say "passed"
