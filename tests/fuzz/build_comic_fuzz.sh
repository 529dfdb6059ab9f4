#!/bin/sh
# Builds the libFuzzer targets of the image and comic-book readers into
# build-fuzz/ (outside CMake and CTest), with AddressSanitizer and UBSan:
#   fuzz_tga     our TGA reader and the image header readers
#   fuzz_comic   archives (libarchive, unarr), comments, ComicInfo.xml,
#                ComicBookInfo and page headers
# Then: tests/fuzz/run_comic_fuzz.sh tga 600 && tests/fuzz/run_comic_fuzz.sh comic 600
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/fuzz_env.sh"
headers="$root/src/engines/ImageHeaders.cpp $root/src/utils/ImageSniff.cpp $root/src/utils/StrUtil.cpp"
clang++ $flags -o "$out/fuzz_tga" "$here/fuzz_tga.cpp" "$root/src/engines/TgaReader.cpp" $headers \
    -lwebp -lutf8proc
clang++ $flags -o "$out/fuzz_comic" "$here/fuzz_comic.cpp" $headers \
    "$root/src/utils/ArchiveFile.cpp" "$root/src/utils/ArchiveHeaders.cpp" "$root/src/utils/FileUtil.cpp" \
    "$root/src/utils/JsonParser.cpp" "$root/src/engines/ComicMetadata.cpp" \
    "$root/src/ebook/HtmlTokenizer.cpp" "$root/src/ebook/HtmlEntities.cpp" "$root/src/ebook/HtmlTags.cpp" \
    "$root/src/utils/CodePage.cpp" \
    $(pkg-config --cflags --libs libarchive) -lunarr -lwebp -lutf8proc -luchardet
echo "built $out/fuzz_tga $out/fuzz_comic"
