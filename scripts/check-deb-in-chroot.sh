#!/usr/bin/env bash
# Installs the built Debian package into a fresh Debian 12 (minbase) chroot
# with apt, once with and once without recommended packages, and runs the
# benchmark mode there on a PDF. Shows that the package names everything it
# needs. Needs root, debootstrap and the network; takes a few minutes.
# Usage: scripts/check-deb-in-chroot.sh BUILD_DIR [CHROOT_DIR]
set -euo pipefail
build=$(cd "$1" && pwd)
root=${2:-$(mktemp -d /var/tmp/folvane-chroot.XXXXXX)}
deb=$(ls "$build"/folvanepdf_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "no package: run 'cpack -G DEB' in $build first"; exit 1; }
[ -x "$root/bin/bash" ] || debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
cleanup() { umount "$root/proc" "$root/dev" 2>/dev/null || true; }
trap cleanup EXIT
mount --bind /proc "$root/proc"
mount --bind /dev "$root/dev"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/root/folvanepdf.deb"
# A one-page PDF with a correct cross-reference table.
python3 - "$root/root/check.pdf" <<'PY'
import sys
objs = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"]
out, offs = b"%PDF-1.4\n", []
for i, o in enumerate(objs):
    offs.append(len(out))
    out += b"%d 0 obj\n%s\nendobj\n" % (i + 1, o.encode())
x = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
out += b"".join(b"%010d 00000 n \n" % o for o in offs)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, x)
open(sys.argv[1], "wb").write(out)
PY
for recommends in --install-recommends --no-install-recommends; do
  chroot "$root" /bin/bash -euc "
    export DEBIAN_FRONTEND=noninteractive
    apt-get purge -y -q folvanepdf >/dev/null 2>&1 || true
    apt-get autoremove --purge -y -q >/dev/null
    apt-get update -q >/dev/null
    apt-get install -y -q $recommends /root/folvanepdf.deb >/dev/null
    ls /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqxcb.so >/dev/null
    ! ldd /usr/lib/folvanepdf/libfolvane_gui.so | grep 'not found'
    cd /root && QT_QPA_PLATFORM=offscreen folvanepdf -bench check.pdf 2>&1 | grep -q '^Finished'"
  echo "ok: installed with $recommends; -bench ran"
done
