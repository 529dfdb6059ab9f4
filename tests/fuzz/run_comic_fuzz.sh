#!/bin/sh
# Runs one image or comic fuzz target for the given seconds on one core,
# niced and one heavy job at a time on the machine:
#   tests/fuzz/run_comic_fuzz.sh tga 600     (or: comic)
# The corpus grows in build-fuzz/corpus-NAME, seeded from the shared corpus
# (TGA images; comic archives and EPUBs), read in place.
set -e
name=${1:?tga or comic}
secs=${2:-600}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out="$root/build-fuzz"
corpus="$root/../shared/corpus"
mkdir -p "$out/corpus-$name" "$out/seeds-$name"
# Seeds are copied file by file: the fuzzer reads folders, not single files.
if [ "$name" = tga ]; then
    for f in "$corpus"/images/*.tga; do [ -f "$f" ] && cp -n "$f" "$out/seeds-$name/"; done
    # Longer inputs only make larger pictures of the same code paths.
    max=8192
else
    for f in "$corpus"/cbz/komga-* "$corpus"/cbr/*.cbr "$corpus"/cb7/*.cb7 "$corpus"/cbt/*.cbt \
             "$corpus"/cbz/Captain* "$corpus"/epub/okular-contents.epub "$root"/tests/fixtures/archives/*.zip; do
        [ -f "$f" ] && cp -n "$f" "$out/seeds-$name/$(basename "$f" | tr ' #' '__')"
    done
    max=65536
fi
cd "$out"
exec flock /tmp/folvane-heavy.lock nice -n 10 "./fuzz_$name" -max_total_time="$secs" -max_len=$max \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "corpus-$name" "seeds-$name"
