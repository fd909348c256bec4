#!/bin/bash
# The Chinese catalogue translates everything the sources mark and every paragraph of the
# man page, and keeps every format directive of the English: a text added to the code or the
# page without its Chinese, a fuzzy (guessed) translation, or a %s lost in translation fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
catalogue=${1:-$root/po/zh_CN.po}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$root/scripts/catalogue-template.sh" "$work/velkor-clean.pot"
# The catalogue against today's template: entries it lacks come in untranslated.
msgmerge --quiet --no-fuzzy-matching --no-wrap "$catalogue" "$work/velkor-clean.pot" -o "$work/merged.po"
status=0
for kind in untranslated only-fuzzy; do
    msgattrib --no-wrap --no-obsolete "--$kind" "$work/merged.po" >"$work/$kind.po"
    # Every entry but the header, whose msgid is empty.
    msggrep --no-wrap -K -e '.' "$work/$kind.po" >"$work/$kind-texts.po"
    if grep -q '^msgid ' "$work/$kind-texts.po"; then
        echo "catalogue-test: ${kind#only-} entries in $catalogue:" >&2
        grep '^#: \|^msgid ' "$work/$kind-texts.po" >&2
        status=1
    fi
done
if ! msgfmt --check-format --check-header -o /dev/null "$catalogue" 2>"$work/msgfmt.txt"; then
    echo "catalogue-test: msgfmt rejects $catalogue:" >&2
    cat "$work/msgfmt.txt" >&2
    status=1
fi
[ $status -ne 0 ] || echo "catalogue-test: every marked text and man page paragraph has its Chinese"
exit $status
