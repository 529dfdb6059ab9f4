#!/bin/sh
# Builds the libFuzzer targets of the ebook readers into build-fuzz/ (outside
# CMake and CTest), with AddressSanitizer and UBSan, and writes the seeds
# made from the test fixtures:
#   tests/fuzz/build_ebook_fuzz.sh && tests/fuzz/run_ebook_fuzz.sh mobi 600
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/fuzz_env.sh"
e="$root/src/ebook"
u="$root/src/utils"
common="$e/EbookDoc.cpp $e/EbookUtil.cpp $e/HtmlTags.cpp $e/HtmlEntities.cpp $e/HtmlTokenizer.cpp
        $e/HtmlDomParser.cpp $e/PoolAllocator.cpp $u/CodePage.cpp $u/StrUtil.cpp $u/FileUtil.cpp"
libs="-luchardet -lutf8proc"
archive="$u/ArchiveFile.cpp $u/ArchiveHeaders.cpp -larchive -lunarr"
clang++ $flags -o "$out/fuzz_mobi" "$here/fuzz_mobi.cpp" $common $e/MobiBook.cpp $e/PdbReader.cpp \
    $e/PalmDecompress.cpp $e/PalmBook.cpp $u/ImageSniff.cpp $libs
clang++ $flags -o "$out/fuzz_tcr" "$here/fuzz_tcr.cpp" $common $e/TextBook.cpp $libs
clang++ $flags -o "$out/fuzz_fb2" "$here/fuzz_fb2.cpp" $common $e/Fb2Book.cpp $archive $libs
clang++ $flags -o "$out/fuzz_epub" "$here/fuzz_epub.cpp" $common $e/EpubBook.cpp $archive $libs
# Seeds from the test fixtures' encoders (an ordinary build).
clang++ -std=c++20 -O1 -I"$root/tests/ebook" -I"$root/tests/support" -o "$out/make_ebook_seeds" \
    "$here/make_ebook_seeds.cpp" "$root/tests/ebook/PalmFixtures.cpp" \
    "$root/tests/support/ArchiveFixtures.cpp" -lz
mkdir -p "$out/seeds-mobi"
"$out/make_ebook_seeds" "$out"
echo "built $out/fuzz_mobi $out/fuzz_tcr $out/fuzz_fb2 $out/fuzz_epub"
