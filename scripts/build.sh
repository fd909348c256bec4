#!/bin/bash
# Configures and builds both Windows trees: build/win32 (the shipped tool) and build/win64.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
for tree in win32:i686 win64:x86_64; do
    name=${tree%%:*} arch=${tree##*:}
    if [ ! -f "$root/build/$name/build.ninja" ]; then
        cmake -S "$root" -B "$root/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" >/dev/null
    fi
    cmake --build "$root/build/$name"
done
