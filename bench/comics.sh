#!/usr/bin/env bash
# Comic-book figures, in one run:
#  1. `folvanepdf -bench` against `mutool draw` on the corpus CBZ files, both
#     drawing the images at their own pixel size (mutool gets -r equal to the
#     images' resolution): page 1's size from each, wall times, the ratio.
#  2. Opening a 500-page archive: listing it (ArchiveFile) against the whole
#     CreateEngine, which must not decode pages. Solid archives (7z, RAR 5
#     solid) are shown apart: reaching an entry decompresses those before it.
#  3. Resident memory while every page of the 500-page comic is rendered at
#     fit width (1000 pixels), then while an offscreen canvas scrolls through
#     it at fit width (frame, render cache and engine, as a user scrolls).
# Usage: bench/comics.sh [BUILD_DIR]   (BENCH_DIR: work folder, default /tmp/folvane-bench-comics;
#        PARTS: which of the three to run, default "123")
# Runs niced, one heavy job at a time on the machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bin=$build/folvanepdf
tool=$build/bench/bench_comic_archives
canvas=$build/bench/bench_canvas_scroll
dir=${BENCH_DIR:-/tmp/folvane-bench-comics}
corpus=$root/../shared/corpus
for t in mutool zip 7z tar; do
  command -v $t >/dev/null || { echo "$t not found (scripts/install-deps.sh)"; exit 1; }
done
[ -x "$bin" ] && [ -x "$tool" ] && [ -x "$canvas" ] ||
  { echo "build folvanepdf, bench_comic_archives and bench_canvas_scroll first"; exit 1; }
if [ -z "${FOLVANE_HEAVY_LOCKED:-}" ]; then
  FOLVANE_HEAVY_LOCKED=1 exec flock /tmp/folvane-heavy.lock nice -n 10 "$0" "$@"
fi
mkdir -p "$dir"

now_ms() { date +%s%N | awk '{printf "%.1f", $1 / 1e6}'; }
# Median wall time in ms of three runs of a command.
wall() {
  local runs=() t0 t1
  for _ in 1 2 3; do
    t0=$(now_ms); "$@" >/dev/null 2>&1 || true; t1=$(now_ms)
    runs+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')")
  done
  printf "%s\n" "${runs[@]}" | sort -g | sed -n 2p
}
pam_size() { head -c 200 "$1" | awk '/^WIDTH/ { w = $2 } /^HEIGHT/ { h = $2 } END { print w "x" h }'; }

parts=${PARTS:-123}
if [[ $parts == *1* ]]; then
echo "== 1. -bench against mutool draw (corpus CBZ, all pages at the images' own pixels)"
echo "(wall: whole runs, median of 3, process start included; pages: the tools' own page times)"
printf "%-44s %11s %11s %9s %9s %7s | %9s %9s\n" file "our p1" "mutool p1" "ours ms" "mutool ms" ratio \
  "our pages" "mu pages"
for f in "$corpus"/cbz/*.cbz; do
  name=$(basename "$f")
  ours=$("$tool" size "$f" 2>/dev/null) || ours=error
  if [ "$ours" = error ]; then
    printf "%-44s %11s (does not open: expected for encrypted and page-less archives)\n" "$name" -
    continue
  fi
  # mutool sizes pages from the images' resolution: find the -r that gives our pixels.
  mutool draw -q -o "$dir/p.pam" -F pam -r 72 "$f" 1 2>/dev/null || { printf "%-44s mutool fails\n" "$name"; continue; }
  w72=$(pam_size "$dir/p.pam" | cut -dx -f1)
  dpi=$(awk -v o="${ours%x*}" -v m="$w72" 'BEGIN { printf "%.4f", 72 * o / m }')
  mutool draw -q -o "$dir/p.pam" -F pam -r "$dpi" "$f" 1 2>/dev/null
  theirs=$(pam_size "$dir/p.pam")
  o=$(wall "$bin" -bench "$f")
  m=$(wall mutool draw -q -s t -o /dev/null -F pam -r "$dpi" "$f")
  # Benchmark mode exits with 1, as every batch mode does.
  op=$({ "$bin" -bench "$f" 2>&1 || true; } | awk '/^page(load|render)/ { split($0, a, ": "); s += a[2] } END { printf "%.1f", s }')
  mp=$({ mutool draw -q -s t -o /dev/null -F pam -r "$dpi" "$f" 2>&1 || true; } |
    awk '/^page / { sub("ms", "", $NF); s += $NF } END { printf "%.1f", s }')
  printf "%-44s %11s %11s %9s %9s %7s | %9s %9s\n" "$name" "$ours" "$theirs" "$o" "$m" \
    "$(awk -v a="$o" -v b="$m" 'BEGIN { printf "%.2f", a / b }')" "$op" "$mp"
done
fi

if [[ $parts == *2* ]]; then
echo
echo "== 2. Opening a 500-page archive: listing against CreateEngine (median of 5)"
pages=$dir/pages
if [ ! -s "$pages/page0500.png" ]; then
  rm -rf "$pages" && mkdir -p "$pages"
  "$tool" pages "$pages" 500
fi
(cd "$pages" && [ -s "$dir/500.cbz" ] || zip -q -r "$dir/500.cbz" .)
(cd "$pages" && [ -s "$dir/500-stored.cbz" ] || zip -q -0 -r "$dir/500-stored.cbz" .)
(cd "$pages" && [ -s "$dir/500.cbt" ] || tar cf "$dir/500.cbt" .)
(cd "$pages" && [ -s "$dir/500.cb7" ] || 7z a -bd -ms=on "$dir/500.cb7" . >/dev/null)
for f in 500.cbz 500-stored.cbz 500.cbt; do
  printf "%-22s %s\n" "$f" "$("$tool" open "$dir/$f")"
done
echo "solid archives:"
printf "%-22s %s\n" "500.cb7 (7z solid)" "$("$tool" open "$dir/500.cb7")"
[ -f "$corpus/cbr/komga-rar5-solid.cbr" ] &&
  printf "%-22s %s\n" "komga-rar5-solid.cbr" "$("$tool" open "$corpus/cbr/komga-rar5-solid.cbr")"
echo "(a solid archive's page boxes decompress the entries before each page, in archive order)"
fi

if [[ $parts == *3* ]]; then
echo
echo "== 3. Resident memory rendering all 500 pages at fit width"
"$tool" scroll "$dir/500.cbz" 1000
echo "canvas scrolling through 500.cbz, continuous, fit width (zoom -2):"
QT_QPA_PLATFORM=offscreen "$canvas" "$dir/500.cbz" --zooms -2 --events 3000
fi
