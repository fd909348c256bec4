#!/bin/bash
# The one command that sets up a fresh machine, builds every tree and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
status=0
for tree in win64 win32; do
    echo "== tests of build/$tree"
    (cd "$root/build/$tree" && ctest --output-on-failure -j2) || status=1
done
for tree in host host-fuzz; do
    echo "== tests of build/$tree (sanitized)"
    (cd "$root/build/$tree" && ctest --output-on-failure -j2) || status=1
done
exit $status
