#!/bin/bash
# Writes the template of velkor-clean's one catalogue to OUT.pot: every text marked with
# Tr()/TrPlural() in cli/, and every paragraph of the man page (po4a), which the Chinese
# man page is made of. po/zh_CN.po is kept up to date against it (update-catalogue.sh), and
# the tests check that it translates every entry (tests/scripts/catalogue-test.sh).
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUT.pot" >&2; exit 2; }
out=$1
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$root"
# Every Tr() text goes through the same %s filling, so every one is a C format string: a
# percent sign that is meant is written %%.
mapfile -t sources < <(find cli -name '*.cpp' -o -name '*.h' | LC_ALL=C sort)
xgettext --language=C++ --from-code=UTF-8 --keyword= --keyword=Tr:1 --keyword=TrPlural:1,2 \
    --flag=Tr:1:c-format --flag=TrPlural:1:c-format --flag=TrPlural:2:c-format \
    --add-comments=TRANSLATORS: --no-wrap --sort-by-file --package-name=velkor-clean \
    -o "$work/program.pot" "${sources[@]}"
# xgettext leaves the charset to the translator; the sources, and so the template, are UTF-8.
sed -i 's/charset=CHARSET/charset=UTF-8/' "$work/program.pot"
po4a-updatepo --format man --master cli/velkor-clean.1 --master-charset UTF-8 --msgmerge-opt --no-wrap \
    --po "$work/manual.pot" >/dev/null
msgcat --no-wrap --use-first "$work/program.pot" "$work/manual.pot" -o "$out"
