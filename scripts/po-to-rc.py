#!/usr/bin/env python3
"""Turns a gettext catalogue into the string tables that velkor-clean.exe reads its words from.

usage: po-to-rc.py CATALOGUE.po OUTPUT.rc

Two STRINGTABLEs: one in US English holding each entry's English (msgid, and msgid_plural
after it), one in simplified Chinese holding its translation. Entries take IDs from 1 in the
catalogue's order, a plural entry two (its singular, then its plural form); the program maps an
English text to its ID through the English table (cli/lang/win32/Catalogue.cpp). Chinese has one
plural form, so both IDs of a plural entry hold msgstr[0]. An untranslated or fuzzy entry has no
Chinese string. Left out: the header, obsolete entries, and the man page's entries (the same
catalogue translates cli/velkor-clean.1), which the program never shows.

Fails, naming the line, on what the program could not tell apart or would show wrongly: an
English text given twice, a context, another plural rule, a control character windres cannot
carry. The output depends on the catalogue alone, so that the build stays reproducible.
"""
import re
import sys

MAN_PAGE = "cli/velkor-clean.1"
CHINESE_PLURAL_FORMS = "nplurals=1; plural=0;"
ESCAPES = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\", "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


class CatalogueError(Exception):
    pass


class Entry:
    def __init__(self):
        self.line = 0
        self.references = []
        self.flags = set()
        self.obsolete = False
        self.fields = {}  # "msgctxt", "msgid", "msgid_plural", "msgstr", "msgstr[N]"


def unquote(text, line):
    """The value of one quoted PO string, its C escapes resolved."""
    match = re.fullmatch(r'"((?:[^"\\]|\\.)*)"\s*', text)
    if not match:
        raise CatalogueError(f"line {line}: not a quoted string: {text}")

    def resolve(escape):
        body = escape.group(1)
        if body in ESCAPES:
            return ESCAPES[body]
        if re.fullmatch(r"[0-7]{1,3}", body):
            return chr(int(body, 8))
        if body.startswith("x"):
            return chr(int(body[1:], 16))
        raise CatalogueError(f"line {line}: unknown escape \\{body}")

    return re.sub(r"\\([0-7]{1,3}|x[0-9A-Fa-f]+|.)", resolve, match.group(1))


def parse(lines):
    """The catalogue's entries, in order, each with its fields, references and flags."""
    entries = []
    entry = Entry()
    field = None

    def finish():
        nonlocal entry, field
        if entry.fields:
            entries.append(entry)
        entry = Entry()
        field = None

    for number, raw in enumerate(lines, 1):
        line = raw.strip()
        obsolete = False
        if line.startswith("#~"):
            line = line[2:].strip()
            if not line or line.startswith("|"):
                continue  # an obsolete entry's previous text
            obsolete = True
        elif line.startswith("#"):
            if entry.fields:
                finish()
            if line.startswith("#:"):
                entry.references += line[2:].split()
            elif line.startswith("#,"):
                entry.flags.update(flag.strip() for flag in line[2:].split(","))
            continue
        if not line:
            continue
        if line.startswith('"'):
            if field is None:
                raise CatalogueError(f"line {number}: a string that continues nothing")
            entry.fields[field] += unquote(line, number)
            continue
        keyword, _, value = line.partition(" ")
        if not re.fullmatch(r"msgctxt|msgid|msgid_plural|msgstr(\[[0-9]+\])?", keyword):
            raise CatalogueError(f"line {number}: unknown keyword {keyword}")
        if keyword in ("msgctxt", "msgid") and any(name.startswith("msgstr") for name in entry.fields):
            finish()
        if keyword in entry.fields:
            raise CatalogueError(f"line {number}: {keyword} given twice in one entry")
        if not entry.fields:
            entry.line = number
        entry.obsolete = entry.obsolete or obsolete
        field = keyword
        entry.fields[field] = unquote(value, number)
    finish()
    return entries


def header_fields(entry):
    fields = {}
    for line in entry.fields.get("msgstr", "").split("\n"):
        name, colon, value = line.partition(":")
        if colon:
            fields[name.strip().lower()] = value.strip()
    return fields


def only_in_man_page(entry):
    files = [re.sub(r":[0-9]+$", "", reference) for reference in entry.references]
    return bool(files) and all(name == MAN_PAGE for name in files)


def string_tables(entries):
    """The English and the Chinese strings by ID."""
    english, chinese = {}, {}
    given = {}  # English text: the line of the entry that gave it
    plural_forms = None
    next_id = 1
    for entry in entries:
        if entry.obsolete:
            continue
        if "msgid" not in entry.fields:
            raise CatalogueError(f"line {entry.line}: an entry without msgid")
        if entry.fields["msgid"] == "" and "msgctxt" not in entry.fields:
            header = header_fields(entry)
            content_type = header.get("content-type", "")
            if not re.search(r"charset=utf-8\b", content_type, re.IGNORECASE):
                raise CatalogueError(f"line {entry.line}: the catalogue must be UTF-8, not '{content_type}'")
            plural_forms = header.get("plural-forms")
            if plural_forms is not None and plural_forms.split() != CHINESE_PLURAL_FORMS.split():
                raise CatalogueError(f"line {entry.line}: Plural-Forms must be '{CHINESE_PLURAL_FORMS}', "
                                     f"not '{plural_forms}'")
            continue
        if only_in_man_page(entry):
            continue
        if "msgctxt" in entry.fields:
            raise CatalogueError(f"line {entry.line}: a context cannot be told apart by English text")
        plural = "msgid_plural" in entry.fields
        if plural and plural_forms is None:
            raise CatalogueError(f"line {entry.line}: a plural entry, but no Plural-Forms header "
                                 f"('{CHINESE_PLURAL_FORMS}')")
        translation_field = "msgstr[0]" if plural else "msgstr"
        if translation_field not in entry.fields:
            raise CatalogueError(f"line {entry.line}: an entry without {translation_field}")
        texts = [entry.fields["msgid"]] + ([entry.fields["msgid_plural"]] if plural else [])
        translation = entry.fields[translation_field]
        translated = translation != "" and "fuzzy" not in entry.flags
        for text in texts:
            if text in given:
                raise CatalogueError(f"line {entry.line}: the English text {text!r} is already given on "
                                     f"line {given[text]}")
            given[text] = entry.line
            if next_id > 0xFFFF:
                raise CatalogueError(f"line {entry.line}: more texts than string IDs")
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
            english, chinese = string_tables(parse(catalogue.read().split("\n")))
        lines += rc_table("LANG_ENGLISH, SUBLANG_ENGLISH_US", english)
        lines += rc_table("LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED", chinese)
    except (CatalogueError, UnicodeDecodeError) as error:
        sys.stderr.write(f"po-to-rc: {source}: {error}\n")
        return 1
    with open(output, "w", encoding="utf-8", newline="\n") as rc:
        rc.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
