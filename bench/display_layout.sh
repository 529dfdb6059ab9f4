#!/bin/sh
# Builds and runs the layout benchmark (2,000 pages in every display mode).
#   bench/display_layout.sh [build-dir]
set -e
build=${1:-build}
ninja -C "$build" bench_display_layout >/dev/null
"$build/bench/bench_display_layout"
