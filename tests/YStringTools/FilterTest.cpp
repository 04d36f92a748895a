/*
 * Matches names against lists of wildcard filters and builds such lists. In a list '?' separates
 * alternatives and '*' stands for any run of characters, including none. MatchFilter compares
 * whole names, while MatchSingleFilter takes one filter, can accept a partial match and reports
 * where the match ended.
 */
#include "YStringTools/YStringTools.h"

#include <gtest/gtest.h>

TEST(Filter, MatchFilterWholeNames)
{
    struct
    {
        wchar_t const* name;
        wchar_t const* filters;
        bool caseSensitive;
        bool match;
    } const cases[] = {
        {L"anything", L"*", false, true},
        {L"", L"*", false, true},
        {L"", L"", false, true},
        {L"x", L"", false, false},
        {L"notes.txt", L"*.txt", false, true},
        {L"NOTES.TXT", L"*.txt", false, true},
        {L"a.txt.txt", L"*.txt", false, true},
        {L"a.txtx", L"*.txt", false, false},
        {L"a.txt.bak", L"*.txt", false, false},
        {L"a.txt.txtx", L"*.txt", false, false},
        {L"abc", L"a*", false, true},
        {L"bac", L"a*", false, false},
        {L"abc", L"*b*", false, true},
        {L"axbxc", L"a*b*c", false, true},
        {L"axbxcx", L"a*b*c", false, false},
        {L"notepad.exe2", L"notepad.exe", false, false},
        {L"notepad.exe", L"notepad.exe", false, true},
        {L"a.PNG", L"*.jpg?*.png", false, true},
        {L"a.PNG", L"*.jpg?*.png", true, false},
        {L"", L"a??b", false, true},
        {L"b", L"a??b", false, true},
        {L"x", L"a??b", false, false},
        {L"a?b", L"a?b", false, false}, // '?' separates, never a wildcard
        {L"C:\\dir\\f.heic", L"*\\f.heic", false, true},
        {L"caf\u00C9.HEIC", L"caf\u00E9*", false, true},
        {L"caf\u00C9.HEIC", L"caf\u00E9*", true, false},
        {L"\u4E2D\U0001F600.jpg", L"*\U0001F600.JPG", false, true},
    };
    for (auto const& c : cases)
        EXPECT_EQ(YStringTools::MatchFilter(std::wstring(c.name), std::wstring(c.filters), c.caseSensitive), c.match)
            << "name [" << c.name << "] filters [" << c.filters << "]";

    std::string const domains = "*.net?*.com?*.org?*.int?*.edu?*.gov?*.mil?*.fr?*.de?*.jp?*.es?*.ru";
    EXPECT_TRUE(YStringTools::MatchFilter(std::string("www.Example.COM"), domains, false));
    // ".co" is only the beginning of ".com", and a partly used filter is no match.
    EXPECT_FALSE(YStringTools::MatchFilter(std::string("example.co"), domains, false));
}

TEST(Filter, SingleFilterPartialMatches)
{
    unsigned long long end = 0;
    // The plain filter is found at index 1 and ends at 3, the index after its last character.
    EXPECT_TRUE(YStringTools::MatchSingleFilter(L"xaby", L"ab", false, true, end));
    EXPECT_EQ(end, 3u);
    EXPECT_TRUE(YStringTools::MatchSingleFilter(L"axbyz", L"a*b", false, true, end));
    EXPECT_EQ(end, 3u);
    // Even in partial mode, text before the first star must stand at the start of the name; only
    // the rest after the match is free.
    EXPECT_FALSE(YStringTools::MatchSingleFilter(L"xab", L"a*b", false, true, end));
    EXPECT_TRUE(YStringTools::MatchSingleFilter(L"ABC", L"a*", false, false, end));
    EXPECT_EQ(end, 3u);
    EXPECT_FALSE(YStringTools::MatchSingleFilter(L"ABC", L"a*", true, false, end));
    // A single filter is not split at '?', so "a" is not accepted as one of two alternatives.
    EXPECT_FALSE(YStringTools::MatchSingleFilter(L"a", L"a?a", false, false, end));
    EXPECT_TRUE(YStringTools::_MatchFilter(std::string(""), std::string(""), false, end));
    EXPECT_EQ(end, 0u);
}

TEST(Filter, AddFilters)
{
    std::wstring list;
    std::wstring const items[] = {L"jpg", L"png"};
    // The separator is put before each item, even the first, so the list begins with an empty
    // filter. Later calls append to the same list, and a count of 0 leaves it as it was.
    EXPECT_EQ(YStringTools::AddFilters(list, L"*.", items, 2), L"?*.jpg?*.png");
    wchar_t const* const more[] = {L"heic"};
    EXPECT_EQ(YStringTools::AddFilters(list, L"*.", more, 1), L"?*.jpg?*.png?*.heic");
    EXPECT_EQ(YStringTools::AddFilters(list, L"*.", more, 0), L"?*.jpg?*.png?*.heic");
    EXPECT_TRUE(YStringTools::MatchFilter(std::wstring(L"IMG.HEIC"), list, false));
    EXPECT_TRUE(YStringTools::MatchFilter(std::wstring(), list, false)); // the empty first filter
}
