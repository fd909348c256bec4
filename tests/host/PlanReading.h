// velkor-clean's output as the host tests read it: its JSON document, kept for the schema
// check first, and the rows of its plan as a person sees them.
#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace hosttest {

// velkor-clean's stdout as its JSON document, kept for the records.schema test; discarded
// (is_discarded()) when it is none, which fails the test that read it.
nlohmann::json ReadRecord(const std::string& out);

// The lines of a text, without their line ends ("\n" or a terminal's "\r\n").
std::vector<std::string> LinesOf(const std::string& text);
// A text without its ANSI colour sequences.
std::string WithoutColour(const std::string& text);
// A paragraph's lines made one line again, one blank apart.
std::string OneLine(const std::string& text);

// One object's row of the plan. The tests' labels are never empty and hold no blank.
struct PlanRow {
    bool destroy = false;           // the "-" at the left
    bool underCertificate = false;  // set in under the certificate above it
    std::string classWord;          // in the user's language
    std::string id;                 // "--" for none
    std::string label;
    std::string validity;  // a certificate's "2024-01-01..2024-06-30"
    std::string reason;    // its words, its lines joined by one blank
    std::string otherRule;  // "dialog: destroy" from "[dialog: destroy]", or ""
    std::string line;       // the row's first line
    std::size_t labelColumn = 0;   // the columns a terminal gives what stands before the label
    std::size_t reasonColumn = 0;  // and before the reason; 0 when it has lines of its own
};

// The rows of every plan in `text`, in their order; colour and the lines around them are left out.
std::vector<PlanRow> PlanRows(const std::string& text);

}  // namespace hosttest
