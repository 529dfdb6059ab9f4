#!/bin/sh
# Builds the ebook load benchmark and runs it over the shared corpus's books
# (every EPUB, FB2, MOBI, PDB, TCR, HTML and text file).
#   bench/ebook_load.sh [build-dir]
set -e
build=${1:-build}
corpus=$(cd "$(dirname "$0")/.." && pwd)/../shared/corpus
ninja -C "$build" bench_ebook_load >/dev/null
# Books that do not load (DRM, not a book) are reported and skipped.
"$build/bench/bench_ebook_load" "$corpus"/epub/* "$corpus"/fb2/* "$corpus"/mobi/* \
    "$corpus"/pdb/* "$corpus"/tcr/* "$corpus"/html/* "$corpus"/txt/* || true
