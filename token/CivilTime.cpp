/*
 * Converts between calendar dates and ticks by way of days and seconds relative to 1970. Both
 * directions count years from 1 March, which puts the leap day at the end of a year, and round
 * negative quotients down so that dates before 1970 come out right.
 */
#include "token/CivilTime.h"

namespace {

// 1601-01-01 to 1970-01-01, in seconds.
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr std::uint64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kSecondsPerDay = 86400;

// Days from 1970-01-01 to a date, and back, by eras of 400 years (146097 days).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // Months count from March: 1 January is in month 10, and (153 * 10 + 2) / 5 gives day 306. The
    // arithmetic is unsigned, so `day` must be at least 1.
    const std::int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(std::int64_t days, CivilTime& time) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Takes the leap days out before dividing: the era's last day, 146096, becomes 145999 and
    // gives year 399, where 146000 would give 400.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    time.day = static_cast<unsigned>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    time.month = static_cast<unsigned>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    time.year = yearOfEra + era * 400 + (time.month <= 2 ? 1 : 0);
}

}  // namespace

std::uint64_t TicksFromCivil(const CivilTime& time) {
    const std::int64_t seconds = DaysFromCivil(time.year, time.month, time.day) * kSecondsPerDay +
                                 time.hour * 3600 + time.minute * 60 + time.second;
    // Keeps the sum below from being negative, which the cast would turn into a huge time.
    if (seconds < -kSecondsFrom1601To1970) return 0;
    return static_cast<std::uint64_t>(seconds + kSecondsFrom1601To1970) * kTicksPerSecond;
}

CivilTime CivilFromTicks(std::uint64_t ticks) {
    const std::int64_t seconds = static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601To1970;
    // Second -1 gives day -1 and second of day 86399, which is 23:59:59 on 31 December 1969.
    const std::int64_t days = (seconds >= 0 ? seconds : seconds - (kSecondsPerDay - 1)) / kSecondsPerDay;
    const std::int64_t secondOfDay = seconds - days * kSecondsPerDay;
    CivilTime time;
    CivilFromDays(days, time);
    time.hour = static_cast<unsigned>(secondOfDay / 3600);
    time.minute = static_cast<unsigned>(secondOfDay / 60 % 60);
    time.second = static_cast<unsigned>(secondOfDay % 60);
    return time;
}
