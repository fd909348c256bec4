#!/bin/bash
# stress-tests.sh TREE N
# Runs the tests of build/TREE (win64, win32, host, host-fuzz) N times, each time as
# scripts/test.sh runs them, and prints for every test that ever failed how often it failed
# and the output of its first failure. It reports flakes and is no gate: it ends with 0
# whatever failed, with 2 on a wrong call or a tree that is not built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage() {
    echo "usage: $0 TREE N   (TREE: win64, win32, host or host-fuzz; build it with scripts/build.sh)" >&2
    exit 2
}
[ $# -eq 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || usage
tree="$root/build/$1" runs=$2
[[ $1 =~ ^[a-z0-9-]+$ ]] && [ -f "$tree/CTestTestfile.cmake" ] || usage

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
started=$(date +%s)
for ((run = 1; run <= runs; run++)); do
    begin=$(date +%s)
    # The same call as scripts/test.sh's; each run's results as JUnit, its output kept aside.
    (cd "$tree" && ctest --output-on-failure -j"$(nproc)" --output-junit "$results/run-$run.xml") \
        >"$results/run-$run.log" 2>&1 || true
    summary=$(grep -E 'tests passed|No tests were found' "$results/run-$run.log" | tail -n 1)
    echo "run $run of $runs: ${summary:-no summary, see below} ($(($(date +%s) - begin)) s)"
done
echo "$runs runs of build/$1 in $(($(date +%s) - started)) s"

python3 - "$results" "$runs" <<'EOF'
import os, sys, xml.etree.ElementTree as ElementTree

folder, runs = sys.argv[1], int(sys.argv[2])
failures = {}  # test name -> [count, output of its first failure, run of its first failure]
unreadable = []
for run in range(1, runs + 1):
    path = os.path.join(folder, f"run-{run}.xml")
    try:
        cases = ElementTree.parse(path).getroot().iter("testcase")
    except (OSError, ElementTree.ParseError):
        # ctest itself failed (discovery, a fixture): its whole output is the story.
        with open(os.path.join(folder, f"run-{run}.log"), errors="replace") as log:
            unreadable.append((run, log.read()))
        continue
    for case in cases:
        if case.get("status") not in ("fail", "failed") and case.find("failure") is None:
            continue
        name = case.get("name")
        output = case.findtext("system-out") or "(no output)"
        entry = failures.setdefault(name, [0, output, run])
        entry[0] += 1

for run, log in unreadable:
    print(f"\n== run {run} wrote no results; its output:\n{log}")
if not failures:
    print("no test failed" + (" in the runs that wrote results" if unreadable else ""))
for name, (count, output, run) in sorted(failures.items(), key=lambda item: (-item[1][0], item[0])):
    print(f"\n== {name}: failed {count} of {runs} runs; its first failure (run {run}):")
    print(output.rstrip())
EOF
