#!/bin/bash
# scripts/po-to-rc.py stops the build, naming the entry, on a catalogue whose texts
# velkor-clean.exe could not tell apart or would show wrongly, and then writes no resource
# script. (What it writes, the Windows trees' cli_catalogue_tests read back from the exe.)
set -euo pipefail
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

header='msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=1; plural=0;\n"
'
# expect CASE MESSAGE: the catalogue on stdin is refused with MESSAGE; empty MESSAGE: taken.
expect() {
    local case=$1 message=$2 status=0 error
    cat >"$tmp/catalogue.po"
    rm -f "$tmp/out.rc"
    error=$(python3 "$scripts/po-to-rc.py" "$tmp/catalogue.po" "$tmp/out.rc" 2>&1) || status=$?
    if [ -z "$message" ]; then
        [ $status -eq 0 ] && [ -s "$tmp/out.rc" ] || fail "$case: refused ($error)"
        return
    fi
    [ $status -ne 0 ] || fail "$case: taken"
    [[ $error == *"$message"* ]] || fail "$case: '$error' does not say '$message'"
    [ ! -e "$tmp/out.rc" ] || fail "$case: wrote a resource script"
}

expect "an English text twice, as a singular and another entry's plural" \
    "line 9: the English text '%s objects' is already given on line 6" <<EOF
$header
msgid "%s objects"
msgstr "%s 个对象"

msgid "%s object"
msgid_plural "%s objects"
msgstr[0] "%s 个对象"
EOF

expect "another plural rule" "Plural-Forms must be 'nplurals=1; plural=0;'" <<'EOF'
msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\n"
EOF

expect "a plural entry without a plural rule" "line 4: a plural entry, but no Plural-Forms header" <<'EOF'
msgid ""
msgstr "Content-Type: text/plain; charset=UTF-8\n"

msgid "%s object"
msgid_plural "%s objects"
msgstr[0] "%s 个对象"
EOF

expect "a context" "line 6: a context cannot be told apart" <<EOF
$header
msgctxt "button"
msgid "Destroy"
msgstr "删除"
EOF

expect "another character set" "the catalogue must be UTF-8" <<'EOF'
msgid ""
msgstr "Content-Type: text/plain; charset=GB2312\n"
EOF

expect "a control character" "the control character U+0007" <<EOF
$header
msgid "Bell\\a"
msgstr ""
EOF

expect "a man page's entries, which the program never looks up" "" <<EOF
$header
#: cli/velkor-clean.1:12
msgctxt "section"
msgid "%s objects"
msgstr "%s 个对象"

#: cli/velkor-clean.1:20
msgid "%s object"
msgid_plural "%s objects"
msgstr[0] "%s 个对象"
EOF

[ $failures -eq 0 ] || exit 1
echo "po-to-rc-test: ok"
