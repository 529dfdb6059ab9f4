#!/bin/sh
# Builds the libFuzzer targets of document parts the engines read
# themselves into build-fuzz/ (outside CMake and CTest), with
# AddressSanitizer and UBSan:
#   fuzz_json         the JSON reader
#   fuzz_ps_comments  the DSC comments of PostScript files
#   fuzz_page_labels  PDF page labels from number-tree ranges
#   fuzz_xps          XPS packages: parts, relationships, FixedPage names
#                     and sizes, core properties (over MuPDF's ZIP reader)
# Then: tests/fuzz/run_doc_fuzz.sh NAME 600 (NAME: json, ps_comments,
# page_labels, xps)
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/fuzz_env.sh"
e=$root/src/engines
u=$root/src/utils
mupdf="-lmupdf -lmupdf-third -lmujs -lgumbo -ljbig2dec -ljpeg $(pkg-config --libs harfbuzz freetype2 libopenjp2 zlib) -lm"
clang++ $flags -o "$out/fuzz_json" "$here/fuzz_json.cpp" "$u/JsonParser.cpp"
clang++ $flags -o "$out/fuzz_ps_comments" "$here/fuzz_ps_comments.cpp" "$e/PsComments.cpp"
clang++ $flags -o "$out/fuzz_page_labels" "$here/fuzz_page_labels.cpp" "$e/PdfPageLabels.cpp" "$u/StrUtil.cpp" -lutf8proc
clang++ $flags -o "$out/fuzz_xps" "$here/fuzz_xps.cpp" "$e/XpsPackage.cpp" "$u/StrUtil.cpp" $mupdf -lutf8proc
echo "built $out/fuzz_json $out/fuzz_ps_comments $out/fuzz_page_labels $out/fuzz_xps"
