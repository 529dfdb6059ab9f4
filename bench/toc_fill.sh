#!/usr/bin/env bash
# Fills the contents pane with a 100,000-entry outline, flat and nested, and
# prints the longest UI-thread stall (goal: under 100 ms).
# Usage: bench/toc_fill.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
for shape in flat nested; do
  flock /tmp/folvane-heavy.lock nice -n 10 "$build/bench/bench_toc_fill" --entries 100000 --shape "$shape" || true
done
