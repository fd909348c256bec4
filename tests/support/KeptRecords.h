// Every JSON document that a test reads from velkor-clean is kept, so that the schema check
// after the tests (scripts/check-records.py, the records.schema test of each tree) holds each
// one to docs/velkor-clean-record.schema.json.
#pragma once
#include <string>

// Keeps `document` as a file of its own in the tree's records folder, named by the running test.
void KeepRecord(const std::string& document);
