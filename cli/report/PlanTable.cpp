/*
 * Puts a plan's rows into words: class names, dates, the reason for each decision and a plain text
 * table. ReasonText passes a row through ShownReason and makes a sentence of the result,
 * DecisionText adds the dialog rule's dissent, and FormatPlanTable sets that beside the row's
 * other cells. Reasons refer to other rows by index into the same vector, so these functions need
 * the whole plan in its own order, not a filtered copy. What scripts read, ClassName and
 * ReasonKeyword, is not translated.
 */
#include "cli/report/PlanTable.h"

#include <cstdio>

#include "cli/report/TextTable.h"
#include "token/CivilTime.h"

namespace {

// The certificate a reason names, or null when the plan names none that exists.
const PlanRow* NamedCertificate(const std::vector<PlanRow>& rows, const PlanRow& row) {
    // The index is checked before it is used, since one past the end stands for no certificate.
    // The row found must also be a decoded certificate, because callers read its dates. The
    // pointer goes into rows and lasts only while that vector is unchanged.
    if (row.certificateIndex >= rows.size() || !rows[row.certificateIndex].certificate) return nullptr;
    return &rows[row.certificateIndex];
}

std::string NamedNumber(const std::vector<PlanRow>& rows, const PlanRow& row) {
    // "#?" keeps the sentence whole when the index leads to no decoded certificate.
    return NamedCertificate(rows, row) != nullptr ? RowNumber(row.certificateIndex) : "#?";
}

// Why the older one goes: its NotAfter against the newer one's, as precisely as it takes
// to show the difference.
Words Comparison(const PlanRow& older, const PlanRow& newer) {
    // Two certificates that end on one day are shown with the time, as in "2027-03-01 08:00:00 <
    // 2027-03-01 17:30:00", since the dates alone would read as equal; on different days the date
    // is enough. Both rows must be decoded, or their notAfter is not set.
    if (older.notAfter == newer.notAfter) return Tr("same NotAfter %s, listed earlier", {DateOf(older.notAfter)});
    const bool sameDay = DateOf(older.notAfter) == DateOf(newer.notAfter);
    return Words(DateOf(older.notAfter, sameDay) + " < " + DateOf(newer.notAfter, sameDay));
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
        return std::to_string(objectClass);
    }
}

Words ClassWords(CK_OBJECT_CLASS objectClass) {
    switch (objectClass) {
    case CKO_CERTIFICATE:
        return Tr("cert");
    case CKO_PRIVATE_KEY:
        return Tr("privkey");
    case CKO_PUBLIC_KEY:
        return Tr("pubkey");
    case CKO_SECRET_KEY:
        return Tr("secretkey");
    case CKO_DATA:
        return Tr("data");
    default:
        return ClassName(objectClass);
    }
}

std::string HexBytes(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (char c : bytes) {
        // char may be signed, and a negative value shifted right would index before kDigits. As
        // unsigned, 0xA3 gives 'a' and then '3'.
        const auto byte = static_cast<unsigned char>(c);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

std::string DateOf(std::uint64_t ticks, bool withTime) {
    const CivilTime time = CivilFromTicks(ticks);
    // The largest 64-bit count of ticks falls near the year 60000, so the year takes at most five
    // digits and 40 bytes hold both forms with room to spare.
    char text[40];
    if (withTime) {
        std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u", static_cast<long long>(time.year),
                      time.month, time.day, time.hour, time.minute, time.second);
    } else {
        std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(time.year), time.month, time.day);
    }
    return text;
}

std::string RowNumber(std::size_t index) { return "#" + std::to_string(index + 1); }

// The switch has no default, so that a compiler can warn of an enumerator without a case; such a
// value leaves the switch and reads "undecided".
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
    case PlanReason::kWithCertificate:
        return "with-certificate";
    case PlanReason::kSharesKey:
        return "shares-key";
    }
    return "undecided";
}

// PlanObjectsJson and ReasonText both ask this and not row.reason, so that the keyword and the
// sentence agree. Only data objects are changed: a row whose class could not be read stays
// unreadable.
PlanReason ShownReason(const PlanRow& row) {
    // Data objects need no ID, and many have none: their class, read for the table, says
    // why they stay.
    return row.reason == PlanReason::kUnreadable && row.objectClass == CKO_DATA ? PlanReason::kDataObject : row.reason;
}

Words ReasonText(const std::vector<PlanRow>& rows, std::size_t index) {
    const PlanRow& row = rows[index];
    switch (ShownReason(row)) {
    case PlanReason::kNewestOfNameKey:
        return Tr("keep: newest certificate of its name");
    case PlanReason::kNameNotShown:
        return Tr("keep: its name does not show whole in the ANSI code page");
    case PlanReason::kAuthority:
        return Tr("keep: certificate of a certification authority");
    case PlanReason::kNoCommonName:
        return Tr("keep: certificate without a common name");
    case PlanReason::kCanDecrypt:
        return Tr("keep: can decrypt");
    case PlanReason::kNoSuccessor:
        return Tr("keep: no successor for its job");
    case PlanReason::kSuccessorNotInForce: {
        const PlanRow* successor = NamedCertificate(rows, row);
        if (successor == nullptr) return Tr("keep: its successor %s is valid from later", {NamedNumber(rows, row)});
        return Tr("keep: its successor %s is valid from %s", {NamedNumber(rows, row), DateOf(successor->notBefore)});
    }
    case PlanReason::kSuccessorKeyMissing:
        return Tr("keep: the key of its successor %s is not on the token", {NamedNumber(rows, row)});
    case PlanReason::kNotX509:
        return Tr("keep: not an X.509 certificate");
    case PlanReason::kEmptyValue:
        return Tr("keep: certificate without a value");
    case PlanReason::kNoCertificateClaims:
        return Tr("keep: no certificate claims it");
    case PlanReason::kClaimedByCertificate:
        return Tr("keep: claimed by the ID of certificate %s", {NamedNumber(rows, row)});
    case PlanReason::kDataObject:
        return Tr("keep: data object");
    case PlanReason::kUnreadable:
        return Tr("keep: class and ID not both readable");
    case PlanReason::kSupersededBy: {
        const PlanRow* newer = NamedCertificate(rows, row);
        // Comparison reads notAfter of both rows. An undecoded row holds 0 there, which would show
        // as 1601-01-01, so the dates are left out unless both certificates are decoded.
        if (newer == nullptr || !row.certificate) {
            return Tr("destroy: superseded by certificate %s", {NamedNumber(rows, row)});
        }
        return Tr("destroy: superseded by certificate %s (%s)", {NamedNumber(rows, row), Comparison(row, *newer)});
    }
    case PlanReason::kUnclaimed:
        return Tr("destroy: no kept certificate claims its ID");
    case PlanReason::kWithCertificate:
        return Tr("destroy: goes with certificate %s", {NamedNumber(rows, row)});
    case PlanReason::kSharesKey:
        return Tr("keep: shares its key with certificate %s", {NamedNumber(rows, row)});
    case PlanReason::kUndecided:
        break;
    }
    // Here the text is the bare decision without a colon, which PlanObjectsJson therefore leaves
    // whole.
    return row.destroy ? Tr("destroy") : Tr("keep");
}

Words DecisionText(const std::vector<PlanRow>& rows, std::size_t index) {
    const PlanRow& row = rows[index];
    const Words text = ReasonText(rows, index);
    // Only one direction is marked: a row that goes although the dialog rule keeps it gets no
    // remark.
    return !row.destroy && row.dialogDestroy ? Tr("%s (the dialog rule destroys it)", {text}) : text;
}

std::string FormatPlanTable(const std::vector<PlanRow>& rows) {
    std::vector<TextRow> table = {{"#", Tr("CLASS").Shown(), "ID", Tr("LABEL").Shown(), Tr("COMMON NAME").Shown(),
                                   Tr("NOT AFTER").Shown(), Tr("DECISION").Shown()}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PlanRow& row = rows[i];
        table.push_back({RowNumber(i), ClassWords(row.objectClass).Shown(), HexBytes(row.id), Printable(row.label),
                         row.certificate ? Printable(row.commonName) : "",
                         row.certificate ? DateOf(row.notAfter) : "", DecisionText(rows, i).Shown()});
    }
    // A certificate's copies in the system's store go on a line of their own under its row.
    const std::string columns = FormatColumns(table);
    std::string text;
    std::size_t start = 0;
    for (std::size_t line = 0; start < columns.size(); ++line) {
        const std::size_t end = columns.find('\n', start);
        text.append(columns, start, end - start + 1);
        start = end + 1;
        if (line > 0 && !rows[line - 1].storeCopies.empty()) {
            const std::size_t copies = rows[line - 1].storeCopies.size();
            text += "    " +
                    TrPlural("%s copy in the Windows store", "%s copies in the Windows store", copies,
                             {std::to_string(copies)})
                        .Shown() +
                    "\n";
        }
    }
    return text;
}

Words FormatPlanSummary(const std::vector<PlanRow>& rows) {
    std::size_t destroyed = 0;
    for (const PlanRow& row : rows) destroyed += row.destroy ? 1 : 0;
    // The number that goes picks the singular or plural form. It is at most rows.size(), so the
    // subtraction cannot wrap: 5 rows with 2 to destroy give 3 to keep.
    return TrPlural("%s object to destroy, %s to keep.", "%s objects to destroy, %s to keep.", destroyed,
                    {std::to_string(destroyed), std::to_string(rows.size() - destroyed)});
}
