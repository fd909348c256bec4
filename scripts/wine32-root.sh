#!/bin/bash
# Sourced by the scripts that make or enter the 32-bit Wine root: a Debian trixie chroot
# whose i386 Wine loader runs under QEMU's user-mode emulator, because this kind of kernel
# runs no 32-bit x86 code of its own.

# velkor_enter_root ROOT [FOLDER...] -- COMMAND...
# Runs COMMAND inside ROOT, in the caller's working folder, with /proc, /sys, /dev and each
# FOLDER mounted at the same path, all in a mount namespace of its own (scripts/isolated).
velkor_enter_root() {
    local root=$1
    shift
    local folders=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        folders+=("$1")
        shift
    done
    [ "${1:-}" = "--" ] && shift
    "$(dirname "${BASH_SOURCE[0]}")/isolated" /bin/bash -c '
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

# velkor_root_forbidden ROOT CHECKOUT
# Succeeds, saying why, when ROOT (absolute and resolved) must never be made afresh, whatever
# it holds: "/", the home folder, the checkout, or a folder that holds one of them.
velkor_root_forbidden() {
    local root=$1 checkout=$2 home
    home=$(realpath -m -- "${HOME:-/}")
    if [ "$root" = / ]; then
        echo "it is /"
    elif [ "$root" = "$home" ]; then
        echo "it is the home folder"
    elif [ "$root" = "$checkout" ]; then
        echo "it is the checkout"
    elif [[ $home/ == "$root"/* ]]; then
        echo "it holds the home folder $home"
    elif [[ $checkout/ == "$root"/* ]]; then
        echo "it holds the checkout $checkout"
    else
        return 1
    fi
}
