// velkor-clean's --json output: one document on stdout for a script to read, built up as
// the run goes (the token, the plan, each destroy's result) and written once at the end,
// with the exit status and, when the run failed, the error.
#pragma once
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

#include "cli/report/PlanTable.h"
#include "token/Cryptoki.h"
#include "token/TokenList.h"

// Slot, URI, texts, and the flags that decide whether and how the token is cleaned.
nlohmann::json TokenJson(const TokenSummary& token);
nlohmann::json TokenListJson(const std::vector<TokenSummary>& tokens);

// One entry per row: row, class, id (hex), label, common_name and not_after (certificates,
// else null), decision, reason (a keyword), reason_text, certificate (the row a reason
// names, else null), dialog_decision.
nlohmann::json PlanObjectsJson(const std::vector<PlanRow>& rows);

// The document as text: labels that are no UTF-8 come out with U+FFFD, never as an error.
std::string JsonText(const nlohmann::json& document);
