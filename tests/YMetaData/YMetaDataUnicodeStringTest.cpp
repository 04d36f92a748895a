// Reading metadata values into the runtime's UnicodeString.
#include "YMetaData/YMetaData.h"
#include "vcl/UnicodeString.h"

#include <gtest/gtest.h>

TEST(YMetaDataUnicodeString, ReadsWideTextUpToFirstZero)
{
    struct Case
    {
        YMetaData value;
        bool ok;
        std::wstring expected;
    };
    // Binary is the one row that fails, and the output must keep "old". An unassigned value
    // succeeds and empties it, unlike reading one into an int.
    YMetaData binary;
    binary.SetBinaryConst("ab", 2);
    // The explicit length 5 keeps the embedded zero in the first value, so the cut to "ab" happens
    // in the read. Narrow text is decoded as UTF-8.
    Case const cases[] = {
        {YMetaData(std::wstring(L"ab\0cd", 5)), true, L"ab"},
        {YMetaData(std::string("caf\xC3\xA9")), true, L"caf\u00E9"},
        {YMetaData(42), true, L"42"},
        {YMetaData(std::wstring()), true, L""},
        {YMetaData(), true, L""},
        {binary, false, L"old"},
    };
    for (auto const& c : cases)
    {
        UnicodeString out(L"old");
        EXPECT_EQ(c.value.GetRef(out), c.ok) << c.expected.size();
        EXPECT_EQ(out.ToWString(), c.expected);
        EXPECT_EQ(out.Length(), int(c.expected.size()));
    }
    EXPECT_EQ(YMetaData(7).Get(UnicodeString(L"d")), UnicodeString(L"7"));
    EXPECT_EQ(binary.Get(UnicodeString(L"d")), UnicodeString(L"d"));
}
