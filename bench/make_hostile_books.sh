#!/usr/bin/env bash
# Makes four FB2 books of hostile text in OUTDIR for bench/ebook_layout.sh:
#   marks.fb2       a letter with 100,000 combining marks
#   embeddings.fb2  200 nested right-to-left embeddings (U+202B)
#   arabic.fb2      a 1 MB Arabic paragraph without a space
#   ideographs.fb2  500 KB of ideographs in one paragraph
# Each should lay out in well under 2 s.
#
# Usage: bench/make_hostile_books.sh OUTDIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR"; exit 2; }
mkdir -p "$1"
perl -CS -e '
  my $dir = shift;
  my %books = (
    "marks" => "a" . ("\x{301}" x 100000) . " b",
    "embeddings" => ("\x{202B}\x{5D0} x " x 200) . "end",
    "arabic" => ("\x{645}\x{631}\x{62D}\x{628}\x{627}" x 100000),
    "ideographs" => ("\x{6F22}\x{5B57}\x{3002}" x 56000),
  );
  for my $name (sort keys %books) {
    open(my $f, ">:encoding(UTF-8)", "$dir/$name.fb2") or die "$dir/$name.fb2: $!";
    print $f "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n",
      "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\"><description><title-info>",
      "<book-title>$name</book-title></title-info></description><body><section><p>",
      $books{$name}, "</p></section></body></FictionBook>\n";
    close($f);
    print "$dir/$name.fb2\n";
  }' "$1"
