/*
 * Checks version values of four parts plus an optional fifth: reading them from text, comparing
 * them, and turning them into numbers and text. Each test builds its values through the
 * constructors and shares nothing with the others. A fifth part that was not given counts as
 * unset, which is not the same as 0.
 */
#include "YVersion/YVersion.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(YVersion, ParsesDottedText)
{
    struct Case
    {
        char const* text;
        YVersion expected;
    };
    // Missing, blank or non-numeric parts read as 0, a fifth part in the text is not taken over,
    // and -1 wraps round to the largest 32-bit value.
    Case const cases[] = {
        {"1.2", YVersion(1, 2, 0, 0)},
        {"10.0.19041.1", YVersion(10, 0, 19041, 1)},
        {"1..3", YVersion(1, 0, 3, 0)},
        {"1.2.3.4.5", YVersion(1, 2, 3, 4)},
        {"abc", YVersion(0, 0, 0, 0)},
        {" 7", YVersion(7, 0, 0, 0)},
        {"-1.2", YVersion(0xFFFFFFFFu, 2, 0, 0)},
    };
    for (Case const& c : cases)
    {
        YVersion v;
        EXPECT_TRUE(v.From(std::string(c.text), true)) << c.text;
        EXPECT_EQ(v, c.expected) << c.text;
    }
    YVersion withExtra(1, 1, 1, 1, 9);
    // With false the fifth part, 9, outlives the parse; with true, even a parse that fails on
    // empty text clears the value.
    EXPECT_TRUE(withExtra.From(std::string("2.3"), false));
    EXPECT_EQ(withExtra, YVersion(2, 3, 0, 0, 9));
    EXPECT_FALSE(withExtra.From(std::string(), true));
    EXPECT_TRUE(withExtra.IsEmpty());
    EXPECT_EQ(YVersion(std::wstring(L"4.5.6")), YVersion(4, 5, 6, 0));
    EXPECT_EQ(YVersion(std::wstring(L"1"), L"2x", L"", L"04"), YVersion(1, 2, 0, 4));
}

TEST(YVersion, EmptinessAndComparison)
{
    EXPECT_TRUE(YVersion().IsEmpty());
    EXPECT_FALSE(YVersion(0, 0, 0, 0, 0).IsEmpty());
    EXPECT_TRUE(YVersion(3, 0, 0, 1) > 3u);
    EXPECT_TRUE(YVersion(4, 0, 0, 0) > 3u);
    EXPECT_TRUE(YVersion(3, 0, 0, 0) == 3u);
    EXPECT_TRUE(YVersion(2, 9, 9, 9) < 3u);
    // An unset fifth part prints as 4294967295 further down, so a set 7 sorts below it and
    // 2.0.0.0.7 comes before plain 2.
    EXPECT_TRUE(YVersion(2, 0, 0, 0, 7) < 2u);
    EXPECT_TRUE(YVersion(1, 2, 3, 4) <= YVersion(1, 2, 3, 4));
    EXPECT_FALSE(YVersion(1, 2, 3, 4) < YVersion(1, 2, 3, 4));
    EXPECT_TRUE(YVersion(1, 10, 0, 0) > YVersion(1, 9, 9, 9));
}

TEST(YVersion, NumbersAndTexts)
{
    EXPECT_EQ(YVersion(1, 2, 3, 4).ToInt(), 1234);
    EXPECT_EQ(YVersion(0, 0, 0, 15).ToInt(), 15);
    EXPECT_FLOAT_EQ(YVersion(1, 2, 3, 4).ToFloat(), 1.234f);

    YVersion const one(1, 0, 0, 0);
    EXPECT_EQ(one.ToWStr(true), L"1.000");
    EXPECT_EQ(one.ToWStr(false), L"1.00");
    EXPECT_EQ(YVersion(1, 0, 2, 5).ToWStr(false), L"1.025");
    EXPECT_EQ(YVersion(2, 1, 0, 0).ToWStr(false), L"2.10");
    // With false only a zero fourth part is dropped, while ToWStr3 drops trailing zeros down to
    // the first part but keeps a zero in the middle.
    EXPECT_EQ(one.ToWStr2(false), L"1.0.0");
    EXPECT_EQ(YVersion(1, 2, 3, 0).ToWStr2(true), L"1.2.3.0");
    EXPECT_EQ(one.ToWStr3(), L"1");
    EXPECT_EQ(YVersion(1, 2, 0, 0).ToWStr3(), L"1.2");
    EXPECT_EQ(YVersion(1, 0, 3, 0).ToWStr3(), L"1.0.3");
    // The ull suffix picks the overload that takes a number of parts and not the bool one; 5
    // prints the unset fifth part too.
    EXPECT_EQ(YVersion(1, 2, 3, 4).ToWStr2(5ull), L"1.2.3.4.4294967295");
    EXPECT_EQ(YVersion(1, 2, 3, 4).ToWStr2(0ull), L"");
    EXPECT_EQ(YVersion(1, 2, 3, 4).ToWStr(3ull), L"1.23");
    EXPECT_EQ(YVersion(1, 2, 3, 4, 5).ToWStr2(-1), L"1.2.3.4.5");
    EXPECT_EQ(YVersion(1, 2, 3, 4).ToStr2(2), "1.2");
    EXPECT_EQ(YVersion(1, 2, 3, 0).ToStr2(false), "1.2.3");
    EXPECT_EQ(YVersion(1, 2, 3, 4).ToStr3(), "1.2.3.4");

    std::ostringstream narrow;
    narrow << YVersion(1, 2, 0, 0);
    EXPECT_EQ(narrow.str(), "1.2.0.0");
    std::wostringstream wide;
    wide << YVersion(1, 2, 3, 4);
    EXPECT_EQ(wide.str(), L"1.2.3.4");
}
