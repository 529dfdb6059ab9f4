#!/usr/bin/env bash
# PostScript conversion: the time `folvanepdf -bench FILE loadonly` reports
# for loading (Ghostscript's conversion to PDF plus opening the result)
# beside the wall time of the same conversion run by hand with
# `gs -sDEVICE=pdfwrite` and the same options. The goal: the same
# conversion plus at most 10% (ratio <= 1.10). Each run is repeated and the
# fastest kept.
#
# Usage: bench/ps_vs_gs.sh [FILE.ps|FILE.eps...]
#   Without arguments: the PostScript and EPS files of the shared corpus.
# Environment: FOLVANE_BIN (default build/folvanepdf), REPEAT (default 3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${FOLVANE_BIN:-$root/build/folvanepdf}
repeat=${REPEAT:-3}
command -v gs >/dev/null || { echo "gs not found (Debian package ghostscript)"; exit 1; }
[ -x "$bin" ] || { echo "build the program first: $bin"; exit 1; }

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  files=("$root"/../shared/corpus/ps/*.ps "$root"/../shared/corpus/ps/*.eps)
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

now_ms() { date +%s%N | awk '{printf "%.1f", $1 / 1e6}'; }
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

printf "%-28s %10s %10s %10s %7s\n" file "load ms" "ours ms" "gs ms" ratio
for f in "${files[@]}"; do
  [ -f "$f" ] || { echo "skipping missing $f"; continue; }
  load="" ours="" ref=""
  for _ in $(seq "$repeat"); do
    t0=$(now_ms)
    l=$("$bin" -bench "$f" loadonly 2>&1 >/dev/null | awk '/^load:/ { print $2 }' || true)
    t1=$(now_ms)
    gs -q -dSAFER -dNOPAUSE -dBATCH -dEPSCrop -sOutputFile="$out/by-hand.pdf" -sDEVICE=pdfwrite \
      -f "$f" >/dev/null 2>&1 || true
    t2=$(now_ms)
    [ -n "$l" ] && load=$(min "$load" "$l")
    ours=$(min "$ours" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')")
    ref=$(min "$ref" "$(awk -v a="$t1" -v b="$t2" 'BEGIN { print b - a }')")
  done
  ratio=$(awk -v a="${load:-0}" -v b="$ref" 'BEGIN { printf "%.2f", (a > 0 && b > 0) ? a / b : 0 }')
  printf "%-28s %10s %10s %10s %7s\n" "$(basename "$f" | cut -c1-28)" "${load:-failed}" "$ours" "$ref" "$ratio"
done
echo "(load: conversion plus opening the PDF, as the program reports it; ours: the whole run)"
