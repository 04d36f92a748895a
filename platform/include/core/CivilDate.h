// The proleptic Gregorian calendar as a count of days from 1970-01-01, and the epochs that file times
// (1601-01-01) and OLE/VCL date values (1899-12-30) count from.
#pragma once

#include <cstdint>

namespace core
{
constexpr bool IsLeapYear(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days of month 1-12 of a year; a month outside 1-12 counts 31, as the date classes have always answered.
constexpr unsigned DaysInMonth(std::int64_t year, unsigned month)
{
    if (month == 2)
        return IsLeapYear(year) ? 29 : 28;
    return month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
}

struct CivilDate
{
    std::int64_t year;
    unsigned month; // 1-12
    unsigned day;   // 1-31
};

// Days from 1970-01-01 to a date, negative before it. Counted in eras of 400 years (146097 days), each
// starting on 1 March so that the leap day is the last day of its year.
constexpr std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2 ? 1 : 0;
    std::int64_t const era = (year >= 0 ? year : year - 399) / 400;
    auto const yearOfEra = static_cast<unsigned>(year - era * 400);
    unsigned const shiftedMonth = month > 2 ? month - 3 : month + 9; // March is 0
    unsigned const dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
    unsigned const dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// The date of a day count from 1970-01-01.
constexpr CivilDate CivilFromDays(std::int64_t days)
{
    days += 719468;
    std::int64_t const era = (days >= 0 ? days : days - 146096) / 146097;
    auto const dayOfEra = static_cast<unsigned>(days - era * 146097);
    unsigned const yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    unsigned const dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    unsigned const shiftedMonth = (5 * dayOfYear + 2) / 153;
    unsigned const day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    unsigned const month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// 0 Sunday to 6 Saturday; 1970-01-01 was a Thursday.
constexpr unsigned WeekDayFromDays(std::int64_t days)
{
    return static_cast<unsigned>(((days % 7) + 7 + 4) % 7);
}

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kMsPerDay = 86400000;
// File times count 100-ns ticks.
constexpr std::int64_t kTicksPerMs = 10000;
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kTicksPerDay = 864000000000;

// File times count from 1601-01-01 00:00 UTC.
constexpr std::int64_t kFileTimeEpochDays = DaysFromCivil(1601, 1, 1);
constexpr std::int64_t kFileTimeToUnixSeconds = -kFileTimeEpochDays * kSecondsPerDay;
constexpr std::int64_t kFileTimeToUnixTicks = kFileTimeToUnixSeconds * kTicksPerSecond;
// OLE automation and VCL date values count days from 1899-12-30.
constexpr std::int64_t kVariantEpochDays = DaysFromCivil(1899, 12, 30);
} // namespace core
