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
# dist/ is replaced only once everything has succeeded: a failure leaves it as it was.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=$root/build/release
dist=$root/dist

# The shipped programs (CMake targets, each making TARGET.exe), and their checks beyond the
# machine and the imports.
programs=(Velkor velkor-clean)
declare -A pe_options=([Velkor]="--gui --no-debug" [velkor-clean]="--console --no-debug")

fail() { echo "release: $*" >&2; exit 1; }
usage() { sed -n '2,14s/^# \{0,1\}//p' "$0" >&2; exit 2; }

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
# It replaces dist, so only a folder that holds a release (its programs and SHA256SUMS) or
# nothing: never one that holds anything else, such as the checkout.
if [ -e "$dist" ] || [ -L "$dist" ]; then
    [ -d "$dist" ] && [ ! -L "$dist" ] || fail "$dist is not a folder"
    other=$(find "$dist" -mindepth 1 -maxdepth 1 \
        \( ! -type f -o ! \( -name SHA256SUMS -o -name '*.exe' \) \) -print -quit)
    [ -z "$other" ] || fail "$dist holds more than a release ($other); give --dist a folder of its own"
fi

# Removed on every exit: the staging folder and the private folder of the password file.
staging='' secrets=''
cleanup() { rm -rf -- "$staging" "$secrets"; }
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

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
rm -rf "$dist"
mv "$staging" "$dist"
staging=

echo "release ($source)${sign:+, signed with $sign}${timestamp:+, time-stamped by $timestamp}:"
for name in "${names[@]}"; do
    echo "  $dist/$name, $(stat -c %s "$dist/$name") bytes"
done
cat "$dist/SHA256SUMS"
