#!/usr/bin/env bash
# Forward and inverse search on a 300-page pdflatex document (a generated
# .tex of about 4,500 lines, each a paragraph): `bench_synctex PDF SOURCE`
# beside `synctex view` for the first line, and the goals:
#   first forward search (loading included) <= 1.2 x `synctex view`;
#   every later forward or inverse search <= 50 ms.
#
# Usage: bench/synctex.sh
# Environment: BUILD (default build), BENCH_DIR (default /tmp/folvane-bench),
#   RUNS (default 3; the best run counts).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
bin=$build/bench/bench_synctex
dir=${BENCH_DIR:-/tmp/folvane-bench}/synctex
runs=${RUNS:-3}
for tool in pdflatex synctex; do
  command -v "$tool" >/dev/null || { echo "$tool not found (Debian package texlive-latex-base)"; exit 1; }
done
[ -x "$bin" ] || ninja -C "$build" bench_synctex >/dev/null
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

mkdir -p "$dir"
if [ ! -f "$dir/long.synctex.gz" ]; then
  words=(lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore
         et dolore magna aliqua enim ad minim veniam quis nostrud exercitation ullamco laboris nisi aliquip)
  {
    printf '\\documentclass{article}\n\\begin{document}\n'
    for i in $(seq 4500); do
      line="Paragraph $i:"
      for j in $(seq 27); do line+=" ${words[$(( (i * 7 + j * 13) % ${#words[@]} ))]}"; done
      printf '%s.\\par\n' "$line"
    done
    printf '\\end{document}\n'
  } > "$dir/long.tex"
  (cd "$dir" && pdflatex -synctex=1 -interaction=nonstopmode long.tex >/dev/null)
fi
pages=$(grep -c '^{' <(zcat "$dir/long.synctex.gz") || true)
echo "document: $dir/long.pdf ($pages pages), source $(wc -l < "$dir/long.tex") lines"

ms_now() { echo $(( $(date +%s%N) / 1000000 )); }
best_view="" best_first="" out=""
for _ in $(seq "$runs"); do
  t0=$(ms_now)
  synctex view -i "3:0:$dir/long.tex" -o "$dir/long.pdf" >/dev/null
  view=$(( $(ms_now) - t0 ))
  [ -z "$best_view" ] || [ "$view" -lt "$best_view" ] && best_view=$view
  o=$("$bin" "$dir/long.pdf" "$dir/long.tex")
  first=$(awk '/^first forward search/ { print $6 }' <<< "$o")
  if [ -z "$best_first" ] || awk -v a="$first" -v b="$best_first" 'BEGIN { exit !(a < b) }'; then
    best_first=$first out=$o
  fi
done
echo "$out"
echo "synctex view, first line: $best_view ms (best of $runs)"
awk -v a="$best_first" -v b="$best_view" 'BEGIN { printf "first search / synctex view: %.2f (goal <= 1.2)\n", a / b }'
max=$(awk '/search: median/ { gsub("ms,", ""); if ($6 > m) m = $6 } END { print m }' <<< "$out")
echo "slowest later search: $max ms (goal <= 50)"
