#!/usr/bin/env bash
# A page that never finishes rendering (nested form XObjects) against the
# program's goals: the window shows anyway, a second start is answered
# within 1 s, and the program exits within 2 s of SIGTERM. Prints the times
# of RUNS runs (default 3).
# Usage: bench/hostile_page.sh [PROGRAM]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prog=${1:-$here/../build/folvanepdf}
runs=${RUNS:-3}
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
fails=0
for ((i = 1; i <= runs; i++)); do
    ANSWER_LIMIT_MS=1000 EXIT_LIMIT_MS=2000 WINDOW_LIMIT_MS=20000 \
        "$here/../tests/app/hostile_start.sh" "$prog" || fails=$((fails + 1))
done
echo "runs: $runs, over a goal: $fails"
