#!/bin/sh
# Runs one of the targets of build_doc_fuzz.sh for the given seconds on one
# core, niced and one heavy job at a time on the machine:
#   tests/fuzz/run_doc_fuzz.sh xps 600   (or: json, ps_comments, page_labels)
# The corpus grows in build-fuzz/corpus-NAME, seeded from tests/fuzz/seeds-NAME
# and the shared corpus's files of that kind (read in place); crashes land in
# build-fuzz/artifacts-NAME/.
set -e
name=${1:?json, ps_comments, page_labels or xps}
secs=${2:-600}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out="$root/build-fuzz"
shared="$root/../shared/corpus"
mkdir -p "$out/corpus-$name" "$out/artifacts-$name"
seeds=""
[ -d "$here/seeds-$name" ] && seeds="$here/seeds-$name"
case "$name" in
    json) maxlen=16384 ;;
    ps_comments) maxlen=2048; [ -d "$shared/ps" ] && seeds="$seeds $shared/ps" ;;
    page_labels) maxlen=4096 ;;
    xps) maxlen=262144; [ -d "$shared/xps" ] && seeds="$seeds $shared/xps" ;;
    *) echo "unknown target $name"; exit 2 ;;
esac
cd "$out"
exec flock /tmp/folvane-heavy.lock nice -n 10 "./fuzz_$name" -max_total_time="$secs" \
    -max_len=$maxlen -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts-$name/" "corpus-$name" $seeds
