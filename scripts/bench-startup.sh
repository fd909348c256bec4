#!/bin/bash
# bench-startup.sh [PAIRS]
# Builds the trees and prints, under each tree's Wine and on its own headless display, how
# long Velkor.exe takes to show its main window beside a dialog program that does nothing
# else (bench/MinimalDialog.cpp), as medians of PAIRS (at least 21) alternating starts and
# their ratio. build/win64 runs natively under Wine 8; build/win32 (the shipped i686 build)
# under Wine 10 with its 32-bit processes emulated by QEMU, so its figures are indicative.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pairs=${1:-21}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
display=
stop_display() {
    if [ -n "$display" ]; then
        "$display" stop || true
        display=
    fi
}
trap stop_display EXIT
trap 'exit 130' INT TERM
for tree in win64 win32; do
    echo "== build/$tree"
    if [ "$tree" = win32 ]; then
        echo "(its 32-bit processes are emulated by QEMU: indicative figures)"
    fi
    display="$root/build/$tree/wine-display"
    "$display" start
    (cd "$root/build/$tree/tests" && ../wine-run startup_benchmark.exe "$pairs")
    stop_display
done
