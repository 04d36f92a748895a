/*
 * Checks the calendar arithmetic that turns a year, month and day into a count of days from 1
 * January 1970 and back, with the Gregorian rules carried on to year 0 and negative years. Tables
 * pin leap years and known days, and the epoch constants are compared with plain numbers. The last
 * test then walks day by day through some 13000 years, so that a slip at the end of a month, year
 * or century cannot hide between the table entries.
 */
#include "core/CivilDate.h"

#include <gtest/gtest.h>
#include <vector>

TEST(CoreCivilDate, LeapYearsAndMonthLengths)
{
    struct Leap
    {
        std::int64_t year;
        bool leap;
    };
    // Years divisible by 4 are leap years, except those divisible by 100 but not by 400: 1900 is
    // not, 2000 is. The same holds below zero, so -4 and -400 are leap years and -100 is not.
    std::vector<Leap> const leaps = {{2024, true}, {2023, false}, {2000, true},  {1900, false}, {2100, false},
                                     {2400, true}, {1600, true},  {1700, false}, {1601, false}, {0, true},
                                     {-4, true},   {-100, false}, {-400, true},  {-1, false}};
    for (auto const& l : leaps)
    {
        EXPECT_EQ(core::IsLeapYear(l.year), l.leap) << l.year;
        EXPECT_EQ(core::DaysInMonth(l.year, 2), l.leap ? 29u : 28u) << l.year;
    }
    unsigned const lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (unsigned month = 1; month <= 12; ++month)
        EXPECT_EQ(core::DaysInMonth(2023, month), lengths[month - 1]) << month;
    // Months outside 1 to 12 give 31 instead of failing.
    EXPECT_EQ(core::DaysInMonth(2023, 0), 31u);
    EXPECT_EQ(core::DaysInMonth(2023, 13), 31u);
}

TEST(CoreCivilDate, EpochsAndKnownDays)
{
    struct Day
    {
        std::int64_t year;
        unsigned month, day;
        std::int64_t days;
        unsigned weekDay; // 0 Sunday
    };
    // Day 0 was a Thursday, so the weekday is days + 4 modulo 7, brought into 0 to 6: day -1 gives
    // 3, day 10957 gives 6.
    std::vector<Day> const known = {
        {1970, 1, 1, 0, 4},     {1969, 12, 31, -1, 3},    {2000, 1, 1, 10957, 6},     {2000, 2, 29, 11016, 2},
        {2000, 3, 1, 11017, 3}, {1601, 1, 1, -134774, 1}, {1899, 12, 30, -25569, 6},  {2001, 1, 1, 11323, 1},
        {1, 1, 1, -719162, 1},  {0, 3, 1, -719468, 3},    {9999, 12, 31, 2932896, 5}, {30827, 12, 31, 10540167, 5},
    };
    for (auto const& k : known)
    {
        EXPECT_EQ(core::DaysFromCivil(k.year, k.month, k.day), k.days) << k.year << "-" << k.month << "-" << k.day;
        auto const date = core::CivilFromDays(k.days);
        EXPECT_EQ(date.year, k.year) << k.days;
        EXPECT_EQ(date.month, k.month) << k.days;
        EXPECT_EQ(date.day, k.day) << k.days;
        EXPECT_EQ(core::WeekDayFromDays(k.days), k.weekDay) << k.days;
    }
    EXPECT_EQ(core::kFileTimeEpochDays, -134774);
    // 134774 days of 86400 seconds each; ten million ticks per second give the next value.
    EXPECT_EQ(core::kFileTimeToUnixSeconds, 11644473600LL);
    EXPECT_EQ(core::kFileTimeToUnixTicks, 116444736000000000LL);
    EXPECT_EQ(core::kVariantEpochDays, -25569);
    EXPECT_EQ(core::kTicksPerDay, core::kSecondsPerDay * core::kTicksPerSecond);
    EXPECT_EQ(core::kMsPerDay * core::kTicksPerMs, core::kTicksPerDay);
}

TEST(CoreCivilDate, EveryDayFollowsTheOneBeforeAcrossEras)
{
    // From 1001 BC to AD 12000: each day's date is the day after the previous one's, and both directions agree.
    std::int64_t const first = core::DaysFromCivil(-1000, 1, 1);
    std::int64_t const last = core::DaysFromCivil(12000, 12, 31);
    // Starts one day early, so the first turn of the loop has a predecessor to compare with.
    core::CivilDate previous = core::CivilFromDays(first - 1);
    ASSERT_EQ(previous.year, -1001);
    ASSERT_EQ(previous.month, 12u);
    ASSERT_EQ(previous.day, 31u);
    for (std::int64_t days = first; days <= last; ++days)
    {
        core::CivilDate const date = core::CivilFromDays(days);
        bool const sameMonth =
            date.year == previous.year && date.month == previous.month && date.day == previous.day + 1;
        bool const nextMonth = previous.day == core::DaysInMonth(previous.year, previous.month) && date.day == 1 &&
                               ((date.year == previous.year && date.month == previous.month + 1) ||
                                (date.year == previous.year + 1 && date.month == 1 && previous.month == 12));
        // A new month is accepted only after the last day that DaysInMonth allows, so this also
        // ties that function to CivilFromDays. The loop makes over four million turns, and ASSERT
        // ends it at the first bad day.
        ASSERT_TRUE(sameMonth || nextMonth) << days;
        ASSERT_EQ(core::DaysFromCivil(date.year, date.month, date.day), days);
        ASSERT_EQ(core::WeekDayFromDays(days), (core::WeekDayFromDays(days - 1) + 1) % 7) << days;
        previous = date;
    }
}
