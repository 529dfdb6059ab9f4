#!/usr/bin/env bash
# Forward and inverse search as a TeX user meets them, under Xvfb with a
# window manager and a real editor: a 3-page pdflatex document opens with a
# forward search to a page-3 line (permanent red mark), a double click on
# the mark makes Neovim (headless, listening on a socket) open the source at
# that line, and a second start with -forward-search hands the search to
# the running window (exit status 1) and marks the new line there.
# Usage: xvfb_inverse_search.sh PROGRAM [SCREENSHOT_DIR]
# Exits 77 (skipped) when a tool is missing.
set -euo pipefail
prog=${1:?usage: xvfb_inverse_search.sh PROGRAM [SCREENSHOT_DIR]}
shots=${2:-}
for tool in xvfb-run openbox xdotool wmctrl pdflatex nvim import convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
cleanup() {
  [ -n "${nvimpid:-}" ] && kill "$nvimpid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/doc" "$work/appdata" "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
[ -n "$shots" ] && mkdir -p "$shots"

# Paragraph N ("Line wordN") is on line N + 2; N = 1..100 fill three pages.
{
  printf '\\documentclass{article}\n\\begin{document}\n'
  for i in $(seq 100); do printf 'Line word%d of the test text goes on for a while.\\par\n' "$i"; done
  printf '\\end{document}\n'
} > "$work/doc/doc.tex"
(cd "$work/doc" && pdflatex -synctex=1 -interaction=nonstopmode doc.tex >/dev/null)
page3line=99   # word97, on page 3
page1line=22   # word20, on page 1

sock="$work/nvim.sock"
nvim --clean --headless --listen "$sock" >/dev/null 2>&1 & nvimpid=$!
for _ in $(seq 50); do [ -S "$sock" ] && break; sleep 0.1; done
[ -S "$sock" ] || { echo "nvim did not listen"; exit 1; }

xvfb-run -a -s '-screen 0 1280x900x24' bash -c '
  set -u
  prog=$1 work=$2 sock=$3 page3line=$4 page1line=$5 shots=$6
  openbox >/dev/null 2>&1 & wm=$!
  for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
  fail() { echo "$1"; kill $app $wm 2>/dev/null; exit 1; }
  shot() { import -window root "$work/$1.png"; [ -n "$shots" ] && cp "$work/$1.png" "$shots/" || true; }
  # The centre of the red mark (#ff0000 at opacity 95 over white) on screen.
  markAt() {
    local box
    box=$(convert "$work/$1.png" -fuzz 4% -fill black +opaque "#ffa0a0" -fill white -opaque "#ffa0a0" \
          -trim -format "%w %h %X %Y" info: 2>/dev/null)
    set -- $box
    [ "${1:-0}" -gt 20 ] && [ "${2:-0}" -gt 4 ] && [ "${2:-0}" -lt 40 ] || return 1
    echo $(( ${3#+} + $1 / 2 )) $(( ${4#+} + $2 / 2 ))
  }
  nvimLine() { nvim --server "$sock" --remote-expr "line(\".\")" 2>&1 | tr -d "\r\n "; }

  cd "$work/doc"
  "$prog" -appdata "$work/appdata" -fwdsearch-permanent 1 -fwdsearch-color "#ff0000" \
    -inverse-search "nvim --server $sock --remote-send '"'"':e %f<CR>:%l<CR>'"'"'" \
    -forward-search doc.tex "$page3line" doc.pdf & app=$!
  win=$(timeout 20 xdotool search --sync --onlyvisible --name "doc.pdf" | head -1)
  [ -n "$win" ] || fail "no window"
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
  sleep 1.5
  shot 1-forward-search-page3
  at=$(markAt 1-forward-search-page3) || fail "no mark after the forward search"
  set -- $at
  xdotool mousemove "$1" "$2" click --repeat 2 --delay 60 1
  line=""
  for _ in $(seq 50); do line=$(nvimLine); [ "$line" = "$page3line" ] && break; sleep 0.1; done
  shot 2-after-double-click
  [ "$line" = "$page3line" ] || fail "nvim is at line \"$line\", not $page3line"
  file=$(nvim --server "$sock" --remote-expr "expand(\"%:p\")" 2>&1 | tr -d "\r\n")
  [ "$file" = "$work/doc/doc.tex" ] || fail "nvim has \"$file\" open"
  echo "double click on page 3: nvim at line $line of $file"

  # A second start hands the search over and ends.
  set +e
  timeout 20 "$prog" -appdata "$work/appdata" -forward-search doc.tex "$page1line" doc.pdf
  rc=$?
  set -e
  [ "$rc" = 1 ] || fail "second start exited with $rc"
  sleep 1
  shot 3-second-start-page1
  at=$(markAt 3-second-start-page1) || fail "no mark after the second start"
  set -- $at
  xdotool mousemove "$1" "$2" click --repeat 2 --delay 60 1
  for _ in $(seq 50); do line=$(nvimLine); [ "$line" = "$page1line" ] && break; sleep 0.1; done
  [ "$line" = "$page1line" ] || fail "after the second start nvim is at \"$line\", not $page1line"
  echo "second start: exit 1, mark on line $page1line shown"

  wmctrl -c "doc.pdf"
  for _ in $(seq 100); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
  kill $app 2>/dev/null || true
  kill $wm 2>/dev/null || true
  exit 0
' _ "$prog" "$work" "$sock" "$page3line" "$page1line" "$shots"
