#!/bin/sh
# Runs one fuzz target for the given seconds on one core:
#   tests/fuzz/run.sh html 600     (or: css)
# The corpus grows in build-fuzz/corpus-NAME, seeded from tests/fuzz/seeds-NAME.
set -e
name=${1:?html or css}
secs=${2:-600}
here=$(cd "$(dirname "$0")" && pwd)
out="$(cd "$here/../.." && pwd)/build-fuzz"
mkdir -p "$out/corpus-$name"
cd "$out"
exec "./fuzz_$name" -max_total_time="$secs" -max_len=65536 -timeout=10 -rss_limit_mb=1024 \
    -print_final_stats=1 "corpus-$name" "$here/seeds-$name"
