#!/bin/sh
# Builds the command-language fuzz target with clang's libFuzzer and runs it
# for the given number of seconds (default 600). Not part of the test run.
# Usage: tests/fuzz/run_dde_fuzz.sh [seconds] [extra libFuzzer options]
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${FUZZ_OUT:-/tmp/folvane-fuzz-dde}
seconds=${1:-600}
[ $# -gt 0 ] && shift
mkdir -p "$out/corpus" "$out/artifacts"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/src" "$here/dde_commands_fuzz.cpp" \
    "$root/src/app/DdeCommands.cpp" \
    "$root/src/app/BracketTree.cpp" "$root/src/app/RecordSchema.cpp" \
    "$root/src/app/Settings.cpp" "$root/src/utils/StrUtil.cpp" \
    -lutf8proc -o "$out/dde_commands_fuzz"
# Seeds: one payload per command form, as a second start would send them.
python3 - "$out/corpus" <<'PY'
import sys
seeds = [
    '[Open("/tmp/a.pdf", 0, 1, 0)][GotoPage("/tmp/a.pdf", 3)]',
    '[Open("/tmp/a.pdf")][GotoNamedDest("/tmp/a.pdf", "chap")]',
    '[SetView("/tmp/a.pdf", "continuous facing", 125.50, 10, 20)]',
    '[SetView("/tmp/a.pdf","fit width",-2)]',
    '[ForwardSearch("/tmp/a.pdf", "/tmp/a.tex", 12, 0, 0, 1)]',
    '[ForwardSearch("/tmp/a.tex",12,3)][ForwardSearch("/tmp/a.tex",12,3,1,1)]',
    '[ForwardSearch("/tmp/a.pdf","/tmp/a.tex",12,3)] [Open("x")]',
]
for i, s in enumerate(seeds):
    open(f"{sys.argv[1]}/seed{i}", "wb").write(s.encode("utf-16-le") + b"\0\0")
PY
exec "$out/dde_commands_fuzz" -max_total_time="$seconds" -max_len=4096 \
    -dict="$here/dde.dict" -artifact_prefix="$out/artifacts/" "$@" "$out/corpus"
