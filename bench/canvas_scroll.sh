#!/usr/bin/env bash
# Scrolls an offscreen canvas through a 2,400+ page PDF at 100% and 400% and
# prints the UI thread's time per wheel event and the resident memory.
# Usage: bench/canvas_scroll.sh [BUILD_DIR] [PDF]
#   Without a PDF it makes the default set (bench/make_bench_pdfs.sh) and
#   uses big.pdf. Runs niced, one heavy job at a time on the machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
pdf=${2:-}
if [ -z "$pdf" ]; then
  dir=${TMPDIR:-/tmp}/folvane-bench-pdfs
  "$root/bench/make_bench_pdfs.sh" "$dir"
  pdf=$dir/big.pdf
fi
exec flock /tmp/folvane-heavy.lock nice -n 10 "$build/bench/bench_canvas_scroll" "$pdf"
