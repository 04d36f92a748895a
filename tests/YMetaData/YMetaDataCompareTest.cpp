/*
 * Pins down how two metadata values of possibly different types compare. Rel condenses the six
 * operators into one string, so a table row shows at once where they disagree. A second test
 * covers a right operand that cannot be compared and must raise an exception.
 */
#include "YMetaData/YMetaData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// The six relations as a string of 0/1: == != < <= > >=
std::string Rel(YMetaData const& a, YMetaData const& b)
{
    std::string r;
    for (bool x : {a == b, a != b, a<b, a <= b, a> b, a >= b})
        r += x ? '1' : '0';
    return r;
}
} // namespace

TEST(YMetaDataCompare, Table)
{
    struct Case
    {
        YMetaData left, right;
        std::string expected;
    };
    // The right operand's type decides the comparison. 1.5 against 1 is read as int and is equal,
    // while 1 against 1.5 is compared as double and is lower; 10 against the text "9" is lower
    // because '1' sorts before '9'. When the left side cannot be read as that type, as with "abc"
    // against 3, all six relations are false, so != is not simply the negation of ==.
    Case const cases[] = {
        {YMetaData(), YMetaData(), "100101"},
        {YMetaData(5), YMetaData(), "010011"},
        {YMetaData(), YMetaData(5), "000000"},
        {YMetaData(1.5), YMetaData(1), "100101"},
        {YMetaData(1), YMetaData(1.5), "011100"},
        {YMetaData(std::string("10")), YMetaData(9), "010011"},
        {YMetaData(10), YMetaData(std::string("9")), "011100"},
        {YMetaData(std::string("abc")), YMetaData(3), "000000"},
        {YMetaData(std::nan("")), YMetaData(std::nan("")), "010000"},
        {YMetaData(std::string("ab")), YMetaData(std::string("abc")), "011100"},
        {YMetaData(std::wstring(L"B")), YMetaData(std::wstring(L"a")), "011100"},
        {YMetaData(false), YMetaData(true), "011100"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Rel(c.left, c.right), c.expected) << c.left.FormatToStr() << " vs " << c.right.FormatToStr();
    EXPECT_TRUE(YMetaData(std::string("ab")).IsLower<std::string>(YMetaData(std::string("abc"))));
}

TEST(YMetaDataCompare, UnsupportedRightOperandThrows)
{
    // The left side is empty, yet a binary right operand must still throw instead of giving false.
    YMetaData bin;
    bin.SetBinaryConst("x", 1);
    try
    {
        (void)(YMetaData() < bin);
        // Reached only when the comparison did not throw.
        FAIL();
    }
    catch (YException const& e)
    {
        EXPECT_STREQ(e.Message(), "Not yet supported");
        EXPECT_EQ(e.Code(), 16);
        EXPECT_STREQ(e.Function(), "operator<");
    }
}
