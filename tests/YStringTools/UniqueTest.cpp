/*
 * Pins the search for a free name and the detection of kana in a text. MakeTextUnique tries the
 * plain text first, then appends numbers from a range between a prefix and a suffix, and returns
 * an empty string when all candidates are taken. GetUnicodeScript returns a bit mask.
 */
#include "YStringTools/YStringTools.h"

#include <gtest/gtest.h>

#include <climits>

using YS = YStringTools;

TEST(Unique, MakeTextUnique)
{
    // The plain name and number 1 are both taken, so number 2 is the first free one.
    std::set<std::wstring> const taken = {L"Report", L"Report (1)"};
    EXPECT_EQ(YS::MakeTextUnique(taken, false, L"Report", L" (", L")", 1, 9, false), L"Report (2)");
    EXPECT_EQ(YS::MakeTextUnique(taken, false, L"Free", L" (", L")", 1, 9, true), L"Free");
    // From 5 to 4 is an empty range, so nothing is tried after the plain name.
    EXPECT_EQ(YS::MakeTextUnique(taken, false, L"Report", L" (", L")", 5, 4, false), L"");
    EXPECT_EQ(YS::MakeTextUnique(taken, false, L"Report", L" (", L")", 1, 1, false), L"");

    // The loop ends after the largest value instead of wrapping to 0.
    unsigned long long const max = ULLONG_MAX;
    // All three top numbers are taken. A counter that wrapped would pass the taken x0 and return
    // x1, and the empty result rules that out.
    std::set<std::wstring> const high = {L"x", L"x" + std::to_wstring(max - 2), L"x" + std::to_wstring(max - 1),
                                         L"x" + std::to_wstring(max), L"x0"};
    EXPECT_EQ(YS::MakeTextUnique(high, false, L"x", L"", L"", max - 2, max, false), L"");
    EXPECT_EQ(YS::MakeTextUnique(high, false, L"x", L"", L"", max, max, false), L"");

    // Case-insensitive probe against a lower-cased set; the result keeps the caller's case.
    std::set<std::wstring> const lower = {L"report", L"report (1)"};
    EXPECT_EQ(YS::MakeTextUnique(lower, true, L"REPORT", L" (", L")", 1, 9, false), L"REPORT (2)");
    EXPECT_EQ(YS::MakeTextUnique(lower, false, L"REPORT", L" (", L")", 1, 9, false), L"REPORT");

    // The last flag adds a random number behind the suffix, so only the fixed start a_3- can be
    // compared exactly.
    std::wstring const random = YS::MakeTextUnique({L"a"}, false, L"a", L"_", L"-", 3, 3, true);
    ASSERT_EQ(random.rfind(L"a_3-", 0), 0u) << testing::PrintToString(random);
    std::wstring const number = random.substr(4);
    ASSERT_FALSE(number.empty());
    EXPECT_LT(std::stoul(number), 65535u);
}

TEST(Unique, GetUnicodeScript)
{
    // Bit 1 stands for hiragana and bit 2 for katakana, so mixed text gives 3. Full-width Latin
    // U+FF21 and the sign U+3200 also count as 2, while kanji give 0.
    struct
    {
        wchar_t const* text;
        unsigned int script;
    } const cases[] = {
        {L"", 0},       {L"Latin", 0},        {L"\u3042\u3044", 1}, {L"\u30A2\u30A4", 2}, {L"a\u3042\u30A2", 3},
        {L"\uFF21", 2}, {L"\u4E2D\u6587", 0}, {L"\u31F0", 2},       {L"\u3200", 2},       {L"\u309F\u30A0", 3},
    };
    for (auto const& c : cases)
        EXPECT_EQ(YS::GetUnicodeScript(c.text), c.script) << testing::PrintToString(std::wstring(c.text));
}
