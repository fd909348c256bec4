#!/bin/bash
# Builds an unsanitized host tree (build/host-bench) and prints the module calls per object
# and the time of velkor-clean, of Velkor.exe's core, of pkcs11-tool and of p11tool on SoftHSM2
# tokens of 50, 500 and 5,000 objects (bench/host/softhsm-calls.sh, which says when it fails).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
tree=$root/build/host-bench
if [ ! -f "$tree/build.ninja" ]; then
    cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKOR_SANITIZE=OFF >/dev/null
fi
cmake --build "$tree" --target velkor-clean velkor-core-run velkor_slot_filter
"$root/bench/host/softhsm-calls.sh" "$tree"
