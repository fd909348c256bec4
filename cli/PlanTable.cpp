/*
 * Turns a finished clean-up plan into text: a table with one decision per row, and a summary line.
 * It decides nothing itself; it reads each row's reason and flags and puts them into words. Rows
 * refer to one another by their index in the vector, so the functions that explain a row need the
 * whole plan in its original order, and the numbers they print are those of the table's first
 * column. FormatPlanTable draws on most of the other functions, passing through DecisionText and
 * ReasonText for the last column.
 */
#include "cli/PlanTable.h"

#include <cstdio>

#include "cli/TextTable.h"
#include "token/CivilTime.h"

namespace {

// The certificate a reason names, or null when the plan names none that exists.
const PlanRow* NamedCertificate(const std::vector<PlanRow>& rows, const PlanRow& row) {
    // The range is tested first, so an index that points at no row is never followed.
    if (row.certificateIndex >= rows.size() || !rows[row.certificateIndex].certificate) return nullptr;
    return &rows[row.certificateIndex];
}

// "#?" keeps the sentence whole when the row names no certificate, so callers need no check of
// their own.
std::string NamedNumber(const std::vector<PlanRow>& rows, const PlanRow& row) {
    return NamedCertificate(rows, row) != nullptr ? RowNumber(row.certificateIndex) : "#?";
}

// Why the older one goes: its NotAfter against the newer one's, as precisely as it takes
// to show the difference.
std::string Comparison(const PlanRow& older, const PlanRow& newer) {
    // With equal ticks only the order of the list tells the two apart, so the text says so instead
    // of printing "x < x".
    if (older.notAfter == newer.notAfter) return "same NotAfter " + DateOf(older.notAfter) + ", listed earlier";
    // The time is added only when the dates alone would look equal: 2025-12-31 < 2030-12-31, but
    // 2025-12-31 08:00:00 < 2025-12-31 09:00:00.
    const bool sameDay = DateOf(older.notAfter) == DateOf(newer.notAfter);
    return DateOf(older.notAfter, sameDay) + " < " + DateOf(newer.notAfter, sameDay);
}

}  // namespace

std::string ClassName(CK_OBJECT_CLASS objectClass) {
    switch (objectClass) {
    case CKO_CERTIFICATE:
        return "cert";
    case CKO_PRIVATE_KEY:
        return "privkey";
    case CKO_PUBLIC_KEY:
        return "pubkey";
    case CKO_SECRET_KEY:
        return "secretkey";
    case CKO_DATA:
        return "data";
    case kClassUnreadable:
        return "?";
    default:
        // A class without a word here, a vendor's for instance, shows as its decimal number.
        return std::to_string(objectClass);
    }
}

std::string HexBytes(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (char c : bytes) {
        // Where plain char is signed, a byte such as 0xA5 would be negative and index outside
        // kDigits; as unsigned it gives 10 and 5, hence "a5".
        const auto byte = static_cast<unsigned char>(c);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

std::string DateOf(std::uint64_t ticks, bool withTime) {
    const CivilTime time = CivilFromTicks(ticks);
    char text[40];
    if (withTime) {
        std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u", static_cast<long long>(time.year),
                      time.month, time.day, time.hour, time.minute, time.second);
    } else {
        std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(time.year), time.month, time.day);
    }
    return text;
}

// Indexes start at 0 and printed numbers at 1, so rows[0] is "#1". Each mention of a row goes
// through here to agree with the table.
std::string RowNumber(std::size_t index) { return "#" + std::to_string(index + 1); }

// Takes the reason as given: a data object marked kUnreadable yields "unreadable" unless the
// caller has passed the row through ShownReason first. The switch has no default, so a compiler
// can warn when a new reason lacks a keyword.
const char* ReasonKeyword(PlanReason reason) {
    switch (reason) {
    case PlanReason::kUndecided:
        return "undecided";
    case PlanReason::kNewestOfNameKey:
        return "newest-of-name";
    case PlanReason::kClaimedByCertificate:
        return "claimed";
    case PlanReason::kDataObject:
        return "data-object";
    case PlanReason::kUnreadable:
        return "unreadable";
    case PlanReason::kSupersededBy:
        return "superseded";
    case PlanReason::kUnclaimed:
        return "unclaimed";
    case PlanReason::kNameNotShown:
        return "name-not-shown";
    case PlanReason::kAuthority:
        return "authority";
    case PlanReason::kNoCommonName:
        return "no-common-name";
    case PlanReason::kCanDecrypt:
        return "can-decrypt";
    case PlanReason::kNoSuccessor:
        return "no-successor";
    case PlanReason::kSuccessorNotInForce:
        return "successor-not-in-force";
    case PlanReason::kSuccessorKeyMissing:
        return "successor-key-missing";
    case PlanReason::kNotX509:
        return "not-x509";
    case PlanReason::kEmptyValue:
        return "empty-value";
    case PlanReason::kNoCertificateClaims:
        return "no-certificate-claims";
    }
    return "undecided";
}

// Changes only what is displayed; the row keeps its own reason and its destroy flag.
PlanReason ShownReason(const PlanRow& row) {
    // Data objects need no ID, and many have none: their class, read for the table, says
    // why they stay.
    return row.reason == PlanReason::kUnreadable && row.objectClass == CKO_DATA ? PlanReason::kDataObject : row.reason;
}

// `index` must be below rows.size(), as it is not checked. The wording follows the reason alone,
// and the destroy flag is consulted only at the end, so a reason and its flag have to agree in the
// plan.
std::string ReasonText(const std::vector<PlanRow>& rows, std::size_t index) {
    const PlanRow& row = rows[index];
    switch (ShownReason(row)) {
    case PlanReason::kNewestOfNameKey:
        return "keep: newest certificate of its name";
    case PlanReason::kNameNotShown:
        return "keep: its name does not show whole in the ANSI code page";
    case PlanReason::kAuthority:
        return "keep: certificate of a certification authority";
    case PlanReason::kNoCommonName:
        return "keep: certificate without a common name";
    case PlanReason::kCanDecrypt:
        return "keep: can decrypt";
    case PlanReason::kNoSuccessor:
        return "keep: no successor for its job";
    case PlanReason::kSuccessorNotInForce: {
        // May be null; the text then reads "its successor #? is valid from later" rather than
        // giving a date.
        const PlanRow* successor = NamedCertificate(rows, row);
        return "keep: its successor " + NamedNumber(rows, row) + " is valid from " +
               (successor != nullptr ? DateOf(successor->notBefore) : std::string("later"));
    }
    case PlanReason::kSuccessorKeyMissing:
        return "keep: the key of its successor " + NamedNumber(rows, row) + " is not on the token";
    case PlanReason::kNotX509:
        return "keep: not an X.509 certificate";
    case PlanReason::kEmptyValue:
        return "keep: certificate without a value";
    case PlanReason::kNoCertificateClaims:
        return "keep: no certificate claims it";
    case PlanReason::kClaimedByCertificate:
        return "keep: claimed by the ID of certificate " + NamedNumber(rows, row);
    case PlanReason::kDataObject:
        return "keep: data object";
    case PlanReason::kUnreadable:
        return "keep: class and ID not both readable";
    case PlanReason::kSupersededBy: {
        const PlanRow* newer = NamedCertificate(rows, row);
        std::string text = "destroy: superseded by certificate " + NamedNumber(rows, row);
        // The dates are compared only between two certificates. A superseded key has no NotAfter
        // of its own, so its text stops after the certificate's number.
        if (newer != nullptr && row.certificate) text += " (" + Comparison(row, *newer) + ")";
        return text;
    }
    case PlanReason::kUnclaimed:
        return "destroy: no kept certificate claims its ID";
    case PlanReason::kUndecided:
        break;
    }
    // Reached by kUndecided, or by a value outside the enumeration: the flag still tells what will
    // happen to the object.
    return row.destroy ? "destroy" : "keep";
}

std::string DecisionText(const std::vector<PlanRow>& rows, std::size_t index) {
    const PlanRow& row = rows[index];
    const std::string text = ReasonText(rows, index);
    // Marks the rows where the two rules part in one direction only: kept by this plan, though the
    // dialog rule would destroy them. The opposite case gets no remark.
    return !row.destroy && row.dialogDestroy ? text + " (the dialog rule destroys it)" : text;
}

std::string FormatPlanTable(const std::vector<PlanRow>& rows) {
    std::vector<TextRow> table = {{"#", "CLASS", "ID", "LABEL", "COMMON NAME", "NOT AFTER", "DECISION"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PlanRow& row = rows[i];
        // The cells must follow the header's order. Common name and NotAfter stay blank for
        // anything but a certificate, since DateOf would print a date even for a value that was
        // never set.
        table.push_back({RowNumber(i), ClassName(row.objectClass), HexBytes(row.id), Printable(row.label),
                         row.certificate ? Printable(row.commonName) : "",
                         row.certificate ? DateOf(row.notAfter) : "", DecisionText(rows, i)});
    }
    // A certificate's copies in the system's store go on a line of their own under its row.
    const std::string columns = FormatColumns(table);
    std::string text;
    std::size_t start = 0;
    for (std::size_t line = 0; start < columns.size(); ++line) {
        // Each line has to end in a newline: without one `end` would be npos, and `start` would
        // wrap round to 0 and begin the text again.
        const std::size_t end = columns.find('\n', start);
        text.append(columns, start, end - start + 1);
        start = end + 1;
        if (line > 0 && !rows[line - 1].storeCopies.empty()) {
            text += "    " + CopiesOf(rows[line - 1].storeCopies.size()) + " in the Windows store\n";
        }
    }
    return text;
}

std::string CopiesOf(std::size_t count) { return std::to_string(count) + (count == 1 ? " copy" : " copies"); }

// Only adds an "s", so a noun whose plural changes otherwise, such as "copy", needs a function
// like CopiesOf.
std::string CountOf(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string FormatPlanSummary(const std::vector<PlanRow>& rows) {
    std::size_t destroyed = 0;
    for (const PlanRow& row : rows) destroyed += row.destroy ? 1 : 0;
    // The kept count is what remains of the total, so the two always add up to the number of rows:
    // five rows with one marked give "1 object to destroy, 4 to keep."
    return CountOf(destroyed, "object") + " to destroy, " + std::to_string(rows.size() - destroyed) + " to keep.\n";
}
