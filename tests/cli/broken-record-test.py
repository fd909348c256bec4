#!/usr/bin/env python3
"""broken-record-test.py CHECKER SCHEMA RECORDS: the records' schema check refuses a broken record.
Takes a plan's record that velkor-clean.exe wrote and VelkorCleanLanguage kept in RECORDS, holds
CHECKER to pass it, then to fail each breaking of it below, naming the document, each alone in a
temporary folder of its own."""
import json
import pathlib
import subprocess
import sys
import tempfile


def breakings(document):
    """Each way to break the record: what it is, and the text of the broken document."""
    text = json.dumps(document, indent=2)
    without_outcome = dict(document)
    del without_outcome["outcome"]
    undecided = json.loads(text)
    undecided["objects"][0]["decision"] = "maybe"
    version_as_text = dict(document, format_version="1")
    return [
        ("a required key left out", json.dumps(without_outcome)),
        ("a decision that is none", json.dumps(undecided)),
        ("a number written as text", json.dumps(version_as_text)),
        ("cut short", text[: len(text) // 2]),
    ]


def check(checker, schema, text):
    """CHECKER's exit status and output on a folder that holds `text` alone."""
    with tempfile.TemporaryDirectory() as folder:
        (pathlib.Path(folder) / "record.json").write_text(text, encoding="utf-8")
        done = subprocess.run([sys.executable, checker, schema, folder], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    checker, schema, records = sys.argv[1:]
    plans = []
    for path in sorted(pathlib.Path(records).glob("VelkorCleanLanguage.*.json")):
        document = json.loads(path.read_text(encoding="utf-8"))
        if document.get("objects"):
            plans.append(document)
    if not plans:
        sys.exit(f"broken-record-test: no plan's record of VelkorCleanLanguage in {records}")
    failures = 0
    status, output = check(checker, schema, json.dumps(plans[0], indent=2))
    if status != 0:
        print(f"FAIL: the record as velkor-clean.exe wrote it is refused:\n{output}")
        failures += 1
    for what, text in breakings(plans[0]):
        status, output = check(checker, schema, text)
        if status != 1 or "record.json: " not in output:
            print(f"FAIL: a record with {what} passes (exit {status}):\n{output}")
            failures += 1
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
