#!/usr/bin/env python3
"""check-records.py SCHEMA FOLDER: holds every *.json document in FOLDER to the JSON Schema in
SCHEMA (the records that velkor-clean's tests kept); names each document that breaks it and
why, and exits 1 if any does."""
import json
import pathlib
import sys

import jsonschema


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    schema = json.loads(pathlib.Path(sys.argv[1]).read_text(encoding="utf-8"))
    validator = jsonschema.Draft202012Validator(schema, format_checker=jsonschema.FormatChecker())
    jsonschema.Draft202012Validator.check_schema(schema)
    documents = sorted(pathlib.Path(sys.argv[2]).glob("*.json"))
    broken = 0
    for path in documents:
        try:
            document = json.loads(path.read_text(encoding="utf-8"))
        except (UnicodeDecodeError, json.JSONDecodeError) as error:
            print(f"{path.name}: not a JSON document: {error}")
            broken += 1
            continue
        errors = sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path))
        for error in errors:
            where = "/".join(str(part) for part in error.absolute_path) or "(top)"
            print(f"{path.name}: {where}: {error.message}")
        broken += 1 if errors else 0
    print(f"check-records: {len(documents)} documents, {broken} not as the schema says")
    sys.exit(1 if broken else 0)


if __name__ == "__main__":
    main()
