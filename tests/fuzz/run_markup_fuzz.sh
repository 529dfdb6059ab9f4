#!/bin/sh
# Runs one fuzz target for the given seconds on one core:
#   tests/fuzz/run_markup_fuzz.sh html 600     (or: css)
# The corpus grows in build-fuzz/corpus-NAME, seeded from tests/fuzz/seeds-NAME
# and, for html, from the shared corpus's HTML and FB2 books (read, not copied).
set -e
name=${1:?html or css}
secs=${2:-600}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out="$root/build-fuzz"
mkdir -p "$out/corpus-$name"
seeds="$here/seeds-$name"
if [ "$name" = html ]; then
    for d in html fb2; do
        [ -d "$root/../shared/corpus/$d" ] && seeds="$seeds $root/../shared/corpus/$d"
    done
fi
cd "$out"
exec "./fuzz_$name" -max_total_time="$secs" -max_len=65536 -timeout=10 -rss_limit_mb=1024 \
    -print_final_stats=1 "corpus-$name" $seeds
