/*
 * Checks date ranges in their zone-less form, YSimpleDateRange, and their typed form, YDateRange,
 * whose ends also carry UTC or local. The two are run side by side because they differ in when
 * they sort their ends and in which mixed types they accept. Refused input is checked through the
 * exception as well as through the lines captured from the log. The helpers build days at midnight
 * and turn an end into date-only text for comparison.
 */
#include "YTime/YDateTime2.h"

#include "LogCapture.h"
#include "exceptions/YException.h"
#include "vcl/Exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Takes year, month, day, while YSimpleDate wants day, month, year; the order is swapped here.
YSimpleDateTime DT(int y, int mo, int d)
{
    return YSimpleDateTime(
        YSimpleDate(static_cast<unsigned short>(d), static_cast<unsigned short>(mo), static_cast<unsigned short>(y)),
        YSimpleTime());
}

YDateTime2 Utc(int y, int mo, int d)
{
    return YDateTime2(DT(y, mo, d), YDateTime2::IE_Type_UTC);
}

std::string Text(YSimpleDateTime const& v)
{
    return v.ToLocalStr(true, true);
}
} // namespace

TEST(YDateRange, OrderOfTheEnds)
{
    YSimpleDateRange const simple(DT(2021, 3, 5), DT(2021, 3, 1));
    EXPECT_EQ(Text(simple.m_StartDate), "2021-03-01");
    EXPECT_EQ(Text(simple.m_EndDate), "2021-03-05");
    // The typed constructor keeps the ends as given, whereas Set and the zone-less constructor put
    // the earlier one first.
    YDateRange typed(Utc(2021, 3, 5), Utc(2021, 3, 1));
    EXPECT_EQ(Text(typed.m_StartDate), "2021-03-05");
    typed.Set(Utc(2021, 3, 5), Utc(2021, 3, 1));
    EXPECT_EQ(Text(typed.m_StartDate), "2021-03-01");
    EXPECT_EQ(Text(typed.m_EndDate), "2021-03-05");
}

TEST(YDateRange, DifferencesAreStartMinusEnd)
{
    YDateRange const range(Utc(2021, 3, 1), Utc(2021, 3, 5));
    EXPECT_EQ(range.DeltaDays(), -4);
    EXPECT_EQ(range.DeltaSeconds(), -4 * 86400);
    YSimpleDateRange const months(DT(2020, 11, 30), DT(2021, 2, 1));
    // Months are the difference of year and month alone: November 2020 to February 2021 is 3,
    // although the days span barely two months. Years likewise compare only 2020 with 2021. The 63
    // days are 31 to 31 December, 31 to 31 January and 1 more.
    EXPECT_EQ(months.DeltaMonths(), -3);
    EXPECT_EQ(months.DeltaYears(), -1);
    EXPECT_EQ(months.DeltaDays(), -63);
}

TEST(YDateRange, TypesMustAgree)
{
    testsupport::LogCapture log;
    // Built from texts, the typed range accepts a local start with a UTC end. It logs nothing
    // either, as the single line counted below comes from the zone-less range.
    YDateRange const mixed(L"2021-03-01T00:00:00", L"2021-03-05T00:00:00Z");
    EXPECT_TRUE(mixed.m_StartDate.IsLocal());
    EXPECT_TRUE(mixed.m_EndDate.IsUTC());
    try
    {
        YSimpleDateRange const simple(L"2021-03-01T00:00:00", L"2021-03-05T00:00:00Z");
        FAIL();
    }
    catch (Exception const& e)
    {
        EXPECT_EQ(e.Message, L"Start and end date types are different");
    }
    auto const lines = log.Bare(LOG_CH_INFO);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"Start date - 2021.03.01 00:00:00.000 local - end date - 2021.03.05 00:00:00.000 utc");
    log.Clear();
    YDateTime2 const local(DT(2021, 3, 1), YDateTime2::IE_Type_Local);
    EXPECT_THROW(YDateRange(local, Utc(2021, 3, 5)), Exception);
    YDateRange range;
    EXPECT_THROW(range.Set(local, Utc(2021, 3, 5)), Exception);
    // Set checks the types before storing, so the refused call leaves the range empty.
    EXPECT_TRUE(range.m_StartDate.IsEmpty());
    auto const typed = log.Bare(LOG_CH_INFO);
    // One line from the constructor and one from Set, since the log was cleared before them. The
    // type names are capitalised here but lower-case in the zone-less range's line.
    ASSERT_EQ(typed.size(), 2u);
    EXPECT_EQ(typed[0], L"Start date - 2021.03.01 00:00:00.000 Local - end date - 2021.03.05 00:00:00.000 UTC");
    try
    {
        // The month must have two digits, so the start text is refused and named in the message.
        YDateRange const bad(L"2021-3-01", L"2021-03-05");
        FAIL();
    }
    catch (YException const& e)
    {
        EXPECT_EQ(e.UserMessageW(), L"Invalid start date - 2021-3-01");
        EXPECT_STREQ(e.Function(), "YDateRange");
    }
    EXPECT_THROW(YSimpleDateRange(L"2021-03-01", L""), YException);
}

TEST(YDateRange, IntersectAndExcludeFront)
{
    YSimpleDateRange const first(DT(2021, 3, 1), DT(2021, 3, 5));
    YSimpleDateRange const second(DT(2021, 3, 5), DT(2021, 3, 9));
    // The ranges share only 5 March. With false a common end point counts as an intersection, with
    // true it does not.
    EXPECT_TRUE(first.Intersect(second, false));
    EXPECT_FALSE(first.Intersect(second, true));
    EXPECT_FALSE(first.Intersect(YSimpleDateRange(DT(2021, 3, 6), DT(2021, 3, 9)), false));

    struct Case
    {
        YSimpleDateTime start, end;
        char const* result;
    };
    // Each row is taken out of 1 to 10 March, for both range types. Excluding 4 to 6 March keeps
    // only the part in front, 1 to 4 March. The all-zero text stands for an emptied range.
    std::vector<Case> const cases = {
        {DT(2021, 3, 4), DT(2021, 3, 6), "2021-03-01 2021-03-04"},
        {DT(2021, 3, 1), DT(2021, 3, 6), "0000-00-00 0000-00-00"},
        {DT(2021, 3, 4), DT(2021, 3, 12), "2021-03-01 2021-03-10"},
        {DT(2021, 2, 27), DT(2021, 3, 12), "0000-00-00 0000-00-00"},
        {DT(2021, 2, 27), DT(2021, 3, 4), "2021-03-01 2021-03-10"},
    };
    for (auto const& c : cases)
    {
        YSimpleDateRange simple(DT(2021, 3, 1), DT(2021, 3, 10));
        simple.ExcludeFront(YSimpleDateRange(c.start, c.end));
        EXPECT_EQ(Text(simple.m_StartDate) + " " + Text(simple.m_EndDate), c.result) << Text(c.start);

        YDateRange typed(Utc(2021, 3, 1), Utc(2021, 3, 10));
        typed.ExcludeFront(
            YDateRange(YDateTime2(c.start, YDateTime2::IE_Type_UTC), YDateTime2(c.end, YDateTime2::IE_Type_UTC)));
        EXPECT_EQ(Text(typed.m_StartDate) + " " + Text(typed.m_EndDate), c.result) << Text(c.start);
        // The ends keep their type through the change, even where the range became empty.
        EXPECT_TRUE(typed.m_EndDate.IsUTC());
    }
    YDateRange a(Utc(2021, 3, 1), Utc(2021, 3, 5));
    YDateRange const b(L"2021-03-01T00:00:00", L"2021-03-05T00:00:00");
    EXPECT_TRUE(a == b) << "types are not compared";
}
