/*
 * Checks the conversion between calendar fields and TDateTime, a count of days from 30 December
 * 1899 whose fraction is the time of day. Dates are encoded and decoded again on both sides of day
 * 0, and fields out of range must raise EConvertError.
 */
#include "vcl/DateTime.h"
#include "vcl/Exception.h"

#include <gtest/gtest.h>

#include <vector>

TEST(VclDateTime, EncodeAndDecodeEdgeDates)
{
    struct Case
    {
        WORD year, month, day;
        double days;
    };
    std::vector<Case> const cases = {
        {1899, 12, 30, 0.0},  {1899, 12, 29, -1.0},  {1900, 1, 1, 2.0},         {1970, 1, 1, 25569.0},
        {2000, 2, 29, 36585}, {1601, 1, 1, -109205}, {9999, 12, 31, 2958465.0}, {1, 1, 1, -693593.0},
    };
    for (auto const& c : cases)
    {
        EXPECT_DOUBLE_EQ(EncodeDate(c.year, c.month, c.day).Val, c.days) << c.year;
        WORD y = 0, m = 0, d = 0;
        DecodeDate(TDateTime(c.days), y, m, d);
        EXPECT_EQ(y, c.year);
        EXPECT_EQ(m, c.month);
        EXPECT_EQ(d, c.day);
    }
}

TEST(VclDateTime, TimeOfDayIsTheFractionsMagnitude)
{
    EXPECT_DOUBLE_EQ(EncodeTime(6, 0, 0, 0).Val, 0.25);
    WORD h = 0, m = 0, s = 0, ms = 0;
    // The whole part, -1, gives 29 December 1899; the fraction counts forward whatever the sign,
    // so .25 is 06:00 and not 18:00.
    DecodeTime(TDateTime(-1.25), h, m, s, ms);
    EXPECT_EQ(h, 6);
    WORD y = 0, mo = 0, d = 0;
    DecodeDate(TDateTime(-1.25), y, mo, d);
    EXPECT_EQ(d, 29);

    double const value = EncodeDate(2021, 3, 5).Val + EncodeTime(7, 8, 9, 42).Val;
    TDateTime const t(value);
    t.DecodeTime(&h, &m, &s, &ms);
    EXPECT_EQ(h, 7);
    EXPECT_EQ(m, 8);
    EXPECT_EQ(s, 9);
    EXPECT_EQ(ms, 42);
    // 23:59:59.9996 rounds into the next day.
    TDateTime const late(1.0 - 0.0004 / 86400.0);
    late.DecodeDate(&y, &mo, &d);
    late.DecodeTime(&h, &m, &s, &ms);
    // Date and time have to carry together: midnight with the 30th still showing would be a day
    // early.
    EXPECT_EQ(d, 31);
    EXPECT_EQ(h, 0);
}

TEST(VclDateTime, InvalidFieldsRaiseConvertErrors)
{
    EXPECT_THROW(EncodeDate(2021, 2, 29), EConvertError);
    EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
    EXPECT_THROW(EncodeDate(10000, 1, 1), EConvertError);
    EXPECT_THROW(EncodeDate(2020, 13, 1), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
    EXPECT_THROW(TDateTime(WORD(2021), WORD(4), WORD(31)), EConvertError);
    try
    {
        EncodeDate(2021, 2, 29);
    }
    catch (EConvertError const& e)
    {
        EXPECT_EQ(e.Message, L"Invalid argument to date encode");
    }
    // Starting from 1 proves that the fields are cleared for a day count beyond year 9999. The sum
    // is taken as int, so it is 0 only when all three are.
    WORD y = 1, m = 1, d = 1;
    DecodeDate(TDateTime(1e12), y, m, d);
    EXPECT_EQ(y + m + d, 0);
}
