#!/usr/bin/env bash
# Whole-process wall times of `folvanepdf -bench FILE` (zoom 1.0, which is
# 300 dpi for DjVu) against `ddjvu -format=ppm -scale=300 -eachpage`, which
# decodes and renders the same pages with the same library and writes them to
# a RAM disk. Prints both times per file, their ratio (ours / ddjvu; the goal
# is <= 1.0) and the totals. Each run is repeated and the fastest kept, so
# other work on the machine disturbs the figures less.
#
# Usage: bench/djvu_vs_ddjvu.sh [FILE.djvu...]
#   Without arguments: every DjVu file of the shared corpus that opens whole
#   (the indirect documents with missing parts are left out).
# Environment: FOLVANE_BIN (default build/folvanepdf), REPEAT (default 3),
#   OUT_DIR (default /dev/shm/folvane-ddjvu, must be on a RAM disk).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${FOLVANE_BIN:-$root/build/folvanepdf}
repeat=${REPEAT:-3}
out=${OUT_DIR:-/dev/shm/folvane-ddjvu}
command -v ddjvu >/dev/null || { echo "ddjvu not found (Debian package djvulibre-bin)"; exit 1; }
[ -x "$bin" ] || { echo "build the program first: $bin"; exit 1; }

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  for f in "$root"/../shared/corpus/djvu/*.djvu; do
    case "$(basename "$f")" in tika-testDJVU.djvu) continue ;; esac
    files+=("$f")
  done
fi

now_ms() { date +%s%N | awk '{printf "%.1f", $1 / 1e6}'; }

# The fastest of $repeat wall times of a command, in milliseconds.
best_ms() {
  local best="" t0 t1 ms
  for _ in $(seq "$repeat"); do
    rm -rf "$out" && mkdir -p "$out"
    t0=$(now_ms)
    "$@" >/dev/null 2>&1 || true
    t1=$(now_ms)
    ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')
    if [ -z "$best" ] || awk -v a="$ms" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$ms; fi
  done
  echo "$best"
}

printf "%-28s %6s %10s %10s %7s\n" file pages "ours ms" "ddjvu ms" ratio
total_ours=0
total_ref=0
for f in "${files[@]}"; do
  [ -f "$f" ] || { echo "skipping missing $f"; continue; }
  pages=$("$bin" -bench "$f" 2>&1 >/dev/null | awk '/^page count:/ { print $3 }' || true)
  ours=$(best_ms "$bin" -bench "$f")
  ref=$(best_ms ddjvu -format=ppm -scale=300 -eachpage "$f" "$out/page%d.ppm")
  ratio=$(awk -v a="$ours" -v b="$ref" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
  printf "%-28s %6s %10s %10s %7s\n" "$(basename "$f" | cut -c1-28)" "${pages:-?}" "$ours" "$ref" "$ratio"
  total_ours=$(awk -v a="$total_ours" -v b="$ours" 'BEGIN { print a + b }')
  total_ref=$(awk -v a="$total_ref" -v b="$ref" 'BEGIN { print a + b }')
done
rm -rf "$out"
printf "%-28s %6s %10s %10s %7s\n" total "" "$total_ours" "$total_ref" \
  "$(awk -v a="$total_ours" -v b="$total_ref" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')"
