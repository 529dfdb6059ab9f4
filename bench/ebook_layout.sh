#!/usr/bin/env bash
# Lays whole books out with `folvanepdf -bench BOOK` and with MuPDF's own
# HTML layout, and prints per book: both page counts, our load time plus our
# fastest layout line, MuPDF's time, their ratio and both peak memories.
#
# Usage: bench/ebook_layout.sh [BOOK...]
#   Without arguments: every EPUB, FB2, MOBI and PDB file of the shared corpus,
#   a Chinese book of 500+ pages (bench/make_cjk_book.sh) and the four hostile
#   books of bench/make_hostile_books.sh.
# Environment: FOLVANE_BIN (default build/folvanepdf).
#
# MuPDF's time is the wall time of
#   mutool draw -a -W 480 -H 390 -S 12.5 -o /dev/null -F txt BOOK 1
# which loads and lays out the whole book to draw page 1; -a turns off its
# accelerator file, without which a second run would skip the layout. Our
# 640 x 520 page is in 96-dpi pixels, 480 x 390 points for mutool. Its page
# count comes from a mutool script that lays the book out the same way.
# Goal: ratio <= 0.5 on books of 100 pages or more, the Chinese one
# included; peak memory under 2x; each hostile book under 2 s of our time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${FOLVANE_BIN:-$root/build/folvanepdf}
corpus=$root/../shared/corpus
command -v mutool >/dev/null || { echo "mutool not found (Debian package mupdf-tools)"; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time not found (Debian package time)"; exit 1; }
[ -x "$bin" ] || { echo "build the program first: $bin"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  while IFS= read -r f; do files+=("$f"); done < <(
    find "$corpus/epub" "$corpus/fb2" "$corpus/mobi" "$corpus/pdb" -type f 2>/dev/null | sort)
  if [ -f "$corpus/fb2/help_template_zh_cn.fb2" ]; then
    files+=("$("$root/bench/make_cjk_book.sh" "$work/cjk-500-pages.fb2")")
  fi
  while IFS= read -r f; do files+=("$f"); done < <("$root/bench/make_hostile_books.sh" "$work/hostile")
fi

js=$work/pages.js
cat >"$js" <<'JS'
var doc = new Document(scriptArgs[0]);
doc.layout(480, 390, 12.5);
print(doc.countPages());
JS

now_ms() { date +%s%N | awk '{printf "%.1f", $1 / 1e6}'; }

printf "%-34s | %6s %6s | %9s %9s %6s | %7s %7s\n" book pages "mu pg" "ours ms" "mu ms" ratio "peak MB" "mu MB"
for f in "${files[@]}"; do
  [ -f "$f" ] || { echo "skipping missing $f"; continue; }
  # Benchmark mode exits with its own status; only the output matters here.
  ours=$(/usr/bin/time -f "peak %M" "$bin" -bench "$f" 2>&1 >/dev/null || true)
  if echo "$ours" | grep -q '^Error'; then
    printf "%-34s | %s\n" "$(basename "$f" | cut -c1-34)" "$(echo "$ours" | grep -m1 '^Error')"
    continue
  fi
  t0=$(now_ms)
  theirs=$(/usr/bin/time -f "peak %M" mutool draw -a -W 480 -H 390 -S 12.5 -o /dev/null -F txt "$f" 1 2>&1 >/dev/null || true)
  t1=$(now_ms)
  mupages=$(mutool run "$js" "$f" 2>/dev/null | tail -1 || true)
  read -r load fastest pages < <(echo "$ours" | awk '
    /^load:/ { load = $2 + 0 }
    /^gdi/ { split($0, a, ": "); v = a[2] + 0; if (best == "" || v < best) best = v }
    /^pages:/ { pages = $2 }
    END { printf "%.2f %.2f %s\n", load, best, pages }')
  total=$(awk -v a="$load" -v b="$fastest" 'BEGIN { printf "%.1f", a + b }')
  mums=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')
  ratio=$(awk -v a="$total" -v b="$mums" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
  opeak=$(echo "$ours" | awk '/^peak/ { printf "%.1f", $2 / 1024 }')
  mpeak=$(echo "$theirs" | awk '/^peak/ { printf "%.1f", $2 / 1024 }')
  printf "%-34s | %6s %6s | %9s %9s %6s | %7s %7s\n" "$(basename "$f" | cut -c1-34)" "$pages" "${mupages:--}" \
    "$total" "$mums" "$ratio" "$opeak" "$mpeak"
done
echo "(ours: load + fastest of the six layout lines; mutool: wall time of the whole run)"
