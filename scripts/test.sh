#!/bin/bash
# The one command that sets up a fresh machine, builds every tree and runs every test:
# build/win64 under Debian 12's Wine 8, build/win32 (the shipped tool) under Wine 10 in the
# 32-bit Wine root, then the host trees. At the end it prints where the time went.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
started=$SECONDS
times=()
# timed NAME COMMAND...: runs COMMAND and notes its time under NAME; COMMAND's status.
timed() {
    local name=$1 start=$SECONDS status=0
    shift
    "$@" || status=$?
    times+=("$(printf '  %-34s %5d s' "$name" $((SECONDS - start)))")
    return $status
}
# As wide as the machine: each window test has a desktop of its own (scripts/wine-run).
tests_of() { (cd "$root/build/$1" && ctest --output-on-failure -j"$(nproc)"); }

timed "packages" "$root/scripts/install-deps.sh"
# The root mostly downloads: it is made while the trees compile and the others are tested.
root_seconds=$(mktemp)
trap 'rm -f "$root_seconds"' EXIT
(
    start=$SECONDS
    "$root/scripts/make-wine32-root.sh" "$root/build/wine32-root"
    echo $((SECONDS - start)) >"$root_seconds"
) &
making_root=$!
timed "builds (4 trees)" "$root/scripts/build.sh"
status=0
# When its ctest first starts, the 32-bit tree makes its Wine prefix and lists each test
# program's cases, one emulated program after another: done beside the other trees' tests,
# whose own programs were listed when they were built or run natively, once the root is made
# (its time is written when it is; a root that failed is not made again here).
(
    while [ ! -s "$root_seconds" ] && kill -0 $making_root 2>/dev/null; do sleep 0.2; done
    [ -s "$root_seconds" ] || exit 1
    cd "$root/build/win32" && ctest -N >/dev/null
) &
listing=$!
echo "== tests of build/win64"
timed "tests of build/win64" tests_of win64 || status=1
for tree in host host-fuzz; do
    echo "== tests of build/$tree (sanitized)"
    timed "tests of build/$tree" tests_of $tree || status=1
done
timed "waiting for the 32-bit Wine root" wait $making_root
timed "listing build/win32's tests (the rest)" wait $listing || status=1
echo "== tests of build/win32"
timed "tests of build/win32" tests_of win32 || status=1
for test in "$root"/tests/scripts/*-test.sh; do
    echo "== $test"
    timed "${test#"$root/"}" "$test" || status=1
done
timed "signed release test" "$root/tests/release/signed-release-test.sh" || status=1
timed "release folder test" "$root/tests/release/release-folder-test.sh" || status=1
timed "reproducible release check" "$root/scripts/check-reproducible.sh" || status=1

echo "== where the time went ($((SECONDS - started)) s in all)"
printf '%s\n' "${times[@]}"
printf '  %-34s %5s s\n' "(32-bit Wine root, beside the builds)" "$(cat "$root_seconds")"
exit $status
