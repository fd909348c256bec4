#include "tests/host/PlanReading.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/report/TextTable.h"
#include "tests/support/KeptRecords.h"

namespace hosttest {

namespace {

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Runs of blanks made one: a reason cut into lines reads as it did on one.
std::string OneBlankApart(const std::string& text) {
    std::string joined;
    for (char c : Trimmed(text)) {
        if (c != ' ' || joined.empty() || joined.back() != ' ') joined += c;
    }
    return joined;
}

bool IsValidity(const std::string& word) { return word.size() == 22 && word.compare(10, 2, "..") == 0; }

// Where each word of `line` from `start` on begins.
std::vector<std::size_t> WordStarts(const std::string& line, std::size_t start) {
    std::vector<std::size_t> starts;
    for (std::size_t at = line.find_first_not_of(' ', start); at != std::string::npos;
         at = line.find_first_not_of(' ', line.find(' ', at))) {
        starts.push_back(at);
    }
    return starts;
}

// The row that starts at column `start` of `line`: its cells, then its reason.
PlanRow ReadRow(const std::string& line, std::size_t start) {
    PlanRow row;
    row.destroy = line[0] == '-';
    row.underCertificate = start == 4;
    row.line = line;
    const std::vector<std::size_t> starts = WordStarts(line, start);
    const auto word = [&](std::size_t k) {
        return k < starts.size() ? line.substr(starts[k], line.find(' ', starts[k]) - starts[k]) : "";
    };
    row.classWord = word(0);
    row.id = word(1);
    row.label = word(2);
    std::size_t next = 3;
    if (IsValidity(word(next))) row.validity = word(next++);
    if (starts.size() > 2) row.labelColumn = DisplayWidth(line.substr(0, starts[2]));
    if (next < starts.size()) {
        row.reason = line.substr(starts[next]);
        row.reasonColumn = DisplayWidth(line.substr(0, starts[next]));
    }
    return row;
}

// "[dialog: destroy]" at the end of a reason taken apart from it.
void TakeOtherRule(PlanRow& row) {
    row.reason = OneBlankApart(row.reason);
    const std::size_t open = row.reason.rfind('[');
    if (row.reason.empty() || row.reason.back() != ']' || open == std::string::npos) return;
    row.otherRule = row.reason.substr(open + 1, row.reason.size() - open - 2);
    row.reason = Trimmed(row.reason.substr(0, open));
}

}  // namespace

nlohmann::json ReadRecord(const std::string& out) {
    KeepRecord(out);
    nlohmann::json document = nlohmann::json::parse(out, nullptr, false);
    EXPECT_FALSE(document.is_discarded()) << "stdout is no JSON document:\n" << out;
    if (!document.is_discarded()) {
        EXPECT_EQ(1, document.value("format_version", 0)) << out;
    }
    return document;
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string OneLine(const std::string& text) {
    std::string line;
    for (const std::string& part : LinesOf(text)) line += (line.empty() ? "" : " ") + part;
    return line;
}

std::string WithoutColour(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\x1b' || i + 1 == text.size() || text[i + 1] != '[') {
            plain += text[i];
            continue;
        }
        i += 2;
        while (i < text.size() && (text[i] < 0x40 || text[i] > 0x7e)) ++i;
    }
    return plain;
}

// A row starts with its mark ("-" or a blank), a blank, and its class at the third column, or
// at the fifth under its certificate; its reason's further lines start further in. Headings,
// job lines and paragraphs start otherwise.
std::vector<PlanRow> PlanRows(const std::string& text) {
    std::vector<PlanRow> rows;
    bool inRow = false;
    for (const std::string& line : LinesOf(WithoutColour(text))) {
        const bool marked = line.size() > 2 && (line[0] == '-' || line[0] == ' ') && line[1] == ' ';
        const std::size_t start = marked ? line.find_first_not_of(' ', 2) : std::string::npos;
        if (start == 2 || start == 4) {
            if (inRow) TakeOtherRule(rows.back());
            rows.push_back(ReadRow(line, start));
            inRow = true;
        } else if (inRow && start != std::string::npos && line[0] == ' ') {
            rows.back().reason += " " + line.substr(start);
        } else if (inRow) {
            TakeOtherRule(rows.back());
            inRow = false;
        }
    }
    if (inRow) TakeOtherRule(rows.back());
    return rows;
}

}  // namespace hosttest
