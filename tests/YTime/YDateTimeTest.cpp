// The older date and time values.
#include "YTime/YDateTime.h"

#include "Environment.h"
#include "exceptions/YException.h"
#include "vcl/Exception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
std::string HMS(YTime const& t)
{
    return t.ToStr(YTime::IE_HMS);
}

std::string Ymd(YDate const& d)
{
    return d.ToStr(YDate::IE_YMD, YDate::IE_Dash);
}
} // namespace

TEST(YTimeOld, ConstructionParsingAndTexts)
{
    // 25 * 3600 + 61 is 90061 seconds. The constructor keeps them without wrapping at one day, and
    // IsValid tells that the result is no time of day.
    YTime const long_(25 * 3600u + 61u);
    EXPECT_EQ(HMS(long_), "25:01:01");
    EXPECT_FALSE(long_.IsValid());
    EXPECT_TRUE(YTime(23, 59, 59).IsValid());

    YTime t(1, 2, 3);
    // Surrounding blanks are tolerated, and a text without seconds leaves the stored ones alone:
    // the 3 from 01:02:03 survives.
    EXPECT_TRUE(t.FromStr(" 07:08 "));
    EXPECT_EQ(HMS(t), "07:08:03");
    // Fields need two digits, so 7:08 is refused with false, while an x passes as separator in the
    // next text. Letters in place of digits throw instead.
    EXPECT_FALSE(t.FromStr("7:08"));
    EXPECT_TRUE(t.FromStr("07x08x09"));
    EXPECT_EQ(HMS(t), "07:08:09");
    EXPECT_THROW(t.FromStr("ab:cd"), YException);

    EXPECT_EQ(t.ToStr(YTime::IE_HM), "07:08");
    EXPECT_EQ(t.ToStr(YTime::IE_MS), "08:09");
    EXPECT_EQ(t.ToStr(YTime::IE_S), "09");
    // A selector outside the enum yields an empty text here, whereas YDate::ToStr throws for one.
    EXPECT_EQ(t.ToStr(static_cast<YTime::IETimeFormat>(4)), "");
    EXPECT_EQ(t.ToWStr(YTime::IE_HMS), L"07:08:09");
    EXPECT_EQ(t.ToStr(std::string("hh:mm:ss")), "07:08:09");
    EXPECT_EQ(t.ToStr(std::string("HH:MM:SS")), "07:08:09");
    EXPECT_EQ(YTime(100, 5, 5).ToStr(YTime::IE_HMS), "100:05:05");
    EXPECT_EQ(YTime::CurrentTimeStr("hh").size(), 2u);
}

TEST(YTimeOld, ArithmeticAndStepping)
{
    YTime const a(10, 40, 50), b(0, 30, 20);
    EXPECT_EQ(HMS(a + b), "11:11:10");
    // Sums and differences wrap within one day: 10:05 less 10:10 is minus five minutes, hence
    // 23:55, and 23 + 2 hours is 25, hence 01:00.
    EXPECT_EQ(HMS(YTime(10, 5, 0) - YTime(10, 10, 0)), "23:55:00");
    EXPECT_EQ(HMS(a), "10:40:50");
    EXPECT_EQ(HMS(YTime(23, 0, 0) + YTime(2, 0, 0)), "01:00:00");
    YTime late(23, 59, 59);
    // Unlike +, the increment does not wrap at midnight and reaches 24:00:00. The decrement below
    // does wrap, from zero to 23:59:59.
    late++;
    EXPECT_EQ(HMS(late), "24:00:00");
    YTime zero;
    zero--;
    EXPECT_EQ(HMS(zero), "23:59:59");
    EXPECT_EQ(HMS(YTime(0, 0, 50) + 15), "00:01:05");
    // A plain integer counts seconds, and subtracting a negative one adds: 50 + 15 is 65, or
    // 00:01:05.
    EXPECT_EQ(HMS(YTime(0, 0, 50) - -15), "00:01:05");
    EXPECT_EQ(HMS(YTime(0, 1, 5) - 15), "00:00:50");
    EXPECT_TRUE(YTime(1, 2, 3) < YTime(1, 2, 4));
    EXPECT_TRUE(YTime(1, 2, 3) >= YTime(1, 2, 3));
}

TEST(YDateOld, TextForms)
{
    YDate const may(2020, 5, 6);
    EXPECT_EQ(may.ToStr(YDate::IE_YMD, YDate::IE_Dot), "2020.05.06");
    EXPECT_EQ(may.ToStr(YDate::IE_DMY, YDate::IE_Dash), "06-05-2020");
    EXPECT_EQ(may.ToStr(YDate::IE_YDM, YDate::IE_NoSeparator), "20200605");
    EXPECT_EQ(may.ToStr(YDate::IE_MDY, YDate::IE_Underscore), "05_06_2020");
    EXPECT_EQ(YDate(800, 5, 6).ToStr(YDate::IE_YMD, YDate::IE_Dot), "800.05.06");
    EXPECT_EQ(may.ToStr(), "06.05.2020") << "default selectors 0 and 2";
    // Caught by hand because the message and function name are checked too; FAIL reports a call
    // that returns normally.
    try
    {
        may.ToStr(YDate::IE_YMD, static_cast<YDate::IEDateType>(4));
        FAIL();
    }
    catch (YException const& e)
    {
        EXPECT_STREQ(e.Message(), "unknown date type");
        EXPECT_STREQ(e.Function(), "ToStr");
    }
    try
    {
        may.ToStr(static_cast<YDate::IEDateFormat>(4), YDate::IE_Dot);
        FAIL();
    }
    catch (YException const& e)
    {
        EXPECT_STREQ(e.Message(), "unknown date format");
    }
    EXPECT_EQ(may.ToStr(std::string("%d/%m/%Y")), "06/05/2020");
    EXPECT_EQ(may.ToWStr(std::string("%Y")), L"2020");
}

TEST(YDateOld, Parsing)
{
    YDate d;
    EXPECT_TRUE(d.FromStr(std::string("06.05.2020"), YDate::IE_DMY));
    EXPECT_EQ(Ymd(d), "2020-05-06");
    YDate e;
    EXPECT_TRUE(e.FromStr(std::wstring(L"2020-05-06"), YDate::IE_YMD));
    EXPECT_TRUE(d == e);
    // Without separators the format alone decides which digits are which: 05 06 2020 read as
    // month, day, year is 6 May.
    EXPECT_TRUE(e.FromStr(std::string(" 05062020 "), YDate::IE_MDY));
    EXPECT_EQ(Ymd(e), "2020-05-06");
    EXPECT_TRUE(e.FromStr(std::string("20200605"), YDate::IE_YDM));
    EXPECT_EQ(Ymd(e), "2020-05-06");
    // This text has eight characters, the length of a date without separators, and throws. The
    // nine-character text, the ten digits without separators and the unknown format return false.
    EXPECT_THROW(d.FromStr(std::string("6.5.2020"), YDate::IE_DMY), YException);
    EXPECT_FALSE(d.FromStr(std::string("6.05.2020"), YDate::IE_DMY));
    EXPECT_FALSE(d.FromStr(std::string("2020050600"), YDate::IE_YMD));
    EXPECT_FALSE(d.FromStr(std::string("20200506"), static_cast<YDate::IEDateFormat>(4)));
    // Neither the throw nor the refusals above changed d; it still holds the first parsed date.
    EXPECT_EQ(Ymd(d), "2020-05-06");
}

TEST(YDateOld, CalendarRules)
{
    // The flag picks the numbering: false counts from Monday as 0, true from Sunday as 0. 4 May
    // 2020 is a Monday, so it gives 0 and 1.
    EXPECT_EQ(YDate(2020, 5, 4).DayOfWeek(false), 0);
    EXPECT_EQ(YDate(2020, 5, 4).DayOfWeek(true), 1);
    EXPECT_EQ(YDate(2020, 5, 10).DayOfWeek(false), 6);
    EXPECT_EQ(YDate(2020, 5, 10).DayOfWeek(true), 0);
    EXPECT_EQ(YDate(2000, 2, 29).DayOfWeek(false), 1);
    for (int month : {0, 13, -1})
        EXPECT_THROW(YDate(2020, month, 1).DayOfWeek(false), YException) << month;

    EXPECT_EQ(YDate::WeeksInYear(2015), 53);
    EXPECT_EQ(YDate::WeeksInYear(2016), 52);
    // A year WeeksInYear does not handle throws, with the year itself as the exception's code.
    try
    {
        YDate::WeeksInYear(2021);
        FAIL();
    }
    catch (YException const& e)
    {
        EXPECT_STREQ(e.Message(), "Unhandled year");
        EXPECT_EQ(e.Code(), 2021);
    }
    EXPECT_TRUE(YDate(2000, 2, 29).IsValid());
    // 1900 divides by 100 but not by 400, so it has no 29 February and the 28th ends the month;
    // 2000 is a leap year.
    EXPECT_FALSE(YDate(1900, 2, 29).IsValid());
    EXPECT_TRUE(YDate(1900, 2, 28).IsLastDayOfMonth());
    EXPECT_EQ(YDate(2000, 1, 1).GetNumberOfDaysInYear(), 366);
    // Month 13 gives 31 here instead of the exception DayOfWeek throws for it.
    EXPECT_EQ(YDate(2020, 13, 1).GetNumberOfDaysInMonth(), 31);
}

TEST(YDateOld, SearchesBackAreBounded)
{
    // The search goes back from the start day and counts that day itself: Sunday the 10th goes
    // back six days, Monday the 4th stays.
    EXPECT_EQ(Ymd(YDate(2020, 5, 10).SetToLast(YDate::IE_Monday)), "2020-05-04");
    EXPECT_EQ(Ymd(YDate(2020, 5, 4).SetToLast(YDate::IE_Monday)), "2020-05-04");
    // SetToLast2 looks for a day of the month and skips months too short for it: February 2020 has
    // no 31st, so the search from 1 March ends on 31 January.
    EXPECT_EQ(Ymd(YDate(2020, 3, 1).SetToLast2(31)), "2020-01-31");
    EXPECT_EQ(Ymd(YDate(2020, 7, 30).SetToLast2(31)), "2020-05-31");
    EXPECT_EQ(Ymd(YDate(2021, 3, 1).SetToLast2(29)), "2021-01-29");
    // Monday to Sunday are 0 to 6, so 7 matches no day. Likewise no month has a day 32 or 0, and
    // the search must end with an exception instead of running on.
    EXPECT_THROW(YDate(2020, 5, 10).SetToLast(static_cast<YDate::IE_Days>(7)), YException);
    EXPECT_THROW(YDate(2020, 5, 10).SetToLast2(32), YException);
    EXPECT_THROW(YDate(2020, 5, 10).SetToLast2(0), YException);
}

// From 11 February 1916 the walk to a Sunday ends on 30 January, 12 steps back, so a limit of
// seven steps in SetToLast would break these cases.
TEST(YDateOld, WeekDayWalkBeforeTheFormulasYearsEndsWithinTwoWeeks)
{
    // Before 1921 the formula's week day jumps between months, so the walk takes more than seven steps.
    struct Case
    {
        YDate start;
        YDate::IE_Days day;
        YDate expected;
    } const cases[] = {
        {YDate(1910, 2, 1), YDate::IE_Tuesday, YDate(1910, 1, 25)},
        {YDate(1916, 2, 11), YDate::IE_Sunday, YDate(1916, 1, 30)},
        {YDate(1, 2, 7), YDate::IE_Friday, YDate(1, 1, 25)},
        {YDate(-2996, 3, 8), YDate::IE_Friday, YDate(-2996, 2, 23)},
        {YDate(2020, 5, 10), YDate::IE_Monday, YDate(2020, 5, 4)},
    };
    for (Case const& c : cases)
    {
        YDate got;
        // The assignment sits inside the macro, so an exception is reported for its case and the
        // loop goes on to the next one.
        EXPECT_NO_THROW(got = c.start.SetToLast(c.day)) << Ymd(c.start);
        EXPECT_TRUE(got == c.expected) << Ymd(c.start) << " gave " << Ymd(got);
    }

    // Every day of the years around the formula's edges: the first date back with that week day.
    int const years[] = {1, 2, 3, 4, 5, 16, 20, 21, 28, 1899, 1900, 1901, 1904, 1910, 1916, 1919, 1920, 1921, 2100};
    for (int const year : years)
        for (int month = 1; month <= 12; ++month)
            for (int day = 1; day <= YDate(year, month, 1).GetNumberOfDaysInMonth(); ++day)
                for (int weekDay = YDate::IE_Monday; weekDay <= YDate::IE_Sunday; ++weekDay)
                {
                    YDate const start(year, month, day);
                    YDate found;
                    // An assertion instead of an expectation, because the checks below need a
                    // found date that was really set.
                    ASSERT_NO_THROW(found = start.SetToLast(static_cast<YDate::IE_Days>(weekDay))) << Ymd(start);
                    EXPECT_EQ(found.DayOfWeek(false), weekDay) << Ymd(start);
                    int steps = 0;
                    // Retraces the search one day at a time. A day passed on the way must not have
                    // the wanted week day, else SetToLast overshot, and the limit of 14 steps also
                    // ends the walk if found lies after start.
                    for (YDate walk = start; !(walk == found); walk--)
                    {
                        ASSERT_NE(walk.DayOfWeek(false), weekDay) << Ymd(start);
                        ASSERT_LE(++steps, 14) << Ymd(start);
                    }
                }
}

TEST(YDateOld, Arithmetic)
{
    YDate d(2020, 2, 24);
    d += 10;
    EXPECT_EQ(Ymd(d), "2020-03-05");
    d -= 10;
    EXPECT_EQ(Ymd(d), "2020-02-24");
    // Adding a negative count goes back: 24 February less 24 days is day 0 of February, which is
    // 31 January.
    d += -24;
    EXPECT_EQ(Ymd(d), "2020-01-31");
    // 366 days lead to 31 January 2021; the other 34 use up the 28 days of February and leave 6
    // March.
    d += 400;
    EXPECT_EQ(Ymd(d), "2021-03-06");
    YDate end(2020, 12, 31);
    end++;
    EXPECT_EQ(Ymd(end), "2021-01-01");
    YDate march(2020, 3, 1);
    march--;
    EXPECT_EQ(Ymd(march), "2020-02-29");
    EXPECT_EQ(Ymd(YDate(2020, 2, 28) + 2), "2020-03-01");
    EXPECT_EQ(Ymd(YDate(2020, 3, 1) - 2), "2020-02-28");
    EXPECT_EQ(Ymd(YDate(2020, 3, 1) + -2), "2020-02-28");
    // Days strictly between, as it always was.
    EXPECT_EQ(YDate(2020, 1, 10) - YDate(2020, 1, 7), 2);
    // Neighbouring days have none between them, and a reversed order also gives 0 instead of a
    // negative count.
    EXPECT_EQ(YDate(2020, 1, 8) - YDate(2020, 1, 7), 0);
    EXPECT_EQ(YDate(2020, 1, 7) - YDate(2020, 1, 8), 0);
    EXPECT_EQ(YDate(2021, 3, 1) - YDate(2020, 3, 1), 364);
    // Adding two dates sums the day fields without a carry, 20 + 15 = 35, so the fields are
    // checked directly instead of a text.
    YDate const sum = YDate(2020, 11, 20) + YDate(1, 3, 15);
    EXPECT_EQ(sum.m_Year, 2021);
    EXPECT_EQ(sum.m_Month, 2);
    EXPECT_EQ(sum.m_Day, 35);
    EXPECT_TRUE(YDate(2020, 1, 1) < YDate(2020, 2, 1));
    EXPECT_TRUE(YDate(2020, 2, 1) <= YDate(2020, 2, 1));
    EXPECT_TRUE(YDate(2021, 1, 1) > YDate(2020, 12, 31));
    EXPECT_TRUE(YDate(2021, 1, 1) >= YDate(2021, 1, 1));
}

TEST(YDateOld, TDateTime)
{
    // TDateTime counts days from 30 December 1899. The .75 is 18:00 and is dropped, since YDate
    // holds no time.
    YDate const d(TDateTime(36585.75));
    EXPECT_EQ(Ymd(d), "2000-02-29");
    EXPECT_DOUBLE_EQ(YDate(1899, 12, 30).ToTDateTime().Val, 0.0);
    EXPECT_DOUBLE_EQ(YDate(9999, 12, 31).ToTDateTime().Val, 2958465.0);
    // A day missing from the calendar throws; it is not rolled over to 1 March.
    EXPECT_THROW(YDate(2021, 2, 29).ToTDateTime(), EConvertError);
}

TEST(YDateTimeOld, MinutesAndSums)
{
    YDateTime const late(2020, 5, 6, 23, 50, 30);
    // An integer added to or taken from a YDateTime counts minutes, unlike the seconds of YTime:
    // 23:50:30 plus 15 passes midnight and moves the date.
    EXPECT_EQ((late + 15).ToStr(YDate::IE_YMD, YDate::IE_Dot, YTime::IE_HMS), "2020.05.07 00:05:30");
    YDateTime const early(2020, 5, 6, 0, 5, 30);
    EXPECT_EQ((early - 10).ToStr(YDate::IE_YMD, YDate::IE_Dot, YTime::IE_HMS), "2020.05.05 23:55:30");
    EXPECT_EQ((early + 3 * 1440).ToStr(YDate::IE_YMD, YDate::IE_Dot, YTime::IE_HMS), "2020.05.09 00:05:30");
    // The difference of two values is in seconds: 23:45:00 is 23 * 3600 + 45 * 60 = 85500.
    EXPECT_EQ((late - early), 85500);
    // The right side acts as a duration of one day and 05:20:30. The times add up to 26:11:10,
    // which carries a second day: 10 + 1 + 1 = 12.
    YDateTime const sum = YDateTime(2020, 1, 10, 20, 50, 40) + YDateTime(0, 0, 1, 5, 20, 30);
    EXPECT_EQ(sum.ToStr(YDate::IE_YMD, YDate::IE_Dot, YTime::IE_HMS), "2020.01.12 02:11:10");
    EXPECT_TRUE(late >= early);
    EXPECT_FALSE(early >= late);
}

TEST(YDateTimeOld, TextsAndSystemTime)
{
    YDateTime v(2020, 5, 6, 7, 8, 9);
    EXPECT_EQ(v.ToStr(YDate::IE_YMD, YDate::IE_Dot, YTime::IE_HMS), "2020.05.06 07:08:09");
    EXPECT_EQ(v.ToStr(), "06.05.2020 07:08:09");
    // Changes the format of this object's calls without arguments, which gave day, month, year and
    // full time before.
    v.SetStrFormat(YDate::IE_YMD, YDate::IE_Dash, YTime::IE_HM);
    EXPECT_EQ(v.ToWStr(), L"2020-05-06 07:08");
    EXPECT_EQ(v.ToStr(std::string("%Y%m%d hh-mm-ss")), "20200506 07-08-09");
    SYSTEMTIME st{};
    // YDateTime holds no milliseconds, so the conversion leaves this field as the caller set it.
    st.wMilliseconds = 77;
    v.YDateTimeToSystemTime(st);
    EXPECT_EQ(st.wYear, 2020);
    EXPECT_EQ(st.wSecond, 9);
    EXPECT_EQ(st.wMilliseconds, 77);
    YDateTime w;
    w.SystemTimeToYDateTime(st);
    EXPECT_EQ(w - v, 0);

    YIDateTime i;
    // The offset is subtracted and the adjustment added: 23:50 + 2:00 + 0:05 is 25:55, or 01:55 on
    // the next day. The plain conversion below applies neither.
    i.Set(2020, 5, 6, 23, 50, 0);
    i.m_OffsetSeconds = -7200;
    i.m_AdjustMinutes = 5;
    EXPECT_EQ(i.GetLocalTime().ToStr(YDate::IE_YMD, YDate::IE_Dot, YTime::IE_HMS), "2020.05.07 01:55:00");
    EXPECT_EQ(i.TIYDateTimeToTYDateTime().ToStr(), "06.05.2020 23:50:00");
}

TEST(YDateTimeOld, FileTimes)
{
    // A file that does not exist gives a zero date and time, not an exception.
    YDateTime const missing = YDateTime::GetFileTime(L"\\no\\such\\file.txt", YDateTime::IE_LastWrite);
    EXPECT_EQ(missing.m_Date.m_Year, 0);
    EXPECT_EQ(missing.m_Time.m_Seconds, 0);

    testsupport::TimeZoneGuard const zone("UTC");
    // The process id keeps test runs going on at the same time from sharing a file.
    std::string const path = "/tmp/vq_dates_filetime_" + std::to_string(getpid());
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its time is read.
    std::ofstream(path) << "x";
    std::wstring internal;
    // GetFileTime is given paths with backslashes, so the slashes are turned. Widening one char at
    // a time is enough for this ASCII path.
    for (char const c : path)
        internal += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    YDateTime const written = YDateTime::GetFileTime(internal, YDateTime::IE_LastWrite);
    std::remove(path.c_str());
    YDate const today = YDate::Current();
    // Midnight may pass between writing the file and reading the current date, so yesterday is
    // accepted too.
    EXPECT_TRUE(written.m_Date == today || written.m_Date == today - 1);
    // Write times are expected in steps of two seconds, so the value must be even.
    EXPECT_EQ(written.m_Time.m_Seconds % 2, 0);
}
