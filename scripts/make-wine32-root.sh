#!/bin/bash
# make-wine32-root.sh ROOT
# Makes the root in which the 32-bit tree's programs run: Debian trixie with Wine 10, whose
# i386 loader is started through qemu-i386 (this kernel runs no 32-bit x86 code). Only the
# 32-bit programs are emulated; wineserver and 64-bit helpers run natively, and the prefix
# stays a default 64-bit one, so it runs both kinds. About 4 min and 4 GB the first time;
# later calls return at once. Debian 12's own wine32 must never be installed instead: it
# cannot run here and breaks /usr/bin/wine.
set -euo pipefail
# Resolved first, so that neither a relative path nor a symlink hides mounts or the folder
# that would be deleted.
root=$(realpath -m -- "${1:?usage: make-wine32-root.sh ROOT}")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine32-root.sh"
if reason=$(velkor_root_forbidden "$root" "$(realpath -m -- "$here/..")"); then
    echo "make-wine32-root: not making the 32-bit Wine root in $root: $reason." \
        "Choose another VELKOR_WINE32_ROOT." >&2
    exit 1
fi
# Written before anything else into a folder that this script makes, so that only such a
# folder is ever deleted; .velkor-ready alone marks the roots of earlier versions.
marker=.velkor-wine32-root

# The stamp names this recipe, so that a changed recipe makes the root afresh.
recipe=$(sha256sum "$here/make-wine32-root.sh" | cut -c1-16)
ready() { [ "$(cat "$root/.velkor-ready" 2>/dev/null)" = "$recipe" ]; }
ready && exit 0

mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock 9
ready && exit 0

# Never delete through a mount that is still there (/proc/mounts escapes these four).
escaped=${root//\\/\\134}
escaped=${escaped// /\\040}
escaped=${escaped//$'\t'/\\011}
escaped=${escaped//$'\n'/\\012}
if under=$escaped awk '$2 == ENVIRON["under"] || index($2, ENVIRON["under"] "/") == 1 {found = 1}
        END {exit !found}' /proc/mounts; then
    echo "make-wine32-root: mounts remain under $root; not replacing it" >&2
    exit 1
fi
ours() { [ -d "$root" ] && { [ -f "$root/$marker" ] || [ -f "$root/.velkor-ready" ]; }; }
if [ -e "$root" ] || [ -L "$root" ]; then
    if ! ours; then
        echo "make-wine32-root: $root is in the way and was not made by this script" \
            "(it holds no $marker); nothing deleted. Remove it yourself, or choose another" \
            "VELKOR_WINE32_ROOT." >&2
        exit 1
    fi
    rm -rf --one-file-system -- "$root"
fi
mkdir -- "$root"
echo "Made by scripts/make-wine32-root.sh, which deletes this folder to make it afresh." >"$root/$marker"
echo "make-wine32-root: making the 32-bit Wine root in $root (about 4 min)"

sources=/etc/apt/sources.list.d/debian.sources
mirror=$(awk '/^URIs:/ {print $2; exit}' "$sources" 2>/dev/null || true)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian
log="$root.log"
# debootstrap mounts /proc and /sys inside the target while it works: a namespace of its own
# takes those mounts away with it, even when it fails half way.
if ! "$here/isolated" \
        debootstrap --variant=minbase trixie "$root" "$mirror" >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    exit 1
fi
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

setup='
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
dpkg --add-architecture i386
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
    wine wine64 wine32:i386 qemu-user xvfb x11-utils locales fonts-wqy-microhei
apt-get clean
# The i386 loader runs under the emulator, which passes its own name on as argv[0].
dpkg-divert --local --rename --divert /usr/lib/wine/wine.i386 --add /usr/lib/wine/wine
printf "#!/bin/sh\nexec /usr/bin/qemu-i386 -0 \"\$0\" /usr/lib/wine/wine.i386 \"\$@\"\n" >/usr/lib/wine/wine
chmod 755 /usr/lib/wine/wine
# Three i386 helpers that the package scripts could not run natively.
helpers=/usr/lib/i386-linux-gnu
qemu-i386 $helpers/glib-2.0/glib-compile-schemas /usr/share/glib-2.0/schemas
qemu-i386 $helpers/glib-2.0/gio-querymodules $helpers/gio/modules
qemu-i386 $helpers/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders $(find $helpers/gdk-pixbuf-2.0 -name "*.so" | LC_ALL=C sort) \
    >$helpers/gdk-pixbuf-2.0/2.10.0/loaders.cache
# Wine uses the ANSI code page 936 under this locale.
sed -i "s/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/" /etc/locale.gen
grep -q "^zh_CN.UTF-8 UTF-8" /etc/locale.gen || echo "zh_CN.UTF-8 UTF-8" >>/etc/locale.gen
locale-gen
'
if ! (cd / && velkor_enter_root "$root" -- /bin/bash -c "$setup") >>"$log" 2>&1; then
    tail -n 20 "$log" >&2
    exit 1
fi
rm -f "$log"
echo "$recipe" >"$root/.velkor-ready"
