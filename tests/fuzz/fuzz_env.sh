# Sourced by the build_*_fuzz.sh scripts (after they set "here"): the
# repository root, the build-fuzz/ folder the targets go to, and the compiler
# flags every target is built with (libFuzzer, AddressSanitizer, UBSan).
root=$(cd "$here/../.." && pwd)
out="$root/build-fuzz"
mkdir -p "$out"
flags="-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I$root/src"
