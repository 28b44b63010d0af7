#!/usr/bin/env bash
# Builds sondex-client and runs every test (unit and black-box).
# Usage: scripts/test.sh [build-dir] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
bash scripts/build.sh "$build" "$@"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
