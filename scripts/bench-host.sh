#!/bin/bash
# Builds an unsanitized host tree (build/host-bench) and prints the clean-up's module calls
# per object and its time on SoftHSM2 tokens of 50 and 500 objects, beside pkcs11-tool's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
tree=$root/build/host-bench
if [ ! -f "$tree/build.ninja" ]; then
    cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKOR_SANITIZE=OFF >/dev/null
fi
cmake --build "$tree" --target velkor-clean
"$root/bench/host/softhsm-calls.sh" "$tree"
