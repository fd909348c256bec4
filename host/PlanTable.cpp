/*
 * Turns the rows of a clean-up plan into text: a table with a line for each object and the
 * decision on it, and a closing count. FormatPlanTable fills the cells from the small formatters,
 * and DecisionText looks into other rows to name the certificate behind a decision. A row refers
 * to another by its position, so the vector has to keep the plan's order and be passed whole.
 */
#include "host/PlanTable.h"

#include <cstdio>

#include "host/TextTable.h"

namespace {

// 1601-01-01 to 1970-01-01, in seconds.
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr std::uint64_t kTicksPerSecond = 10000000;

// The date of a day counted from 1970-01-01, in the proleptic Gregorian calendar.
void CivilFromDays(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    // Days now count from 0000-03-01, so that a leap day comes last in its year. 1970-01-01 is day
    // 0 and becomes 719468: era 4, day 135080 of it, year 369, day 306 of that year, shifted month
    // 10, hence January 1.
    days += 719468;
    // Integer division cuts toward zero, so a negative count is lowered first to round down: -1
    // gives era -1 and day 146096 of it.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing by 365. The last term matters only on day 146096,
    // the era's final leap day, which would otherwise fall into a year 400.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = static_cast<unsigned>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    month = static_cast<unsigned>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // January and February close a year that began in March, so they belong to the next calendar
    // year.
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// The certificate a reason names, or null when the plan names none that exists.
const PlanRow* NamedCertificate(const std::vector<PlanRow>& rows, const PlanRow& row) {
    // The range test must come first: an index that names no row would otherwise be read past the
    // end.
    if (row.certificateIndex >= rows.size() || !rows[row.certificateIndex].certificate) return nullptr;
    return &rows[row.certificateIndex];
}

std::string NamedNumber(const std::vector<PlanRow>& rows, const PlanRow& row) {
    return NamedCertificate(rows, row) != nullptr ? RowNumber(row.certificateIndex) : "#?";
}

// Why the older one goes: its NotAfter against the newer one's, as precisely as it takes
// to show the difference.
std::string Comparison(const PlanRow& older, const PlanRow& newer) {
    if (older.notAfter == newer.notAfter) return "same NotAfter " + DateOf(older.notAfter) + ", listed earlier";
    // Two moments of one day would print as the same date, so both then carry the time:
    // "2025-03-01 08:00:00 < 2025-03-01 09:30:00".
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
        return std::to_string(objectClass);
    }
}

std::string HexBytes(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (char c : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative and index before the digits;
        // 0xA3 has to give "a3".
        const auto byte = static_cast<unsigned char>(c);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

std::string DateOf(std::uint64_t ticks, bool withTime) {
    // Dividing while still unsigned keeps the quotient small enough for the signed type, whatever
    // the ticks; dates before 1970 come out negative.
    const std::int64_t seconds = static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
    // Rounds down for those too: second -1 is day -1, second 86399, shown as 1969-12-31 23:59:59.
    const std::int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    const std::int64_t secondOfDay = seconds - days * 86400;
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, year, month, day);
    char text[40];
    if (withTime) {
        std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(year), month,
                      day, static_cast<long long>(secondOfDay / 3600), static_cast<long long>(secondOfDay / 60 % 60),
                      static_cast<long long>(secondOfDay % 60));
    } else {
        std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(year), month, day);
    }
    return text;
}

std::string RowNumber(std::size_t index) { return "#" + std::to_string(index + 1); }

std::string DecisionText(const std::vector<PlanRow>& rows, std::size_t index) {
    const PlanRow& row = rows[index];
    switch (row.reason) {
    case PlanReason::kNewestOfNameKey:
        return "keep: newest certificate of its name";
    case PlanReason::kClaimedByCertificate:
        return "keep: claimed by the ID of certificate " + NamedNumber(rows, row);
    case PlanReason::kDataObject:
        return "keep: data object";
    case PlanReason::kUnreadable:
        // Data objects need no ID, and many have none: their class, read for the table, says
        // why they stay.
        if (row.objectClass == CKO_DATA) return "keep: data object";
        return "keep: class and ID not both readable";
    case PlanReason::kSupersededBy: {
        const PlanRow* newer = NamedCertificate(rows, row);
        std::string text = "destroy: superseded by certificate " + NamedNumber(rows, row);
        // Only two certificates have dates to compare; for another object the text ends with the
        // certificate's number.
        if (newer != nullptr && row.certificate) text += " (" + Comparison(row, *newer) + ")";
        return text;
    }
    case PlanReason::kUnclaimed:
        return "destroy: no kept certificate claims its ID";
    case PlanReason::kUndecided:
        break;
    }
    // Reached without a more precise reason: the row's own flag still tells what will happen to
    // the object.
    return row.destroy ? "destroy" : "keep";
}

std::string FormatPlanTable(const std::vector<PlanRow>& rows) {
    std::vector<TextRow> table = {{"#", "CLASS", "ID", "LABEL", "COMMON NAME", "NOT AFTER", "DECISION"}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PlanRow& row = rows[i];
        // The cells follow the order of the headings above. A row without a certificate leaves
        // name and date blank, since its notAfter means nothing.
        table.push_back({RowNumber(i), ClassName(row.objectClass), HexBytes(row.id), Printable(row.label),
                         row.certificate ? Printable(row.commonName) : "",
                         row.certificate ? DateOf(row.notAfter) : "", DecisionText(rows, i)});
    }
    return FormatColumns(table);
}

std::string CountOf(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string FormatPlanSummary(const std::vector<PlanRow>& rows) {
    std::size_t destroyed = 0;
    for (const PlanRow& row : rows) destroyed += row.destroy ? 1 : 0;
    return CountOf(destroyed, "object") + " to destroy, " + std::to_string(rows.size() - destroyed) + " to keep.\n";
}
