#!/usr/bin/env bash
# Makes two small EPUBs for the script benchmarks and screenshots, in OUTDIR:
#   japanese.epub  a Japanese novel opening, many times over (lang ja)
#   arabic.epub    Arabic chapters with right-to-left page progression
# The texts are public domain (Natsume Soseki, 1905) or made up here.
#
# Usage: bench/make_script_epubs.sh OUTDIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR"; exit 2; }
command -v zip >/dev/null || { echo "zip not found (Debian package zip)"; exit 1; }
out=$(mkdir -p "$1" && cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make_epub NAME LANG PROGRESSION PARAGRAPH CHAPTERS PARAGRAPHS-PER-CHAPTER
make_epub() {
  local name=$1 lang=$2 progression=$3 para=$4 chapters=$5 count=$6 dir
  dir=$work/$name
  mkdir -p "$dir/META-INF" "$dir/OEBPS"
  printf 'application/epub+zip' >"$dir/mimetype"
  cat >"$dir/META-INF/container.xml" <<XML
<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>
<rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>
XML
  local manifest="" spine="" i k body
  for i in $(seq 1 "$chapters"); do
    body=""
    for k in $(seq 1 "$count"); do body+="<p>$para</p>"; done
    cat >"$dir/OEBPS/ch$i.xhtml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xml:lang="$lang"><head><title>$i</title></head>
<body><h1>$i</h1>$body</body></html>
XML
    manifest+="<item id=\"c$i\" href=\"ch$i.xhtml\" media-type=\"application/xhtml+xml\"/>"
    spine+="<itemref idref=\"c$i\"/>"
  done
  cat >"$dir/OEBPS/content.opf" <<XML
<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">
<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">$name</dc:identifier>
<dc:title>$name</dc:title><dc:language>$lang</dc:language></metadata>
<manifest>$manifest</manifest><spine page-progression-direction="$progression">$spine</spine></package>
XML
  (cd "$dir" && rm -f "$out/$name.epub" && zip -q -X0 "$out/$name.epub" mimetype && zip -q -rX9 "$out/$name.epub" META-INF OEBPS)
  echo "$out/$name.epub"
}

make_epub japanese ja ltr \
  "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。吾輩はここで始めて人間というものを見た。しかもあとで聞くとそれは書生という人間中で一番獰悪な種族であったそうだ。" \
  4 12
make_epub arabic ar rtl \
  "كان البحر هادئا في ذلك الصباح، والمراكب الصغيرة تخرج من الميناء واحدا بعد الآخر. وقف البحارة على الرصيف ينتظرون الريح، ويتحدثون عن رحلة عام 2012 التي دامت ثلاثة أيام (من الفجر إلى الغروب)." \
  3 10
