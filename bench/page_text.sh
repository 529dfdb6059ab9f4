#!/usr/bin/env bash
# Times text extraction of whole documents: `bench_page_text FILE` against
# `mutool draw -q -F txt -o /dev/null FILE`, each as a whole process (start,
# open, extract every page), and prints per file both wall times and their
# ratio, then both processor times (user + system) and their ratio.
# Goal: ours / mutool <= 1.2 on long documents.
#
# Usage: bench/page_text.sh [PDF...]
#   Without arguments: text.pdf of bench/make_bench_pdfs.sh, a real book
#   (the corpus's childrens-literature.epub set as PDF by mutool convert) and
#   the corpus's largest text PDF.
# Environment: BUILD (default build), BENCH_DIR (default /tmp/folvane-bench),
#   RUNS (default 3; the best run of each counts).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
bin=$build/bench/bench_page_text
dir=${BENCH_DIR:-/tmp/folvane-bench}
runs=${RUNS:-3}
command -v mutool >/dev/null || { echo "mutool not found (Debian package mupdf-tools)"; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found (Debian package time)"; exit 1; }
[ -x "$bin" ] || ninja -C "$build" bench_page_text >/dev/null

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  "$root/bench/make_bench_pdfs.sh" "$dir"
  files=("$dir/text.pdf")
  book=$root/../shared/corpus/epub/childrens-literature.epub
  if [ -f "$book" ]; then
    [ -s "$dir/book.pdf" ] || mutool convert -o "$dir/book.pdf" "$book" 2>/dev/null
    files+=("$dir/book.pdf")
  fi
  f1040=$root/../shared/corpus/pdf/prefilled_f1040.pdf
  [ -f "$f1040" ] && files+=("$f1040")
fi

# "wall cpu" milliseconds of the fastest of $runs runs of a command (each
# the best of its kind): on a shared machine the processor time shows the
# work itself, the wall time what a user waits.
best_ms() {
  local best_wall="" best_cpu=""
  for _ in $(seq "$runs"); do
    local out wall cpu
    /usr/bin/time -o "$timing" -f "TIME %e %U %S" "$@" >/dev/null 2>&1 || true
    out=$(awk '/^TIME/ { print $2 * 1000, ($3 + $4) * 1000 }' "$timing")
    read -r wall cpu <<< "$out"
    if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then best_wall=$wall; fi
    if [ -z "$best_cpu" ] || awk -v a="$cpu" -v b="$best_cpu" 'BEGIN { exit !(a < b) }'; then best_cpu=$cpu; fi
  done
  echo "$best_wall $best_cpu"
}

timing=$(mktemp)
trap 'rm -f "$timing"' EXIT

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

printf "%-28s %6s | %9s %9s %7s | %9s %9s %7s\n" file pages "ours ms" "mutool ms" "ratio" "ours cpu" "mu cpu" "ratio"
for f in "${files[@]}"; do
  [ -f "$f" ] || { echo "skipping missing $f"; continue; }
  pages=$("$bin" "$f" | awk '/^text:/ { print $2 }')
  read -r ours ourscpu < <(best_ms "$bin" "$f")
  read -r theirs theirscpu < <(best_ms mutool draw -q -F txt -o /dev/null "$f")
  printf "%-28s %6s | %9.0f %9.0f %7s | %9.0f %9.0f %7s\n" "$(basename "$f" | cut -c1-28)" "$pages" \
    "$ours" "$theirs" "$(ratio "$ours" "$theirs")" "$ourscpu" "$theirscpu" "$(ratio "$ourscpu" "$theirscpu")"
done
