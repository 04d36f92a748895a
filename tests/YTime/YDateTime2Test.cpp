/*
 * Tests the zone-less YSimpleDateTime first and then YDateTime2, which adds a UTC or local type
 * and checks its range. Most tests build a value from plain numbers, apply one operation and
 * compare the full text, so a wrong carry shows up in any field. Tests that depend on the time
 * zone set it with a guard object first. Refusals are checked in the form each call uses: a false
 * result, an exception, an empty value, or a value that stays as it was.
 */
#include "YTime/YDateTime2.h"

#include "LogCapture.h"
#include "Environment.h"
#include "exceptions/YException.h"
#include "vcl/Exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Stores the fields as they are, even a month 13 or an hour 24, which several tests rely on.
YSimpleDateTime DT(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return YSimpleDateTime(
        YSimpleDate(static_cast<unsigned short>(d), static_cast<unsigned short>(mo), static_cast<unsigned short>(y)),
        YSimpleTime(static_cast<unsigned short>(h), static_cast<unsigned short>(mi), static_cast<unsigned short>(s),
                    static_cast<unsigned short>(ms)));
}

std::string Text(YSimpleDateTime const& v)
{
    std::wstring const w = v.ToWStr();
    return std::string(w.begin(), w.end());
}

// The typed constructor throws for dates outside its range, so invalid fields have to be assigned
// afterwards.
YDateTime2 Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return YDateTime2(DT(y, mo, d, h, mi, s, ms), YDateTime2::IE_Type_UTC);
}

YDateTime2 Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return YDateTime2(DT(y, mo, d, h, mi, s, ms), YDateTime2::IE_Type_Local);
}
} // namespace

// ---- The zone-less date-time ----

TEST(YSimpleDateTime, EmptinessIgnoresTheWeekDay)
{
    YSimpleDateTime v;
    v.m_WeekDay = 3;
    EXPECT_TRUE(v.IsEmpty());
    v.m_Milliseconds = 1;
    EXPECT_FALSE(v.IsEmpty());
    // Even through a reference to the time base, IsEmpty looks at the whole object. With the time
    // at zero and the year at 1 the value is still not empty.
    YSimpleTime& asTime = v;
    EXPECT_FALSE(asTime.IsEmpty());
    v.m_Milliseconds = 0;
    v.m_Year = 1;
    EXPECT_FALSE(asTime.IsEmpty()) << "through the time base the whole value counts";
}

TEST(YSimpleDateTime, ArithmeticCarriesTheTimeIntoTheDate)
{
    YSimpleDateTime v = DT(2020, 2, 28, 23);
    // A deliberately stale week day: arithmetic has to reset it to 0, since it no longer fits the
    // new date.
    v.m_WeekDay = 5;
    v += 86400;
    EXPECT_EQ(Text(v), "2020.02.29 23:00:00.000");
    EXPECT_EQ(v.m_WeekDay, 0);
    EXPECT_EQ(Text(DT(2020, 3, 1) - 1), "2020.02.29 23:59:59.000");
    YSimpleDateTime const left = DT(2020, 12, 31, 23, 30);
    EXPECT_EQ(Text(left + YSimpleTime(1, 0, 0, 0)), "2021.01.01 00:30:00.000");
    EXPECT_EQ(Text(left - YSimpleTime(24, 0, 0, 0)), "2020.12.30 23:30:00.000");
    EXPECT_EQ(Text(left), "2020.12.31 23:30:00.000");
    // The date is used as an amount, 1 day and 2 months. From 31 December that leads to what would
    // be 32 February 2021, that is 4 March.
    EXPECT_EQ(Text(left + YSimpleDate(1, 2, 0)), "2021.03.04 23:30:00.000");
    // The smallest int has no positive counterpart, so subtracting through a negated int would
    // overflow. The amount is 24855 days and 03:14:08 back, which ends at 20:45:52 on 13 December
    // 1951.
    EXPECT_EQ(Text(DT(2020, 1, 1) + std::numeric_limits<int>::min()), "1951.12.13 20:45:52.000");
}

TEST(YSimpleDateTime, ValidateAndDifferences)
{
    YSimpleDateTime bad = DT(2021, 2, 29);
    // A failed check must not repair or clear the fields, as the next line shows.
    EXPECT_FALSE(bad.Validate());
    EXPECT_EQ(Text(bad), "2021.02.29 00:00:00.000");
    YSimpleDateTime good = DT(2021, 3, 1);
    EXPECT_TRUE(good.Validate());
    // A successful Validate also fills in the week day; 1 March 2021 was a Monday.
    EXPECT_EQ(good.m_WeekDay, 1);

    EXPECT_EQ(YSimpleDateTime::DeltaSeconds(DT(2021, 1, 1, 0, 0, 1), DT(2021, 1, 1)), 1);
    EXPECT_EQ(YSimpleDateTime::DeltaSeconds(DT(2021, 1, 1), DT(2021, 1, 1, 0, 0, 1)), -1);
    EXPECT_EQ(YSimpleDateTime::DeltaSecondsAbs(DT(2021, 1, 1), DT(2021, 1, 1, 0, 0, 1)), 1u);
    EXPECT_EQ(YSimpleDateTime::DeltaDays(DT(2021, 1, 2, 23), DT(2021, 1, 1)), 1);
    // The difference is 1 day and 23 hours. It counts as one day in both directions, so the
    // negative case gives -1 and not -2.
    EXPECT_EQ(YSimpleDateTime::DeltaDays(DT(2021, 1, 1), DT(2021, 1, 2, 23)), -1);
    // The widest ordinary span needs a 64-bit result; it is far beyond what 32 bits can hold.
    EXPECT_EQ(YSimpleDateTime::DeltaSeconds(DT(9999, 12, 31, 23, 59, 59), DT(1601, 1, 1)), 265046774399);
    try
    {
        // Month 13 cannot be turned into a count. As a difference has no spare value for failure,
        // the call throws and names both dates.
        YSimpleDateTime::DeltaSeconds(DT(2021, 13, 1, 7, 8, 9), DT(2021, 1, 1));
        FAIL();
    }
    catch (YException const& e)
    {
        EXPECT_STREQ(e.Message(),
                     "Date dates delta compute - FAILED - d1 - 2021-13-01T07:08:09 - d2 - 2021-01-01T00:00:00");
        EXPECT_STREQ(e.Function(), "DeltaSeconds");
    }
}

TEST(YSimpleDateTime, CalendarTimes)
{
    testsupport::TimeZoneGuard const zone("Europe/Berlin");
    // The 7 is a marker: after a refused conversion it must still be there.
    std::time_t t = 7;
    // The flag has opposite senses in the two directions. For To, true reads the fields as UTC;
    // for From further down, true produces local time. So 2 January gives 86400 with true and
    // 82800 with false, while From turns 0 into 01:00 only with true.
    EXPECT_TRUE(DT(1970, 1, 2).To(t, true));
    EXPECT_EQ(t, 86400);
    t = 7;
    // One second before the Unix origin is refused and not returned as -1, a value C functions use
    // for errors.
    EXPECT_FALSE(DT(1969, 12, 31, 23, 59, 59).To(t, true));
    EXPECT_EQ(t, 7);
    EXPECT_FALSE(DT(2021, 13, 1).To(t, true));
    EXPECT_TRUE(DT(1970, 1, 2).To(t, false));
    EXPECT_EQ(t, 86400 - 3600) << "read as Berlin time";
    YSimpleDateTime v;
    ASSERT_TRUE(v.From(std::time_t{0}, false));
    EXPECT_EQ(Text(v), "1970.01.01 00:00:00.000");
    EXPECT_EQ(v.m_WeekDay, 4);
    ASSERT_TRUE(v.From(std::time_t{0}, true));
    EXPECT_EQ(Text(v), "1970.01.01 01:00:00.000");
}

TEST(YSimpleDateTime, Texts)
{
    testsupport::TimeZoneGuard const zone("UTC");
    YSimpleDateTime const v = DT(2021, 3, 5, 7, 8, 9, 42);
    EXPECT_EQ(v.ToWStr(), L"2021.03.05 07:08:09.042");
    EXPECT_EQ(v.ToLocalStr(true, false), "2021-03-05T07:08:09");
    // The first flag turns the separators on, the second leaves out the time.
    EXPECT_EQ(v.ToLocalStr(true, true), "2021-03-05");
    EXPECT_EQ(v.ToLocalStr(false, false), "20210305T070809");
    EXPECT_EQ(v.ToLocalStrW(false, true), L"20210305");
    // The pattern follows strftime. DT passes no week day, so the Friday has to come from the date
    // itself.
    EXPECT_EQ(v.ToStr("%Y/%m/%d %H-%M-%S %a"), "2021/03/05 07-08-09 Fri");
    EXPECT_EQ(v.ToWStr(std::wstring(L"%d.%m.%Y")), L"05.03.2021");
    EXPECT_EQ(v.ToStr(""), "");
    // 99999 % 65536 is 34463, the largest year being 65535 in an unsigned short. It lies past the
    // last year the typed class allows, yet formatting prints it in full and does not validate.
    EXPECT_EQ(DT(99999 % 65536, 1, 1).ToWStr(), L"34463.01.01 00:00:00.000");
}

TEST(YSimpleDateTime, WindowsDateTexts)
{
    YSimpleDateTime const v = DT(2021, 3, 5, 7, 8, 9);
    // With flags 0 the picture text decides the output. With DATE_LONGDATE or DATE_SHORTDATE the
    // locale's own format applies and the picture has no effect.
    EXPECT_EQ(v.ToWStrWin(0x0409u, 0u, L"dddd, d MMMM yyyy", true), L"Friday, 5 March 2021");
    EXPECT_EQ(v.ToWStrWin(0x0409u, DATE_LONGDATE, L"ignored", true), L"Friday, March 5, 2021");
    EXPECT_EQ(v.ToWStrWin(std::wstring(L"en-GB"), DATE_SHORTDATE, L"ignored", true), L"05/03/2021");
    EXPECT_EQ(v.ToWStrWin(std::wstring(L"en-US"), 0u, L"yyyy-MM-dd", true), L"2021-03-05");

    testsupport::LogCapture log;
    // 29 February 2021 does not exist, so Windows rejects it and the result is empty text. The
    // final flag picks the log channel: false reports as a user error, true, as in the call
    // further down, as an error.
    EXPECT_EQ(DT(2021, 2, 29).ToWStrWin(0x0409u, 0u, L"yyyy", false), L"");
    auto const userErrors = log.Bare(LOG_CH_USER_ERROR);
    ASSERT_EQ(userErrors.size(), 1u);
    // The locale 0x0409 appears in decimal as 1033.
    EXPECT_EQ(userErrors[0], L"YSimpleDateTime::ToWStrWin - FAILED - (87) ERROR_INVALID_PARAMETER - date - "
                             L"2021-02-29T00:00:00 - format - yyyy - lcid - 1033 - flags - 0");
    EXPECT_TRUE(log.Bare(LOG_CH_ERROR).empty());
    log.Clear();
    EXPECT_EQ(v.ToWStrWin(std::wstring(L"not a locale!"), 0u, L"yyyy", true), L"");
    auto const errors = log.Bare(LOG_CH_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    // The overload that takes a locale name reports itself with a trailing 2 and prints the name
    // in place of the number.
    EXPECT_EQ(errors[0], L"YSimpleDateTime::ToWStrWin2 - FAILED - (87) ERROR_INVALID_PARAMETER - date - "
                         L"2021-03-05T07:08:09 - format - yyyy - locale - not a locale! - flags - 0");
}

// ---- The typed date-time ----

TEST(YDateTime2, ConstructionAndSet)
{
    YDateTime2 empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.IsUTC());
    // Comparison looks at the fields alone. A UTC and a local value with equal fields are equal,
    // and neither sorts before the other, although they may be different moments.
    EXPECT_TRUE(Utc(2021, 3, 5) == Local(2021, 3, 5));
    EXPECT_FALSE(Utc(2021, 3, 5) < Local(2021, 3, 5));
    EXPECT_FALSE(Local(2021, 3, 5) < Utc(2021, 3, 5));

    YDateTime2 v = Local(2020, 1, 1);
    // An hour of 24 is accepted and carried: the end of 28 February becomes midnight on 1 March.
    EXPECT_TRUE(v.Set(DT(2021, 2, 28, 24), YDateTime2::IE_Type_UTC));
    EXPECT_EQ(Text(v), "2021.03.01 00:00:00.000");
    EXPECT_EQ(v.GetWeekDay(), 1);
    EXPECT_TRUE(v.IsUTC());
    // Dates before 1601 are refused as a whole, so neither the fields nor the type change.
    EXPECT_FALSE(v.Set(DT(1600, 12, 31), YDateTime2::IE_Type_Local));
    EXPECT_EQ(Text(v), "2021.03.01 00:00:00.000");
    EXPECT_TRUE(v.IsUTC());
    // Setting a time alone keeps the date, and setting a date alone keeps the time. Only the
    // second call passes a type, and so changes it.
    EXPECT_TRUE(v.Set(YSimpleTime(7, 8, 9, 0)));
    EXPECT_EQ(Text(v), "2021.03.01 07:08:09.000");
    EXPECT_TRUE(v.Set(YSimpleDate(2, 1, 2022), YDateTime2::IE_Type_Local));
    EXPECT_EQ(Text(v), "2022.01.02 07:08:09.000");
    EXPECT_TRUE(v.IsLocal());

    try
    {
        YDateTime2 bad(DT(1600, 1, 1), YDateTime2::IE_Type_UTC);
        FAIL();
    }
    catch (Exception const& e)
    {
        // Constructors cannot return false, so they throw, with the full date and the type name in
        // the message.
        EXPECT_EQ(e.Message, L"Invalid date - 1600.01.01 00:00:00.000 - utc");
    }
    try
    {
        YDateTime2 bad(YSimpleDate(31, 12, 1600), YSimpleTime(1, 2, 3, 4), YDateTime2::IE_Type_Local);
        FAIL();
    }
    catch (Exception const& e)
    {
        EXPECT_EQ(e.Message, L"Invalid date - 1600.12.31 01:02:03.004 - local");
    }
    EXPECT_THROW(YDateTime2(DT(1600, 1, 1), static_cast<YDateTime2::IEType>(5)), YException);

    EXPECT_EQ(Text(YDateTime2::GetMinValue()), "1601.01.01 00:00:00.000");
    EXPECT_EQ(Text(YDateTime2::GetMaxValue()), "30827.12.31 23:59:59.000");

    YDateTime2 cleared = Local(2021, 3, 3); // a Wednesday
    // Clear empties the date and time but keeps the week day and the type. That is still an empty
    // value, because emptiness ignores both.
    cleared.Clear();
    EXPECT_TRUE(cleared.IsEmpty());
    EXPECT_EQ(cleared.GetWeekDay(), 3);
    EXPECT_TRUE(cleared.IsLocal());
}

TEST(YDateTime2, Arithmetic)
{
    YDateTime2 v = Utc(2021, 3, 5, 7, 8, 9);
    // The compound operators with an int count days, the binary ones count seconds. Rewriting v =
    // v + 1 as v += 1 therefore changes the result.
    v += 1;
    EXPECT_EQ(Text(v), "2021.03.06 07:08:09.000") << "int += moves whole days";
    EXPECT_EQ(Text(v + 1), "2021.03.06 07:08:10.000") << "int + moves seconds";
    EXPECT_EQ(Text(v - 10), "2021.03.06 07:07:59.000");
    // From 6 March 2021, 365 days lead back to 6 March 2020 and one more to the 5th.
    v -= 366;
    EXPECT_EQ(Text(v), "2020.03.05 07:08:09.000");

    YDateTime2 last = Local(2020, 12, 31, 23, 59, 59);
    // The step of ++ and -- is one second. The postfix form returns the value from before the
    // step, the prefix form the object itself.
    YDateTime2 const before = last++;
    EXPECT_EQ(Text(before), "2020.12.31 23:59:59.000");
    EXPECT_EQ(Text(last), "2021.01.01 00:00:00.000");
    EXPECT_EQ(last.GetWeekDay(), 5);
    EXPECT_TRUE(last.IsLocal());
    EXPECT_EQ(&++last, &last);
    EXPECT_EQ(Text(--last), "2021.01.01 00:00:00.000");

    YDateTime2 w = Utc(2021, 1, 1);
    w += YSimpleTime(1, 30, 15, 500);
    EXPECT_EQ(Text(w), "2021.01.01 01:30:15.500");
    // Two hours back from 01:30:15.500 crosses midnight, and with it the year; the milliseconds
    // stay.
    w -= YSimpleTime(2, 0, 0, 0);
    EXPECT_EQ(Text(w), "2020.12.31 23:30:15.500");
    // Year 0, month 1, day 1 act as amounts. One month and one day lead from 31 December to 1
    // February, and the 30 minutes from 23:30 push it on to 2 February.
    w += DT(0, 1, 1, 0, 30);
    EXPECT_EQ(Text(w), "2021.02.02 00:00:15.500");

    // Counts add: the origin's count is 0, a day's is one day.
    YDateTime2 const origin = Utc(1601, 1, 1);
    YDateTime2 const day = Local(1601, 1, 2);
    EXPECT_EQ(Text(Utc(2021, 3, 5) + day), "2021.03.06 00:00:00.000");
    EXPECT_EQ(Text(Utc(2021, 3, 5) - day), "2021.03.04 00:00:00.000");
    // The result takes the type of the left operand.
    EXPECT_TRUE((Local(2021, 3, 5) + origin).IsLocal());
}

TEST(YDateTime2, ArithmeticThatFailsLeavesTheValueUnchanged)
{
    YDateTime2 max = YDateTime2::GetMaxValue();
    // One day, and below it one second, would pass the last allowed year, so the compound
    // operators do nothing.
    max += 1;
    EXPECT_EQ(Text(max), "30827.12.31 23:59:59.000");
    ++max;
    EXPECT_EQ(Text(max), "30827.12.31 23:59:59.000");
    max += std::numeric_limits<int>::max();
    // Subtracting the smallest int must not be done by negating it as an int, which would
    // overflow; the result would lie beyond the maximum in any case.
    max -= std::numeric_limits<int>::min();
    EXPECT_EQ(Text(max), "30827.12.31 23:59:59.000");

    YDateTime2 min = YDateTime2::GetMinValue();
    --min;
    min -= YSimpleTime(0, 0, 0, 1);
    min -= Utc(1601, 1, 2);
    EXPECT_EQ(Text(min), "1601.01.01 00:00:00.000");
    // A binary operator has no old value to keep, so on failure it returns an empty UTC value
    // instead.
    YDateTime2 const none = min - 1;
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_TRUE(none.IsUTC());

    // Fields without a count: every operator keeps them as they are.
    YDateTime2 bad = Local(2021, 1, 1);
    // Plain assignment replaces only the date and time fields: it skips the range check and leaves
    // the type local. This is how an invalid typed value comes about here.
    bad = DT(2021, 13, 1);
    YDateTime2 const keep = bad;
    bad += 1;
    bad -= 1;
    bad += YSimpleTime(1, 0, 0, 0);
    bad += Utc(1601, 1, 2);
    bad -= Utc(1601, 1, 2);
    ++bad;
    --bad;
    EXPECT_EQ(Text(bad), Text(keep));
    EXPECT_TRUE(bad.IsLocal());
    EXPECT_TRUE((bad + 1).IsEmpty());
    EXPECT_TRUE((bad + Utc(1601, 1, 2)).IsEmpty());
    YDateTime2 y = Utc(2021, 1, 1);
    // An invalid right operand is just as harmless to the left one, which keeps its value.
    y += bad;
    EXPECT_EQ(Text(y), "2021.01.01 00:00:00.000");
}

TEST(YDateTime2, ZonesWithoutDaylightSaving)
{
    testsupport::TimeZoneGuard const zone("CET-1"); // one hour east, no summer time
    YDateTime2 const local = Local(2021, 1, 1, 0, 30);
    YDateTime2 utc;
    ASSERT_TRUE(local.GetUTC(utc));
    EXPECT_EQ(Text(utc), "2020.12.31 23:30:00.000");
    EXPECT_TRUE(utc.IsUTC());
    // The offset may be asked for with either type; here both describe the same moment.
    EXPECT_EQ(YDateTime2::UTCToLocalDeltaSeconds(local), 3600);
    EXPECT_EQ(YDateTime2::UTCToLocalDeltaSeconds(utc), 3600);
    // Starts out local and with another date, to show that a UTC source still overwrites both the
    // fields and the type.
    YDateTime2 copy = Local(1999, 1, 1);
    ASSERT_TRUE(utc.GetUTC(copy));
    EXPECT_TRUE(copy == utc);
    EXPECT_TRUE(copy.IsUTC());
    YDateTime2 back;
    ASSERT_TRUE(utc.GetLocal(back));
    EXPECT_TRUE(back == local);
    EXPECT_TRUE(back.IsLocal());
    // An empty value names no moment, so it has no offset and the call throws.
    EXPECT_THROW(YDateTime2::UTCToLocalDeltaSeconds(YDateTime2()), YException);
}

TEST(YDateTime2, ZonesWithDaylightSaving)
{
    testsupport::TimeZoneGuard const zone("Europe/Berlin");
    struct Case
    {
        YDateTime2 utc;
        char const* local;
        int delta;
    };
    // Summer time began on 28 March 2021 at 01:00 UTC: one second earlier the clock shows
    // 01:59:59, then it jumps to 03:00. Other rows cross a leap day and touch the end of the year
    // 9999. None lies in the hour that repeats in autumn, so the way back from local to UTC is
    // unambiguous.
    std::vector<Case> const cases = {
        {Utc(2021, 1, 15, 12), "2021.01.15 13:00:00.000", 3600},
        {Utc(2021, 7, 15, 12), "2021.07.15 14:00:00.000", 7200},
        {Utc(2020, 2, 29, 23, 30), "2020.03.01 00:30:00.000", 3600},
        {Utc(2021, 3, 28, 0, 59, 59), "2021.03.28 01:59:59.000", 3600},
        {Utc(2021, 3, 28, 1), "2021.03.28 03:00:00.000", 7200},
        {Utc(9999, 12, 31, 22, 59, 59, 999), "9999.12.31 23:59:59.999", 3600},
    };
    for (auto const& c : cases)
    {
        YDateTime2 local;
        ASSERT_TRUE(c.utc.GetLocal(local)) << Text(c.utc);
        EXPECT_EQ(Text(local), c.local);
        EXPECT_EQ(YDateTime2::UTCToLocalDeltaSeconds(c.utc), c.delta) << c.local;
        // Local input has to find the same offset as the UTC moment, including right at the jump.
        EXPECT_EQ(YDateTime2::UTCToLocalDeltaSeconds(local), c.delta) << c.local;
        YDateTime2 utc;
        ASSERT_TRUE(local.GetUTC(utc));
        EXPECT_TRUE(utc == c.utc) << c.local;
    }
    // The file-time route applies today's offset whatever the date.
    std::time_t const now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    for (auto const& c : cases)
    {
        YDateTime2 viaFileTime;
        // The second argument selects the file-time route. The expected value depends on the day
        // the test runs: in summer even the January row is shifted by 7200 seconds.
        ASSERT_TRUE(c.utc.GetLocal(viaFileTime, true));
        EXPECT_EQ(YSimpleDateTime::DeltaSeconds(viaFileTime, c.utc), today.tm_gmtoff) << c.local;
        EXPECT_TRUE(viaFileTime.IsLocal());
    }
    YDateTime2 first;
    EXPECT_FALSE(Local(1601, 1, 1).GetUTC(first)) << "its UTC time falls before 1601";
}

TEST(YDateTime2, CurrentTime)
{
    testsupport::TimeZoneGuard const zone("Europe/Berlin");
    YDateTime2 const utc = YDateTime2::NowUTC();
    YDateTime2 const local = YDateTime2::NowLocal();
    EXPECT_TRUE(utc.IsUTC());
    EXPECT_TRUE(local.IsLocal());
    // A copy is needed because Validate may change the object and the original is const.
    YDateTime2 check = local;
    EXPECT_TRUE(check.Validate());
    std::int64_t const delta = YSimpleDateTime::DeltaSeconds(local, utc);
    // Berlin is 3600 or 7200 seconds ahead. The extra second on each side allows for the clock
    // moving between the two readings.
    EXPECT_TRUE(delta >= 3599 && delta <= 7201) << delta;
}

TEST(YDateTime2, TypeNamesAndLog)
{
    EXPECT_EQ(YDateTime2::ToStr(YDateTime2::IE_Type_UTC), "utc");
    EXPECT_EQ(YDateTime2::ToWStr(YDateTime2::IE_Type_Local), L"local");
    try
    {
        YDateTime2::ToStr(static_cast<YDateTime2::IEType>(3));
        FAIL();
    }
    catch (YException const& e)
    {
        EXPECT_STREQ(e.Message(), "Unknown date type");
        // The code carries the rejected type value, so the log shows what was passed.
        EXPECT_EQ(e.Code(), 3);
        EXPECT_STREQ(e.Function(), "ToStr");
    }
    testsupport::LogCapture log;
    Local(2021, 3, 5, 7, 8, 9, 42).Log();
    Utc(2021, 3, 5).Log();
    auto const lines = log.Lines(LOG_CH_INFO);
    ASSERT_EQ(lines.size(), 2u);
    // Log writes the type name capitalised and ends the line itself, unlike the lower-case names
    // from ToStr. Lines returns the text with that line end.
    EXPECT_EQ(lines[0], L"2021.03.05 07:08:09.042 Local\r\n");
    EXPECT_EQ(lines[1], L"2021.03.05 00:00:00.000 UTC\r\n");
}

// ---- ISO 8601 text ----

TEST(YDateTime2, ParsesIsoText)
{
    struct Case
    {
        char const* text;
        // Unspecified lets the text decide: a final Z, in either case, means UTC and its absence
        // means local. A given type wins over the text, even over a Z.
        YDateTime2::IEType given;
        bool ok;
        // Checked for failures too, because a refused text leaves behind the parts read up to that
        // point.
        char const* fields;
        YDateTime2::IEType type;
    };
    auto const U = YDateTime2::IE_Type_Unspecified;
    auto const Z = YDateTime2::IE_Type_UTC;
    auto const L = YDateTime2::IE_Type_Local;
    // Missing parts stay 0, so "2021-03" has day 0, and values are not range-checked, so month 13
    // passes. "2021-3-05" fails at the one-digit month and keeps only the year. The first of
    // January in the year 1 is treated as an empty date in both of its spellings.
    std::vector<Case> const cases = {
        {"2021-03-05T07:08:09Z", U, true, "2021.03.05 07:08:09.000", Z},
        {"2021-03-05T07:08:09z", U, true, "2021.03.05 07:08:09.000", Z},
        {"2021-03-05T07:08:09Z", L, true, "2021.03.05 07:08:09.000", L},
        {"2021-03-05T07:08:09", U, true, "2021.03.05 07:08:09.000", L},
        {"2021-03-05T07:08:09", Z, true, "2021.03.05 07:08:09.000", Z},
        {"20210305T070809Z", U, true, "2021.03.05 07:08:09.000", Z},
        {"20210305T070809", U, true, "2021.03.05 07:08:09.000", L},
        {"2021-03-05 07:08", U, true, "2021.03.05 07:08:00.000", L},
        {"2021-03-05\t07:08:09", U, true, "2021.03.05 07:08:09.000", L},
        {"2021-03-05t07", U, true, "2021.03.05 07:00:00.000", L},
        {"2021-03-05", U, true, "2021.03.05 00:00:00.000", L},
        {"2021-03", U, true, "2021.03.00 00:00:00.000", L},
        {"21", U, true, "0021.00.00 00:00:00.000", L},
        {"2021-13-45", U, true, "2021.13.45 00:00:00.000", L},
        {"2021-03-05T07:08:09+02:00", U, true, "2021.03.05 07:08:09.000", L},
        {"00-00-00", U, true, "0000.00.00 00:00:00.000", L},
        {"00010101", Z, true, "0000.00.00 00:00:00.000", Z},
        {"01.01.0001 00:00:00", U, true, "0000.00.00 00:00:00.000", L},
        {"2021-03-05X07:08", U, false, "2021.03.05 00:00:00.000", L},
        {"2021-3-05", U, false, "2021.00.00 00:00:00.000", L},
        {"2021-", U, false, "2021.00.00 00:00:00.000", L},
        {"abcd", U, false, "0000.00.00 00:00:00.000", L},
        {"", Z, false, "0000.00.00 00:00:00.000", Z},
    };
    for (auto const& c : cases)
    {
        // Every field starts out non-zero, so any part the parser does not reset shows up in the
        // text.
        YDateTime2 v = Utc(1999, 9, 9, 9, 9, 9, 9);
        EXPECT_EQ(v.FromISO(std::string(c.text), c.given), c.ok) << c.text;
        EXPECT_EQ(Text(v), c.fields) << c.text;
        EXPECT_EQ(v.GetType(), c.type) << c.text;
    }
    YDateTime2 wide;
    EXPECT_TRUE(wide.FromISO(std::wstring(L"2021-03-05T07:08:09Z"), YDateTime2::IE_Type_Unspecified));
    EXPECT_TRUE(wide.IsUTC());
    YDateTime2 unvalidated;
    ASSERT_TRUE(unvalidated.FromISO(std::string("2021-13-45"), YDateTime2::IE_Type_UTC));
    // Parsing accepts month 13 and day 45. A caller that needs a real date has to call Validate
    // afterwards.
    EXPECT_FALSE(unvalidated.Validate());
}

TEST(YDateTime2, WritesIsoTextInTheRequestedZone)
{
    struct Case
    {
        char const* zone;
        YDateTime2 value;
        bool separators, dateOnly;
        // The zone to write in, not the type of the value. Only UTC output gets a Z.
        YDateTime2::IEType type;
        char const* text;
    };
    auto const Z = YDateTime2::IE_Type_UTC;
    auto const L = YDateTime2::IE_Type_Local;
    // Conversion comes before the date is cut out: 23:30 UTC on 31 December is already 1 January
    // in Berlin. The last row would fall before 1601 in UTC and gives empty text.
    std::vector<Case> const cases = {
        {"UTC", Utc(2021, 3, 5, 7, 8, 9), true, false, Z, "2021-03-05T07:08:09Z"},
        {"UTC", Utc(2021, 3, 5, 7, 8, 9), true, true, Z, "2021-03-05Z"},
        {"UTC", Utc(2021, 3, 5, 7, 8, 9), false, false, Z, "20210305T070809Z"},
        {"UTC", Utc(2021, 3, 5, 7, 8, 9), true, false, L, "2021-03-05T07:08:09"},
        {"CET-1", Utc(2021, 3, 5, 7, 8, 9), true, false, L, "2021-03-05T08:08:09"},
        {"Europe/Berlin", Utc(2021, 7, 5, 23, 8, 9), true, false, L, "2021-07-06T01:08:09"},
        {"Europe/Berlin", Local(2021, 7, 6, 1, 8, 9), false, false, Z, "20210705T230809Z"},
        {"Europe/Berlin", Local(2021, 7, 6, 1, 8, 9), true, true, L, "2021-07-06"},
        {"Europe/Berlin", Utc(2021, 12, 31, 23, 30), true, true, L, "2022-01-01"},
        {"Europe/Berlin", Local(1601, 1, 1), true, false, Z, ""},
    };
    for (auto const& c : cases)
    {
        // The zone is set per row and must be in place before ToISO converts.
        testsupport::TimeZoneGuard const zone(c.zone);
        EXPECT_EQ(c.value.ToISO(c.separators, c.dateOnly, c.type), c.text) << c.zone << " " << Text(c.value);
    }
    testsupport::TimeZoneGuard const zone("UTC");
    EXPECT_EQ(Utc(2021, 3, 5).ToISOW(true, true, YDateTime2::IE_Type_UTC), L"2021-03-05Z");
}

TEST(YDateTime2, Time2001AndTypedConversions)
{
    testsupport::TimeZoneGuard const zone("CET-1");
    YDateTime2 v = Utc(2021, 3, 5);
    // Zero stands for no date and yields an empty value, not the first moment of 2001. The other
    // direction further down matches: an empty value gives 0.
    EXPECT_TRUE(v.FromTime2001(std::int64_t{0}));
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_TRUE(v.FromTime2001(std::int64_t{1}));
    EXPECT_EQ(Text(v), "2001.01.01 00:00:01.000");
    EXPECT_TRUE(v.IsUTC());
    EXPECT_TRUE(v.FromTime2001(1.9));
    EXPECT_EQ(Text(v), "2001.01.01 00:00:01.000");
    // The fraction is cut off towards zero: -1.9 becomes -1 and so 23:59:59. Rounding down would
    // give 23:59:58.
    EXPECT_TRUE(v.FromTime2001(-1.9));
    EXPECT_EQ(Text(v), "2000.12.31 23:59:59.000");
    std::int64_t s = 5;
    EXPECT_TRUE(Utc(2000, 12, 31, 23, 59, 59).ToTime2001(s));
    EXPECT_EQ(s, -1);
    // At one hour east, 01:00:01 local is 00:00:01 UTC, so the count is 1.
    EXPECT_TRUE(Local(2001, 1, 1, 1, 0, 1).ToTime2001(s));
    EXPECT_EQ(s, 1);
    EXPECT_TRUE(YDateTime2().ToTime2001(s));
    EXPECT_EQ(s, 0);

    std::tm tm{};
    ASSERT_TRUE(Utc(2021, 1, 1, 7).To(tm, false));
    EXPECT_EQ(tm.tm_hour, 8) << "a UTC value gives local time";
    // With true the fields stay in UTC and the hour remains 7.
    ASSERT_TRUE(Utc(2021, 1, 1, 7).To(tm, true));
    EXPECT_EQ(tm.tm_hour, 7);
    std::time_t t = 0;
    ASSERT_TRUE(Local(1970, 1, 1, 1).To(t));
    EXPECT_EQ(t, 0);

    YDateTime2 fromT;
    ASSERT_TRUE(fromT.From(std::time_t{0}, YDateTime2::IE_Type_UTC));
    EXPECT_EQ(Text(fromT), "1970.01.01 00:00:00.000");
    EXPECT_EQ(fromT.GetWeekDay(), 4);
    // The type decides which clock the same count is shown on: 0 is midnight in UTC and 01:00 one
    // hour east.
    ASSERT_TRUE(fromT.From(std::time_t{0}, YDateTime2::IE_Type_Local));
    EXPECT_EQ(Text(fromT), "1970.01.01 01:00:00.000");

    TDateTime out;
    Utc(2021, 1, 1, 7).To(out, YDateTime2::IE_Type_Local);
    WORD h = 0, m = 0, sec = 0, ms = 0;
    // TDateTime carries no zone, so the converted hour is read back from it directly.
    DecodeTime(out, h, m, sec, ms);
    EXPECT_EQ(h, 8);
    try
    {
        // This overload returns nothing, so an unknown type can only be reported by throwing, with
        // the value as the code.
        Utc(2021, 1, 1).To(out, static_cast<YDateTime2::IEType>(3));
        FAIL();
    }
    catch (YException const& e)
    {
        EXPECT_STREQ(e.Message(), "Date To TDateTime - unknown type");
        EXPECT_EQ(e.Code(), 3);
        EXPECT_STREQ(e.Function(), "To");
    }
    try
    {
        // One hour back from the first supported moment leaves the range, so the zone conversion
        // fails and throws.
        Local(1601, 1, 1).To(out, YDateTime2::IE_Type_UTC);
        FAIL();
    }
    catch (YException const& e)
    {
        EXPECT_STREQ(e.Message(), "Date Local to UTC - FAILED - 1601.01.01 00:00:00.000");
    }
    // An empty value gives 0 before the type is looked at; otherwise the unknown type 3 would
    // throw as above.
    EXPECT_DOUBLE_EQ(YDateTime2().ToTDateTime(static_cast<YDateTime2::IEType>(3)).Val, 0.0);
}
