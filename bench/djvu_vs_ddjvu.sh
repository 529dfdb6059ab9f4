#!/usr/bin/env bash
# Whole runs of `folvanepdf -bench FILE` (zoom 1.0, which is 300 dpi for
# DjVu) against `ddjvu -format=ppm -scale=300 -eachpage`, which decodes and
# renders the same pages with the same library and writes them to a RAM
# disk. Goal: ours / ddjvu <= 1.0. See whole_runs.sh for the columns.
#
# Usage: bench/djvu_vs_ddjvu.sh [FILE.djvu...]
#   Without arguments: every DjVu file of the shared corpus that opens whole
#   (the indirect documents with missing parts are left out).
# Environment: FOLVANE_BIN, REPEAT (default 5), OUT_DIR (default
#   /dev/shm/folvane-ddjvu, must be on a RAM disk).
set -euo pipefail
source "$(dirname "$0")/whole_runs.sh"
command -v ddjvu >/dev/null || { echo "ddjvu not found (Debian package djvulibre-bin)"; exit 1; }
out=${OUT_DIR:-/dev/shm/folvane-ddjvu}
mkdir -p "$out"
trap 'rm -rf "$out"' EXIT

peer_command() {
  "$timer" "$repeat" ddjvu -format=ppm -scale=300 -eachpage "$1" "$out/page%d.ppm"
  rm -f "$out"/page*.ppm
}

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  for f in "$root"/../shared/corpus/djvu/*.djvu; do
    case "$(basename "$f")" in tika-testDJVU.djvu) continue ;; esac
    files+=("$f")
  done
fi
compare_whole_runs ddjvu "${files[@]}"
