#!/bin/bash
# Builds the shipped tool from scratch into dist/: Velkor.exe (i686, Release) and SHA256SUMS.
# A build folder of its own (build/release), wiped first, with only the tool configured and
# built. The same commit gives the same bytes in any checkout and at any time, and the same
# bytes as build/win32/Velkor.exe (scripts/check-reproducible.sh proves both).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=$root/build/release
dist=$root/dist

"$root/scripts/install-deps.sh"

# For any tool that stamps its output with a time: the commit's, never the clock's.
if epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null); then
    export SOURCE_DATE_EPOCH=$epoch
fi

rm -rf "$tree" "$dist"
cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686.cmake" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$tree" --target Velkor
# objdump's messages follow the locale, and the check reads them in English.
LC_ALL=C "$root/scripts/check-pe.sh" "$tree/Velkor.exe" i386 --gui

mkdir -p "$dist"
cp "$tree/Velkor.exe" "$dist/Velkor.exe"
(cd "$dist" && sha256sum Velkor.exe > SHA256SUMS)

commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo "no git")
if [ "$commit" != "no git" ] && ! git -C "$root" diff --quiet HEAD --; then
    commit="$commit, with uncommitted changes"
fi
echo "release ($commit): $dist/Velkor.exe, $(stat -c %s "$dist/Velkor.exe") bytes"
cat "$dist/SHA256SUMS"
