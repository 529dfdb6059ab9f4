#!/usr/bin/env bash
# Screenshots of text in other scripts, taken under Xvfb with a window
# manager, for looking at by eye: the two-page reading view of a generated
# Arabic EPUB (pages progress right to left), of fb2/help_template_zh_cn.fb2
# and of epub/israelsailing.epub (page 1 on the right), and the File menu
# in Japanese and in Hindi.
# Usage: xvfb_script_screens.sh PROGRAM OUTDIR
# Exits 77 (skipped) when the display tools are not installed.
set -euo pipefail
prog=${1:?usage: xvfb_script_screens.sh PROGRAM OUTDIR}
out=${2:?usage: xvfb_script_screens.sh PROGRAM OUTDIR}
for tool in xvfb-run openbox xdotool wmctrl import zip; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
root=$(cd "$(dirname "$0")/../.." && pwd)
corpus=$root/../shared/corpus
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/bench/make_script_epubs.sh" "$work" >/dev/null
mkdir -p "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"

# shot NAME WINDOW-TITLE KEYS ARGS...: starts the program with ARGS and a
# fresh settings folder, waits for its window, presses KEYS (xdotool key
# names, "-" for none), saves the screen as OUTDIR/NAME.png and closes it.
shot() {
  local name=$1 title=$2 keys=$3
  shift 3
  mkdir -p "$work/appdata-$name"
  xvfb-run -a -s '-screen 0 1280x900x24' bash -c '
    set -u
    openbox >/dev/null 2>&1 & wm=$!
    for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
    prog=$1 appdata=$2 title=$3 keys=$4 png=$5
    shift 5
    "$prog" -appdata "$appdata" "$@" & app=$!
    win=$(timeout 20 xdotool search --sync --onlyvisible --name "$title" | head -1)
    [ -n "$win" ] || { echo "no window for $title"; kill $app $wm; exit 1; }
    xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
    xdotool windowsize "$win" 1200 850 || true
    sleep 2
    if [ "$keys" != "-" ]; then xdotool key $keys; sleep 1; fi
    import -window root "$png"
    xdotool key Escape; sleep 0.3
    wmctrl -c "$title" || true
    for _ in $(seq 100); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
    kill $app 2>/dev/null || true
    kill $wm 2>/dev/null || true
  ' _ "$prog" "$work/appdata-$name" "$title" "$keys" "$out/$name.png" "$@"
  echo "$out/$name.png"
}

shot reading-arabic-rtl arabic.epub - "$work/arabic.epub"
[ -f "$corpus/fb2/help_template_zh_cn.fb2" ] && shot reading-chinese help_template_zh_cn - "$corpus/fb2/help_template_zh_cn.fb2"
[ -f "$corpus/epub/israelsailing.epub" ] && shot reading-hebrew israelsailing - "$corpus/epub/israelsailing.epub"
shot file-menu-ja FolvanePDF alt+f -lang ja
shot file-menu-hi FolvanePDF alt+f -lang hi
