# Sourced by the *_vs_*.sh scripts: compares whole runs of
# `folvanepdf -bench FILE` with a peer tool over a list of files, using
# bench_process_times (fastest wall time, smallest CPU time of $REPEAT runs).
#
# The caller defines peer_command FILE (prints nothing, runs the peer) and
# calls: compare_whole_runs PEER_LABEL FILE...
# Prints per file the page count, wall and CPU milliseconds of both, their
# ratios (ours / peer), the totals, and our start-up alone (the program
# started with a file that does not exist), which every run of ours includes.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${FOLVANE_BIN:-$root/build/folvanepdf}
timer=${FOLVANE_TIMER:-$root/build/bench/bench_process_times}
repeat=${REPEAT:-5}
[ -x "$bin" ] || { echo "build the program first: $bin"; exit 1; }
[ -x "$timer" ] || { echo "build the benchmarks first: $timer"; exit 1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }
add() { awk -v a="$1" -v b="$2" 'BEGIN { print a + b }'; }

compare_whole_runs() {
  local label=$1
  shift
  printf "%-26s %5s | %9s %9s | %9s %9s | %6s %6s\n" file pages "wall ms" "cpu ms" \
    "$label wall" "$label cpu" "wall x" "cpu x"
  local tw=0 tc=0 pw=0 pc=0
  for f in "$@"; do
    [ -f "$f" ] || { echo "skipping missing $f"; continue; }
    local pages ow oc pw1 pc1 _
    pages=$("$bin" -bench "$f" 2>&1 >/dev/null | awk '/^page count:/ { print $3 }' || true)
    read -r ow oc _ < <("$timer" "$repeat" "$bin" -bench "$f")
    read -r pw1 pc1 _ < <(peer_command "$f")
    printf "%-26s %5s | %9s %9s | %9s %9s | %6s %6s\n" "$(basename "$f" | cut -c1-26)" "${pages:-?}" \
      "$ow" "$oc" "$pw1" "$pc1" "$(ratio "$ow" "$pw1")" "$(ratio "$oc" "$pc1")"
    tw=$(add "$tw" "$ow"); tc=$(add "$tc" "$oc"); pw=$(add "$pw" "$pw1"); pc=$(add "$pc" "$pc1")
  done
  printf "%-26s %5s | %9s %9s | %9s %9s | %6s %6s\n" total "" "$tw" "$tc" "$pw" "$pc" \
    "$(ratio "$tw" "$pw")" "$(ratio "$tc" "$pc")"
  local sw sc _
  read -r sw sc _ < <("$timer" "$repeat" "$bin" -bench /nonexistent/file)
  echo "our start-up alone (in every run above): wall $sw ms, cpu $sc ms"
}
