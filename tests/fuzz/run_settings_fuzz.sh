#!/bin/sh
# Builds the settings reader fuzz target with clang's libFuzzer and runs it
# for the given number of seconds (default 600). Not part of the test run.
# Usage: tests/fuzz/run_settings_fuzz.sh [seconds] [extra libFuzzer options]
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${FUZZ_OUT:-/tmp/folvane-fuzz-settings}
seconds=${1:-600}
[ $# -gt 0 ] && shift
mkdir -p "$out/corpus" "$out/artifacts"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/src" "$here/settings_reader_fuzz.cpp" \
    "$root/src/app/BracketTree.cpp" "$root/src/app/RecordSchema.cpp" \
    "$root/src/app/Settings.cpp" "$root/src/utils/StrUtil.cpp" \
    -lutf8proc -o "$out/settings_reader_fuzz"
cp "$root"/tests/fixtures/app/*.txt "$out/corpus/"
exec "$out/settings_reader_fuzz" -max_total_time="$seconds" -max_len=16384 \
    -dict="$here/settings.dict" -artifact_prefix="$out/artifacts/" "$@" "$out/corpus"
