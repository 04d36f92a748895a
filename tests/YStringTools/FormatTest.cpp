/*
 * Formats byte and bit counts with units, fills number patterns and inserts thousands separators.
 * Bytes step by 1024 and bits by 1000, and both show two decimals unless the value is exact or
 * whole numbers are requested. The separator test depends on the process environment, so it sets
 * LC_ALL and restores it afterwards.
 */
#include "YStringTools/YStringTools.h"

#include <cstdlib>
#include <gtest/gtest.h>

TEST(Format, Bytes)
{
    // 1025 / 1024 is about 1.001, which prints as "1.00" because it is not exact, while 1024
    // prints as "1". TB is the largest unit, so bigger counts just get more digits. The largest
    // 64-bit count lies just below 16777216 TB and rounds up to it.
    struct
    {
        unsigned long long count;
        bool whole;
        wchar_t const* text;
    } const cases[] = {
        {0, false, L"0 B"},
        {1023, false, L"1023 B"},
        {1024, false, L"1 KB"},
        {1536, false, L"1.50 KB"},
        {1025, false, L"1.00 KB"},
        {1536, true, L"2 KB"},
        {1048576, false, L"1 MB"},
        {1610612736, false, L"1.50 GB"},
        {5ull * 1024 * 1024 * 1024 * 1024 * 1024, false, L"5120 TB"},
        {~0ull, true, L"16777216 TB"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(YStringTools::FormatBytes(c.count, c.whole), c.text) << c.count;
    std::wstring out = L"previous";
    EXPECT_EQ(&YStringTools::FormatBytes(2048, out, false), &out);
    EXPECT_EQ(out, L"2 KB");
}

TEST(Format, Bits)
{
    EXPECT_EQ(YStringTools::FormatBits(999, false), L"999 bit");
    EXPECT_EQ(YStringTools::FormatBits(1000, false), L"1 Kbit");
    EXPECT_EQ(YStringTools::FormatBits(1500, false), L"1.50 Kbit");
    EXPECT_EQ(YStringTools::FormatBits(2000000, false), L"2 Mbit");
    EXPECT_EQ(YStringTools::FormatBits(1500, true), L"2 Kbit");
}

TEST(Format, NumberPatterns)
{
    // Each '#' takes the next character and other pattern characters are copied. Output stops at
    // the first '#' with nothing left, so "12345" ends as "(123) 45" but an empty number still
    // gives "(". Characters left after the pattern are appended. With the flag set, non-digits are
    // dropped beforehand.
    struct
    {
        wchar_t const* number;
        wchar_t const* pattern;
        bool digitsOnly;
        wchar_t const* text;
    } const cases[] = {
        {L"0123456789", L"(###) ###-####", true, L"(012) 345-6789"},
        {L"12345", L"(###) ###-####", true, L"(123) 45"},
        {L"123456789012", L"(###) ###-####", true, L"(123) 456-789012"},
        {L"12-34", L"##.##", true, L"12.34"},
        {L"a1b2", L"", true, L"12"},
        {L"", L"(###)", true, L"("},
        {L"AB12", L"#-#-#-#", false, L"A-B-1-2"},
        {L"AB12", L"#-#-#-#", true, L"1-2-"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(YStringTools::FormatNumber(c.number, c.pattern, c.digitsOnly), c.text) << c.number;
}

TEST(Format, ThousandsSeparators)
{
    // The C locale has no separator of its own; the stand-in answers ",".
    char const* saved = std::getenv("LC_ALL");
    // The text is copied because changing the environment may invalidate the pointer from getenv.
    std::string keep = saved ? saved : "";
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(YStringTools::FormatWithSeparators(std::string("1234567")), "1,234,567");
    EXPECT_EQ(YStringTools::FormatWithSeparators(std::string("123")), "123");
    EXPECT_EQ(YStringTools::FormatWithSeparators(std::string("1234")), "1,234");
    // Grouping counts characters from the right and treats the sign as one of them.
    EXPECT_EQ(YStringTools::FormatWithSeparators(std::string("-123")), "-,123");
    EXPECT_EQ(YStringTools::FormatWithSeparators(std::string()), "");
    EXPECT_EQ(YStringTools::FormatWithSeparators(std::wstring(L"1234567")), L"1,234,567");
    // A variable that was unset is removed again, not left behind as an empty one.
    if (saved)
        setenv("LC_ALL", keep.c_str(), 1);
    else
        unsetenv("LC_ALL");
}
