#!/usr/bin/env bash
# Builds every fuzz target and runs each for SECONDS, one after the other
# (each uses one core), seeded from the tests' fixtures and the shared
# corpus as its own run script does. Prints a table: target, seconds,
# runs, and whether it found a crash (the run's log and artifacts say
# which input). With TARGET names only those run.
# Usage: tests/fuzz/run-all.sh SECONDS [TARGET...]
set -uo pipefail
secs=${1:?usage: run-all.sh SECONDS [TARGET...]}
shift
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
logs="$root/build-fuzz/logs"
mkdir -p "$logs"
all=(settings dde djvu tga comic html css mobi tcr fb2 epub json ps_comments page_labels xps)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

wants() { local t; for t in "${targets[@]}"; do [ "$t" = "$1" ] && return 0; done; return 1; }
build() {  # script, targets it builds
    local script=$1; shift
    local t
    for t in "$@"; do
        if wants "$t"; then "$here/$script" >"$logs/build-$script.log" 2>&1 || { echo "build failed: $script"; cat "$logs/build-$script.log"; exit 1; }; return; fi
    done
}
build build_djvu_fuzz.sh djvu
build build_comic_fuzz.sh tga comic
build build_markup_fuzz.sh html css
build build_ebook_fuzz.sh mobi tcr fb2 epub
build build_doc_fuzz.sh json ps_comments page_labels xps

run() {
    case "$1" in
        settings) "$here/run_settings_fuzz.sh" "$secs" ;;  # builds itself
        dde) "$here/run_dde_fuzz.sh" "$secs" ;;            # builds itself
        djvu) "$here/run_djvu_fuzz.sh" "$secs" ;;
        tga | comic) "$here/run_comic_fuzz.sh" "$1" "$secs" ;;
        html | css) "$here/run_markup_fuzz.sh" "$1" "$secs" ;;
        mobi | tcr | fb2 | epub) "$here/run_ebook_fuzz.sh" "$1" "$secs" ;;
        json | ps_comments | page_labels | xps) "$here/run_doc_fuzz.sh" "$1" "$secs" ;;
        *) echo "unknown target $1"; return 2 ;;
    esac
}

printf '%-12s %8s %12s  %s\n' target seconds runs result
failed=0
for t in "${targets[@]}"; do
    start=$(date +%s)
    run "$t" >"$logs/$t.log" 2>&1
    code=$?
    took=$(( $(date +%s) - start ))
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$t.log" | tail -1)
    result="no crash"
    if [ "$code" != 0 ] || grep -q "^==[0-9]*==ERROR\|deadly signal\|Test unit written" "$logs/$t.log"; then
        result="CRASH (exit $code; see $logs/$t.log)"
        failed=$((failed + 1))
    fi
    printf '%-12s %8s %12s  %s\n' "$t" "$took" "${runs:-?}" "$result"
done
exit $(( failed > 0 ))
