#!/usr/bin/env bash
# A user at a real X display with a window manager: opens a 100-page PDF,
# presses End, Home and Page Down twice, closes the window normally
# (wmctrl -c), and the settings file remembers the page those keys lead to.
# Usage: xvfb_user_keys.sh PROGRAM
# Exits 77 (skipped) when the display tools are not installed.
set -euo pipefail
prog=${1:?usage: xvfb_user_keys.sh PROGRAM}
for tool in xvfb-run openbox xdotool wmctrl mutool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%%MediaBox 0 0 300 400\n0 0 1 rg 20 20 100 100 re f\n' > "$work/page.txt"
pages=()
for _ in $(seq 100); do pages+=("$work/page.txt"); done
mutool create -o "$work/hundred.pdf" "${pages[@]}"
mkdir -p "$work/appdata" "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"

# One page at a time, so each key's page is plain: End 100, Home 1, then 2, 3.
xvfb-run -a -s '-screen 0 1280x900x24' bash -c '
  set -u
  openbox >/dev/null 2>&1 & wm=$!
  for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
  "$1" -appdata "$2" -view "single page" "$3" & app=$!
  win=$(timeout 20 xdotool search --sync --onlyvisible --name "hundred.pdf" | head -1)
  [ -n "$win" ] || { echo "no window"; kill $app $wm; exit 1; }
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
  sleep 0.5
  for key in End Home Next Next; do xdotool key "$key"; sleep 0.3; done
  wmctrl -c "hundred.pdf"
  for _ in $(seq 100); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
  if kill -0 $app 2>/dev/null; then echo "did not close"; kill $app; kill $wm; exit 1; fi
  wait $app; rc=$?
  kill $wm 2>/dev/null
  exit $rc
' _ "$prog" "$work/appdata" "$work/hundred.pdf"

settings="$work/appdata/FolvanePDF-settings.txt"
[ -f "$settings" ] || { echo "no settings file"; exit 1; }
# The FileStates entry of the document: its PageNo line.
page=$(awk -v f="$work/hundred.pdf" '
  index($0, "FilePath = " f) { inEntry = 1 }
  inEntry && $1 == "PageNo" { print $3; exit }
' "$settings" | tr -d '\r')
echo "remembered page: ${page:-none}"
[ "$page" = "3" ]
