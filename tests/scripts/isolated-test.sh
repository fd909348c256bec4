#!/bin/bash
# Mounts made under scripts/isolated never show outside its namespace, neither while its
# command runs nor afterwards: on an ordinary root, and inside chroots whose mounts are shared
# with the outside. The whole test runs in a mount namespace of its own (scripts/isolated's,
# as everything else does), where shared tmpfs mounts stand in for a machine's shared mounts,
# so whatever leaks stops there.
set -euo pipefail
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
self=$(realpath "$0")

if [ "${1:-}" != --inside ]; then
    [ "$(id -u)" = 0 ] || { echo "isolated-test: skipped (mount namespaces need root)"; exit 0; }
    tmp=$(mktemp -d)
    # Everything lives in a tmpfs mounted over $tmp inside the namespace: here it stays empty.
    trap 'rmdir "$tmp"' EXIT
    # A namespace of its own through the one way the project has to one, which also works
    # inside a chroot, where "/" is no mount that unshare could make private.
    "$scripts/isolated" "$self" --inside "$tmp"
    exit
fi

tmp=$2
mount -t tmpfs velkor-test-space "$tmp"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The mounts seen here at or under $tmp: mount point, type and source.
mounts() {
    awk -v d="$tmp" '{
        split($0, halves, " - ")
        split(halves[2], after, " ")
        if ($5 == d || index($5, d "/") == 1) print $5, after[1], after[2]
    }' /proc/self/mountinfo | sort
}

# expect_unseen LABEL OUTSIDE INSIDE RUNNER...
# RUNNER (scripts/isolated, perhaps through chroot) runs a command that mounts a tmpfs on
# INSIDE/a and binds INSIDE/src onto INSIDE/b, then waits; INSIDE is OUTSIDE as the command
# sees it. While it waits and after it ends, the mounts seen here must be those of before.
expect_unseen() {
    local label=$1 outside=$2 inside=$3
    shift 3
    mkdir -p "$outside/a" "$outside/b" "$outside/src"
    mkfifo "$outside/ready" "$outside/go"
    local before seen pid status=0
    before=$(mounts)
    "$@" /bin/bash -c 'mount -t tmpfs velkor-test-a "$1/a" && mount --bind "$1/src" "$1/b" &&
        touch "$1/a/made-inside" && findmnt -n -o SOURCE "$1/a" >"$1/ready" && read -r _ <"$1/go"' \
        isolated-test "$inside" &
    pid=$!
    seen=$(timeout 30 cat "$outside/ready") || true
    [ "$seen" = velkor-test-a ] || fail "$label: the command made no mount of its own (it saw '$seen')"
    [ "$(mounts)" = "$before" ] ||
        fail "$label: mounts show outside while the command runs:"$'\n'"$(diff <(echo "$before") <(mounts))"
    [ ! -e "$outside/a/made-inside" ] || fail "$label: a file written into the command's tmpfs shows outside"
    timeout 10 /bin/bash -c 'echo >"$1"' - "$outside/go" || true
    wait $pid || status=$?
    [ $status = 0 ] || fail "$label: scripts/isolated failed ($status)"
    [ "$(mounts)" = "$before" ] ||
        fail "$label: mounts remain after the command:"$'\n'"$(diff <(echo "$before") <(mounts))"
}

# make_chroot FOLDER shared|private
# A chroot whose "/" is no mount of its own but a folder in a tmpfs of the given propagation.
# Its /tmp is a private mount of its own, so a probe there says nothing about "/"; /work is a
# shared mount of its own, as a checkout bound in for a build would be.
make_chroot() {
    local c=$1
    mkdir -p "$c"
    mount -t tmpfs velkor-test-held "$c"
    mount --make-"$2" "$c"
    c=$c/root
    mkdir -p "$c/usr" "$c/proc" "$c/dev" "$c/tmp" "$c/work"
    for link in bin sbin lib lib64; do ln -s "usr/$link" "$c/$link"; done
    mount --bind /usr "$c/usr"
    mount -o remount,bind,ro "$c/usr"
    mount -t proc proc "$c/proc"
    touch "$c/dev/null"
    mount --bind /dev/null "$c/dev/null"
    mount -t tmpfs velkor-test-tmp "$c/tmp"
    mount --make-private "$c/tmp"
    mount -t tmpfs velkor-test-work "$c/work"
    mount --make-shared "$c/work"
    cp "$scripts/isolated" "$c/isolated"
}

# An ordinary root: "/" is a mount, made private with all below it, here a shared one.
plain=$tmp/plain
mkdir "$plain"
mount -t tmpfs velkor-test-plain "$plain"
mount --make-shared "$plain"
expect_unseen "ordinary root" "$plain" "$plain" "$scripts/isolated"

# The chroots need a merged /usr, as Debian 12 has, to take /usr alone.
if [ "$(readlink /bin)" != usr/bin ] || [ "$(readlink /lib)" != usr/lib ]; then
    echo "isolated-test: chroot cases skipped (/usr is not merged)"
else
    # "/" held by a private mount: the shared mounts in sight are made private one by one.
    make_chroot "$tmp/held-private" private
    expect_unseen "chroot held by a private mount" "$tmp/held-private/root/work" /work \
        chroot "$tmp/held-private/root" /isolated

    # "/" held by a shared mount, beyond reach: nothing runs, and nothing stays mounted.
    c=$tmp/held-shared
    make_chroot "$c" shared
    mkdir "$c/root/t"
    before=$(mounts)
    status=0
    err=$(timeout 30 chroot "$c/root" /isolated /bin/bash -c 'mount -t tmpfs velkor-test-t /t; touch /ran' \
        2>&1 >/dev/null) || status=$?
    [ $status != 0 ] || fail "shared chroot: scripts/isolated ran its command"
    [[ $err == *"would show outside this namespace"* ]] || fail "shared chroot: unclear refusal: $err"
    [ ! -e "$c/root/ran" ] || fail "shared chroot: the command ran"
    [ "$(mounts)" = "$before" ] ||
        fail "shared chroot: mounts remain:"$'\n'"$(diff <(echo "$before") <(mounts))"
    leftovers=$(find "$c/root" -maxdepth 1 -name 'velkor-probe.*')
    [ -z "$leftovers" ] || fail "shared chroot: the probe's folder remains: $leftovers"
fi

# Anybody but root is turned away before anything is mounted. Where nobody may run a
# program at all (a root folder only root can enter, as a clean-machine check makes), there
# is nobody to turn away.
mkdir "$tmp/bin"
cp "$scripts/isolated" "$tmp/bin/isolated"
as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
if as_nobody /bin/true 2>/dev/null; then
    status=0
    err=$(as_nobody "$tmp/bin/isolated" /bin/true 2>&1) || status=$?
    [ $status != 0 ] && [[ $err == *"needs root"* ]] || fail "not root: status $status, '$err'"
else
    echo "isolated-test: the case of a user other than root skipped (no other user can run programs here)"
fi

if [ $failures != 0 ]; then
    echo "isolated-test: $failures failed" >&2
    exit 1
fi
echo "isolated-test: passed"
