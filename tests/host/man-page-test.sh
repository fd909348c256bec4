#!/bin/bash
# The Chinese man page as the build makes it from the catalogue: groff sets it without a
# warning, and finishes at every width a terminal may have; it is in Chinese, from its NAME
# heading on; and it still names every option of the English page, so that no translation
# dropped or mangled one.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 ENGLISH.1 CHINESE.1" >&2; exit 2; }
english=$1 chinese=$2
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# set_page PAGE [GROFF OPTIONS...]: the page as man sets it, read as UTF-8 (-k, preconv).
set_page() {
    local page=$1
    shift
    groff -k -man -Tutf8 "$@" "$page"
}

for page in "$english" "$chinese"; do
    warnings=$(set_page "$page" -ww -z 2>&1) || fail "groff fails on $page"
    [ -z "$warnings" ] || fail "groff warns on $page:"$'\n'"$warnings"
done

# groff 1.22's Chinese line breaking can loop for ever on a line too narrow for a word it may
# not break; the page keeps its lines wide enough. The deadline only stops such a loop.
for width in $(seq 20 200); do
    status=0
    timeout 60 groff -k -man -Tutf8 -z -rLL="${width}n" "$chinese" 2>/dev/null || status=$?
    if [ $status -ne 0 ]; then
        fail "groff does not finish the Chinese page at $width columns (status $status)"
        break
    fi
done

# Plain text: no bold or underline made by overstriking.
text=$(set_page "$chinese" -P-cbou 2>/dev/null)
grep -qx '名称' <<<"$text" || fail "the Chinese page has no NAME heading 名称"
# Chinese characters begin with a byte from 0xE4 to 0xE9 in UTF-8.
LC_ALL=C grep -qE $'^ +velkor-clean - .*[\xe4-\xe9]' <<<"$text" ||
    fail "the Chinese page's NAME line is not Chinese"

# Long options as the sources write them, \- read as -.
options() { sed 's/\\-/-/g' "$1" | grep -oE -- '--[a-z][a-z-]*' | LC_ALL=C sort -u; }
missing=$(LC_ALL=C comm -23 <(options "$english") <(options "$chinese"))
extra=$(LC_ALL=C comm -13 <(options "$english") <(options "$chinese"))
[ -z "$missing" ] || fail "options of the English page missing from the Chinese page:"$'\n'"$missing"
[ -z "$extra" ] || fail "options in the Chinese page that the English page does not have:"$'\n'"$extra"
[ -n "$(options "$english")" ] || fail "no option found in $english"

if [ $failures -ne 0 ]; then
    echo "man-page-test: $failures failure(s)" >&2
    exit 1
fi
echo "man-page-test: the Chinese page sets cleanly, is Chinese, and names every option"
