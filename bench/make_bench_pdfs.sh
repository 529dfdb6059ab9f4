#!/usr/bin/env bash
# Makes the default PDFs of the rendering benchmarks with MuPDF's own tools:
#   text.pdf    a ~380-page book (HTML typeset by mutool convert, embedded fonts)
#   vector.pdf  20 pages of coloured curves and strokes (mutool create)
#   big.pdf     text.pdf repeated to at least 2,400 pages (mutool merge), for
#               scrolling through a long document and opening a large one
#   paper.pdf   the first 14 pages of text.pdf: a short paper
#   book.pdf    a book whose first page is an image cover: the corpus's
#               childrens-literature.epub set as PDF (only when the corpus is
#               beside the project)
# Usage: make_bench_pdfs.sh OUTDIR
set -euo pipefail
out=${1:?usage: make_bench_pdfs.sh OUTDIR}
mkdir -p "$out"

if [ ! -s "$out/text.pdf" ]; then
  awk 'BEGIN {
    srand(1)
    n = split("the quick brown fox jumps over lazy dog while reading documents page by page with zoom rotate facing continuous layouts links table of contents search selection copy printing and coming back later to the same place", w, " ")
    print "<html><body>"
    for (c = 1; c <= 40; c++) {
      printf "<h1>Chapter %d</h1>\n", c
      for (p = 0; p < 30; p++) {
        line = "<p>"
        for (i = 0; i < 120; i++) line = line w[int(rand() * n) + 1] " "
        print line "</p>"
      }
    }
    print "</body></html>"
  }' > "$out/text.html"
  mutool convert -o "$out/text.pdf" "$out/text.html" 2>/dev/null
fi

if [ ! -s "$out/vector.pdf" ]; then
  pages=()
  for p in $(seq 1 20); do
    f="$out/vector-page-$p.txt"
    awk -v seed="$p" 'BEGIN {
      srand(seed)
      print "%%MediaBox 0 0 612 792"
      for (i = 0; i < 400; i++) {
        printf "%.3f %.3f %.3f rg %.3f %.3f %.3f RG %.1f w\n", rand(), rand(), rand(), rand(), rand(), rand(), rand() * 3
        printf "%d %d m %d %d %d %d %d %d c %d %d l h B\n", rand()*612, rand()*792, rand()*612, rand()*792, rand()*612, rand()*792, rand()*612, rand()*792, rand()*612, rand()*792
      }
    }' > "$f"
    pages+=("$f")
  done
  mutool create -o "$out/vector.pdf" "${pages[@]}" 2>/dev/null
  rm -f "$out"/vector-page-*.txt
fi

if [ ! -s "$out/big.pdf" ]; then
  pages=$(mutool info "$out/text.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')
  copies=$(( (2400 + pages - 1) / pages ))
  parts=()
  for _ in $(seq 1 "$copies"); do parts+=("$out/text.pdf"); done
  mutool merge -o "$out/big.pdf" "${parts[@]}" 2>/dev/null
fi

if [ ! -s "$out/paper.pdf" ]; then
  mutool merge -o "$out/paper.pdf" "$out/text.pdf" 1-14 2>/dev/null
fi

epub=$(cd "$(dirname "$0")/.." && pwd)/../shared/corpus/epub/childrens-literature.epub
if [ ! -s "$out/book.pdf" ] && [ -f "$epub" ]; then
  mutool convert -o "$out/book.pdf" "$epub" 2>/dev/null
fi
