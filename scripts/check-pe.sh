#!/bin/bash
# check-pe.sh FILE MACHINE [--gui|--console] [--no-debug] [--export NAME] [--no-import DLL]
#              [--resource TYPE:ID[:LANGUAGE]] [--no-resource TYPE:ID[:LANGUAGE]] [--text UTF16TEXT]...
# Checks a built Windows binary: its machine (i386 or x86-64), that it imports nothing but
# Windows' own DLLs (so it runs on a clean Windows), and optionally its subsystem (GUI or
# console), that it carries no debug sections, exports, a DLL it must not import (loaded
# later, by hand), resources (numeric type and id, e.g. 16:1 for the version; with a language,
# e.g. 6:1:0x0804 for the first block of a string table in simplified Chinese), resources it
# must not carry (another library's, linked in by mistake) and UTF-16 texts in them.
set -euo pipefail
# objdump's own words are matched below: never translated.
export LC_ALL=C
file=$1 machine=$2; shift 2
case $machine in
i386) objdump=i686-w64-mingw32-objdump; strings=i686-w64-mingw32-strings; format=pei-i386 ;;
x86-64) objdump=x86_64-w64-mingw32-objdump; strings=x86_64-w64-mingw32-strings; format=pei-x86-64 ;;
*) echo "unknown machine $machine" >&2; exit 2 ;;
esac
fail() { echo "FAIL: $file: $*" >&2; exit 1; }
headers=$($objdump -p "$file")

# The resource directory as objdump prints it: types three spaces in, their ids five, and
# each id's languages seven.
has_resource() {
    local want_type=$1 want_id=$2 want_language=${3:-} type= id=
    while IFS= read -r line; do
        if [[ $line =~ ^[0-9a-f]+\ {3}Entry:\ ID:\ 0x([0-9a-f]+), ]]; then
            type=$((16#${BASH_REMATCH[1]}))
        elif [[ $line =~ ^[0-9a-f]+\ {5}Entry:\ ID:\ 0x([0-9a-f]+), ]]; then
            id=$((16#${BASH_REMATCH[1]}))
            [ "$type" = "$want_type" ] && [ "$id" = "$want_id" ] && [ -z "$want_language" ] && return 0
        elif [[ $line =~ ^[0-9a-f]+\ {7}Entry:\ ID:\ 0x([0-9a-f]+), ]] && [ -n "$want_language" ] &&
             [ "$type" = "$want_type" ] && [ "$id" = "$want_id" ] &&
             [ $((16#${BASH_REMATCH[1]})) = $((want_language)) ]; then
            return 0
        fi
    done <<< "$headers"
    return 1
}
$objdump -f "$file" | grep -q "file format $format" || fail "not a $format binary"
system_dlls='^(kernel32|user32|gdi32|advapi32|crypt32|comctl32|shell32|ole32|oleaut32|msvcrt|ntdll|version|ws2_32)\.dll$'
while read -r dll; do
    grep -Eiq "$system_dlls" <<< "$dll" || fail "imports $dll, which is not part of Windows"
done < <(echo "$headers" | sed -n 's/^\s*DLL Name: //p')
while [ $# -gt 0 ]; do
    case $1 in
    --gui) grep -Eq "^Subsystem\s+0+2\s" <<< "$headers" || fail "not a Windows GUI program" ;;
    --console) grep -Eq "^Subsystem\s+0+3\s" <<< "$headers" || fail "not a console program" ;;
    --no-debug) ! $objdump -h "$file" | grep -Eq "\s\.debug" || fail "has debug sections" ;;
    --export) shift; grep -Eq "\]\s+$1$" <<< "$headers" || fail "does not export $1" ;;
    --no-import) shift; ! grep -Eiq "^\s*DLL Name: $1$" <<< "$headers" || fail "imports $1" ;;
    --resource) shift; IFS=: read -r type id language <<< "$1"
        has_resource "$type" "$id" "$language" || fail "has no resource $1" ;;
    --no-resource) shift; IFS=: read -r type id language <<< "$1"
        ! has_resource "$type" "$id" "$language" || fail "has resource $1" ;;
    --text) shift; $strings -el "$file" | grep -Fxq "$1" || fail "has no text \"$1\"" ;;
    esac
    shift
done
echo "ok: $file ($format; imports: $(echo "$headers" | sed -n 's/^\s*DLL Name: //p' | tr '\n' ' '))"
