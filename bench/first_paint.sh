#!/usr/bin/env bash
# Time from process start to the first page on screen, ours against MuPDF's
# X11 viewer `mupdf`, on a short paper, a book with an image cover and a PDF
# of more than 2,000 pages. Each measurement is the shared first-paint tool
# (../shared/tools/first-paint.sh: fresh Xvfb, fresh HOME, a blank twin of
# the document as baseline); the two viewers take turns in rounds so that
# the load other work puts on the machine falls on both alike. Prints the
# median per viewer and document and the ratio ours / mupdf (goal: <= 1.0).
#
# A third program runs in the same rounds when it is built: bench_qt_floor,
# the smallest Qt viewer on our engine (one label showing page 1, rendered
# while Qt starts). Its column is the least any Qt Widgets window pays on
# this machine, so "floor / mupdf" says how much of the gap is the toolkit's.
#
# Ours runs as an installed copy (cmake --install into BENCH_DIR), so it
# keeps its settings in the fresh HOME of each run: a build-tree binary keeps
# them beside itself, and one run's saved session would reopen in the next.
#
# Usage: bench/first_paint.sh [PDF...]
#   Without arguments: paper.pdf, book.pdf and big.pdf of
#   bench/make_bench_pdfs.sh.
# Environment: BUILD (default build), BENCH_DIR (default /tmp/folvane-bench),
#   ROUNDS (default 3), RUNS (runs per viewer and round, default 3),
#   POLL (the tool's poll interval in ms, default 20; its figures are late by
#   up to one interval, so 5 separates viewers that 20 rounds together),
#   INSTALLED (an installed copy to time, e.g. made earlier with
#   cmake --install BUILD --prefix DIR; default: install BUILD now),
#   FIRST_PAINT (the tool, default ../shared/tools/first-paint.sh).
# Needs: mupdf (Debian package mupdf: `scripts/install-deps.sh --bench`),
#   and what first-paint.sh needs (Xvfb, cc, libx11-dev, libxext-dev,
#   ghostscript, dbus).
# Timing runs should not be niced; take /tmp/folvane-heavy.lock so no other
# heavy job runs meanwhile:  flock /tmp/folvane-heavy.lock bench/first_paint.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
dir=${BENCH_DIR:-/tmp/folvane-bench}
rounds=${ROUNDS:-3}
runs=${RUNS:-3}
poll=${POLL:-20}
tool=${FIRST_PAINT:-$root/../shared/tools/first-paint.sh}
[ -x "$tool" ] || [ -f "$tool" ] || { echo "first-paint tool not found: $tool"; exit 1; }
command -v mupdf >/dev/null || { echo "mupdf not found: scripts/install-deps.sh --bench (Debian package mupdf)"; exit 1; }
[ -n "${INSTALLED:-}" ] || [ -x "$build/folvanepdf" ] || { echo "build the program first: $build/folvanepdf"; exit 1; }

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  "$root/bench/make_bench_pdfs.sh" "$dir"
  files=("$dir/paper.pdf")
  [ -s "$dir/book.pdf" ] && files+=("$dir/book.pdf")
  files+=("$dir/big.pdf")
fi

prefix=${INSTALLED:-$dir/installed}
if [ -z "${INSTALLED:-}" ]; then
  rm -rf "$prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null
fi
ours=$prefix/bin/folvanepdf
[ -x "$ours" ] || { echo "no installed program at $ours"; exit 1; }
floor=$build/bench/bench_qt_floor
[ -x "$floor" ] || floor=

# The runs of one "SUMMARY" line, one number a line.
runs_of() { sed -n 's/^SUMMARY.* runs: \([0-9 ]*\) |.*/\1/p' | tr ' ' '\n' | grep -v '^$' || true; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) { print "-"; exit }
  print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

ratio() {
  if [ "$1" != - ] && [ "$2" != - ] && [ "$2" -gt 0 ]; then
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
  else
    echo -
  fi
}

out=$(mktemp -d "${TMPDIR:-/tmp}/first-paint-bench.XXXXXX")
printf '%-12s %6s %10s %10s %7s %10s %12s\n' document pages "ours ms" "mupdf ms" ratio "floor ms" "floor/mupdf"
for f in "${files[@]}"; do
  name=$(basename "$f" .pdf)
  pages=$(mutool info "$f" 2>/dev/null | awk '/^Pages:/ {print $2}')
  : >"$out/$name.ours"
  : >"$out/$name.mupdf"
  : >"$out/$name.floor"
  for ((r = 1; r <= rounds; r++)); do
    bash "$tool" -q -i "$poll" -n "$runs" -o "$out/$name-ours" -- "$ours" "$f" | runs_of >>"$out/$name.ours"
    bash "$tool" -q -i "$poll" -n "$runs" -o "$out/$name-mupdf" -- mupdf "$f" | runs_of >>"$out/$name.mupdf"
    if [ -n "$floor" ]; then
      bash "$tool" -q -i "$poll" -n "$runs" -o "$out/$name-floor" -- "$floor" "$f" | runs_of >>"$out/$name.floor"
    fi
  done
  a=$(median <"$out/$name.ours")
  b=$(median <"$out/$name.mupdf")
  c=$(median <"$out/$name.floor")
  printf '%-12s %6s %10s %10s %7s %10s %12s   (ours: %s; mupdf: %s; floor: %s)\n' "$name" "${pages:-?}" \
    "$a" "$b" "$(ratio "$a" "$b")" "$c" "$(ratio "$c" "$b")" \
    "$(tr '\n' ' ' <"$out/$name.ours" | sed 's/ $//')" "$(tr '\n' ' ' <"$out/$name.mupdf" | sed 's/ $//')" \
    "$(tr '\n' ' ' <"$out/$name.floor" | sed 's/ $//')"
done
rm -rf "$out"
