#!/usr/bin/env bash
# A user at a real X display with a window manager: two PDFs open as two
# tabs, the first with an outline, so the frame shows the tab bar, the
# toolbar and the contents pane. F12 hides and shows the pane, Ctrl+Tab
# switches tabs; the window closes normally. With SCREENSHOT=FILE the screen
# is saved there (taken with both tabs, the toolbar and the pane showing).
# Usage: xvfb_panes.sh PROGRAM
# Exits 77 (skipped) when the display tools are not installed.
set -euo pipefail
prog=${1:?usage: xvfb_panes.sh PROGRAM}
for tool in xvfb-run openbox xdotool wmctrl python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
shot=${SCREENSHOT:-}
if [ -n "$shot" ] && ! command -v import >/dev/null; then echo "SKIP: import is not installed"; exit 77; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A 6-page PDF with a nested outline, and a plain 3-page one.
python3 - "$work" <<'PY'
import sys
def pdf(path, pages, outline):
    objs = []
    def add(body): objs.append(body); return len(objs)
    def reserve(): return add(None)
    pages_num = reserve()
    font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
    page_nums = []
    for i, text in enumerate(pages):
        data = "BT /F1 28 Tf 60 700 Td (%s) Tj ET 0.2 0.4 0.8 RG 4 w 60 680 m 500 680 l S" % text
        content = add("<< /Length %d >>\nstream\n%s\nendstream" % (len(data), data))
        page_nums.append(add("<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 %d 0 R >> >> /Contents %d 0 R >>" % (pages_num, font, content)))
    objs[pages_num - 1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % n for n in page_nums), len(page_nums))
    def level(entries, parent):
        nums = [reserve() for _ in entries]
        for i, (title, page, is_open, kids) in enumerate(entries):
            d = "<< /Title (%s) /Parent %d 0 R /Dest [%d 0 R /XYZ null null null]" % (title, parent, page_nums[page - 1])
            if i: d += " /Prev %d 0 R" % nums[i - 1]
            if i + 1 < len(nums): d += " /Next %d 0 R" % nums[i + 1]
            if kids:
                f, l = level(kids, nums[i])
                d += " /First %d 0 R /Last %d 0 R /Count %d" % (f, l, len(kids) if is_open else -len(kids))
            objs[nums[i] - 1] = d + " >>"
        return nums[0], nums[-1]
    extra = ""
    if outline:
        root = reserve()
        f, l = level(outline, root)
        objs[root - 1] = "<< /Type /Outlines /First %d 0 R /Last %d 0 R >>" % (f, l)
        extra = " /Outlines %d 0 R" % root
    cat = add("<< /Type /Catalog /Pages %d 0 R%s >>" % (pages_num, extra))
    out = b"%PDF-1.7\n"
    offs = []
    for i, body in enumerate(objs):
        offs.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (i + 1, body.encode("latin-1"))
    x = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for o in offs: out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, cat, x)
    open(path, "wb").write(out)
w = sys.argv[1]
pdf(w + "/guide.pdf", ["Introduction", "Getting started", "Installing", "Using the viewer", "Keys", "Index"],
    [("Introduction", 1, True, [("Getting started", 2, False, []), ("Installing", 3, False, [])]),
     ("Using the viewer", 4, True, [("Keys", 5, False, [])]),
     ("Index", 6, False, [])])
pdf(w + "/notes.pdf", ["Notes 1", "Notes 2", "Notes 3"], [])
PY
mkdir -p "$work/appdata" "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"

xvfb-run -a -s '-screen 0 1280x900x24' bash -c '
  set -u
  openbox >/dev/null 2>&1 & wm=$!
  for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
  "$1" -appdata "$2" "$3" "$4" & app=$!
  win=$(timeout 20 xdotool search --sync --onlyvisible --name "notes.pdf" | head -1)
  [ -n "$win" ] || { echo "no window"; kill $app $wm; exit 1; }
  xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
  xdotool windowsize "$win" 1100 800 || true
  sleep 0.5
  # Back to the first tab (its pane opens with it), F12 twice, page 2 by the tree.
  xdotool key ctrl+Tab; sleep 0.5
  xdotool key F12; sleep 0.3; xdotool key F12; sleep 0.3
  xdotool key Down; sleep 0.8
  title=$(xdotool getwindowname "$win")
  case "$title" in guide.pdf*) ;; *) echo "wrong tab: $title"; kill $app $wm; exit 1;; esac
  if [ -n "$5" ]; then import -window root "$5"; fi
  wmctrl -c "guide.pdf"
  for _ in $(seq 100); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
  if kill -0 $app 2>/dev/null; then echo "did not close"; kill $app; kill $wm; exit 1; fi
  wait $app; rc=$?
  kill $wm 2>/dev/null
  exit $rc
' _ "$prog" "$work/appdata" "$work/guide.pdf" "$work/notes.pdf" "$shot"

settings="$work/appdata/FolvanePDF-settings.txt"
[ -f "$settings" ] || { echo "no settings file"; exit 1; }
# The tree moved the first document to its second entry.
page=$(awk -v f="$work/guide.pdf" '
  index($0, "FilePath = " f) { inEntry = 1 }
  inEntry && $1 == "PageNo" { print $3; exit }
' "$settings" | tr -d '\r')
echo "remembered page of guide.pdf: ${page:-none}"
[ "$page" = "2" ]
