#!/bin/bash
# scripts/make-wine32-root.sh deletes only a folder that it made itself, never "/", the home
# folder, the checkout or a folder holding one of them, and sees through relative paths and
# symlinks. It runs from a copy of the scripts in a checkout of the test's own, with a
# debootstrap that only notes what it was given and stops the script.
set -euo pipefail
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
[ "$(id -u)" = 0 ] || { echo "make-wine32-root-test: skipped (it needs root)"; exit 0; }
tmp=$(mktemp -d)
trap 'rm -rf --one-file-system "$tmp"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# ---- the folders never made afresh, whatever they hold

. "$scripts/wine32-root.sh"
# root | checkout | home | the reason, or nothing when the root may be made there
while IFS='|' read -r root checkout home reason; do
    got=$(HOME=$home velkor_root_forbidden "$root" "$checkout") || got=
    [ "$got" = "$reason" ] || fail "forbidden $root (checkout $checkout, home $home): '$got', not '$reason'"
done <<'EOF'
/|/w/checkout|/h/user|it is /
/|/w/checkout||it is /
/h/user|/w/checkout|/h/user|it is the home folder
/h|/w/checkout|/h/user|it holds the home folder /h/user
/w/checkout|/w/checkout|/h/user|it is the checkout
/w|/w/checkout|/h/user|it holds the checkout /w/checkout
/w/checkout/build/wine32-root|/w/checkout|/h/user|
/w/check|/w/checkout|/h/user|
/w/checkout-root|/w/checkout|/h/user|
/h/user/wine32-root|/w/checkout|/h/user|
/h/us|/w/checkout|/h/user|
EOF

# ---- the script itself

checkout=$tmp/outer/checkout
mkdir -p "$checkout/scripts" "$tmp/stubs"
cp -p "$scripts/make-wine32-root.sh" "$scripts/wine32-root.sh" "$scripts/isolated" "$checkout/scripts/"
stub_log=$tmp/debootstrap.log
cat >"$tmp/stubs/debootstrap" <<'EOF'
#!/bin/sh
# Notes the target (debootstrap --variant=minbase trixie TARGET MIRROR) and what it holds.
echo "$3:" $(ls -A "$3") >>"$VELKOR_TEST_DEBOOTSTRAP_LOG"
echo "debootstrap stub: stopping here"
exit 1
EOF
chmod +x "$tmp/stubs/debootstrap"
# Never the real one: it would download a system for minutes.
[ "$(PATH=$tmp/stubs:$PATH command -v debootstrap)" = "$tmp/stubs/debootstrap" ] ||
    { echo "make-wine32-root-test: the stub debootstrap is not the one found" >&2; exit 1; }

# run FOLDER ARGUMENT: runs the script from FOLDER on ARGUMENT; sets status and err.
run() {
    : >"$stub_log"
    status=0
    err=$(cd "$1" && PATH=$tmp/stubs:$PATH HOME=$tmp/home VELKOR_TEST_DEBOOTSTRAP_LOG=$stub_log \
        "$checkout/scripts/make-wine32-root.sh" "$2" 2>&1 >/dev/null) || status=$?
}

# Every name, kind, link and file content under $tmp but the script's and the stub's notes.
snapshot() {
    (cd "$tmp" && find . ! -name '*.lock' ! -name '*.log' -printf '%p %y %l\n' | sort &&
        find . -type f ! -name '*.lock' ! -name '*.log' -exec md5sum {} + | sort)
}

roots=$tmp/roots
mkdir -p "$roots/foreign/data" "$roots/marked/proc" "$roots/earlier" "$tmp/home"
echo "somebody else's" >"$roots/foreign/data/precious"
echo "a file, not a folder" >"$roots/file"
ln -s foreign "$roots/link-to-foreign"
ln -s marked "$roots/link-to-marked"
ln -s loop "$roots/loop"
touch "$roots/marked/.velkor-wine32-root" "$roots/marked/proc/left-over"
echo 0123456789abcdef >"$roots/earlier/.velkor-ready"
touch "$roots/earlier/left-over"
touch "$tmp/outer/.velkor-wine32-root" "$checkout/.velkor-wine32-root" "$tmp/home/.velkor-wine32-root"
echo 0123456789abcdef >"$checkout/.velkor-ready"

# Refused: nothing anywhere changes, debootstrap never runs, and the message says what to do.
# run from | argument | what the message holds
while IFS='|' read -r from argument message; do
    before=$(snapshot)
    run "$from" "$argument"
    [ $status != 0 ] || fail "$argument: not refused"
    [[ $err == *"$message"* ]] || fail "$argument: the message lacks '$message': $err"
    [ ! -s "$stub_log" ] || fail "$argument: debootstrap ran: $(cat "$stub_log")"
    [ "$(snapshot)" = "$before" ] || fail "$argument: changed:"$'\n'"$(diff <(echo "$before") <(snapshot))"
done <<EOF
/|$roots/foreign|$roots/foreign is in the way and was not made by this script (it holds no .velkor-wine32-root); nothing deleted. Remove it yourself, or choose another VELKOR_WINE32_ROOT.
/|$roots/link-to-foreign|$roots/foreign is in the way
$roots/marked|../foreign/data/..|$roots/foreign is in the way
/|$roots/file|$roots/file is in the way
/|$roots/loop|$roots/loop is in the way
$checkout|.|not making the 32-bit Wine root in $checkout: it is the checkout. Choose another VELKOR_WINE32_ROOT.
/|$checkout/scripts/..|it is the checkout
/|$tmp/outer|it holds the checkout $checkout
/|$tmp/home|it is the home folder
EOF

# Ready: left as it is, at once.
stamp=$(sha256sum "$checkout/scripts/make-wine32-root.sh" | cut -c1-16)
mkdir "$roots/ready"
echo "$stamp" >"$roots/ready/.velkor-ready"
before=$(snapshot)
run "$roots" ready
[ $status = 0 ] && [ ! -s "$stub_log" ] && [ "$(snapshot)" = "$before" ] ||
    fail "a ready root was not left as it was: status $status, $err"

# Made afresh: the old contents gone, the marker written before debootstrap starts on the
# resolved folder, which is then all it holds.
# run from | argument | the folder made
while IFS='|' read -r from argument folder; do
    run "$from" "$argument"
    [[ $err == *"debootstrap stub: stopping here"* ]] || fail "$argument: debootstrap did not run: $err"
    [ "$(cat "$stub_log")" = "$folder: .velkor-wine32-root" ] ||
        fail "$argument: debootstrap was given: $(cat "$stub_log")"
    [ "$(ls -A "$folder")" = .velkor-wine32-root ] || fail "$argument: $folder holds: $(ls -A "$folder")"
done <<EOF
/|$roots/marked|$roots/marked
$roots|earlier|$roots/earlier
$roots|link-to-marked|$roots/marked
$roots/foreign|../new/./deeper/../fresh|$roots/new/fresh
EOF
[ "$(readlink "$roots/link-to-marked")" = marked ] || fail "the link to the marked root was replaced"
[ -f "$roots/foreign/data/precious" ] || fail "a folder beside the roots lost its file"

# A mount inside a marked folder, named by a relative path with a space: not replaced.
mkdir -p "$roots/in use/mnt"
touch "$roots/in use/.velkor-wine32-root"
status=0
err=$(cd "$roots" && PATH=$tmp/stubs:$PATH HOME=$tmp/home VELKOR_TEST_DEBOOTSTRAP_LOG=$stub_log \
    "$scripts/isolated" /bin/bash -c '
        mount -t tmpfs velkor-test "in use/mnt" && echo kept >"in use/mnt/file"
        "$1" "in use" 2>&1 >/dev/null && exit 0
        [ "$(cat "in use/mnt/file")" = kept ] || echo "the mounted file is gone"
        exit 1' - "$checkout/scripts/make-wine32-root.sh") || status=$?
[ $status != 0 ] && [ "$err" = "make-wine32-root: mounts remain under $roots/in use; not replacing it" ] ||
    fail "a mount inside the root: status $status, $err"
[ -f "$roots/in use/.velkor-wine32-root" ] || fail "a root with a mount inside lost its marker"

if [ $failures != 0 ]; then
    echo "make-wine32-root-test: $failures failed" >&2
    exit 1
fi
echo "make-wine32-root-test: passed"
