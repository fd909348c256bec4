#!/bin/bash
# release.sh [--sign FILE.pfx [--timestamp URL]] [--prebuilt DIR] [--dist DIR]
# Builds the shipped programs from scratch (i686, Release) and writes them to dist/ with
# SHA256SUMS. A build folder of its own (build/release), wiped first, with only the programs
# configured and built. The same commit gives the same bytes in any checkout and at any time,
# and the same bytes as build/win32 (scripts/check-reproducible.sh proves both).
#   --sign FILE.pfx  signs every program with Authenticode (SHA-256) by the key and certificate
#                    of a PKCS#12 file; its password from VELKOR_SIGN_PASSWORD, else asked on
#                    the terminal. SHA256SUMS then covers the signed files.
#   --timestamp URL  has an RFC 3161 time-stamp authority countersign the signatures.
#   --prebuilt DIR   takes the programs from a built tree (build/win32) or an unsigned release's
#                    folder instead of building, e.g. to sign the very bytes a build machine made.
#   --dist DIR       writes there instead of dist/.
# The release folder carries a mark, .velkor-release. Only a missing or empty folder, or one
# with that mark and nothing but a release, is taken; any other is refused before the build,
# untouched. The folder is replaced only once everything has succeeded: a failure leaves it as
# it was. The new release is made beside it and swapped in by two renames, so an interrupt at
# any point leaves the old release or the new one there; a run killed between the renames
# leaves the old one at .DIR.velkor-old, which the next run puts back.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=$root/build/release
dist=$root/dist

# The shipped programs (CMake targets, each making TARGET.exe), and their checks beyond the
# machine and the imports.
programs=(Velkor velkor-clean)
declare -A pe_options=([Velkor]="--gui --no-debug" [velkor-clean]="--console --no-debug")

fail() { echo "release: $*" >&2; exit 1; }
usage() { sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0" >&2; exit 2; }

sign='' timestamp='' prebuilt=''
while [ $# -gt 0 ]; do
    case $1 in
    --sign) [ $# -ge 2 ] || usage; sign=$2; shift ;;
    --timestamp) [ $# -ge 2 ] || usage; timestamp=$2; shift ;;
    --prebuilt) [ $# -ge 2 ] || usage; prebuilt=$2; shift ;;
    --dist) [ $# -ge 2 ] || usage; dist=$2; shift ;;
    -h|--help) usage ;;
    *) echo "release: unknown argument $1" >&2; usage ;;
    esac
    shift
done
[ -z "$timestamp" ] || [ -n "$sign" ] || fail "--timestamp needs --sign"
[ -z "$prebuilt" ] || [ -d "$prebuilt" ] || fail "--prebuilt $prebuilt: no such folder"
dist=$(realpath -m "$dist")

# The mark that this script leaves in every release folder it makes: it replaces no folder
# without it, so that a user's folder given by mistake (even one of only .exe files) stays.
mark=.velkor-release
mark_text="A release folder made by Velkor's scripts/release.sh, which replaces it whole."
# Where the previous release waits while the new one takes its place.
aside=$(dirname "$dist")/.$(basename "$dist").velkor-old
# For the tests that interrupt a release at a known step: a program run with the step's name.
hook=${VELKOR_RELEASE_TEST_HOOK:-}
unset VELKOR_RELEASE_TEST_HOOK
test_hook() { [ -z "$hook" ] || "$hook" "$1"; }

exists() { [ -e "$1" ] || [ -L "$1" ]; }
# The first entry of a folder that is no part of a release: a program, SHA256SUMS, the mark.
foreign() {
    find "$1" -mindepth 1 -maxdepth 1 \( ! -type f -o ! \( -name SHA256SUMS -o -name '*.exe' \
        -o -name "$mark" \) \) -print -quit
}
has_mark() {
    [ -f "$1/$mark" ] && [ ! -L "$1/$mark" ] && [ "$(head -c 512 "$1/$mark")" = "$mark_text" ]
}
# A folder that this script made and that holds nothing else.
is_release() {
    [ -d "$1" ] && [ ! -L "$1" ] && has_mark "$1" && [ -z "$(foreign "$1")" ]
}
# A release with every file that its SHA256SUMS lists, unchanged.
is_whole_release() {
    is_release "$1" && [ -f "$1/SHA256SUMS" ] &&
        (cd "$1" && sha256sum --quiet --strict -c SHA256SUMS >/dev/null 2>&1)
}
# Deletes a release folder, SHA256SUMS first and its mark last: a deletion cut short leaves a
# marked folder that is no whole release, which the next run finishes and never puts back.
# Never anything else: no recursion, and a stranger stops the rmdir.
remove_release() {
    is_release "$1" || return 1
    rm -f -- "$1/SHA256SUMS"
    find "$1" -mindepth 1 -maxdepth 1 -type f -name '*.exe' -delete
    rm -f -- "$1/$mark"
    rmdir -- "$1"
}
# Sets replacing when dist is a release to replace; fails on anything but that, nothing or an
# empty folder, such as the checkout or a user's folder of tools.
check_dist() {
    replacing=
    exists "$dist" || return 0
    [ -d "$dist" ] && [ ! -L "$dist" ] || fail "$dist is not a folder; give --dist a folder of its own"
    [ -n "$(find "$dist" -mindepth 1 -maxdepth 1 -print -quit)" ] || return 0
    has_mark "$dist" || fail "$dist is not a release folder of this script (it has no $mark)," \
        "so it is left as it is; remove it yourself, or give --dist a new or empty folder"
    other=$(foreign "$dist")
    [ -z "$other" ] || fail "$dist holds more than a release ($other); give --dist a folder of its own"
    replacing=1
}

# A run killed between its two renames (SIGKILL, which nothing holds) left the previous
# release aside, whole, and nothing at dist: it goes back. One killed after them left it aside
# beside the new one, marked still, since its mark goes last: it goes now.
if is_whole_release "$aside" && ! exists "$dist"; then
    mv -T -- "$aside" "$dist"
    echo "release: put $aside back as $dist, which a killed release had set aside" >&2
fi
check_dist
if exists "$aside"; then
    is_release "$aside" || fail "$aside is in the way and is no release of this script; move it away"
    [ -n "$replacing" ] || fail "$aside holds an earlier release, and $dist is none; move one of them away"
    remove_release "$aside" || fail "could not remove $aside, the release that a killed run replaced"
    echo "release: removed $aside, the release that a killed run replaced" >&2
fi

# Removed on every exit: the staging folder, the private folder of the password file, and
# the previous release once the new one has taken its place.
staging='' secrets='' old=''
cleanup() {
    rm -rf -- "$staging" "$secrets"
    [ -z "$old" ] || remove_release "$old" || echo "release: could not remove $old" >&2
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The password first, so that nobody waits through the build for its question. It reaches
# osslsigncode through a file only this user can read, never a command line, and no child
# process inherits it.
password_file=
if [ -n "$sign" ]; then
    [ -f "$sign" ] && [ -r "$sign" ] || fail "--sign $sign: no such readable file"
    if [ -n "${VELKOR_SIGN_PASSWORD+set}" ]; then
        password=$VELKOR_SIGN_PASSWORD
        unset VELKOR_SIGN_PASSWORD
    elif { exec 3<>/dev/tty; } 2>/dev/null; then
        printf 'Password of %s: ' "$sign" >&3
        IFS= read -rs password <&3 || { printf '\n' >&3; fail "no password read from the terminal"; }
        printf '\n' >&3
        exec 3>&-
    else
        fail "--sign needs the password of $sign: set VELKOR_SIGN_PASSWORD, or run on a terminal"
    fi
    secrets=$(mktemp -d)
    if [ -n "$password" ]; then
        password_file=$secrets/password
        (umask 077 && printf '%s' "$password" > "$password_file")
    fi
    unset password
fi

"$root/scripts/install-deps.sh"

# The file that a target makes, from a Ninja tree's own build graph (a dry run: it
# writes nothing, not even the tree's logs).
target_file() {
    local tree=$1 line path='' inputs=''
    while IFS= read -r line; do
        case $line in
        "  input: phony") inputs=1 ;;
        "    "*) [ -z "$inputs" ] || [[ $line != *.exe ]] || path=${line#    } ;;
        *) inputs= ;;
        esac
    done < <(ninja -C "$tree" -n -t query "$2" 2>/dev/null)
    [ -n "$path" ] || return 1
    [[ $path = /* ]] || path=$tree/$path
    echo "$path"
}

# Where the build has each program.
declare -A found=()
if [ -z "$prebuilt" ]; then
    # For any tool that stamps its output with a time: the commit's, never the clock's.
    if epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null); then
        export SOURCE_DATE_EPOCH=$epoch
    fi
    rm -rf "$tree"
    cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686.cmake" -DBUILD_TESTING=OFF >/dev/null
    for p in "${programs[@]}"; do
        found[$p]=$(target_file "$tree" "$p") || fail "$p.exe is missing: the build has no target $p"
    done
    cmake --build "$tree" --target "${programs[@]}"
    source="commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo "unknown: no git")"
    if [[ $source != *unknown* ]] && ! git -C "$root" diff --quiet HEAD --; then
        source="$source, with uncommitted changes"
    fi
else
    prebuilt=$(realpath "$prebuilt")
    for p in "${programs[@]}"; do
        if [ -f "$prebuilt/build.ninja" ]; then
            path=$(target_file "$prebuilt" "$p") || fail "$p.exe is missing: $prebuilt has no target $p"
        else
            path=$prebuilt/$p.exe
        fi
        [ -f "$path" ] || fail "$p.exe is missing: no $path"
        found[$p]=$path
    done
    source="prebuilt in $prebuilt"
fi

for p in "${programs[@]}"; do
    # objdump's messages follow the locale, and the check reads them in English.
    # shellcheck disable=SC2086 # the options are words
    LC_ALL=C "$root/scripts/check-pe.sh" "${found[$p]}" i386 ${pe_options[$p]}
    # A signed file as input would carry its signature into an "unsigned" release.
    headers=$(LC_ALL=C i686-w64-mingw32-objdump -p "${found[$p]}")
    grep -Eq '^Entry 4 [0-9a-f]+ 0+ Security Directory' <<< "$headers" ||
        fail "${found[$p]} is signed already; a release starts from the unsigned build"
done

# Everything goes to a staging folder beside dist, which replaces dist at the very end.
mkdir -p "$(dirname "$dist")"
staging=$(mktemp -d "$(dirname "$dist")/.$(basename "$dist").XXXXXX")
chmod 755 "$staging"
names=()
for p in "${programs[@]}"; do
    names+=("$p.exe")
    cp "${found[$p]}" "$staging/$p.exe"
done

if [ -n "$sign" ]; then
    command -v osslsigncode >/dev/null || fail "osslsigncode is missing (scripts/install-deps.sh installs it)"
    options=(-pkcs12 "$sign" -h sha256)
    [ -z "$password_file" ] || options+=(-readpass "$password_file")
    [ -z "$timestamp" ] || options+=(-ts "$timestamp")
    for name in "${names[@]}"; do
        unsigned=$staging/$name signed=$staging/$name.signed back=$staging/$name.back
        if ! log=$(osslsigncode sign "${options[@]}" -in "$unsigned" -out "$signed" 2>&1); then
            echo "$log" >&2
            hint="a wrong password, or not a PKCS#12 file holding a key and its certificate"
            [ -z "$timestamp" ] || hint="$hint, or the time-stamp authority $timestamp failed"
            fail "could not sign $name with $sign ($hint); $dist is left as it was"
        fi
        # What the README promises: without its signature, a signed file is the unsigned
        # build's bytes. That holds when the PE checksum is right and the length a multiple
        # of 8, since removing a signature rewrites the checksum and keeps the padding.
        osslsigncode remove-signature -in "$signed" -out "$back" >/dev/null 2>&1 ||
            fail "could not remove the signature of $name again"
        cmp -s "$back" "$unsigned" ||
            fail "$name without its signature is not the unsigned build's bytes (PE checksum or padding)"
        chmod --reference="$unsigned" "$signed"
        rm -f "$back"
    done
    for name in "${names[@]}"; do mv -f "$staging/$name.signed" "$staging/$name"; done
fi

(cd "$staging" && sha256sum "${names[@]}" > SHA256SUMS)
printf '%s\n' "$mark_text" > "$staging/$mark"
test_hook staged

# The swap. Whatever changed at dist during the build is judged again; then dist goes aside
# and the new release takes its place, two renames in one folder. INT, TERM and HUP wait
# until both are done: the renaming process and its children ignore them, and this shell
# only notes them and acts on them afterwards. A process killed before it ignores them has
# renamed nothing.
check_dist
! exists "$aside" || fail "$aside is in the way; $dist is left as it was"
pending=''
trap 'pending=130' INT
trap 'pending=143' TERM
trap 'pending=129' HUP
swapped=0
(
    trap '' INT TERM HUP
    if [ -n "$replacing" ]; then mv -T -- "$dist" "$aside" || exit 1; fi
    test_hook swapping || true
    mv -T -- "$staging" "$dist" && exit 0
    # Something came to dist meanwhile: the previous release goes back if it can.
    [ -z "$replacing" ] || mv -T -- "$aside" "$dist"
    exit 1
) || swapped=$?
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
if ! exists "$staging"; then
    staging=''
    [ -z "$replacing" ] || old=$aside
fi
if [ "$swapped" != 0 ]; then
    if [ -n "$replacing" ] && ! exists "$dist"; then
        fail "could not put the new release at $dist; the previous one is at $aside," \
            "which the next run puts back"
    fi
    [ -n "$pending" ] || fail "could not put the new release at $dist, which is left as it was"
fi
[ -z "$pending" ] || exit "$pending"
test_hook swapped
if [ -n "$old" ]; then
    remove_release "$old" || echo "release: could not remove $old, the previous release" >&2
    old=''
fi

echo "release ($source)${sign:+, signed with $sign}${timestamp:+, time-stamped by $timestamp}:"
for name in "${names[@]}"; do
    echo "  $dist/$name, $(stat -c %s "$dist/$name") bytes"
done
cat "$dist/SHA256SUMS"
