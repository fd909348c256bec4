#!/bin/bash
# Builds the trees and prints the clean-up benchmark's figures under each tree's Wine:
# build/win64 (x86-64, Wine 8) and build/win32 (the shipped i686 build, Wine 10 under
# QEMU's emulator, so its times are not comparable with the 64-bit ones; its calls are).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
for tree in win64 win32; do
    echo "== build/$tree"
    (cd "$root/build/$tree/tests" && ../wine-run clean_up_benchmark.exe)
done
