// The clean-up's plan as velkor-clean shows it: one row per object, its decision and the
// reason in words. The core gives the decisions as data; the words are made here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/lang/Words.h"
#include "cli/system/StoreCopy.h"
#include "token/Cryptoki.h"
#include "token/TokenObjectEntry.h"

// One plan entry with what the command line read beside it.
struct PlanRow {
    CK_OBJECT_CLASS objectClass = kClassUnreadable;
    std::string id;                 // CKA_ID's bytes
    std::string label;              // CKA_LABEL; "" when it cannot be read
    bool certificate = false;       // decoded: the three fields below are set
    std::string commonName;         // the subject's common name, UTF-8; "" when it has none
    std::uint64_t notBefore = 0;    // 100-ns units since 1601-01-01 UTC
    std::uint64_t notAfter = 0;
    bool destroy = false;
    bool dialogDestroy = false;     // what the Windows tool's rule decides
    PlanReason reason = PlanReason::kUndecided;
    std::size_t certificateIndex = kNoCertificate;  // the row the reason names
    bool storeSearched = false;      // a certificate to destroy, looked for in the system's store
    std::vector<StoreCopy> storeCopies;  // its copies there whose key is on the token
};

// "cert", "privkey", "pubkey", "secretkey", "data", or the class's number: the keywords of
// the JSON document.
std::string ClassName(CK_OBJECT_CLASS objectClass);
// The same for a person, in their language.
Words ClassWords(CK_OBJECT_CLASS objectClass);
std::string HexBytes(const std::string& bytes);
// YYYY-MM-DD, UTC; with withTime also " HH:MM:SS".
std::string DateOf(std::uint64_t ticks, bool withTime = false);
// "#3": rows are numbered from 1, so that a reason's "#3" can be found in the table.
std::string RowNumber(std::size_t index);

// The reason as one stable word for scripts: "superseded", "can-decrypt", ...
const char* ReasonKeyword(PlanReason reason);
// The reason a row is shown with: a data object without an ID stays as a data object.
PlanReason ShownReason(const PlanRow& row);

// "keep: ..." or "destroy: ..." for rows[index], by the rule that decided it.
Words ReasonText(const std::vector<PlanRow>& rows, std::size_t index);
// The same, and a row kept where the Windows tool's rule
// destroys says so.
Words DecisionText(const std::vector<PlanRow>& rows, std::size_t index);

// The table with a heading row, in the user's language; then the count of objects that go
// and that stay.
std::string FormatPlanTable(const std::vector<PlanRow>& rows);
Words FormatPlanSummary(const std::vector<PlanRow>& rows);
