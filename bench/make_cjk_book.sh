#!/usr/bin/env bash
# Makes a long Chinese book for bench/ebook_layout.sh: the body of the shared
# corpus's fb2/help_template_zh_cn.fb2 repeated COPIES times (default 60,
# which lays out to well over 500 pages of the benchmark's page size).
#
# Usage: bench/make_cjk_book.sh OUT.fb2 [COPIES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
src=$root/../shared/corpus/fb2/help_template_zh_cn.fb2
[ $# -ge 1 ] || { echo "usage: $0 OUT.fb2 [COPIES]"; exit 2; }
[ -f "$src" ] || { echo "missing $src"; exit 1; }
perl -e '
  local $/; my $s = <STDIN>;
  my ($pre, $body, $post) = $s =~ m{^(.*?<body[^>]*>)(.*?)(</body>.*)$}s or die "no body\n";
  print $pre, $body x $ARGV[0], $post;' "${2:-60}" <"$src" >"$1"
echo "$1"
