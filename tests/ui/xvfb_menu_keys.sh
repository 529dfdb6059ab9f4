#!/usr/bin/env bash
# A user at a real X display with a window manager: opens a PDF at 100%,
# presses Ctrl+= and Ctrl++ (each one zoom step up) and Ctrl+7 (facing,
# keeping the continuous layout), closes the window normally (wmctrl -c),
# and the settings file remembers "continuous facing" at 150%.
# Usage: xvfb_menu_keys.sh PROGRAM
# Exits 77 (skipped) when the display tools are not installed.
set -euo pipefail
prog=${1:?usage: xvfb_menu_keys.sh PROGRAM}
for tool in xvfb-run openbox xdotool wmctrl mutool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Small pages: fitting a page or its width needs far more than 150%, so the
# zoom steps from 100% are the plain levels 125 and 150.
printf '%%MediaBox 0 0 100 100\n0 0 1 rg 10 10 30 30 re f\n' > "$work/page.txt"
pages=()
for _ in $(seq 8); do pages+=("$work/page.txt"); done
mutool create -o "$work/eight.pdf" "${pages[@]}"
mkdir -p "$work/appdata" "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"

# A display number of its own to start from, so that runs in other build
# trees rarely race for the same free one.
xvfb-run -a -n $((200 + $$ % 700)) -s '-screen 0 1280x900x24' bash -c '
  set -u
  openbox >/dev/null 2>&1 & wm=$!
  for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
  wmctrl -m >/dev/null 2>&1 || { echo "the window manager did not start"; kill $wm 2>/dev/null; exit 1; }
  "$1" -appdata "$2" -zoom 100 "$3" & app=$!
  win=$(timeout 20 xdotool search --sync --onlyvisible --name "eight.pdf" | head -1)
  [ -n "$win" ] || { echo "no window"; kill $app $wm; exit 1; }
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
  sleep 0.5
  for key in ctrl+equal ctrl+plus ctrl+7; do xdotool key "$key"; sleep 0.3; done
  wmctrl -c "eight.pdf"
  for _ in $(seq 100); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
  if kill -0 $app 2>/dev/null; then
    kill -0 $wm 2>/dev/null || echo "the window manager ended during the test"
    echo "did not close"; kill $app; kill $wm 2>/dev/null; exit 1
  fi
  wait $app; rc=$?
  kill $wm 2>/dev/null
  exit $rc
' _ "$prog" "$work/appdata" "$work/eight.pdf"

settings="$work/appdata/FolvanePDF-settings.txt"
[ -f "$settings" ] || { echo "no settings file"; exit 1; }
# A value of the document's FileStates entry.
value() {
  awk -v f="$work/eight.pdf" -v key="$1" '
    index($0, "FilePath = " f) { inEntry = 1 }
    inEntry && $1 == key { sub(/^[ \t]*[A-Za-z]+ = /, ""); print; exit }
  ' "$settings" | tr -d '\r'
}
mode=$(value DisplayMode)
zoom=$(value Zoom)
echo "remembered: DisplayMode = ${mode:-none}, Zoom = ${zoom:-none}"
[ "$mode" = "continuous facing" ] && [ "$zoom" = "150" ]
