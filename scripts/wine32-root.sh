#!/bin/bash
# Sourced by the scripts that make or enter the 32-bit Wine root: a Debian trixie chroot
# whose i386 Wine loader runs under QEMU's user-mode emulator, because this kind of kernel
# runs no 32-bit x86 code of its own.

# velkor_isolated COMMAND...
# Runs COMMAND in a mount namespace of its own, whose mounts are never seen outside it and
# vanish with its last process: nothing that deletes a folder from outside can reach
# through them. Normally "/" is made private. Inside a chroot (a clean-machine check runs
# us in one) "/" is no mount of its own and cannot be; then a probe mount shows whether
# mounts made here would appear outside, and if they would, nothing is mounted.
velkor_isolated() {
    [ "$(id -u)" = 0 ] || { echo "the 32-bit Wine root needs root (mount namespaces, chroot)" >&2; return 1; }
    unshare --mount --propagation unchanged /bin/bash -c '
        caller=$1
        shift
        if ! mount --make-rprivate / 2>/dev/null; then
            probe=$(mktemp -d /tmp/velkor-probe.XXXXXX)
            mount -t tmpfs velkor-probe "$probe" || exit 1
            leaks=no
            grep -q " velkor-probe " "/proc/$caller/mountinfo" && leaks=yes
            umount "$probe" && rmdir "$probe"
            if [ $leaks = yes ]; then
                echo "mounts made here would show outside this namespace (shared root); not mounting" >&2
                exit 1
            fi
        fi
        exec "$@"
    ' velkor-isolated $$ "$@"
}

# velkor_enter_root ROOT [FOLDER...] -- COMMAND...
# Runs COMMAND inside ROOT, in the caller's working folder, with /proc, /sys, /dev and each
# FOLDER mounted at the same path, all in a mount namespace of its own (velkor_isolated).
velkor_enter_root() {
    local root=$1
    shift
    local folders=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        folders+=("$1")
        shift
    done
    [ "${1:-}" = "--" ] && shift
    velkor_isolated /bin/bash -c '
        set -e
        root=$1 count=$2
        shift 2
        mount -t proc proc "$root/proc"
        mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys"
        mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev"
        for ((i = 0; i < count; i++)); do
            mkdir -p "$root$1"
            mount --bind "$1" "$root$1"
            shift
        done
        exec chroot "$root" /bin/bash -c "cd \"\$0\" 2>/dev/null || cd /; exec \"\$@\"" "$PWD" "$@"
    ' velkor-enter-root "$root" "${#folders[@]}" "${folders[@]}" "$@"
}
