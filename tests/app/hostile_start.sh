#!/usr/bin/env bash
# The program started with a page that never finishes rendering: its window
# still comes up, a second start hands its file over and ends, and the
# program quits on SIGTERM. Prints how long each step took, in ms.
# Usage: hostile_start.sh PROGRAM
# LIMIT_MS (default 20000) bounds every step; bench/hostile_page.sh runs it
# with the program's own goals.
set -euo pipefail
prog=${1:?usage: hostile_start.sh PROGRAM}
here=$(cd "$(dirname "$0")" && pwd)
limit=${LIMIT_MS:-20000}
window_limit=${WINDOW_LIMIT_MS:-$limit}
answer_limit=${ANSWER_LIMIT_MS:-$limit}
exit_limit=${EXIT_LIMIT_MS:-$limit}

work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fi
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/run" "$work/appdata"
"$here/make_form_bomb.sh" "$work/hostile.pdf"
"$here/make_form_bomb.sh" "$work/other.pdf" 2 2

now_ms() { date +%s%3N; }
# The instance channel lives in XDG_RUNTIME_DIR: a private one keeps this
# run apart from any other copy of the program.
export XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=offscreen FOLVANE_TIMELINE=1
start=$(now_ms)
"$prog" -appdata "$work/appdata" "$work/hostile.pdf" 2>"$work/first.log" &
pid=$!
while ! grep -q "main loop" "$work/first.log"; do
    if ! kill -0 "$pid" 2>/dev/null; then echo "FAIL: the program ended at start-up"; cat "$work/first.log"; exit 1; fi
    if (( $(now_ms) - start > window_limit )); then echo "FAIL: no window after ${window_limit} ms"; exit 1; fi
    sleep 0.02
done
window_ms=$(( $(now_ms) - start ))

start=$(now_ms)
code=0
timeout $(( answer_limit / 1000 + 1 )) "$prog" -appdata "$work/appdata" "$work/other.pdf" 2>"$work/second.log" || code=$?
answer_ms=$(( $(now_ms) - start ))
if [ "$code" != 1 ]; then echo "FAIL: the second start exited with $code, not 1 (handed over)"; cat "$work/second.log"; exit 1; fi

start=$(now_ms)
kill -TERM "$pid"
while kill -0 "$pid" 2>/dev/null; do
    if (( $(now_ms) - start > exit_limit )); then echo "FAIL: still running ${exit_limit} ms after SIGTERM"; exit 1; fi
    sleep 0.01
done
exit_ms=$(( $(now_ms) - start ))
wait "$pid" || code=$?
pid=
echo "window shown: ${window_ms} ms; second start answered: ${answer_ms} ms; exit after SIGTERM: ${exit_ms} ms"
fail=0
(( window_ms <= window_limit )) || { echo "FAIL: window after ${window_ms} ms (limit ${window_limit})"; fail=1; }
(( answer_ms <= answer_limit )) || { echo "FAIL: second start took ${answer_ms} ms (limit ${answer_limit})"; fail=1; }
exit "$fail"
