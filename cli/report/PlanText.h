// The plan as a person reads it on a terminal or in a file: the run's heading, one summary of
// what goes, then each holder's certificates with their keys, the decision as a mark at the
// left and the reason last. No line is wider than the style's width.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "cli/lang/Words.h"
#include "cli/record/RunRecord.h"
#include "cli/report/PlanGroups.h"

struct TextStyle {
    std::size_t width = 80;  // columns; never less than kNarrowest is laid out
    bool colour = false;     // what goes in red, the summary in bold (ANSI)
    bool verbose = false;    // each certificate's issuer, serial, fingerprint, usages and validity
};

// The width a style is laid out for: narrower terminals get this width's layout, cut.
constexpr std::size_t kNarrowest = 40;

// A paragraph in lines of the style's width; in bold with colour when `bold`.
std::string FormatParagraph(const Words& text, const TextStyle& style, bool bold = false);

// "Rule: safe, judged at 2027-01-02 18:55:59 UTC" and the token's URI.
std::string FormatRuleHeading(const RunRecord& record, const TextStyle& style);

// The summary, the rows by holder and job, and the footnote for the other rule's marks.
std::string FormatPlan(const RunRecord& record, const std::vector<PlanSection>& sections, const TextStyle& style);

// The rows of the objects that go, and nothing else, in the plan's order.
std::string FormatGoing(const RunRecord& record, const std::vector<PlanSection>& sections, const TextStyle& style);
