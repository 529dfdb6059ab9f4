#!/usr/bin/env bash
# Builds the program and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into their own folder and runs the whole test
# suite there. Any report fails the run: undefined behaviour stops the test
# it happens in, and leaks are reported when a test binary exits.
# Allocations that third-party libraries keep for the life of the process
# are listed in scripts/lsan-suppressions.txt; leaks of our own are fixed,
# not listed there.
# Usage: scripts/check-sanitizers.sh [BUILD-DIR] [ctest arguments...]
# (default build folder: build-sanitizers; JOBS sets the build's -j, default 2)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-sanitizers}
shift || true
cmake -S "$root" -B "$dir" -G Ninja -DFOLVANE_ASAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$dir" -j"${JOBS:-2}"
# No strict_string_checks: it reports libxkbcommon-x11's strndup of a keymap
# name that is not NUL-terminated, which reads within its bounds.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=0:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0
start=$(date +%s)
status=0
ctest --test-dir "$dir" --output-on-failure -j2 "$@" || status=$?
echo "sanitizer test run: $(( $(date +%s) - start )) s, ctest exit $status"
exit "$status"
