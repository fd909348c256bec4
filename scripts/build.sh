#!/bin/bash
# Configures and builds both Windows trees: build/win32 (the shipped tool) and build/win64;
# then the host trees: build/host (g++, sanitized) and build/host-fuzz (clang, libFuzzer).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# built TREE START: says how long TREE took since START (in $SECONDS).
built() { echo "build.sh: build/$1 built in $((SECONDS - $2)) s"; }
for tree in win32:i686 win64:x86_64; do
    name=${tree%%:*} arch=${tree##*:} start=$SECONDS
    if [ ! -f "$root/build/$name/build.ninja" ]; then
        cmake -S "$root" -B "$root/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" >/dev/null
    fi
    cmake --build "$root/build/$name"
    built "$name" $start
done
start=$SECONDS
if [ ! -f "$root/build/host/build.ninja" ]; then
    cmake -S "$root" -B "$root/build/host" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
cmake --build "$root/build/host"
built host $start
start=$SECONDS
if [ ! -f "$root/build/host-fuzz/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/host-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVELKOR_FUZZ=ON >/dev/null
fi
cmake --build "$root/build/host-fuzz"
built host-fuzz $start
