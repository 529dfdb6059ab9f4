#!/bin/sh
# Builds and runs the tokenizer benchmark (10 MB of generated XHTML).
#   bench/html_tokenizer.sh [build-dir]
set -e
build=${1:-build}
ninja -C "$build" bench_html_tokenizer >/dev/null
"$build/bench/bench_html_tokenizer" 10
