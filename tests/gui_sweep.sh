#!/usr/bin/env bash
# Opens every file of the corpus in the real window (Xvfb with openbox), one
# program run per file: pages down, zooms to 400% (a second start hands the
# zoom over, as another program would), searches a word, and closes the
# window normally. Prints one line per file: whether the program stayed
# alive, how long closing took, how long a second start waited, and the
# longest UI stall (events over 100 ms, from FOLVANE_STALL_MS). Fails on a
# crash, a hang (no window, or not closed within 2 s) or a stall over 1 s.
# Usage: tests/gui_sweep.sh [PROGRAM] [CORPUS]
# Exits 77 (skipped) when the display tools are not installed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prog=${1:-$here/../build/folvanepdf}
corpus=${2:-$here/../../shared/corpus}
for tool in xvfb-run openbox xdotool wmctrl; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -d "$corpus" ] || { echo "SKIP: no corpus at $corpus"; exit 77; }
prog=$(cd "$(dirname "$prog")" && pwd)/$(basename "$prog")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find "$corpus" -type f | sort > "$work/files"

xvfb-run -a -s '-screen 0 1280x900x24' bash -s "$prog" "$work" <<'SWEEP'
set -u
prog=$1 work=$2
openbox >/dev/null 2>&1 & wm=$!
for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
now_ms() { date +%s%3N; }
failures=0 n=0
while IFS= read -r file; do
    n=$((n + 1))
    run="$work/run$n"
    mkdir -m 700 -p "$run/xdg" "$run/appdata"
    export XDG_RUNTIME_DIR="$run/xdg"
    FOLVANE_STALL_MS=100 "$prog" -appdata "$run/appdata" "$file" 2>"$run/log" </dev/null & app=$!
    win=$(timeout 20 xdotool search --sync --onlyvisible --pid "$app" 2>/dev/null | head -1)
    verdict="alive"
    close_ms="-" answer_ms="-"
    if [ -z "$win" ]; then
        if kill -0 "$app" 2>/dev/null; then verdict="HANG (no window)"; kill -KILL "$app"; else verdict="EXITED at start"; fi
    else
        # A password-protected file asks first: the sweep has no password.
        if [ "$(xdotool getwindowname "$win" 2>/dev/null)" = "Enter password" ]; then
            xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
            xdotool key --window "$win" Escape
            sleep 1
            # Start-up ends when its only file did not open.
            if ! kill -0 "$app" 2>/dev/null; then
                wait "$app"; rc=$?
                verdict="password asked; ended when cancelled"
                (( rc > 128 )) && verdict="CRASHED (signal $((rc - 128)))"
                printf '%s: %s\n' "${file#*/corpus/}" "$verdict"
                [ "${verdict#CRASHED}" = "$verdict" ] || failures=$((failures + 1))
                rm -rf "$run"
                continue
            fi
            win=$(timeout 20 xdotool search --sync --onlyvisible --pid "$app" 2>/dev/null | head -1)
        fi
        xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
        sleep 0.5
        for _ in 1 2 3; do xdotool key --window "$win" Next; sleep 0.2; done
        start=$(now_ms)
        timeout 20 "$prog" -appdata "$run/appdata" -zoom 400 "$file" 2>>"$run/log" </dev/null
        answer_ms=$(( $(now_ms) - start ))
        sleep 0.5
        xdotool key --window "$win" ctrl+f; sleep 0.2
        xdotool type --window "$win" "the"; xdotool key --window "$win" Return
        sleep 1
        if ! kill -0 "$app" 2>/dev/null; then
            verdict="DIED"
        else
            start=$(now_ms)
            wmctrl -i -c "$win"
            while kill -0 "$app" 2>/dev/null && (( $(now_ms) - start < 2000 )); do sleep 0.02; done
            if kill -0 "$app" 2>/dev/null; then
                verdict="HANG (not closed within 2 s)"
                kill -KILL "$app"
            else
                close_ms=$(( $(now_ms) - start ))
            fi
        fi
    fi
    wait "$app" 2>/dev/null; rc=$?
    if (( rc > 128 )) && [ "$verdict" = alive -o "$verdict" = DIED ]; then verdict="CRASHED (signal $((rc - 128)))"; fi
    stall=$(sed -n 's/^UI stall: \([0-9]*\) ms.*/\1/p' "$run/log" | sort -n | tail -1)
    worst=$(grep "^UI stall: ${stall:-x} ms" "$run/log" | head -1)
    if [ -n "$stall" ]; then longest="$stall ms (${worst#UI stall: * ms in })"; else longest="under 100 ms"; stall=0; fi
    printf '%s: %s, closed in %s ms, second start %s ms, longest UI stall %s\n' "${file#*/corpus/}" "$verdict" \
        "$close_ms" "$answer_ms" "$longest"
    if [ "$verdict" != alive ] || (( stall > 1000 )); then failures=$((failures + 1)); fi
    rm -rf "$run"
done < "$work/files"
kill "$wm" 2>/dev/null
echo "files: $n, failures: $failures"
(( failures == 0 ))
SWEEP
