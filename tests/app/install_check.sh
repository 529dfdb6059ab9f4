#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop user
# gets: a valid menu entry and AppStream file, the icons, a program that runs
# from the prefix with its private library and keeps its settings in the XDG
# data folder, and "-register-for-pdf" making it the default PDF reader
# (refused for a portable copy and under restrictions).
# Usage: install_check.sh BUILD_DIR
set -uo pipefail
build=$1
for tool in desktop-file-validate appstreamcli xdg-mime; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing (scripts/install-deps.sh)"; exit 77; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; echo "FAIL: install"; exit 1; }
share=$prefix/share

desktop-file-validate "$share/applications/folvanepdf.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$share/metainfo/folvanepdf.metainfo.xml" >"$tmp/as.log" 2>&1 \
  || { cat "$tmp/as.log"; fail "appstreamcli validate"; }
[ -s "$share/mime/packages/folvanepdf.xml" ] || fail "shared-mime-info package missing"
[ -d "$share/folvanepdf/translations" ] || fail "translations folder missing"
built=$(ls "$build/translations" 2>/dev/null | grep -c '\.lang$')
installed=$(ls "$share/folvanepdf/translations" | grep -c '\.lang$')
[ "$installed" = "$built" ] || fail "$installed translation tables installed, $built built"

# Icons: the SVG, and every PNG size as a PNG of that size.
[ -s "$share/icons/hicolor/scalable/apps/folvanepdf.svg" ] || fail "SVG icon missing"
for size in 16 22 24 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/folvanepdf.png
  if [ ! -s "$png" ]; then fail "icon $png missing"; continue; fi
  sig=$(od -An -tx1 -N8 "$png" | tr -d ' \n')
  [ "$sig" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
  w=$(od -An -tu1 -j16 -N4 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
  [ "$w" = "$size" ] || fail "$png is $w pixels wide, not $size"
done

# The program runs from the prefix: its library through the RPATH alone.
exe=$prefix/bin/folvanepdf
rpath=$(readelf -d "$exe" | grep -E 'R(UN)?PATH')
grep -q '\$ORIGIN/../lib/folvanepdf' <<<"$rpath" || fail "RPATH: $rpath"
[ -f "$prefix/lib/folvanepdf/libfolvane_core.so" ] || fail "core library not in lib/folvanepdf"
# The window module, loaded by the program when it shows windows, finds the
# core beside itself.
gui=$prefix/lib/folvanepdf/libfolvane_gui.so
if [ -f "$gui" ]; then
  # Read whole first: with pipefail, grep -q leaving early fails the pipe.
  deps=$(ldd "$gui")
  grep -q "libfolvane_core.so => $prefix/lib/folvanepdf/" <<<"$deps" || fail "window module does not find the core: $(grep folvane <<<"$deps")"
  ! grep -q "not found" <<<"$deps" || fail "window module: $(grep 'not found' <<<"$deps")"
else
  fail "window module not in lib/folvanepdf"
fi

# A two-page PDF kept in the install folder, with a correct cross-reference table.
pdf=$share/folvanepdf/install-check.pdf
{
  objs=("<< /Type /Catalog /Pages 2 0 R >>"
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents 5 0 R >>"
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 5 0 R >>"
        "<< /Length 20 >>
stream
0 0 1 rg 10 10 80 80 re f
endstream")
  out="%PDF-1.4"$'\n'
  offsets=()
  for i in "${!objs[@]}"; do
    offsets+=(${#out})
    out+="$((i + 1)) 0 obj"$'\n'"${objs[$i]}"$'\n'"endobj"$'\n'
  done
  xref=${#out}
  out+="xref"$'\n'"0 $(( ${#objs[@]} + 1 ))"$'\n'"0000000000 65535 f "$'\n'
  for o in "${offsets[@]}"; do out+=$(printf '%010d 00000 n ' "$o")$'\n'; done
  out+="trailer"$'\n'"<< /Size $(( ${#objs[@]} + 1 )) /Root 1 0 R >>"$'\n'"startxref"$'\n'"$xref"$'\n'"%%EOF"$'\n'
  printf '%s' "$out"
} >"$pdf"

home=$tmp/home
mkdir -p "$home"
run_env=(env -i "HOME=$home" "XDG_DATA_HOME=$tmp/xdgdata" "XDG_CONFIG_HOME=$tmp/xdgconfig"
         "XDG_DATA_DIRS=$share:/usr/local/share:/usr/share" "PATH=$prefix/bin:/usr/local/bin:/usr/bin:/bin"
         "QT_QPA_PLATFORM=offscreen")
"${run_env[@]}" "$exe" -bench "$pdf" >"$tmp/bench.out" 2>&1
rc=$?
[ $rc = 1 ] || fail "-bench exit code $rc"
grep -q "Starting: $pdf" "$tmp/bench.out" || fail "-bench did not start"
grep -q "page count: 2" "$tmp/bench.out" || fail "-bench did not load both pages"
grep -q "pagerender   2:" "$tmp/bench.out" || fail "-bench did not render page 2"
if grep -q "Error" "$tmp/bench.out"; then fail "-bench reported an error"; fi
# Installed: the settings go to the XDG data folder, nothing beside the program.
[ -f "$tmp/xdgdata/FolvanePDF/FolvanePDF-settings.txt" ] || fail "no settings file in \$XDG_DATA_HOME/FolvanePDF"
ls "$prefix/bin" | grep -qv '^folvanepdf$' && fail "files written beside the installed program: $(ls "$prefix/bin")"

# Default PDF reader. A generic session, so xdg-mime uses mimeapps.list.
# Another viewer is the user's default to begin with: with no choice made,
# xdg-mime would already name any desktop file that lists the type.
mkdir -p "$tmp/xdgdata/applications" "$tmp/xdgconfig"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=true %%f\nMimeType=application/pdf;\n' \
  >"$tmp/xdgdata/applications/other-viewer.desktop"
printf '[Default Applications]\napplication/pdf=other-viewer.desktop\n' >"$tmp/xdgconfig/mimeapps.list"
query() { "${run_env[@]}" xdg-mime query default application/pdf; }
before=$(query)
[ "$before" = other-viewer.desktop ] || fail "the other viewer is not the default to begin with: '$before'"

# A portable copy (no share/folvanepdf beside its bin) is refused.
portable=$tmp/portable
mkdir -p "$portable/bin" "$portable/lib"
cp "$exe" "$portable/bin/"
cp -r "$prefix/lib/folvanepdf" "$portable/lib/"
"${run_env[@]}" "$portable/bin/folvanepdf" -register-for-pdf >"$tmp/portable.out" 2>&1
rc=$?
[ $rc = 1 ] || fail "portable -register-for-pdf exit code $rc"
grep -q "portable mode" "$tmp/portable.out" || fail "portable refusal not reported: $(cat "$tmp/portable.out")"
[ "$(query)" = "$before" ] || fail "portable copy changed the default"

# Restrictions without RegistryAccess are obeyed.
printf '[Policies]\nDiskAccess = 1\nSavePreferences = 1\n' >"$prefix/bin/folvanepdfrestrict.ini"
"${run_env[@]}" "$exe" -register-for-pdf >"$tmp/restricted.out" 2>&1
rc=$?
rm -f "$prefix/bin/folvanepdfrestrict.ini"
[ $rc = 1 ] || fail "restricted -register-for-pdf exit code $rc"
grep -q "not allowed" "$tmp/restricted.out" || fail "restricted refusal not reported: $(cat "$tmp/restricted.out")"
[ "$(query)" = "$before" ] || fail "restricted program changed the default"

# Installed and allowed: it becomes the default, later words ignored.
"${run_env[@]}" "$exe" -register-for-pdf "$pdf" -page 2 >"$tmp/register.out" 2>&1
rc=$?
[ $rc = 1 ] || fail "-register-for-pdf exit code $rc"
[ ! -s "$tmp/register.out" ] || fail "-register-for-pdf complained: $(cat "$tmp/register.out")"
now=$(query)
[ "$now" = folvanepdf.desktop ] || fail "xdg-mime names '$now' after -register-for-pdf"

if [ $fails -ne 0 ]; then
  echo "$fails check(s) failed"
  exit 1
fi
echo "install check passed"
