#!/usr/bin/env bash
# Installs every Debian package the viewer, its tests, benchmarks and fixture
# tools need. Safe to run again: it only installs what is missing.
# With --bench it also installs the peer programs the benchmarks under bench/
# time us against (not needed to build or test).
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential pkg-config cmake ninja-build ccache clang lld libclang-rt-14-dev
  # document libraries
  libmupdf-dev libfreetype-dev libharfbuzz-dev libjpeg-dev libopenjp2-7-dev
  libjbig2dec0-dev libgumbo-dev libmujs-dev zlib1g-dev libdjvulibre-dev
  libchm-dev libunarr-dev libwebp-dev libsynctex-dev libfontconfig-dev
  libuchardet-dev libutf8proc-dev libarchive-dev libgif-dev libjxr-dev
  # planar and other TIFF layouts that MuPDF's own reader refuses
  libtiff-dev
  # printing to CUPS queues
  libcups2-dev
  # user interface; qt6-svg-dev draws the toolbar's own SVG icons
  qt6-base-dev qt6-svg-dev
  # fonts for ebooks and the interface: Noto covers the scripts the Latin
  # fonts lack (Arabic, Hebrew, Devanagari, Tamil... and Chinese, Japanese,
  # Korean), as fallback for book text and for translated menus
  fonts-dejavu-core fonts-liberation2 fonts-noto-core fonts-noto-cjk
  # external programs: PostScript conversion, MuPDF's own tools (benchmarks)
  ghostscript mupdf-tools shared-mime-info xdg-utils time
  # Japanese fonts behind Ghostscript's CID font map (PostScript naming
  # HeiseiMin, HeiseiKakuGo, Ryumin ...)
  fonts-ipafont-gothic fonts-ipafont-mincho
  # tests: GoogleTest, display-less screenshots, fixture makers
  libgtest-dev libgmock-dev xvfb xauth djvulibre-bin webp zip p7zip-full libjpeg-turbo-progs
  libopenjp2-tools
  fp-utils
  # tests: a private CUPS server with a PDF queue; pdfinfo, pdftotext, pdftoppm read its output
  cups-daemon cups-client cups-ipp-utils printer-driver-cups-pdf poppler-utils
  # tests: a window manager and the tools a user session under Xvfb is driven with
  openbox xdotool wmctrl x11-utils
  # tests: forward and inverse search on pdflatex output (brings the synctex
  # tool the results are checked against), and an editor to search back into
  texlive-latex-base neovim
  # desktop install: PNG icons from the SVG at build time, and the install test's validators
  librsvg2-bin desktop-file-utils appstream
)
if [ "${1:-}" = --bench ]; then
  # bench/first_paint.sh: MuPDF's X11 viewer, the start-up time to beat, and
  # what the shared first-paint tool builds its screen probe with
  PACKAGES+=(mupdf libx11-dev libxext-dev dbus imagemagick)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
