#!/bin/sh
# Runs the DjVu readers' fuzz target for the given seconds on one core:
#   tests/fuzz/run_djvu_fuzz.sh 600
# The corpus grows in build-fuzz/corpus-djvu, seeded from tests/fuzz/seeds-djvu
# and the shared corpus's DjVu files (read in place, not copied).
set -e
secs=${1:-600}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out="$root/build-fuzz"
mkdir -p "$out/corpus-djvu"
seeds="$here/seeds-djvu"
[ -d "$root/../shared/corpus/djvu" ] && seeds="$seeds $root/../shared/corpus/djvu"
cd "$out"
export LSAN_OPTIONS="suppressions=$here/djvu-lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
exec ./fuzz_djvu -max_total_time="$secs" -max_len=65536 -timeout=10 -rss_limit_mb=1024 \
    -print_final_stats=1 corpus-djvu $seeds
