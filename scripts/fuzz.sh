#!/bin/bash
# Fuzzes each libFuzzer target for SECONDS (default 60) in build/host-fuzz (clang). New
# inputs go to build/host-fuzz/corpus/<target>, crashes to build/host-fuzz/artifacts; the
# committed corpus under fuzz/corpus is only read.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
tree=$root/build/host-fuzz
if [ ! -f "$tree/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_FUZZ=ON >/dev/null
fi
cmake --build "$tree"
mkdir -p "$tree/artifacts"
for target in name_key certificate certificate_facts; do
    mkdir -p "$tree/corpus/$target"
    echo "== fuzz_$target for ${seconds}s"
    "$tree/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$tree/artifacts/$target-" "$tree/corpus/$target" "$root/fuzz/corpus/$target"
done
