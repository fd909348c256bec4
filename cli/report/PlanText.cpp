/*
 * Lays a run record out as lines for a terminal: the rule heading, the plan by holder and job, and
 * the rows that go. Fit measures all objects first and fixes the columns; Row and Details then
 * place their cells and wrapped text by them, and the text goes out through Line, which cuts,
 * trims and colours it. The layout is made for LayoutWidth, which is at least kNarrowest, while
 * Line cuts to the style's own width.
 */
#include "cli/report/PlanText.h"

#include <algorithm>

#include "cli/report/Keywords.h"
#include "cli/report/PlanWords.h"
#include "cli/report/TextTable.h"

namespace {

const char kRed[] = "\x1b[31m";
const char kBold[] = "\x1b[1m";
const char kPlain[] = "\x1b[0m";

constexpr std::size_t kDatesWidth = 22;  // "2024-01-01..2024-06-30"
constexpr std::size_t kLeastReason = 16;

std::size_t LayoutWidth(const TextStyle& style) { return std::max(style.width, kNarrowest); }

// One line, cut to the terminal's width, in colour when `colour` is one.
std::string Line(const std::string& text, const TextStyle& style, const char* colour = nullptr) {
    // The text is cut before the colour codes go round it, so that they take up no columns and
    // kPlain is not cut off. Padding at the end goes too: on a line of spaces find_last_not_of
    // gives npos, npos + 1 is 0, and the whole line is erased, which then gets no codes.
    std::string line = Shortened(text, style.width);
    line.erase(line.find_last_not_of(' ') + 1);
    if (style.colour && colour != nullptr && !line.empty()) line = colour + line + kPlain;
    return line + "\n";
}

std::string IdText(const ObjectRecord& object) { return object.id.empty() ? "--" : HexBytes(object.id); }

std::string Validity(const ObjectRecord& object) {
    return DateOf(object.facts.notBefore) + ".." + DateOf(object.facts.notAfter);
}

// The columns of a plan's rows, fitted to the width: the class (a key under its certificate
// set in), the ID and the label, a certificate's validity, then the reason.
struct Columns {
    std::size_t classWidth = 0;
    std::size_t idWidth = 0;
    std::size_t labelWidth = 0;
    std::size_t datesWidth = 0;

    // The 2 is the mark and its space; each 1 is the space after a column. Row has to build its
    // line with the same gaps, or wrapped lines would not start under the label.
    std::size_t LabelColumn() const { return 2 + classWidth + 1 + idWidth + 1; }
    std::size_t ReasonColumn() const { return LabelColumn() + labelWidth + 2 + (datesWidth > 0 ? datesWidth + 2 : 0); }
};

std::string ClassCell(const ObjectRecord& object, bool underCertificate) {
    return (underCertificate ? "  " : "") + ClassWords(object.objectClass).Shown();
}

// Takes in all sections, so that rows line up from one holder to the next. The class is not
// shortened: its widest cell sets the column, with the indent of keys counted in.
Columns Fit(const RunRecord& record, const std::vector<PlanSection>& sections, std::size_t width) {
    Columns columns;
    std::size_t idWidth = 0, labelWidth = 0;
    for (const PlanSection& section : sections) {
        for (const JobGroup& job : section.jobs) {
            for (const PlanEntry& entry : job.entries) {
                const ObjectRecord& object = record.objects[entry.object];
                columns.classWidth = std::max(columns.classWidth, DisplayWidth(ClassCell(object, entry.underCertificate)));
                idWidth = std::max(idWidth, DisplayWidth(IdText(object)));
                labelWidth = std::max(labelWidth, DisplayWidth(Printable(object.label)));
                if (object.certificate) columns.datesWidth = kDatesWidth;
            }
        }
    }
    // Long IDs (a 20-byte hash) are shortened first: the label names the object better.
    const std::size_t idCap = width >= 140 ? 40 : width >= 100 ? 16 : 8;
    columns.idWidth = std::min(idWidth, idCap);
    const std::size_t before = columns.LabelColumn();
    const std::size_t after = 2 + (columns.datesWidth > 0 ? columns.datesWidth + 2 : 0) + kLeastReason;
    // At width 80 with a class of 9, an ID of 8 and dates, before is 21 and after is 2 + 24 + 16 =
    // 42, so the label may take 17. The test comes first because the subtraction is unsigned: at
    // width 40 room is 0.
    const std::size_t room = width > before + after ? width - before - after : 0;
    // A long label keeps 10 columns even where that leaves the reason less than kLeastReason; Row
    // then moves a reason that does not fit to the lines below. The column is at least 1 wide,
    // also when no object has a label.
    columns.labelWidth = std::max<std::size_t>(std::min(labelWidth, std::max<std::size_t>(room, 10)), 1);
    return columns;
}

// An object's row, with its reason on the same line where it fits and on lines of its own,
// under the label, where it does not.
std::string Row(const RunRecord& record, const PlanEntry& entry, const Columns& columns, const TextStyle& style) {
    const ObjectRecord& object = record.objects[entry.object];
    const std::size_t width = LayoutWidth(style);
    std::string line = std::string(object.destroy ? "-" : " ") + " " +
                       Padded(ClassCell(object, entry.underCertificate), columns.classWidth) + " " +
                       Padded(Shortened(IdText(object), columns.idWidth), columns.idWidth) + " " +
                       Padded(Shortened(Printable(object.label), columns.labelWidth), columns.labelWidth);
    if (columns.datesWidth > 0) line += "  " + Padded(object.certificate ? Validity(object) : "", columns.datesWidth);
    std::string reason = ReasonWords(record, entry.object).Shown();
    const Words mark = OtherRuleMark(record, entry.object);
    // The mark joins the reason before the width is measured, so that it counts when the line is
    // fitted.
    if (!mark.Empty()) reason += " [" + mark.Shown() + "]";
    const char* colour = object.destroy ? kRed : nullptr;
    // line ends two columns short of ReasonColumn, hence the gap of two. With the reason at 64 of
    // 80, one of 16 columns still fits and one of 17 is wrapped below.
    if (columns.ReasonColumn() + DisplayWidth(reason) <= width) return Line(line + "  " + reason, style, colour);
    std::string text = Line(line, style, colour);
    const std::string indent(columns.LabelColumn(), ' ');
    // The subtraction is unsigned, so LabelColumn has to stay below the width; the floor of 40 in
    // LayoutWidth leaves 19 columns beside a label column of 21.
    for (const std::string& part : Wrapped(reason, width - columns.LabelColumn())) {
        text += Line(indent + part, style, colour);
    }
    return text;
}

// Lines under a certificate's row, at its label: its details, and its copies in the Windows store.
std::string Details(const ObjectRecord& object, const Columns& columns, const TextStyle& style) {
    const std::size_t width = LayoutWidth(style);
    const std::string indent(columns.LabelColumn(), ' ');
    std::vector<Words> details;
    // The facts are read only for a certificate and a verbose style; the store copies below are
    // shown without either.
    if (style.verbose && object.certificate) {
        const CertificateRecord& facts = object.facts;
        std::string usages;
        for (const std::string& name : KeyUsageNames(facts.keyUsage)) usages += (usages.empty() ? "" : ",") + name;
        std::string extended;
        for (const std::string& usage : facts.extendedKeyUsage) extended += (extended.empty() ? "" : ",") + usage;
        details.push_back(Tr("subject %s", {Printable(facts.subject)}));
        details.push_back(Tr("issuer %s", {Printable(facts.issuer)}));
        details.push_back(Tr("serial %s", {facts.serial}));
        details.push_back(Tr("SHA-256 %s", {facts.sha256}));
        // A missing extension shows as "-", so that the line does not end in a blank.
        details.push_back(Tr("key usage %s", {facts.hasKeyUsage ? usages : "-"}));
        details.push_back(Tr("extended key usage %s", {facts.hasExtendedKeyUsage ? extended : "-"}));
        details.push_back(Tr("valid %s to %s UTC", {DateOf(facts.notBefore, true), DateOf(facts.notAfter, true)}));
    }
    if (!object.storeCopies.empty()) {
        const std::size_t copies = object.storeCopies.size();
        details.push_back(TrPlural("%s copy in the Windows store", "%s copies in the Windows store", copies,
                                   {std::to_string(copies)}));
    }
    std::string text;
    for (const Words& detail : details) {
        for (const std::string& part : Wrapped(detail.Shown(), width - columns.LabelColumn())) {
            text += Line(indent + part, style);
        }
    }
    return text;
}

std::string Section(const RunRecord& record, const PlanSection& section, const Columns& columns,
                    const TextStyle& style) {
    std::string text = Line(section.holder ? HolderWords(record, section).Shown() : LooseWords().Shown(), style);
    for (const JobGroup& job : section.jobs) {
        if (section.holder) text += Line(" " + JobWords(record, job).Shown(), style);
        for (const PlanEntry& entry : job.entries) {
            text += Row(record, entry, columns, style);
            text += Details(record.objects[entry.object], columns, style);
        }
    }
    return text;
}

}  // namespace

std::string FormatParagraph(const Words& text, const TextStyle& style, bool bold) {
    std::string lines;
    for (const std::string& line : Wrapped(text.Shown(), LayoutWidth(style))) {
        lines += Line(line, style, bold ? kBold : nullptr);
    }
    return lines;
}

std::string FormatRuleHeading(const RunRecord& record, const TextStyle& style) {
    const char* rule = record.rule == PlanRule::kCautious ? "safe" : "dialog";
    // A URI is cut into lines, never shortened: every character of it is needed to use it.
    std::string text;
    for (const std::string& line : Wrapped(Tr("URI: %s", {record.tokenUri}).Shown(), LayoutWidth(style))) {
        text += Line(line, style);
    }
    text += Line(Tr("Rule: %s, judged at %s UTC", {std::string(rule), DateOf(record.time, true)}).Shown(), style);
    if (record.hiddenObjects > 0) text += FormatParagraph(HiddenObjectsWords(record), style);
    return text;
}

std::string FormatPlan(const RunRecord& record, const std::vector<PlanSection>& sections, const TextStyle& style) {
    std::string text = "\n" + FormatParagraph(PlanSummary(record, sections), style, true);
    const Columns columns = Fit(record, sections, LayoutWidth(style));
    for (const PlanSection& section : sections) text += "\n" + Section(record, section, columns, style);
    // Empty when no object differs under the other rule; the test then spares an empty paragraph
    // and its blank line.
    const Words footnote = OtherRuleFootnote(record);
    if (!footnote.Empty()) text += "\n" + FormatParagraph(footnote, style);
    return text;
}

std::string FormatGoing(const RunRecord& record, const std::vector<PlanSection>& sections, const TextStyle& style) {
    // Fitted to all sections and not only to what goes, so that in the same style these rows match
    // those of FormatPlan column for column. A key that goes while its certificate stays keeps its
    // indent, though the certificate's row is not printed.
    const Columns columns = Fit(record, sections, LayoutWidth(style));
    std::string text;
    for (const PlanSection& section : sections) {
        for (const JobGroup& job : section.jobs) {
            for (const PlanEntry& entry : job.entries) {
                if (record.objects[entry.object].destroy) text += Row(record, entry, columns, style);
            }
        }
    }
    return text;
}
