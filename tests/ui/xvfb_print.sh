#!/usr/bin/env bash
# Printing as a user at a real X display, to a private CUPS server with a
# cups-pdf queue made the default: `-print-dialog -exit-when-done` shows the
# print dialog, Return prints, the program ends after its job and the
# queue's output has the document's pages. The exit code is start-up's
# failure count, which starts at 1: 1 when the file opened.
# Usage: xvfb_print.sh PROGRAM
# Exits 77 (skipped) when the display tools, cupsd or cups-pdf are missing,
# or /etc/cups cannot take the queue's output setting.
set -euo pipefail
prog=${1:?usage: xvfb_print.sh PROGRAM}
for tool in xvfb-run openbox xdotool wmctrl mutool lpadmin pdfinfo /usr/sbin/cupsd; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
[ -r "$ppd" ] || { echo "SKIP: no cups-pdf"; exit 77; }
[ -w /etc/cups ] || { echo "SKIP: /etc/cups is not writable"; exit 77; }

work=$(mktemp -d /tmp/fxpXXXXXX)
chmod 755 "$work"
queue="FX$$"
cupsd_pid=""
cleanup() {
  [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
  rm -f "/etc/cups/cups-pdf-$queue.conf"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work"/{spool,cache,state,log,out,appdata,run}
chmod 700 "$work/run"
cat > "$work/cupsd.conf" <<CONF
Listen $work/s
LogLevel warn
WebInterface No
Browsing Off
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat > "$work/cups-files.conf" <<CONF
ServerRoot $work
RequestRoot $work/spool
CacheDir $work/cache
StateDir $work/state
ErrorLog $work/log/error_log
AccessLog $work/log/access_log
PageLog $work/log/page_log
User lp
Group lp
SystemGroup root
ServerBin /usr/lib/cups
DataDir /usr/share/cups
CONF
/usr/sbin/cupsd -f -c "$work/cupsd.conf" -s "$work/cups-files.conf" >/dev/null 2>&1 &
cupsd_pid=$!
export CUPS_SERVER="$work/s"
for _ in $(seq 100); do lpstat -r >/dev/null 2>&1 && break; sleep 0.1; done
echo "Out $work/out" > "/etc/cups/cups-pdf-$queue.conf"
lpadmin -p "$queue" -E -v "cups-pdf:/$queue" -P "$ppd" 2>/dev/null
lpadmin -d "$queue"

printf '%%MediaBox 0 0 612 792\n0 0 1 rg 100 100 200 200 re f\n' > "$work/page.txt"
mutool create -o "$work/three.pdf" "$work/page.txt" "$work/page.txt" "$work/page.txt"
export XDG_RUNTIME_DIR="$work/run"

xvfb-run -a -s '-screen 0 1280x900x24' bash -c '
  set -u
  openbox >/dev/null 2>&1 & wm=$!
  for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
  "$1" -appdata "$2" -print-dialog -exit-when-done "$3" & app=$!
  win=$(timeout 30 xdotool search --sync --onlyvisible --name "^Print$" | head -1)
  [ -n "$win" ] || { echo "no print dialog"; kill $app $wm; exit 1; }
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
  sleep 0.5
  xdotool key Return
  for _ in $(seq 300); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
  if kill -0 $app 2>/dev/null; then echo "did not exit after printing"; kill $app; kill $wm; exit 1; fi
  wait $app; rc=$?
  kill $wm 2>/dev/null
  [ $rc = 1 ] || { echo "exit code $rc"; exit 1; }
' _ "$prog" "$work/appdata" "$work/three.pdf"

# The job reaches cups-pdf's output once the queue has run it.
for _ in $(seq 300); do
  out=$(ls "$work"/out/*.pdf 2>/dev/null | head -1 || true)
  [ -n "$out" ] && [ "$(lpstat -o "$queue" | wc -l)" = 0 ] && break
  sleep 0.1
done
[ -n "${out:-}" ] || { echo "no output from the queue"; exit 1; }
pages=$(pdfinfo "$out" | awk '/^Pages:/ { print $2 }')
echo "printed pages: $pages"
[ "$pages" = 3 ]
