#!/bin/bash
# Brings po/zh_CN.po up to date with the texts marked in cli/ and with the man page: new
# texts come in untranslated (or fuzzy, with a guess to check), texts that are gone are
# dropped. The Chinese is then written in po/zh_CN.po, the one place it lives.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/scripts/catalogue-template.sh" "$work/velkor-clean.pot"
msgmerge --quiet --update --backup=none --no-wrap "$root/po/zh_CN.po" "$work/velkor-clean.pot"
msgattrib --no-wrap --no-obsolete --output-file="$work/zh_CN.po" "$root/po/zh_CN.po"
cp "$work/zh_CN.po" "$root/po/zh_CN.po"
# Counted without the header's empty msgid; grep finds none without failing the script.
count() { { msgattrib --no-wrap "$@" "$root/po/zh_CN.po" | grep -c '^msgid ' || true; } | awk '{ print ($1 > 0 ? $1 - 1 : 0) }'; }
echo "update-catalogue: $(count --untranslated) entries to translate and $(count --only-fuzzy) fuzzy ones to check in po/zh_CN.po"
