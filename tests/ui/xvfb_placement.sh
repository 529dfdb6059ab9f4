#!/usr/bin/env bash
# Under a real window manager (openbox), a new window's title bar lies on the
# screen, and a window closed and opened again comes back at the same place.
# Usage: xvfb_placement.sh PROGRAM
# Exits 77 (skipped) when the display tools are not installed.
set -euo pipefail
prog=${1:?usage: xvfb_placement.sh PROGRAM}
for tool in xvfb-run openbox xdotool wmctrl xprop mutool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%%MediaBox 0 0 300 400\n0 0 1 rg 20 20 100 100 re f\n' > "$work/page.txt"
mutool create -o "$work/placed.pdf" "$work/page.txt"
mkdir -p "$work/appdata" "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"

xvfb-run -a -s '-screen 0 1280x900x24' bash -c '
  set -u
  openbox >/dev/null 2>&1 & wm=$!
  for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
  # Prints the client top-left and the frame top of the window, then closes it.
  run() {
    "$1" -appdata "$2" "$3" & app=$!
    win=$(timeout 20 xdotool search --sync --onlyvisible --name "placed.pdf" | head -1)
    [ -n "$win" ] || { echo "no window" >&2; kill $app; return 1; }
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$win")"
    extents=$(xprop -id "$win" _NET_FRAME_EXTENTS | sed "s/.*= //; s/ //g")
    top=$(echo "$extents" | cut -d, -f3)
    echo "$X $Y $((Y - ${top:-0}))"
    wmctrl -c "placed.pdf"
    for _ in $(seq 100); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
    if kill -0 $app 2>/dev/null; then echo "did not close" >&2; kill $app; return 1; fi
    wait $app
  }
  first=$(run "$1" "$2" "$3") || { kill $wm; exit 1; }
  second=$(run "$1" "$2" "$3") || { kill $wm; exit 1; }
  kill $wm 2>/dev/null
  echo "first: $first"
  echo "second: $second"
  set -- $first $second
  [ "$3" -ge 0 ] || { echo "the title bar is above the screen"; exit 1; }
  [ "$6" -ge 0 ] || { echo "the title bar is above the screen after a restart"; exit 1; }
  [ "$1 $2" = "$4 $5" ] || { echo "the window moved between runs"; exit 1; }
' _ "$prog" "$work/appdata" "$work/placed.pdf"
