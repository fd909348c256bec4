#!/usr/bin/env python3
"""Turns a gettext catalogue into the string tables that velkor-clean.exe reads its words from.

usage: po-to-rc.py CATALOGUE.po OUTPUT.rc

Two STRINGTABLEs: one in US English holding each entry's English (msgid, and msgid_plural
after it), one in simplified Chinese holding its translation. Entries take IDs from 1 in the
catalogue's order, a plural entry two (its singular, then its plural form); the program maps an
English text to its ID through the English table (cli/win32/Catalogue.cpp). Chinese has one
plural form, so both IDs of a plural entry hold msgstr[0]. An untranslated or fuzzy entry has no
Chinese string. Left out: the header, obsolete entries, and the man page's entries (the same
catalogue translates cli/velkor-clean.1), which the program never shows.

The catalogue is read with polib (Debian's python3-polib), its strings' escapes as gettext reads
them: all of C's, where polib alone knows five. Fails, naming the line (an entry's first line,
comments included), on what the program could not tell apart or would show wrongly: an English
text given twice, a context, another plural rule, a control character windres cannot carry; on
what polib refuses; and on what polib would read wrongly without a word: a string not between
quotes, an entry without msgstr, a msgstr given twice. The output depends on the catalogue
alone, so that the build stays reproducible.
"""
import re
import sys

import polib

MAN_PAGE = "cli/velkor-clean.1"
CHINESE_PLURAL_FORMS = "nplurals=1; plural=0;"
ESCAPES = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\", "a": "\a", "b": "\b", "f": "\f", "v": "\v"}
KEYWORD = re.compile(r"(#~\s+)?(?:(msgctxt|msgid_plural|msgid|msgstr\[[0-9]+\]|msgstr)(?!\S))?\s*")


class CatalogueError(Exception):
    pass


def unescape(text):
    """A string's C escapes resolved, as gettext reads them."""
    def resolve(escape):
        body = escape.group(1)
        if body in ESCAPES:
            return ESCAPES[body]
        if re.fullmatch(r"[0-7]{1,3}", body):
            return chr(int(body, 8))
        if re.fullmatch(r"x[0-9A-Fa-f]+", body):
            return chr(int(body[1:], 16))
        raise CatalogueError(f"unknown escape \\{body}")

    return re.sub(r"\\([0-7]{1,3}|x[0-9A-Fa-f]+|.)", resolve, text)


# polib's parser reads every string through polib.unescape, which knows only \\, \", \n, \t
# and \r: it would keep a bell's \a as two characters, which the program would show.
polib.unescape = unescape


def check_lines(lines):
    """Refuses what polib would read wrongly without a word: a string not between quotes (polib
    takes what lies between its first and last characters), an entry without msgstr (polib joins
    it to the next), a msgstr given twice (the last wins), and a last line that polib skips, a
    bare "#,", "#:" or "#." or a "#~|" (it then drops the last entry)."""
    awaited, translations, last = None, set(), (0, "")  # the line of a msgid still without msgstr
    for number, line in enumerate(lines, 1):
        line = line.strip()
        last = (number, line) if line else last
        keyword = KEYWORD.match(line)
        name, text = keyword.group(2), line[keyword.end():]
        if name is None and not text.startswith('"'):
            if line and not line.startswith("#"):
                raise CatalogueError(f"line {number}: unknown keyword {line.split()[0]}")
            if line and awaited:
                raise CatalogueError(f"line {awaited}: an entry without msgstr")
            continue
        string = re.fullmatch(r'"((?:[^"\\]|\\.)*)"', text)
        if not string:
            raise CatalogueError(f"line {number}: not a quoted string: {text}")
        try:
            unescape(string.group(1))
        except CatalogueError as error:
            raise CatalogueError(f"line {number}: {error}") from None
        if name in ("msgctxt", "msgid"):
            if awaited:
                raise CatalogueError(f"line {awaited}: an entry without msgstr")
            awaited, translations = (number if name == "msgid" else None), set()
        elif name is not None and name.startswith("msgstr"):
            if name in translations:
                raise CatalogueError(f"line {number}: {name} given twice in one entry")
            translations.add(name)
            awaited = None
    if awaited:
        raise CatalogueError(f"line {awaited}: an entry without msgstr")
    if re.fullmatch(r"#[:,.]|#~\|.*", last[1]):
        raise CatalogueError(f"line {last[0]}: the catalogue ends in '{last[1]}', after which polib "
                             f"would lose the last entry")


def first_entry_line(lines):
    """The line where polib's first entry begins, after the catalogue's own comments: polib
    numbers that entry 0."""
    for number, line in enumerate(lines, 1):
        words = line.split()
        if words and words[0] != "#" and not words[0].startswith("##"):
            return number
    return 1


def only_in_man_page(entry):
    files = [name for name, _ in entry.occurrences]
    return bool(files) and all(name == MAN_PAGE for name in files)


def string_tables(catalogue, first_line):
    """The English and the Chinese strings by ID."""
    english, chinese = {}, {}
    given = {}  # English text: the line of the entry that gave it
    header = {name.strip().lower(): value for name, value in catalogue.metadata.items()}
    if header:  # a catalogue without a header is read as UTF-8 all the same
        content_type = header.get("content-type", "")
        if not re.search(r"charset=utf-8\b", content_type, re.IGNORECASE):
            raise CatalogueError(f"the catalogue must be UTF-8, not '{content_type}'")
    plural_forms = header.get("plural-forms")
    if plural_forms is not None and plural_forms.split() != CHINESE_PLURAL_FORMS.split():
        raise CatalogueError(f"Plural-Forms must be '{CHINESE_PLURAL_FORMS}', not '{plural_forms}'")
    next_id = 1
    for entry in catalogue:
        line = entry.linenum or first_line
        if entry.obsolete:
            continue
        if entry.msgid == "" and entry.msgctxt is None:
            raise CatalogueError(f"line {line}: a header given twice")
        if only_in_man_page(entry):
            continue
        if entry.msgctxt is not None:
            raise CatalogueError(f"line {line}: a context cannot be told apart by English text")
        plural = entry.msgid_plural != ""
        if plural and plural_forms is None:
            raise CatalogueError(f"line {line}: a plural entry, but no Plural-Forms header "
                                 f"('{CHINESE_PLURAL_FORMS}')")
        if plural and 0 not in entry.msgstr_plural:
            raise CatalogueError(f"line {line}: an entry without msgstr[0]")
        if not plural and entry.msgstr_plural and entry.msgstr == "":
            raise CatalogueError(f"line {line}: an entry without msgstr")
        texts = [entry.msgid] + ([entry.msgid_plural] if plural else [])
        translation = entry.msgstr_plural[0] if plural else entry.msgstr
        translated = translation != "" and "fuzzy" not in entry.flags
        for text in texts:
            if text in given:
                raise CatalogueError(f"line {line}: the English text {text!r} is already given on "
                                     f"line {given[text]}")
            given[text] = line
            if next_id > 0xFFFF:
                raise CatalogueError(f"line {line}: more texts than string IDs")
            english[next_id] = text
            if translated:
                chinese[next_id] = translation
            next_id += 1
    return english, chinese


def rc_string(text):
    """`text` as a windres string: UTF-8 under code page 65001, "" for a quote."""
    out = []
    for character in text:
        if character == '"':
            out.append('""')
        elif character == "\\":
            out.append("\\\\")
        elif character == "\n":
            out.append("\\n")
        elif character == "\t":
            out.append("\\t")
        elif character == "\r":
            out.append("\\r")
        elif ord(character) < 0x20 or ord(character) == 0x7F:
            raise CatalogueError(f"the control character U+{ord(character):04X} in {text!r}")
        else:
            out.append(character)
    return '"' + "".join(out) + '"'


def rc_table(language, strings):
    if not strings:
        return []
    lines = ["", f"LANGUAGE {language}", "STRINGTABLE", "BEGIN"]
    lines += [f"    {string_id} {rc_string(text)}" for string_id, text in strings.items()]
    lines.append("END")
    return lines


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__.split("\n\n")[1] + "\n")
        return 2
    source, output = argv[1], argv[2]
    name = source.replace("\\", "/").rsplit("/", 1)[-1]
    lines = [f"// velkor-clean's words, made from {name} by scripts/po-to-rc.py: edit the catalogue,",
             "// not this file. UTF-8 source; windres stores the strings as UTF-16.",
             "#pragma code_page(65001)",
             "#include <winresrc.h>"]
    try:
        with open(source, encoding="utf-8") as catalogue:
            catalogue_lines = catalogue.read().split("\n")
        check_lines(catalogue_lines)
        english, chinese = string_tables(polib.pofile(source, encoding="utf-8"),
                                         first_entry_line(catalogue_lines))
        lines += rc_table("LANG_ENGLISH, SUBLANG_ENGLISH_US", english)
        lines += rc_table("LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED", chinese)
    except (CatalogueError, UnicodeDecodeError, OSError) as error:  # polib refuses with OSError
        sys.stderr.write(f"po-to-rc: {source}: {error}\n")
        return 1
    with open(output, "w", encoding="utf-8", newline="\n") as rc:
        rc.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
