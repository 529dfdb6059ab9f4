#!/usr/bin/env bash
# Renders the same PDFs with `folvanepdf -bench` and `mutool draw` at 72 dpi
# (zoom 1.0) and prints, per file: load time, per-page render time (median and
# mean), the ratio of each to mutool's, and the peak memory of both.
#
# Usage: bench/pdf_vs_mutool.sh [PDF...]
#   Without arguments it makes and uses the default set (bench/make_bench_pdfs.sh)
#   plus a few multi-page files of the shared corpus when it is present.
# Environment: FOLVANE_BIN (default build/folvanepdf), BENCH_DIR (default /tmp/folvane-bench).
#
# A page's time is its load plus its render: for folvanepdf the "pageload" and
# "pagerender" lines, for mutool its per-page line. mutool prints whole
# milliseconds, so where its median is under 5 ms the ratio uses the means.
# Load time is the whole run's wall time minus the sum of the page times (it
# covers starting the process and opening the document, alike for both).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${FOLVANE_BIN:-$root/build/folvanepdf}
dir=${BENCH_DIR:-/tmp/folvane-bench}
command -v mutool >/dev/null || { echo "mutool not found (Debian package mupdf-tools)"; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found (Debian package time)"; exit 1; }
[ -x "$bin" ] || { echo "build the program first: $bin"; exit 1; }

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  "$root/bench/make_bench_pdfs.sh" "$dir"
  files=("$dir/text.pdf" "$dir/vector.pdf")
  for f in pdf/prefilled_f1040.pdf pdf/sizes.pdf pdf/rotation.pdf; do
    [ -f "$root/../shared/corpus/$f" ] && files+=("$root/../shared/corpus/$f")
  done
fi

now_ms() { date +%s%N | awk '{printf "%.3f", $1 / 1e6}'; }

# Prints "median mean sum count" of the numbers on standard input.
stats() {
  sort -g | awk '{ v[NR] = $1; s += $1 } END {
    if (NR == 0) { print "0 0 0 0"; exit }
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f %.3f %.3f %d\n", m, s / NR, s, NR }'
}

printf "%-28s %6s | %9s %9s %9s | %9s %9s %9s | %7s %7s | %8s %8s\n" \
  file pages "load ms" "med ms" "mean ms" "mu load" "mu med" "mu mean" "load x" "page x" "peak MB" "mu MB"
for f in "${files[@]}"; do
  [ -f "$f" ] || { echo "skipping missing $f"; continue; }
  t0=$(now_ms)
  # Benchmark mode exits with its own status; only the output matters here.
  ours=$(/usr/bin/time -f "peak %M" "$bin" -bench "$f" 2>&1 >/dev/null || true)
  t1=$(now_ms)
  theirs=$(/usr/bin/time -f "peak %M" mutool draw -s t -r 72 "$f" 2>&1 >/dev/null || true)
  t2=$(now_ms)

  read -r omed omean osum ocount < <(echo "$ours" | awk '
    /^pageload/ { split($0, a, ": "); load[$2 + 0] = a[2] + 0 }
    /^pagerender/ { split($0, a, ": "); print load[$2 + 0] + a[2] }' | stats)
  read -r mmed mmean msum mcount < <(echo "$theirs" | awk '/^page / { sub("ms", "", $NF); print $NF + 0 }' | stats)
  opeak=$(echo "$ours" | awk '/^peak/ { printf "%.1f", $2 / 1024 }')
  mpeak=$(echo "$theirs" | awk '/^peak/ { printf "%.1f", $2 / 1024 }')
  oload=$(awk -v a="$t0" -v b="$t1" -v s="$osum" 'BEGIN { printf "%.1f", b - a - s }')
  mload=$(awk -v a="$t1" -v b="$t2" -v s="$msum" 'BEGIN { printf "%.1f", b - a - s }')
  loadx=$(awk -v a="$oload" -v b="$mload" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
  pagex=$(awk -v om="$omed" -v mm="$mmed" -v oa="$omean" -v ma="$mmean" 'BEGIN {
    if (mm >= 5) printf "%.2f", om / mm; else if (ma > 0) printf "%.2f*", oa / ma; else printf "-" }')
  printf "%-28s %6s | %9s %9s %9s | %9s %9s %9s | %7s %7s | %8s %8s\n" \
    "$(basename "$f" | cut -c1-28)" "$ocount/$mcount" "$oload" "$omed" "$omean" "$mload" "$mmed" "$mmean" \
    "$loadx" "$pagex" "$opeak" "$mpeak"
done
echo "(* ratio of means: mutool's per-page times are whole milliseconds)"
