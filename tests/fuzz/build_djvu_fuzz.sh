#!/bin/sh
# Builds the libFuzzer target of the DjVu engine's readers into build-fuzz/
# (outside CMake and CTest). Run from anywhere:
#   tests/fuzz/build_djvu_fuzz.sh && tests/fuzz/run_djvu_fuzz.sh 600
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out="$root/build-fuzz"
mkdir -p "$out"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/src" -o "$out/fuzz_djvu" "$here/fuzz_djvu.cpp" \
    "$root/src/engines/DjVuParsing.cpp" "$root/src/engines/DocEngine.cpp" \
    "$root/src/utils/Geometry.cpp" "$root/src/utils/StrUtil.cpp" \
    $(pkg-config --libs ddjvuapi) -lutf8proc
echo "built $out/fuzz_djvu"
