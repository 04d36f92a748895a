/*
 * Checks YSimpleTime, a time of day with milliseconds, and its conversion to and from SMIL clock
 * values. Normalizing and arithmetic bring fields back into one day, and NormalizeAndSet also
 * returns the days carried. SMIL parsing does not normalize, so it may leave 90 minutes or 1000
 * milliseconds in a field. Malformed text is mostly refused with false and an emptied time, but
 * some forms throw a YException.
 */
#include "YTime/YDateTime2.h"

#include "exceptions/YException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Sets the fields as given, without normalizing, so that expected values such as 90 minutes can be
// built.
YSimpleTime T(int h, int m, int s, int ms = 0)
{
    return YSimpleTime(static_cast<unsigned short>(h), static_cast<unsigned short>(m), static_cast<unsigned short>(s),
                       static_cast<unsigned short>(ms));
}
} // namespace

TEST(YSimpleTime, NormalizeFloorsEachLevelAndReturnsTheDayCarry)
{
    struct Case
    {
        int h, m, s, ms;
        YSimpleTime expected;
        int days;
    };
    // Division rounds down, so remainders are not negative: -49 hours are -3 days plus 23 hours.
    // One millisecond below zero borrows through all fields and returns -1 day.
    std::vector<Case> const cases = {
        {25, 0, 0, 0, T(1, 0, 0), 1},      {0, 0, -1, 0, T(23, 59, 59), -1}, {0, 0, 0, -1, T(23, 59, 59, 999), -1},
        {23, 59, 59, 1000, T(0, 0, 0), 1}, {0, 0, 0, 0, T(0, 0, 0), 0},      {-49, 0, 0, 0, T(23, 0, 0), -3},
        {0, 0, 3725, 0, T(1, 2, 5), 0},
    };
    for (auto const& c : cases)
    {
        YSimpleTime t;
        EXPECT_EQ(t.NormalizeAndSet(c.h, c.m, c.s, c.ms), c.days) << c.h << ":" << c.m << ":" << c.s << "." << c.ms;
        EXPECT_TRUE(t == c.expected) << std::string(t.ToWStr().begin(), t.ToWStr().end());
    }
}

TEST(YSimpleTime, ArithmeticWrapsAtOneDay)
{
    YSimpleTime const a = T(23, 0, 0);
    YSimpleTime const b = T(2, 0, 0);
    // 23 + 2 is 25 hours, which wraps to 1; 2 - 23 is -21, which wraps to 3. The day carry is lost
    // here, unlike with NormalizeAndSet.
    EXPECT_TRUE(a + b == T(1, 0, 0));
    EXPECT_TRUE(a == T(23, 0, 0));
    EXPECT_TRUE(b - a == T(3, 0, 0));
    YSimpleTime zero;
    --zero;
    EXPECT_TRUE(zero == T(23, 59, 59));
    YSimpleTime c = T(10, 0, 0);
    YSimpleTime const before = c++;
    EXPECT_TRUE(before == T(10, 0, 0));
    EXPECT_TRUE(c == T(10, 0, 1));
    // An integer counts seconds: 10 + 65 = 75, or 00:01:15.
    EXPECT_TRUE(T(0, 0, 10) + 65 == T(0, 1, 15));
    EXPECT_TRUE(T(0, 0, 10) + -20 == T(23, 59, 50));
    EXPECT_TRUE(T(0, 0, 10) - 20 == T(23, 59, 50));
    // One millisecond is enough to order two times.
    EXPECT_TRUE(T(1, 0, 0) < T(1, 0, 0, 1));
    EXPECT_FALSE(T(1, 0, 0, 1) <= T(1, 0, 0));
}

TEST(YSimpleTime, TextsAndMilliseconds)
{
    EXPECT_EQ(T(7, 8, 9, 5).ToWStr(), L"07:08:09.005");
    EXPECT_EQ(T(1, 2, 3, 4).ToMilliseconds(), 3723004u);
    YSimpleTime t = T(1, 2, 3, 4);
    EXPECT_FALSE(t.IsEmpty());
    t.Clear();
    EXPECT_TRUE(t.IsEmpty());
}

TEST(YSimpleTime, ParsesSmilClockValues)
{
    struct Case
    {
        char const* text;
        YSimpleTime expected;
    };
    // A bare number is seconds, and two parts are minutes and seconds. Fractions go down to the
    // smaller fields, so 2.5h is 2:30, and are rounded to milliseconds: 12.5ms gives 13 and 0.9999
    // gives 1000, with no carry into the seconds.
    std::vector<Case> const cases = {
        {"45", T(0, 0, 45)},          {"2h", T(2, 0, 0)},         {"2.5h", T(2, 30, 0)},
        {"2.5min", T(0, 2, 30)},      {"500ms", T(0, 0, 0, 500)}, {"12.5ms", T(0, 0, 0, 13)},
        {"1:30.5", T(0, 1, 30, 500)}, {"01:02:03", T(1, 2, 3)},   {"01:02:03.25", T(1, 2, 3, 250)},
        {"0.9999", T(0, 0, 0, 1000)}, {"90min", T(0, 90, 0)},     {"3.5s", T(0, 0, 3, 500)},
    };
    for (auto const& c : cases)
    {
        YSimpleTime t;
        EXPECT_TRUE(t.FromSMIL(c.text)) << c.text;
        EXPECT_TRUE(t == c.expected) << c.text;
    }
}

TEST(YSimpleTime, RefusesMalformedSmilValues)
{
    for (char const* text : {"", "5x", "5s3", "1.2.3", "1:2:3:4", "1.5:20", "1:30.5s"})
    {
        // Starts with every field set, so that the check below proves a refused text clears the
        // old value.
        YSimpleTime t = T(1, 1, 1, 1);
        EXPECT_FALSE(t.FromSMIL(text)) << text;
        EXPECT_TRUE(t.IsEmpty()) << text;
    }
    YSimpleTime t;
    try
    {
        // A unit allows a single number before it. Two numbers break an assertion in the parser
        // and throw, where the texts above return false.
        t.FromSMIL("1:2h");
        FAIL() << "several numbers before a unit";
    }
    catch (YException const& e)
    {
        EXPECT_STREQ(e.Message(), "Assertion FAILED - values.size() == 1");
    }
    EXPECT_THROW(t.FromSMIL("12:"), YException);
}

TEST(YSimpleTime, WritesSmilClockValues)
{
    struct Case
    {
        YSimpleTime time;
        char const* text;
    };
    // A single non-zero field is written with its unit. Otherwise the parts are joined by colons
    // without padding, from the largest field in use, and milliseconds become a fraction: 500
    // gives .5 and 1 gives .001. Zero is written as 0s.
    std::vector<Case> const cases = {
        {T(1, 0, 0), "1h"},          {T(0, 30, 0), "30min"},       {T(0, 0, 45), "45s"},    {T(0, 0, 0, 500), "500ms"},
        {T(0, 0, 0), "0s"},          {T(1, 2, 3), "1:2:3"},        {T(1, 30, 0), "1:30:0"}, {T(0, 2, 3, 500), "2:3.5"},
        {T(0, 0, 45, 250), "45.25"}, {T(2, 0, 0, 1), "2:0:0.001"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.time.ToSMIL(), c.text);
    for (auto const& c : cases)
    {
        // Every text written reads back as the same time.
        YSimpleTime back;
        EXPECT_TRUE(back.FromSMIL(c.time.ToSMIL())) << c.text;
        EXPECT_TRUE(back == c.time) << c.text;
    }
}

TEST(YSimpleTime, SmilUnits)
{
    // Unit names are case sensitive. An empty text is a valid answer meaning no unit, distinct
    // from an unknown one.
    EXPECT_EQ(YSimpleTime::UnitToSMIL("min"), YSimpleTime::IE_SMIL_Minutes);
    EXPECT_EQ(YSimpleTime::UnitToSMIL("MIN"), YSimpleTime::IE_SMIL_Unknown);
    EXPECT_EQ(YSimpleTime::UnitToSMIL(""), YSimpleTime::IE_SMIL_None);
    EXPECT_EQ(YSimpleTime::SMILToUnit(YSimpleTime::IE_SMIL_None), "");
    EXPECT_EQ(YSimpleTime::SMILToUnit(YSimpleTime::IE_SMIL_Milliseconds), "ms");
    // Both values have no unit text, and the exception must carry the refused number as its code.
    for (int unit : {0, 6})
    {
        try
        {
            YSimpleTime::SMILToUnit(static_cast<YSimpleTime::IESMILUnit>(unit));
            FAIL() << unit;
        }
        catch (YException const& e)
        {
            EXPECT_STREQ(e.Message(), "Unknown SMIL unit");
            EXPECT_EQ(e.Code(), unit);
            EXPECT_STREQ(e.Function(), "SMILToUnit");
        }
    }
}
