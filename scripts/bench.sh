#!/bin/bash
# Builds the trees and prints the clean-up benchmark's figures (run under Wine, 64-bit tree).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cd "$root/build/win64/tests"
../wine-run clean_up_benchmark.exe
