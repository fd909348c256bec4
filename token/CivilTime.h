// Times as the clean-up compares them: 100-ns ticks since 1601-01-01 UTC, the scale of the
// Windows FILETIME, in the proleptic Gregorian calendar.
#pragma once
#include <cstdint>

struct CivilTime {
    std::int64_t year = 1601;
    unsigned month = 1;   // 1..12
    unsigned day = 1;     // 1..31
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
};

// A time before 1601 has no ticks: the earliest one stands in.
std::uint64_t TicksFromCivil(const CivilTime& time);
CivilTime CivilFromTicks(std::uint64_t ticks);
