#!/usr/bin/env bash
# Whole runs of `folvanepdf -bench FILE` (zoom 1.0, which is 72 dpi for XPS)
# against `mutool draw -r 72`, which opens and renders the same pages with
# the same library without writing them. Goal: ours / mutool <= 1.1. See
# whole_runs.sh for the columns. bench/pdf_vs_mutool.sh FILE.xps gives the
# per-page times of the same runs.
#
# Usage: bench/xps_vs_mutool.sh [FILE.xps|FILE.oxps...]
#   Without arguments: the XPS and OpenXPS files of the shared corpus that
#   open (the non-packages and conformance violations are left out).
# Environment: FOLVANE_BIN, REPEAT (default 5).
set -euo pipefail
source "$(dirname "$0")/whole_runs.sh"
command -v mutool >/dev/null || { echo "mutool not found (Debian package mupdf-tools)"; exit 1; }

peer_command() { "$timer" "$repeat" mutool draw -r 72 "$1"; }

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  for f in "$root"/../shared/corpus/xps/*.xps "$root"/../shared/corpus/xps/*.oxps; do
    case "$(basename "$f")" in Vector1.xps | violation_*) continue ;; esac
    files+=("$f")
  done
fi
compare_whole_runs mutool "${files[@]}"
