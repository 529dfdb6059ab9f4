#!/usr/bin/env bash
# Draws up to 20 pages of books in other scripts with our ebook page drawing
# (bench_render_ebook_pages: 5.12 x 7.8 inch pages, 0.4 inch margins, 10 point
# text, 144 dpi) and with mutool at the same page, font size and resolution,
# and prints per book each side's ink (pixels darker than light grey) summed
# over those pages, and ours / mutool's. Text drawn as nothing, or as boxes
# only, shows up as a low ratio. Goal: >= 0.5 for every book.
#
# Books: israelsailing.epub (Hebrew), help_template_zh_cn.fb2 (Chinese),
# testArabicMisleadingCharset.html (Arabic) of the shared corpus and a
# Japanese EPUB made by bench/make_script_epubs.sh.
#
# mutool reads testArabicMisleadingCharset.html by its meta charset (UTF-8)
# although its bytes are Windows-1256, and draws black replacement marks: its
# ink there is not Arabic text, and that book's ratio says little.
#
# Usage: bench/script_ink.sh [BOOK...]
# Environment: FOLVANE_BUILD (default build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FOLVANE_BUILD:-$root/build}
tool=$build/bench/bench_render_ebook_pages
corpus=$root/../shared/corpus
command -v mutool >/dev/null || { echo "mutool not found (Debian package mupdf-tools)"; exit 1; }
[ -x "$tool" ] || { echo "build the benchmarks first: $tool"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

books=("$@")
if [ ${#books[@]} -eq 0 ]; then
  "$root/bench/make_script_epubs.sh" "$work" >/dev/null
  books=("$corpus/epub/israelsailing.epub" "$corpus/fb2/help_template_zh_cn.fb2"
         "$corpus/html/testArabicMisleadingCharset.html" "$work/japanese.epub")
fi

printf "%-36s | %5s | %10s %10s | %5s\n" book pages ours mutool ratio
for f in "${books[@]}"; do
  [ -f "$f" ] || { echo "skipping missing $f"; continue; }
  ours=$("$tool" --ink "$f" 20)
  pages=$(echo "$ours" | grep -c '^page ' || true)
  oink=$(echo "$ours" | awk '/^ink:/ { print $2 }')
  rm -f "$work"/p*.pgm
  mutool draw -q -W 368.64 -H 561.6 -S 10 -r 144 -c gray -o "$work/p%04d.pgm" "$f" "1-$pages" 2>/dev/null || true
  shopt -s nullglob
  pgms=("$work"/p*.pgm)
  shopt -u nullglob
  mink=0
  [ ${#pgms[@]} -gt 0 ] && mink=$("$tool" --ink-pgm "${pgms[@]}" | awk '/^ink:/ { print $2 }')
  ratio=$(awk -v a="$oink" -v b="$mink" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
  printf "%-36s | %5s | %10s %10s | %5s\n" "$(basename "$f" | cut -c1-36)" "$pages" "$oink" "$mink" "$ratio"
done
echo "(ink: pixels darker than light grey over the pages drawn; goal ratio >= 0.5)"
