#!/bin/bash
# The one command that sets up a fresh machine, builds every tree and runs every test:
# build/win64 under Debian 12's Wine 8, build/win32 (the shipped tool) under Wine 10 in the
# 32-bit Wine root, then the host trees.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# The root mostly downloads: it is made while the trees compile.
"$root/scripts/make-wine32-root.sh" "$root/build/wine32-root" &
making_root=$!
"$root/scripts/build.sh"
wait $making_root
status=0
for tree in win64 win32; do
    echo "== tests of build/$tree"
    (cd "$root/build/$tree" && ctest --output-on-failure -j2) || status=1
done
for tree in host host-fuzz; do
    echo "== tests of build/$tree (sanitized)"
    (cd "$root/build/$tree" && ctest --output-on-failure -j2) || status=1
done
for test in "$root"/tests/scripts/*-test.sh; do echo "== $test" && "$test" || status=1; done
"$root/tests/release/signed-release-test.sh" || status=1
"$root/scripts/check-reproducible.sh" || status=1
exit $status
