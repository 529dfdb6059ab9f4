#!/usr/bin/env bash
# Printing: the job file the real PrintDocument writes (bench_print), beside
# Ghostscript rendering the same pages to 600 dpi page images
# (`gs -sDEVICE=pdfimage24 -r600`), in one run: ms per page, job size and
# peak memory (`/usr/bin/time -f %M`), for our bitmap sheets and our vector
# sheets.
#
# Files: a 112-page PDF built from ps/tracemonkey-pdftops.ps (ps2pdf, then
# `mutool merge` of 8 copies), its first 14 pages, and a 200 x 200 inch page
# (`mutool create`), printed on A4 with noscale and with fit (ours only).
#
# Goals for bitmap sheets at 600 dpi: ms per page at most 1.5 x Ghostscript;
# peak memory at most 400 MB and within 10% between 14 and 112 pages; the
# giant page within 400 MB with noscale and fit. Vector sheets: memory and
# size are reported (MuPDF's writer keeps every page until it closes).
#
# Usage: bench/print.sh
# Environment: FOLVANE_BUILD (default build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FOLVANE_BUILD:-$root/build}
bench=$build/bench/bench_print
corpus=$root/../shared/corpus
for tool in gs ps2pdf mutool /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh --bench)"; exit 1; }
done
[ -x "$bench" ] || { echo "build first: $bench"; exit 1; }
[ -f "$corpus/ps/tracemonkey-pdftops.ps" ] || { echo "corpus missing: $corpus"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ps2pdf "$corpus/ps/tracemonkey-pdftops.ps" "$work/tm14.pdf"
mutool merge -o "$work/tm112.pdf" "$work"/tm14.pdf "$work"/tm14.pdf "$work"/tm14.pdf "$work"/tm14.pdf \
  "$work"/tm14.pdf "$work"/tm14.pdf "$work"/tm14.pdf "$work"/tm14.pdf
cat > "$work/giant.txt" <<'PAGE'
%%MediaBox 0 0 14400 14400
0.2 0.4 0.8 rg
0 0 14400 14400 re f
1 1 1 rg
720 720 12960 12960 re f
0 0 0 rg
BT /Helv 1440 Tf 1000 7000 Td (A giant page) Tj ET
PAGE
mutool create -o "$work/giant.pdf" "$work/giant.txt"

pages() { mutool info "$1" 2>/dev/null | awk '/^Pages:/ { print $2 }'; }

# "ms/page bytes KB" of one run of a command that leaves its output in $2.
measure() {
  local label=$1 count=$2; shift 2
  local t0 t1 kb bytes
  t0=$(date +%s%N)
  /usr/bin/time -o "$work/time.txt" -f %M "$@" > "$work/out.txt" 2>/dev/null || true
  kb=$(tail -1 "$work/time.txt")
  t1=$(date +%s%N)
  bytes=$(awk '/^print:/ { print $(NF-2) }' "$work/out.txt")
  [ -z "$bytes" ] && bytes=$(stat -c %s "$work/gs.pdf" 2>/dev/null || echo 0)
  printf "%-34s %6d %10.1f %12s %8.1f\n" "$label" "$count" "$(awk -v a="$t0" -v b="$t1" -v n="$count" 'BEGIN { print (b - a) / 1e6 / n }')" \
    "$bytes" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')"
}

printf "%-34s %6s %10s %12s %8s\n" run pages "ms/page" "job bytes" "peak MB"
for f in tm14 tm112; do
  n=$(pages "$work/$f.pdf")
  rm -f "$work/gs.pdf"
  measure "gs pdfimage24 600 dpi $f" "$n" gs -q -sDEVICE=pdfimage24 -r600 -o "$work/gs.pdf" "$work/$f.pdf"
  measure "ours bitmap 600 dpi $f" "$n" "$bench" "$work/$f.pdf" 600 --image
  measure "ours vector $f" "$n" "$bench" "$work/$f.pdf" 600
done
# Ghostscript would render the whole giant page at 600 dpi (14 gigapixels):
# only our two scalings on A4 paper run.
for s in noscale fit; do
  measure "ours bitmap 600 dpi giant A4 $s" 1 "$bench" "$work/giant.pdf" 600 --image --paper a4 --scaling "$s"
  measure "ours vector giant A4 $s" 1 "$bench" "$work/giant.pdf" 600 --paper a4 --scaling "$s"
done
