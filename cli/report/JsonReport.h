// velkor-clean's --json document: made once from the run's record, at the end, for a script
// to read. Its keys are added to, never renamed; "format_version" rises when a key's meaning
// changes (docs/velkor-clean-record.schema.json is the document's schema).
#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "cli/record/RunRecord.h"

constexpr int kRecordFormatVersion = 1;

// Slot, URI, texts, and the flags that decide whether and how the token is cleaned.
nlohmann::json TokenJson(const TokenSummary& token);
nlohmann::json TokenListJson(const std::vector<TokenSummary>& tokens);

// The whole document; `version` is the program's.
nlohmann::json RecordJson(const RunRecord& record, const std::string& version);

// The document as text: labels that are no UTF-8 come out with U+FFFD, never as an error.
std::string JsonText(const nlohmann::json& document);

// The string `key` of `object`, as a document read back holds it; false when there is none.
bool StringMember(const nlohmann::json& object, const char* key, std::string& value);
