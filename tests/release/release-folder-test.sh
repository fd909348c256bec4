#!/bin/bash
# What scripts/release.sh replaces, and how. It takes a missing or an empty folder, or one that
# an earlier release made (marked); it refuses any other, such as a user's folder of tools,
# before anything else and without a change. The new release has the mark; an interrupt at a
# step of the swap leaves one whole release, the old or the new; a killed run's leftover is put
# back or removed, and never one without the mark.
# Its programs are the smallest that pass the release's checks, built in a moment; the
# interrupts come from the release's test hook, at the step named, never after a delay.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
release=$root/scripts/release.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
ok() { echo "ok: $*"; }
bad() { echo "FAIL: $*"; failures=$((failures + 1)); }
aside_of() { echo "$(dirname "$1")/.$(basename "$1").velkor-old"; }
# The names in a folder, hidden ones too, in one line.
entries() { find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort | paste -sd ' '; }

"$root/scripts/install-deps.sh"

# Two sets of programs, so that an old release and a new one differ.
number=1
for set in old new; do
    mkdir "$work/$set"
    echo "int main(void) { return $number; }" > "$work/$set.c"
    i686-w64-mingw32-gcc -Os -s -mwindows -o "$work/$set/Velkor.exe" "$work/$set.c"
    i686-w64-mingw32-gcc -Os -s -mconsole -o "$work/$set/velkor-clean.exe" "$work/$set.c"
    number=2
done
cmp -s "$work/old/Velkor.exe" "$work/new/Velkor.exe" && { echo "FAIL: the fixture's programs are alike"; exit 1; }
mkdir "$work/half"
cp "$work/new/Velkor.exe" "$work/half/"

# run NAME DIST PROGRAMS [VAR=VALUE...] [-- ARGS...]: the release in a session of its own, so
# that a signal to its process group reaches it and nothing here; its output in NAME.out and
# NAME.err (the shell's own word on a killed release goes nowhere); its status.
run() {
    local name=$1 dist=$2 programs=$3 vars=() status=0
    shift 3
    while [ $# -gt 0 ] && [ "$1" != -- ]; do vars+=("$1"); shift; done
    [ $# -eq 0 ] || shift
    # Signals that the test runner ignores (a job started in the background) would stay
    # ignored in the release, which the interrupt cases send it.
    { env --default-signal=HUP,INT,TERM "${vars[@]}" setsid -w "$release" --prebuilt "$programs" --dist "$dist" "$@" </dev/null \
        >"$work/$name.out" 2>"$work/$name.err"; } 2>/dev/null || status=$?
    return $status
}

# Everything about a folder that a change would show: names, types, modes, times, link
# targets and contents of all within it.
state() {
    (cd "$1" && find . -printf '%p %y %m %T@ %l\n' | LC_ALL=C sort &&
        find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}

# whole WHAT DIST PROGRAMS: DIST is one whole release of PROGRAMS, marked, and its
# SHA256SUMS lists the programs and nothing else.
whole() {
    local what=$1 dist=$2 programs=$3 name
    if [ ! -d "$dist" ]; then bad "$what: no release at $dist"; return; fi
    [ "$(entries "$dist")" = ".velkor-release SHA256SUMS Velkor.exe velkor-clean.exe" ] ||
        bad "$what: $dist holds $(entries "$dist")"
    [ -s "$dist/.velkor-release" ] || bad "$what: $dist carries no mark"
    [ "$(sed 's/^[0-9a-f]* [ *]//' "$dist/SHA256SUMS" | paste -sd ' ')" = "Velkor.exe velkor-clean.exe" ] ||
        bad "$what: $dist/SHA256SUMS lists $(sed 's/^[0-9a-f]* [ *]//' "$dist/SHA256SUMS" | paste -sd ' ')"
    (cd "$dist" && sha256sum --quiet -c SHA256SUMS) || bad "$what: $dist/SHA256SUMS does not verify"
    for name in Velkor.exe velkor-clean.exe; do
        cmp -s "$dist/$name" "$programs/$name" || bad "$what: $dist/$name is not $programs' program"
    done
}

# only WHAT FOLDER NAMES...: FOLDER holds exactly NAMES (what the release left beside dist).
only() {
    local what=$1 folder=$2
    shift 2
    [ "$(entries "$folder")" = "$*" ] || bad "$what: beside the release: $(entries "$folder"), not $*"
}

# A release that this script made, to copy for each case.
run template "$work/template" "$work/old" || { cat "$work/template.err"; echo "FAIL: the release failed"; exit 1; }
whole "a release into a missing folder" "$work/template" "$work/old"
made() { cp -a "$work/template" "$1"; }

echo "== folders that are not the release's own are refused, as they were"
# Each folder is made in a case folder of its own, whose whole state must stay. --sign with a
# file that does not exist: the refusal must come first, before signing, installing, building.
for kind in tools tools-and-sums unmarked-release foreign-mark marked-with-notes; do
    case_dir=$work/refused-$kind dist=$work/refused-$kind/dist
    mkdir "$case_dir"
    case $kind in
    tools) mkdir "$dist" && echo putty > "$dist/putty.exe" ;;
    tools-and-sums) mkdir "$dist" && echo putty > "$dist/putty.exe" &&
        (cd "$dist" && sha256sum putty.exe > SHA256SUMS) ;;
    # A release copied without its hidden mark, or made before there was one.
    unmarked-release) made "$dist" && rm "$dist/.velkor-release" ;;
    foreign-mark) made "$dist" && echo "mine" > "$dist/.velkor-release" ;;
    marked-with-notes) made "$dist" && echo "mine" > "$dist/notes.txt" ;;
    esac
    before=$(state "$case_dir")
    if run "refused-$kind" "$dist" "$work/new" -- --sign "$work/none.pfx"; then
        bad "$kind: the release took $dist"
    elif ! grep -q "^release: $dist " "$work/refused-$kind.err" ||
            grep -q "no such readable file" "$work/refused-$kind.err"; then
        cat "$work/refused-$kind.err"; bad "$kind: not refused first, with a message that names $dist"
    elif [ "$(state "$case_dir")" != "$before" ]; then
        diff <(echo "$before") <(state "$case_dir") || true
        bad "$kind: the folder changed"
    else
        ok "$kind: \"$(head -n 1 "$work/refused-$kind.err")\""
    fi
done

echo "== folders that are taken"
for kind in missing empty made; do
    case_dir=$work/taken-$kind dist=$work/taken-$kind/dist
    mkdir "$case_dir"
    case $kind in
    missing) ;;
    empty) mkdir "$dist" ;;
    made) made "$dist" ;;
    esac
    if run "taken-$kind" "$dist" "$work/new"; then
        whole "$kind" "$dist" "$work/new"
        only "$kind" "$case_dir" dist
        ok "$kind: the new release at $dist"
    else
        cat "$work/taken-$kind.err"; bad "$kind: the release failed"
    fi
done

echo "== an interrupt leaves one whole release"
# The hook acts when the release reaches its step: staged (all written, nothing swapped),
# swapping (between the two renames), swapped (both done, the old release not yet removed).
hook=$work/hook
cat > "$hook" <<'EOF'
#!/bin/bash
[ "$1" != "$HOOK_AT" ] || eval "$HOOK_DO"
EOF
chmod +x "$hook"
# step, signal to the whole process group (as Ctrl-C sends one), exit status, release left
while read -r step signal status left; do
    what="$signal at $step"
    case_dir=$work/interrupted-$step-$signal dist=$work/interrupted-$step-$signal/dist
    mkdir "$case_dir"
    made "$dist"
    got=0
    run "interrupted-$step-$signal" "$dist" "$work/new" VELKOR_RELEASE_TEST_HOOK="$hook" \
        HOOK_AT="$step" HOOK_DO="kill -s $signal 0" || got=$?
    [ "$got" = "$status" ] || { cat "$work/interrupted-$step-$signal.err"; bad "$what: exit status $got, not $status"; }
    whole "$what" "$dist" "$work/$left"
    only "$what" "$case_dir" dist
    [ "$got" != "$status" ] || ok "$what: the $left release, whole, and nothing beside it"
done <<'EOF'
staged INT 130 old
swapping INT 130 new
swapping TERM 143 new
swapping HUP 129 new
swapped TERM 143 new
EOF

# A user's file put into the release folder while the release built: judged again at the swap.
case_dir=$work/changed dist=$work/changed/dist
mkdir "$case_dir"
made "$dist"
if run changed "$dist" "$work/new" VELKOR_RELEASE_TEST_HOOK="$hook" HOOK_AT=staged \
        HOOK_DO="echo mine > $dist/notes.txt"; then
    bad "a user's file that came during the build: the release replaced the folder"
else
    rm "$dist/notes.txt"
    whole "a user's file that came during the build" "$dist" "$work/old"
    only "a user's file that came during the build" "$case_dir" dist
    ok "a user's file that came during the build: \"$(head -n 1 "$work/changed.err")\""
fi

echo "== what a killed run leaves"
# Killed between the renames: the old release aside, nothing at dist. The next run puts it back
# before anything else, so a run that fails later (a program missing) leaves it there. The
# killed run's staging folder stays: nothing tells it from the one of a release that runs.
case_dir=$work/killed dist=$work/killed/dist aside=$(aside_of "$work/killed/dist")
mkdir "$case_dir"
made "$dist"
got=0
run killed "$dist" "$work/new" VELKOR_RELEASE_TEST_HOOK="$hook" HOOK_AT=swapping HOOK_DO="kill -s KILL 0" ||
    got=$?
if [ "$got" != 137 ] || [ -e "$dist" ] || [ ! -d "$aside" ]; then
    bad "SIGKILL between the renames: status $got; $(entries "$case_dir") beside the release"
else
    whole "the release set aside" "$aside" "$work/old"
    if run after-killed "$dist" "$work/half"; then
        bad "a release without velkor-clean.exe succeeded"
    elif ! grep -q "^release: put $aside back as $dist" "$work/after-killed.err"; then
        cat "$work/after-killed.err"; bad "the next run did not say that it put the release back"
    else
        whole "the release put back" "$dist" "$work/old"
        [ ! -e "$aside" ] || bad "the release put back is still at $aside"
        ok "SIGKILL between the renames: the next run put the old release back"
    fi
    if run after-killed-2 "$dist" "$work/new"; then
        whole "the release after a killed one" "$dist" "$work/new"
        [ ! -e "$aside" ] || bad "$aside is left after the release"
    else
        cat "$work/after-killed-2.err"; bad "the release after a killed one failed"
    fi
fi

# What stands beside dist and at dist before a run; what must come of it.
# dist: missing, made (a release) or tools (a user's); aside: cut (a release whose deletion a
# kill cut short) or tools. removed: the aside goes, the release is made; refused: nothing changes.
while read -r at_dist at_aside outcome; do
    what="$at_dist release folder, $at_aside beside it"
    case_dir=$work/aside-$at_dist-$at_aside dist=$work/aside-$at_dist-$at_aside/dist
    aside=$(aside_of "$dist")
    mkdir "$case_dir"
    case $at_dist in
    made) made "$dist" ;;
    tools) mkdir "$dist" && echo putty > "$dist/putty.exe" ;;
    esac
    case $at_aside in
    cut) made "$aside" && rm "$aside/Velkor.exe" "$aside/SHA256SUMS" ;;
    tools) mkdir "$aside" && echo putty > "$aside/putty.exe" ;;
    esac
    before=$(state "$case_dir")
    got=0
    run "aside-$at_dist-$at_aside" "$dist" "$work/new" || got=$?
    if [ "$outcome" = removed ]; then
        [ "$got" = 0 ] || { cat "$work/aside-$at_dist-$at_aside.err"; bad "$what: the release failed"; continue; }
        whole "$what" "$dist" "$work/new"
        only "$what" "$case_dir" dist
        ok "$what: removed, then the new release"
    elif [ "$got" = 0 ]; then
        bad "$what: the release went ahead"
    elif [ "$(state "$case_dir")" != "$before" ]; then
        diff <(echo "$before") <(state "$case_dir") || true
        bad "$what: something changed"
    else
        ok "$what: refused, \"$(head -n 1 "$work/aside-$at_dist-$at_aside.err")\""
    fi
done <<'EOF'
made cut removed
made tools refused
missing tools refused
tools cut refused
missing cut refused
EOF

if [ $failures -ne 0 ]; then
    echo "FAIL: $failures checks of the release folder failed"
    exit 1
fi
echo "ok: the release folder"
