#!/bin/bash
# Proves that the release is reproducible: two clean clones of HEAD, in folders of different
# path lengths, each run scripts/release.sh at a different time, and their dist/ must hold the
# same programs with the same bytes. When the checkout holds HEAD unchanged and build/win32 is
# up to date, build/win32's programs (the exes that the tests run) must be those bytes too.
# On a difference it shows where the files differ, and fails. The clones stay for a look
# then; on success they go.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
clones=("$root/build/repro-a" "$root/build/repro-second-clone")
objdump=i686-w64-mingw32-objdump

echo "== reproducible release"
head=$(git -C "$root" rev-parse HEAD)

# Which section of a PE file holds a file offset, from objdump's section table.
section_at() {
    local idx name size vma lma off rest
    while read -r idx name size vma lma off rest; do
        # .bss has no bytes in the file: its offset is 0.
        [[ $idx =~ ^[0-9]+$ ]] && [ $((16#$off)) -gt 0 ] || continue
        if [ "$2" -ge $((16#$off)) ] && [ "$2" -lt $((16#$off + 16#$size)) ]; then
            echo "$name"
            return
        fi
    done < <($objdump -h "$1")
    echo "headers"
}

# Compares two exes; on a difference prints the first differing bytes, with their sections,
# and both section tables.
same_exe() {
    local a=$1 b=$2
    cmp -s "$a" "$b" && return 0
    echo "DIFFERENT: $a"
    echo "       and $b ($(stat -c %s "$a") and $(stat -c %s "$b") bytes)"
    echo "first differing bytes (offset, octal values) and their section in the first file:"
    cmp -l "$a" "$b" | head -n 12 | while read -r offset x y; do
        printf '  0x%08x  %3s %3s  %s\n' $((offset - 1)) "$x" "$y" "$(section_at "$a" $((offset - 1)))"
    done || true
    echo "differing bytes in all: $(cmp -l "$a" "$b" | wc -l)"
    diff <($objdump -h "$a" | tail -n +3) <($objdump -h "$b" | tail -n +3) || true
    return 1
}

for clone in "${clones[@]}"; do
    rm -rf "$clone"
    git clone --quiet --no-local --no-checkout "$root" "$clone"
    git -C "$clone" checkout --quiet --detach "$head"
done
for i in "${!clones[@]}"; do
    # A second apart at least, so that a time stamp from the clock would show.
    [ "$i" -eq 0 ] || sleep 2
    echo "-- release in ${clones[$i]}, $(date -u '+%H:%M:%S')"
    "${clones[$i]}/scripts/release.sh" >"${clones[$i]}.log" 2>&1 ||
        { cat "${clones[$i]}.log"; echo "FAIL: the release did not build"; exit 1; }
    sed -n '/^release (/,$p' "${clones[$i]}.log"
done

# Compares two releases: the same programs (by SHA256SUMS) and the same bytes in each.
same_release() {
    local a=$1 b=$2 name status=0
    for name in $( (sed 's/^[0-9a-f]* [ *]//' "$a/SHA256SUMS" "$b/SHA256SUMS") | sort -u); do
        if [ ! -f "$a/$name" ] || [ ! -f "$b/$name" ]; then
            echo "DIFFERENT: $name is in only one of $a and $b"
            status=1
        else
            same_exe "$a/$name" "$b/$name" || status=1
        fi
    done
    cmp -s "$a/SHA256SUMS" "$b/SHA256SUMS" || { diff "$a/SHA256SUMS" "$b/SHA256SUMS" || true; status=1; }
    return $status
}

a=${clones[0]}/dist b=${clones[1]}/dist
programs=$(sed 's/^[0-9a-f]* [ *]//' "$a/SHA256SUMS" | paste -sd ' ')
status=0
if same_release "$a" "$b"; then
    echo "ok: both clones of ${head:0:7} give the same dist/ ($programs)"
else
    echo "FAIL: two releases of ${head:0:7} differ"
    status=1
fi

# build/win32 can only match when it was built from exactly HEAD: no change to a tracked
# file, and nothing left for its build to do (a dry run, which builds nothing). The release
# script itself takes its programs, so that both find them alike.
shipped=$root/build/win32
targets=$(echo "$programs" | sed 's/\.exe\b//g')
# shellcheck disable=SC2086 # one word per target
if ! git -C "$root" diff --quiet HEAD --; then
    echo "skipped: build/win32 not compared, the checkout has uncommitted changes to tracked files"
elif [ ! -f "$shipped/Velkor.exe" ]; then
    echo "skipped: build/win32 not compared, it is not built"
elif ! ninja -C "$shipped" -n $targets 2>/dev/null | grep -q "no work to do"; then
    echo "skipped: build/win32 not compared, it is not up to date with HEAD"
elif ! "$root/scripts/release.sh" --prebuilt "$shipped" --dist "$root/build/repro-win32" \
        >"$root/build/repro-win32.log" 2>&1; then
    cat "$root/build/repro-win32.log"
    echo "FAIL: the programs of build/win32 make no release"
    status=1
elif same_release "$a" "$root/build/repro-win32"; then
    echo "ok: build/win32's $programs, the exes that the tests run, are the release's bytes"
else
    echo "FAIL: build/win32 differs from the release of ${head:0:7}"
    status=1
fi

if [ $status -eq 0 ]; then
    for clone in "${clones[@]}" "$root/build/repro-win32"; do rm -rf "$clone" "$clone.log"; done
fi
exit $status
