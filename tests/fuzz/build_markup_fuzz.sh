#!/bin/sh
# Builds the libFuzzer targets of the ebook markup readers into build-fuzz/
# (outside CMake and CTest). Run from anywhere:
#   tests/fuzz/build_markup_fuzz.sh && tests/fuzz/run_markup_fuzz.sh html 600 &&
#   tests/fuzz/run_markup_fuzz.sh css 600
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/fuzz_env.sh"
common="$root/src/ebook/HtmlTags.cpp $root/src/ebook/HtmlEntities.cpp $root/src/ebook/HtmlTokenizer.cpp
        $root/src/ebook/PoolAllocator.cpp $root/src/utils/StrUtil.cpp $root/src/utils/CodePage.cpp"
clang++ $flags -o "$out/fuzz_html" "$here/fuzz_html.cpp" $common \
    "$root/src/ebook/HtmlDomParser.cpp" -lutf8proc -luchardet
clang++ $flags -o "$out/fuzz_css" "$here/fuzz_css.cpp" $common \
    "$root/src/ebook/CssReader.cpp" "$root/src/ebook/StyleRules.cpp" -lutf8proc -luchardet
echo "built $out/fuzz_html $out/fuzz_css"
