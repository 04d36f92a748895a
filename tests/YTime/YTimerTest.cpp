/*
 * Checks the elapsed-time timer and the conversions between time formats: origin shifts, short and
 * ISO 8601 texts, build dates, FILETIME and TDateTime. Timer checks use bounds instead of exact
 * values because the clock runs on during the test. The conversions use fixed inputs, and tests
 * that need local time take their expected value from mktime, so they hold in any time zone.
 */
#include "YTime/YTimeTools.h"
#include "YTime/YTimer.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(YTimer, DurationTexts)
{
    struct Case
    {
        std::int64_t ms;
        char const* text;
    };
    // 65042 ms is one minute, 5 seconds and 42 ms. Hours are not wrapped into days: one
    // millisecond after 99:59:59.999 the field grows to three digits.
    for (Case c :
         {Case{0, "00:00:00.000"}, Case{999, "00:00:00.999"}, Case{5042, "00:00:05.042"}, Case{65042, "00:01:05.042"},
          Case{3600000, "01:00:00.000"}, Case{359999999, "99:59:59.999"}, Case{360000000, "100:00:00.000"}})
        EXPECT_EQ(YTimer::ToStr(c.ms), c.text) << c.ms;
}

TEST(YTimer, ElapsedIsNeverNegativeAndBoundsOfZeroAreReached)
{
    YTimer timer(true);
    EXPECT_GE(timer.GetElapsed(), 0);
    EXPECT_TRUE(timer.IsElapsed(0));
    EXPECT_TRUE(timer.IsElapsed(-5));
    // A bound of 0 is reached at once and restarts the timer; the next bound, over eleven days,
    // cannot be reached within the test.
    EXPECT_TRUE(timer.RestartIfElapsed(0));
    EXPECT_FALSE(timer.RestartIfElapsed(1000000000));
    EXPECT_EQ(timer.ToStr().size(), 12u);

    // A timer that was not started measures from zero, so its elapsed time is the clock itself and
    // must lie between two readings of it.
    YTimer idle(false);
    std::int64_t const before = YTimer::Now();
    std::int64_t const elapsed = idle.GetElapsed();
    EXPECT_GE(elapsed, before);
    EXPECT_LE(elapsed, YTimer::Now());
}

TEST(YTimeTools, OriginShiftsKeepZero)
{
    // Zero stands for no time and stays zero, although 0 in Unix time would otherwise shift to
    // 2082844800, the seconds from 1904 to 1970.
    EXPECT_EQ(YTimeTools::Unix_To_MacTime(0), 0);
    EXPECT_EQ(YTimeTools::Mac_To_UnixTime(2082844800), 0);
    // Both shifts add up: 2082844800 + 978307200 + 1.
    EXPECT_EQ(YTimeTools::Time2001_To_Mac(1), 3061152001);
    EXPECT_EQ(YTimeTools::Unix_To_Time2001(978307200), 0);
    EXPECT_EQ(YTimeTools::Time2001_To_Unix(1), 978307201);
    EXPECT_EQ(YTimeTools::Mac_To_Time2001(0), 0);
}

TEST(YTimeTools, ShortTexts)
{
    std::tm t{};
    // tm counts years from 1900 and months from 0, so 120 and 4 mean May 2020.
    t.tm_year = 120;
    t.tm_mon = 4;
    t.tm_mday = 6;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    EXPECT_EQ(YTimeTools::HMSToStr(t), "07:08:09");
    EXPECT_EQ(YTimeTools::DateToStr(t), "06.05.2020");
    EXPECT_EQ(YTimeTools::ToStr(t), "07:08:09 - 06.05.2020");
    // The first flag leaves out the time, the second the separators.
    EXPECT_EQ(YTimeTools::ToISO8601(t, false, false), "2020-05-06T07:08:09Z");
    EXPECT_EQ(YTimeTools::ToISO8601(t, false, true), "20200506T070809Z");
    EXPECT_EQ(YTimeTools::ToISO8601(t, true, false), "2020-05-06");
    // Gives -1100, the year 800. The short date prints it unpadded, while ISO 8601 needs four
    // digits.
    t.tm_year = 800 - 1900;
    EXPECT_EQ(YTimeTools::DateToStr(t), "06.05.800");
    EXPECT_EQ(YTimeTools::ToISO8601(t, true, false), "0800-05-06");

    // The argument type picks the overload: 32 bits are seconds, 64 bits milliseconds. Without the
    // casts another overload could be chosen.
    EXPECT_EQ(YTimeTools::HMSToStr(static_cast<std::uint32_t>(3725)), "01:02:05");
    EXPECT_EQ(YTimeTools::HMSToStr(static_cast<std::int64_t>(3725000)), "01:02:05");
    // 19 hours take 68400 of the 70000 seconds; the other 1600 are 26 minutes and 40 seconds.
    auto parts = YTimeTools::SecondsToTime(70000);
    EXPECT_EQ(parts.m_Hours, 19);
    EXPECT_EQ(parts.m_Minutes, 26);
    EXPECT_EQ(parts.m_Seconds, 40);
    EXPECT_EQ(YTimeTools::HMSToWStr(3725), L"01:02:05");
}

TEST(YTimeTools, BuildDateTexts)
{
    std::tm expected{};
    expected.tm_year = 116;
    expected.tm_mon = 1;
    expected.tm_mday = 29;
    expected.tm_hour = 12;
    expected.tm_min = 34;
    expected.tm_sec = 56;
    // -1 lets mktime work out daylight saving time for that date; 0 would force standard time.
    expected.tm_isdst = -1;
    EXPECT_EQ(YTimeTools::__DATE__ToUnix("Feb 29 2016", "12:34:56"), std::mktime(&expected));
    EXPECT_EQ(YTimeTools::__DATE__ToUnix("Foo 29 2016", "12:34:56"), 0);
    // A long month word is read only up to the field's size and cannot overflow it.
    EXPECT_EQ(YTimeTools::__DATE__ToUnix("Februaryyyyyyyyyyyyyyyyyyyyyyyyyyyyy 29 2016", nullptr), 0);
    EXPECT_EQ(YTimeTools::__DATE__ToUnix("", nullptr), 0);
    // A missing date falls back to 1 January 1970, with tm_mon left at 0 for January, and the
    // given time is still applied.
    std::tm epoch{};
    epoch.tm_year = 70;
    epoch.tm_mday = 1;
    epoch.tm_hour = 1;
    epoch.tm_min = 2;
    epoch.tm_sec = 3;
    epoch.tm_isdst = -1;
    EXPECT_EQ(YTimeTools::__DATE__ToUnix(nullptr, "01:02:03"), std::mktime(&epoch));
}

TEST(YTimeTools, FromISO8601)
{
    struct Case
    {
        char const* text;
        bool ok;
    };
    // The layout is checked but not the ranges, so month 13 and hour 99 pass. A space for the T, a
    // zone without a time and one-digit fields are refused.
    for (Case c : {Case{"2020", true}, Case{"2020-05-06", true}, Case{"2020-05-06T07:08:09+02:00", true},
                   Case{"20200506T070809", true}, Case{"2020-05-06 07:08:09", false}, Case{"2020-05-06Z", false},
                   Case{"2020-5-06", false}, Case{"202", false}, Case{"2020-13-45T99:99:99", true}})
    {
        std::tm t{};
        EXPECT_EQ(YTimeTools::FromISO8601(c.text, t), c.ok) << c.text;
    }
    std::tm t{};
    ASSERT_TRUE(YTimeTools::FromISO8601("2020", t));
    EXPECT_EQ(t.tm_year, 120);
    EXPECT_EQ(t.tm_mon, 0);
    ASSERT_TRUE(YTimeTools::FromISO8601("20200506T070809", t));
    EXPECT_EQ(t.tm_mon, 4);
    EXPECT_EQ(t.tm_mday, 6);
    EXPECT_EQ(t.tm_hour, 7);
    EXPECT_EQ(t.tm_min, 8);
    EXPECT_EQ(t.tm_sec, 9);
    // Out-of-range fields are stored as read, with the month less one, so callers have to check
    // the ranges themselves.
    ASSERT_TRUE(YTimeTools::FromISO8601("2020-13-45T99:99:99", t));
    EXPECT_EQ(t.tm_mon, 12);
    EXPECT_EQ(t.tm_mday, 45);
}

TEST(YTimeTools, UtcIsoTexts)
{
    EXPECT_EQ(YTimeTools::GetUTCTime_ISO8601(0), "1970-01-01T00:00:00Z");
    std::tm a{};
    std::tm b{};
    EXPECT_TRUE(a == b);
    b.tm_sec = 1;
    EXPECT_FALSE(a == b);
}

TEST(YTimeTools, UnixToFileTimeUsesTheLow32Bits)
{
    struct Case
    {
        std::time_t value;
        std::uint64_t ticks;
    };
    // FILETIME counts 100 ns ticks from 1601, so one second is 10000000 ticks. The low 32 bits of
    // 2^32 are zero, hence the same result as 0, while -1 keeps its sign and lands a second before
    // 1970.
    for (Case c : {Case{0, 116444736000000000ull}, Case{std::time_t(1) << 32, 116444736000000000ull},
                   Case{1, 116444736010000000ull}, Case{-1, 116444735990000000ull}})
    {
        FILETIME ft{};
        YTimeTools::Unix_To_FILETIME(c.value, &ft);
        EXPECT_EQ((std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, c.ticks) << c.value;
    }
}

TEST(YTimeTools, TDateTimeConversions)
{
    // Day 25569 is 1 January 1970. Half a day more is 43200 seconds, and a quarter day less is
    // -21600.
    EXPECT_EQ(YTimeTools::TDatetime_to_TimeT(TDateTime(25569.5)), 43200);
    EXPECT_EQ(YTimeTools::TDatetime_to_TimeT(TDateTime(25568.75)), -21600);
    EXPECT_DOUBLE_EQ(YTimeTools::TimeT_To_TDateTime(86400).Val, 25570.0);
    // A value far outside the range of time_t gives 0.
    EXPECT_EQ(YTimeTools::TDatetime_to_TimeT(TDateTime(1e300)), 0);
}
