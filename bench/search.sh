#!/usr/bin/env bash
# Search speed on a long PDF: `bench_search FILE WORD` (a word the document
# does not contain, searched forward from page 1 twice) beside
# `mutool draw -q -F txt -o /dev/null FILE` (MuPDF's own text extraction of
# the whole file), and the ratios against the goals:
#   first pass (open + extract + scan) <= 1.2 x mutool's whole run;
#   second pass (text kept) <= 50 ms per 1,000 pages.
#
# Usage: bench/search.sh [PDF [WORD]]
#   Default: big.pdf of bench/make_bench_pdfs.sh (2,534 pages), word "zyzzyva".
# Environment: BUILD (default build), BENCH_DIR (default /tmp/folvane-bench),
#   RUNS (default 3; the best run counts).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
bin=$build/bench/bench_search
dir=${BENCH_DIR:-/tmp/folvane-bench}
runs=${RUNS:-3}
command -v mutool >/dev/null || { echo "mutool not found (Debian package mupdf-tools)"; exit 1; }
[ -x "$bin" ] || ninja -C "$build" bench_search >/dev/null

file=${1:-}
word=${2:-zyzzyva}
if [ -z "$file" ]; then
  "$root/bench/make_bench_pdfs.sh" "$dir"
  file=$dir/big.pdf
fi

ms_now() { echo $(( $(date +%s%N) / 1000000 )); }

best_ours="" best_first="" best_second="" out=""
for _ in $(seq "$runs"); do
  o=$("$bin" "$file" "$word") || { echo "bench_search failed on $file"; exit 1; }
  open=$(awk '/^open:/ { print $2 }' <<< "$o")
  first=$(awk '/^first pass:/ { print $3 }' <<< "$o")
  second=$(awk '/^second pass:/ { print $3 }' <<< "$o")
  total=$(awk -v a="$open" -v b="$first" 'BEGIN { print a + b }')
  if [ -z "$best_ours" ] || awk -v a="$total" -v b="$best_ours" 'BEGIN { exit !(a < b) }'; then
    best_ours=$total best_first=$first out=$o
  fi
  if [ -z "$best_second" ] || awk -v a="$second" -v b="$best_second" 'BEGIN { exit !(a < b) }'; then
    best_second=$second
  fi
done
best_mutool=""
for _ in $(seq "$runs"); do
  t0=$(ms_now)
  mutool draw -q -F txt -o /dev/null "$file" 2>/dev/null || true
  t=$(( $(ms_now) - t0 ))
  if [ -z "$best_mutool" ] || [ "$t" -lt "$best_mutool" ]; then best_mutool=$t; fi
done

pages=$(awk '/^pages:/ { print $2 }' <<< "$out")
echo "$file"
echo "$out" | grep -v '^first pass\|^second pass'
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
printf "first pass: %s ms, with open %s ms; mutool text extraction: %s ms; ratio %s (goal <= 1.20)\n" \
  "$best_first" "$best_ours" "$best_mutool" "$(ratio "$best_ours" "$best_mutool")"
printf "second pass: %s ms = %s ms per 1,000 pages (goal <= 50)\n" "$best_second" \
  "$(awk -v a="$best_second" -v p="$pages" 'BEGIN { printf "%.1f", a * 1000 / p }')"
