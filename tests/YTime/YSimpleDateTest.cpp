/*
 * Checks YSimpleDate, from carrying excess days and months through day arithmetic and differences
 * to week days and ISO week numbers. Most tests run a table of cases and compare dates through
 * their text, which leaves the week day out. That field is tested separately, because arithmetic
 * resets it while Validate fills it in. Errors come in two forms: Validate returns false, whereas
 * the static calculations throw a YException.
 */
#include "YTime/YDateTime2.h"

#include "exceptions/YException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Takes year, month, day and turns them round, since the constructor wants the day first. The
// casts allow no negative values, which is why the tables keep raw input as int.
YSimpleDate D(int y, int m, int d)
{
    return YSimpleDate(static_cast<unsigned short>(d), static_cast<unsigned short>(m), static_cast<unsigned short>(y));
}

std::string Text(YSimpleDate const& d)
{
    // Copying char by char is enough because the text holds just digits and dots. The named
    // variable keeps both iterators on the same string.
    std::wstring const w = d.ToWStr();
    return std::string(w.begin(), w.end());
}
} // namespace

TEST(YSimpleDate, NormalizeCarriesDaysAndMonths)
{
    struct Case
    {
        int y, m, d;
        YSimpleDate expected;
    };
    // Day 0 is the last day of the month before. {2020, 3, -100} goes 100 days back from 29
    // February: 29 days to 31 January, 31 to 31 December, 31 to 30 November and 9 more to the
    // 21st. Month 0 of year 0 stays unless days overflow, and then counts 31 days: 40 - 31 = 9
    // January.
    std::vector<Case> const cases = {
        {2020, 2, 30, D(2020, 3, 1)},  {2019, 2, 29, D(2019, 3, 1)},     {2020, 13, 1, D(2021, 1, 1)},
        {2020, 0, 1, D(2019, 12, 1)},  {2020, -1, 1, D(2019, 11, 1)},    {2020, 3, 0, D(2020, 2, 29)},
        {2020, 1, 100, D(2020, 4, 9)}, {2020, 3, -100, D(2019, 11, 21)}, {0, 0, 0, D(0, 0, 0)},
        {0, 3, 15, D(0, 3, 15)},       {0, 0, 40, D(0, 1, 9)},           {1600, 2, 29, D(1600, 2, 29)},
        {1900, 2, 29, D(1900, 3, 1)},  {9999, 12, 32, D(10000, 1, 1)},
    };
    for (auto const& c : cases)
    {
        YSimpleDate d;
        d.NormalizeAndSet(c.y, c.m, c.d);
        EXPECT_EQ(Text(d), Text(c.expected)) << c.y << "-" << c.m << "-" << c.d;
    }
}

TEST(YSimpleDate, DayArithmetic)
{
    EXPECT_EQ(Text(D(2020, 3, 1) - 31), "2020.01.30");
    EXPECT_EQ(Text(D(2021, 1, 1) - 366), "2020.01.01");
    EXPECT_EQ(Text(D(2020, 1, 31) + 1), "2020.02.01");
    EXPECT_EQ(Text(D(2020, 1, 31) + -31), "2019.12.31");
    YSimpleDate d = D(2019, 2, 28);
    // Set by hand to show that a step clears it: the old week day would not fit the new date.
    d.m_WeekDay = 4;
    ++d;
    EXPECT_EQ(Text(d), "2019.03.01");
    EXPECT_EQ(d.m_WeekDay, 0);
    YSimpleDate const before = d--;
    EXPECT_EQ(Text(before), "2019.03.01");
    EXPECT_EQ(Text(d), "2019.02.28");
}

TEST(YSimpleDate, ValidateSetsTheWeekDay)
{
    struct Case
    {
        YSimpleDate date;
        bool valid;
        int weekDay;
    };
    // Valid dates run from 1601 to 30827. Week days count from Sunday as 0, so Monday 1 January
    // 1601 gives 1; a refused date is left with 0 too, so check the result before using the week
    // day.
    std::vector<Case> const cases = {
        {D(1601, 1, 1), true, 1},    {D(1899, 12, 30), true, 6},  {D(2000, 2, 29), true, 2},
        {D(9999, 12, 31), true, 5},  {D(30827, 12, 31), true, 5}, {D(2021, 2, 29), false, 0},
        {D(1600, 12, 31), false, 0}, {D(2021, 13, 1), false, 0},  {D(0, 0, 0), false, 0},
    };
    for (auto const& c : cases)
    {
        YSimpleDate d = c.date;
        EXPECT_EQ(d.Validate(), c.valid) << Text(c.date);
        EXPECT_EQ(d.m_WeekDay, c.weekDay) << Text(c.date);
    }
}

TEST(YSimpleDate, Differences)
{
    // First minus second, with a sign, and counting the leap day: 28 February to 1 March 2020 is
    // 2.
    EXPECT_EQ(YSimpleDate::DeltaDays(D(2020, 3, 1), D(2020, 2, 28)), 2);
    EXPECT_EQ(YSimpleDate::DeltaDays(D(2020, 2, 28), D(2020, 3, 1)), -2);
    EXPECT_EQ(YSimpleDate::DeltaSeconds(D(1601, 1, 2), D(1601, 1, 1)), 86400);
    EXPECT_EQ(YSimpleDate::DeltaDays(D(9999, 12, 31), D(1899, 12, 30)), 2958465);
    // Months and years compare the calendar fields and ignore the days, so 15 days across New Year
    // count as one of both.
    EXPECT_EQ(YSimpleDate::DeltaMonths(D(2021, 1, 15), D(2020, 12, 31)), 1);
    EXPECT_EQ(YSimpleDate::DeltaYears(D(2021, 1, 15), D(2020, 12, 31)), 1);
    EXPECT_THROW(YSimpleDate::DeltaDays(D(2021, 13, 1), D(2021, 1, 1)), YException);
}

TEST(YSimpleDate, WeekRules)
{
    EXPECT_EQ(YSimpleDate::GetFirstWeekDay(YSimpleDate::IE_May, 2020), YSimpleDate::IE_Friday);
    // May 2020 starts on a Friday and has 31 days, so Fridays fall on 1, 8, 15, 22 and 29, but
    // Thursdays just on 7, 14, 21 and 28.
    EXPECT_EQ(YSimpleDate::GetDayOccurrenceCount(YSimpleDate::IE_Friday, YSimpleDate::IE_May, 2020), 5u);
    EXPECT_EQ(YSimpleDate::GetDayOccurrenceCount(YSimpleDate::IE_Monday, YSimpleDate::IE_February, 2021), 4u);
    EXPECT_EQ(YSimpleDate::GetDayOccurrenceCount(YSimpleDate::IE_Thursday, YSimpleDate::IE_May, 2020), 4u);
    // Counts the calendar rows the month touches. With Monday first, 1 to 3 May form the first of
    // 5 rows; with Sunday first, the 31st needs a sixth row of its own.
    EXPECT_EQ(YSimpleDate::GetWeekCount(YSimpleDate::IE_May, 2020, YSimpleDate::IE_Monday), 5u);
    EXPECT_EQ(YSimpleDate::GetWeekCount(YSimpleDate::IE_May, 2020, YSimpleDate::IE_Sunday), 6u);
    YSimpleDate const monday = YSimpleDate::GetFirstWeekDay(D(2020, 5, 7), YSimpleDate::IE_Monday);
    EXPECT_EQ(Text(monday), "2020.05.04");
    EXPECT_EQ(monday.m_WeekDay, 1);
    try
    {
        YSimpleDate::GetFirstWeekDay(YSimpleDate::IE_May, 1500);
        FAIL();
    }
    catch (YException const& e)
    {
        EXPECT_STREQ(e.Message(), "Invalid date");
        EXPECT_STREQ(e.Function(), "GetFirstWeekDay");
    }
    try
    {
        // No day has week day 7, so the search back has to stop at its limit and throw.
        YSimpleDate::GetFirstWeekDay(D(2020, 5, 7), static_cast<YSimpleDate::IEWeekDay>(7));
        FAIL();
    }
    catch (YException const& e)
    {
        EXPECT_STREQ(e.Message(), "Loop max reached");
    }
}

TEST(YSimpleDate, IsoWeekNumbers)
{
    struct Case
    {
        YSimpleDate date;
        unsigned week;
    };
    // A week belongs to the year of its Thursday. Monday 30 December 2019 shares a week with
    // Thursday 2 January 2020, hence week 1; Friday 1 January 2021 still counts to week 53 of
    // 2020.
    std::vector<Case> const cases = {
        {D(2019, 12, 30), 1}, {D(2020, 1, 2), 1},  {D(2020, 12, 31), 53}, {D(2021, 1, 1), 53},
        {D(2021, 1, 4), 1},   {D(2021, 1, 3), 53}, {D(2016, 1, 1), 53},   {D(2015, 12, 31), 53},
        {D(2018, 12, 31), 1}, {D(2020, 5, 6), 19}, {D(2022, 1, 1), 52},   {D(2010, 1, 3), 53},
    };
    for (auto const& c : cases)
        EXPECT_EQ(YSimpleDate::GetWeekNb(c.date), c.week) << Text(c.date);
}

TEST(YSimpleDate, TextAndLocaleWeekStart)
{
    EXPECT_EQ(D(2020, 5, 6).ToWStr(), L"2020.05.06");
    EXPECT_EQ(D(800, 5, 6).ToWStr(), L"0800.05.06");
    char const* old = std::getenv("LC_ALL");
    // Copied because setenv may invalidate the pointer getenv returned.
    std::string const saved = old != nullptr ? old : "";
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(YSimpleDate::GetWeekBeginsWith(YSimpleDate::IE_Monday, true), YSimpleDate::IE_Sunday);
    // An unset variable is removed again instead of being set to an empty text, so later tests
    // find the environment as it was.
    if (old != nullptr)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}
