#!/bin/sh
# Runs one ebook fuzz target for the given seconds on one core, niced and
# one at a time machine-wide:
#   tests/fuzz/run_ebook_fuzz.sh mobi 600     (or: tcr, fb2, epub)
# The corpus grows in build-fuzz/corpus-NAME, seeded from build-fuzz/seeds-NAME
# and the shared corpus's books of that kind (read in place, not copied).
set -e
name=${1:?mobi, tcr, fb2 or epub}
secs=${2:-600}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out="$root/build-fuzz"
shared="$root/../shared/corpus"
mkdir -p "$out/corpus-$name" "$out/seeds-$name" "$out/artifacts-$name"
seeds="$out/seeds-$name"
# Longer inputs only slow the mutations down where the format is a stream.
case $name in
    mobi) dirs="mobi pdb"; maxlen=262144 ;;
    tcr) dirs="tcr txt"; maxlen=32768 ;;
    fb2) dirs="fb2"; maxlen=131072 ;;
    epub) dirs="epub"; maxlen=262144 ;;
esac
for d in $dirs; do
    [ -d "$shared/$d" ] && seeds="$seeds $shared/$d"
done
cd "$out"
exec flock /tmp/folvane-heavy.lock nice -n 10 "./fuzz_$name" -max_total_time="$secs" \
    -max_len=$maxlen -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts-$name/" "corpus-$name" $seeds
