#!/usr/bin/env bash
# Times text extraction of whole documents: `bench_page_text FILE` against
# `mutool draw -q -F txt -o /dev/null FILE`, each as a whole process (start,
# open, extract every page), and prints both times and their ratio per file.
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

# Milliseconds of the fastest of $runs runs of a command.
best_ms() {
  local best=""
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    local ms=$(( (t1 - t0) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

printf "%-28s %6s | %9s %9s | %7s\n" file pages "ours ms" "mutool ms" "ratio"
for f in "${files[@]}"; do
  [ -f "$f" ] || { echo "skipping missing $f"; continue; }
  pages=$("$bin" "$f" | awk '/^text:/ { print $2 }')
  ours=$(best_ms "$bin" "$f")
  theirs=$(best_ms mutool draw -q -F txt -o /dev/null "$f")
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  printf "%-28s %6s | %9s %9s | %7s\n" "$(basename "$f" | cut -c1-28)" "$pages" "$ours" "$theirs" "$ratio"
done
