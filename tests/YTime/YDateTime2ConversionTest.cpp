// Conversions between every pair of representations of a date-time, at the edges of their ranges.
#include "YTime/YDateTime2.h"

#include "Environment.h"
#include "vcl/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace
{
// The fields are stored without a range check; the time parts default to midnight.
YSimpleDateTime DT(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return YSimpleDateTime(
        YSimpleDate(static_cast<unsigned short>(d), static_cast<unsigned short>(mo), static_cast<unsigned short>(y)),
        YSimpleTime(static_cast<unsigned short>(h), static_cast<unsigned short>(mi), static_cast<unsigned short>(s),
                    static_cast<unsigned short>(ms)));
}

std::string Text(YSimpleDateTime const& v)
{
    // Narrowing character by character is fine because the text consists of digits and ASCII
    // punctuation.
    std::wstring const w = v.ToWStr();
    return std::string(w.begin(), w.end());
}

// One moment written in every supported representation. An empty optional means that
// representation cannot hold the moment and the conversion has to report failure.
struct Edge
{
    YSimpleDateTime value;
    std::uint64_t ticks;              // 100-ns units since 1601
    std::optional<double> ole;        // days since 1899-12-30 (years 100-9999)
    std::optional<std::int64_t> unix; // seconds since 1970 (none before it)
    std::int64_t time2001;            // seconds since 2001
    char const* iso;                  // extended UTC form
    int weekDay;
};

// The rows sit at the limits: the first countable day, the OLE origin, the Unix origin, a leap day
// with milliseconds, the last four-digit year and the last year of all. The columns are tied
// together: seconds since 2001 are the Unix seconds less 978307200, so 951827696 gives -26479504.
// Week days count from Sunday as 0, which makes Thursday 1 January 1970 a 4.
std::vector<Edge> const kEdges = {
    {DT(1601, 1, 1), 0, -109205.0, std::nullopt, -12622780800, "1601-01-01T00:00:00Z", 1},
    {DT(1899, 12, 30), 94353120000000000ull, 0.0, std::nullopt, -3187468800, "1899-12-30T00:00:00Z", 6},
    {DT(1970, 1, 1), 116444736000000000ull, 25569.0, 0, -978307200, "1970-01-01T00:00:00Z", 4},
    {DT(2000, 2, 29, 12, 34, 56, 789), 125963012967890000ull, 36585.5242683912, 951827696, -26479504,
     "2000-02-29T12:34:56Z", 2},
    {DT(9999, 12, 31, 23, 59, 59, 999), 2650467743999990000ull, 2958465.9999999884, 253402300799, 252423993599,
     "9999-12-31T23:59:59Z", 5},
    {DT(30827, 12, 31, 23, 59, 59, 999), 9223149887999990000ull, std::nullopt, 910670515199, 909692207999,
     "30827-12-31T23:59:59Z", 5},
};

class DateTime2Conversions : public ::testing::Test
{
protected:
    // With the zone set to UTC for each test, local and UTC fields coincide and one table serves
    // for both types.
    testsupport::TimeZoneGuard m_Zone{"UTC"};
};
} // namespace

TEST_F(DateTime2Conversions, FileTimeAndCountInBothDirections)
{
    for (auto const& e : kEdges)
    {
        YDateTime2 const v(e.value, YDateTime2::IE_Type_UTC);
        EXPECT_EQ(v.GetWeekDay(), e.weekDay) << Text(e.value);
        ULARGE_INTEGER count{};
        ASSERT_TRUE(v.To(count));
        EXPECT_EQ(count.QuadPart, e.ticks) << Text(e.value);
        FILETIME ft{};
        ASSERT_TRUE(v.To(ft));
        // FILETIME is the same 64-bit count split into two halves, so it must match the integer
        // half by half.
        EXPECT_EQ(ft.dwLowDateTime, count.LowPart);
        EXPECT_EQ(ft.dwHighDateTime, count.HighPart);
        SYSTEMTIME st{};
        v.To(st);

        YDateTime2 fromCount, fromFt, fromSt;
        // The type argument becomes the type of the result. Giving Local here, unlike for the
        // other two, lets the last check show that it is stored.
        ASSERT_TRUE(fromCount.From(count, YDateTime2::IE_Type_Local));
        ASSERT_TRUE(fromFt.From(ft, YDateTime2::IE_Type_UTC));
        ASSERT_TRUE(fromSt.From(st, YDateTime2::IE_Type_UTC));
        for (auto const* back : {&fromCount, &fromFt, &fromSt})
        {
            EXPECT_TRUE(*back == e.value) << Text(*back);
            EXPECT_EQ(back->GetWeekDay(), e.weekDay);
        }
        EXPECT_TRUE(fromCount.IsLocal());
    }
}

TEST_F(DateTime2Conversions, OleDatesAndTDateTime)
{
    for (auto const& e : kEdges)
    {
        YDateTime2 const v(e.value, YDateTime2::IE_Type_UTC);
        double ole = -1;
        EXPECT_EQ(v.To(ole), e.ole.has_value()) << Text(e.value);
        // Only the year 30827 gets here. To reports false, while ToTDateTime has no result to
        // signal failure with and throws instead.
        if (!e.ole)
        {
            EXPECT_THROW(v.ToTDateTime(YDateTime2::IE_Type_UTC), EConvertError);
            continue;
        }
        // A tolerance of 1e-9 days is about 0.09 ms, finer than the smallest field.
        EXPECT_NEAR(ole, *e.ole, 1e-9) << Text(e.value);
        YDateTime2 fromOle;
        ASSERT_TRUE(fromOle.From(ole, YDateTime2::IE_Type_UTC));
        // This comparison is exact to the millisecond, so the way back must round. Near day
        // 2958465 neighbouring doubles lie about 0.04 ms apart, and cutting off the fraction could
        // turn 999 ms into 998.
        EXPECT_TRUE(fromOle == e.value) << Text(fromOle);

        TDateTime const t = v.ToTDateTime(YDateTime2::IE_Type_UTC);
        EXPECT_NEAR(t.Val, *e.ole, 1e-9) << Text(e.value);
        YDateTime2 fromT;
        fromT.From(t, YDateTime2::IE_Type_Local);
        EXPECT_TRUE(fromT == e.value) << Text(fromT);
        EXPECT_TRUE(fromT.IsLocal());
    }
    // Before the origin the fraction's magnitude is the time of day.
    YDateTime2 const early(DT(1899, 12, 29, 6), YDateTime2::IE_Type_UTC);
    // 29 December is day -1 and 06:00 is a quarter day, which gives -1.25. Simply adding the two
    // would give -0.75, a different moment.
    EXPECT_DOUBLE_EQ(early.ToTDateTime(YDateTime2::IE_Type_UTC).Val, -1.25);
    double ole = 0;
    ASSERT_TRUE(early.To(ole));
    EXPECT_DOUBLE_EQ(ole, -1.25);
}

TEST_F(DateTime2Conversions, CalendarTimeTime2001AndIsoText)
{
    for (auto const& e : kEdges)
    {
        YDateTime2 const v(e.value, YDateTime2::IE_Type_UTC);
        // An arbitrary start value that shows whether a refused conversion wrote to the output.
        std::time_t t = 12345;
        EXPECT_EQ(v.To(t), e.unix.has_value()) << Text(e.value);
        if (e.unix)
        {
            EXPECT_EQ(t, *e.unix);
            YDateTime2 back;
            ASSERT_TRUE(back.From(t, YDateTime2::IE_Type_UTC));
            YSimpleDateTime expected = e.value;
            // Calendar time counts whole seconds, so the milliseconds are lost on the way and must
            // be cleared in the expected value too.
            expected.m_Milliseconds = 0;
            EXPECT_TRUE(back == expected) << Text(back);
            EXPECT_EQ(back.GetWeekDay(), e.weekDay);
        }
        else
            EXPECT_EQ(t, 12345) << "output untouched";

        std::int64_t s2001 = 0;
        // Unlike calendar time, this count accepts moments before its origin as negative values,
        // so every row converts.
        ASSERT_TRUE(v.ToTime2001(s2001));
        EXPECT_EQ(s2001, e.time2001) << Text(e.value);
        YDateTime2 from2001;
        ASSERT_TRUE(from2001.FromTime2001(s2001));
        EXPECT_TRUE(from2001.IsUTC());
        YSimpleDateTime whole = e.value;
        whole.m_Milliseconds = 0;
        EXPECT_TRUE(from2001 == whole) << Text(from2001);

        EXPECT_EQ(v.ToISO(true, false, YDateTime2::IE_Type_UTC), e.iso);
        YDateTime2 parsed;
        // Writing the year 30827 works, but reading the text back does not, so the row ends here.
        if (e.value.m_Year > 9999)
        {
            // The text's year has four digits.
            EXPECT_FALSE(parsed.FromISO(std::string(e.iso), YDateTime2::IE_Type_Unspecified));
            continue;
        }
        ASSERT_TRUE(parsed.FromISO(std::string(e.iso), YDateTime2::IE_Type_Unspecified)) << e.iso;
        EXPECT_TRUE(parsed == whole) << e.iso;
        EXPECT_TRUE(parsed.IsUTC());
    }
}

TEST_F(DateTime2Conversions, BrokenDownTime)
{
    YDateTime2 const v(DT(2000, 2, 29, 12, 34, 56), YDateTime2::IE_Type_UTC);
    std::tm tm{};
    ASSERT_TRUE(v.To(tm, false));
    // The C structure counts years from 1900 and months from 0. The day of the year is zero-based
    // as well: 31 days of January and 28 before the 29th give 59.
    EXPECT_EQ(tm.tm_year, 100);
    EXPECT_EQ(tm.tm_mon, 1);
    EXPECT_EQ(tm.tm_mday, 29);
    EXPECT_EQ(tm.tm_hour, 12);
    EXPECT_EQ(tm.tm_wday, 2);
    EXPECT_EQ(tm.tm_yday, 59);
    YDateTime2 back;
    ASSERT_TRUE(back.From(tm, YDateTime2::IE_Type_Local));
    EXPECT_TRUE(back == v);
    EXPECT_TRUE(back.IsLocal());
    EXPECT_EQ(back.GetWeekDay(), 2);
    std::tm before{};
    // With the other fields zero this is 1 January 1969, a whole year before the Unix origin.
    before.tm_year = 69;
    before.tm_mday = 1;
    EXPECT_FALSE(back.From(before, YDateTime2::IE_Type_UTC)) << "mktime's negative result is refused";
    // The refused call asked for UTC, so a value that is still local shows that the type was not
    // touched either.
    EXPECT_TRUE(back.IsLocal());
}

TEST_F(DateTime2Conversions, RefusedSourcesLeaveTheValueUnchanged)
{
    YDateTime2 v(DT(2021, 3, 5, 7, 8, 9), YDateTime2::IE_Type_Local);
    // One copy serves for all the refusals below, because each must leave the value alone.
    YDateTime2 const before = v;
    FILETIME beyond{};
    // This sets the top bit of the 64-bit count, which puts it past the last supported year.
    beyond.dwHighDateTime = 0x80000000u;
    EXPECT_FALSE(v.From(beyond, YDateTime2::IE_Type_UTC));
    // The end of the year 9999 is just under day 2958466, so three million days are out of range.
    EXPECT_FALSE(v.From(3e6, YDateTime2::IE_Type_UTC));
    EXPECT_FALSE(v.From(std::nan(""), YDateTime2::IE_Type_UTC));
    SYSTEMTIME bad{};
    bad.wYear = 2021;
    bad.wMonth = 2;
    bad.wDay = 29;
    EXPECT_FALSE(v.From(bad, YDateTime2::IE_Type_UTC));
    // One second before 1 January 1601, whose count is -12622780800.
    EXPECT_FALSE(v.FromTime2001(std::int64_t{-12622780801}));
    // Scaled to 100-ns units this would overflow 64 bits, so the range has to be checked before
    // multiplying. The double below does not even fit an integer of that size.
    EXPECT_FALSE(v.FromTime2001(std::numeric_limits<std::int64_t>::max()));
    EXPECT_FALSE(v.FromTime2001(1e300));
    EXPECT_TRUE(v == before);
    // Checked separately because equality does not look at the type.
    EXPECT_TRUE(v.IsLocal());
}
