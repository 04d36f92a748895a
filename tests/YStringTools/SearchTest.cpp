/*
 * Pins search and replace, splitting, token reading, cursor movement, counting and comparison on
 * narrow and wide text. Many of these functions return one result and write a second through a
 * reference, such as a count beside the changed text or a token beside the next position, so the
 * tests check both. Position and list outputs often start with stale values to show that they are
 * overwritten. Empty text, empty search text and positions at or past the end have their own
 * cases.
 */
#include "YStringTools/YStringTools.h"

#include <gtest/gtest.h>

TEST(Search, ReplaceInPlace)
{
    // Scanning resumes behind the inserted text, so replacing a by aa in aXa makes two
    // replacements and ends, although the new text contains the search text again. An empty search
    // text matches nowhere and gives a count of 0.
    struct
    {
        char const* text;
        char const* search;
        char const* replacement;
        bool all;
        bool caseSensitive;
        char const* result;
        unsigned long long count;
    } const cases[] = {
        {"aXa", "a", "aa", true, true, "aaXaa", 2},     {"aXa", "a", "aa", false, true, "aaXa", 1},
        {"ABCabc", "abc", "x", true, false, "xx", 2},   {"ABCabc", "abc", "x", true, true, "ABCx", 1},
        {"abc", "", "x", true, true, "abc", 0},         {"", "a", "x", true, true, "", 0},
        {"%D%-%d%", "%d%", "7", true, false, "7-7", 2},
    };
    for (auto const& c : cases)
    {
        std::string text = c.text;
        EXPECT_EQ(YStringTools::SearchAndReplace(text, std::string(c.search), std::string(c.replacement), c.all,
                                                 c.caseSensitive),
                  c.count);
        EXPECT_EQ(text, c.result);
        // A const argument selects the overload that returns the new text; the non-const one above
        // changes its argument and returns the count.
        std::string const copy = c.text;
        EXPECT_EQ(YStringTools::SearchAndReplace(copy, std::string(c.search), std::string(c.replacement), c.all,
                                                 c.caseSensitive),
                  c.result);
    }
    // Ignoring case also works beyond ASCII here: U+00C9 matches U+00E9, so both words are
    // replaced.
    std::wstring wide = L"\u00C9t\u00E9 \u00E9t\u00E9";
    EXPECT_EQ(YStringTools::SearchAndReplace(wide, std::wstring(L"\u00E9t\u00E9"), std::wstring(L"x"), true, false),
              2u);
    EXPECT_EQ(wide, L"x x");
    EXPECT_EQ(
        YStringTools::SearchAndReplace2T(std::wstring(L"aXa"), std::wstring(L"A"), std::wstring(L"b"), true, false),
        L"bXb");
    EXPECT_EQ(YStringTools::SearchAndReplace2T(std::wstring(), std::wstring(L"A"), std::wstring(L"b"), true, true),
              L"");
}

TEST(Search, RemoveReplaceCharExplodeSplit)
{
    // Removal is a single pass. Taking ab out of the middle of aabb joins a new ab, which is left
    // in place.
    std::string text = "aabb";
    EXPECT_EQ(YStringTools::RemoveSubstr(text, std::string("ab")), "ab");
    text = "xabyab";
    EXPECT_EQ(YStringTools::RemoveSubstr(text, std::string("ab")), "xy");
    std::wstring wtext = L"abc";
    // An empty search text removes nothing.
    EXPECT_EQ(YStringTools::RemoveSubstr(wtext, std::wstring()), L"abc");

    std::wstring out;
    EXPECT_EQ(YStringTools::ReplaceCharT(std::wstring(L"a/b/c"), out, L'/', L'\\'), 2u);
    EXPECT_EQ(out, L"a\\b\\c");
    std::string same = "a/b";
    // Input and output may be the same string.
    EXPECT_EQ(YStringTools::ReplaceCharT(same, same, '/', '\\'), 1u);
    EXPECT_EQ(same, "a\\b");
    EXPECT_EQ(YStringTools::ReplaceChar(std::string("x.y.z"), '.', '_'), "x_y_z");

    // The stale entry must be gone afterwards. Explode gives one piece more than there are
    // separators, empty pieces included: three commas make four pieces.
    std::vector<std::string> pieces{"stale"};
    EXPECT_EQ(YStringTools::Explode(std::string("a,b,,c"), ',', pieces), 4u);
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b", "", "c"}));
    // Empty text still yields one empty piece.
    EXPECT_EQ(YStringTools::Explode(std::string(), ',', pieces), 1u);
    EXPECT_EQ(pieces, (std::vector<std::string>{""}));
    EXPECT_EQ(YStringTools::Explode(std::string(","), ',', pieces), 2u);

    std::vector<std::string> split{"stale"};
    // Here Split differs from Explode: empty text gives no piece at all. A lone separator gives
    // two empty pieces in both.
    EXPECT_TRUE(YStringTools::Split(std::string(), ',', split).empty());
    EXPECT_EQ(YStringTools::Split(std::string(","), ',', split), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(YStringTools::Split(std::string("a::b"), std::string("::"), split), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(YStringTools::Split(std::string("1.2..3."), '.', split),
              (std::vector<std::string>{"1", "2", "", "3", ""}));
    // An empty separator never splits, so the whole text is the only piece.
    EXPECT_EQ(YStringTools::Split(std::string("ab"), std::string(), split), (std::vector<std::string>{"ab"}));
    std::vector<std::wstring> wsplit;
    EXPECT_EQ(YStringTools::Split(std::wstring(L"x\\y"), L'\\', wsplit), (std::vector<std::wstring>{L"x", L"y"}));
}

TEST(Search, TokensAndCursors)
{
    std::string const text = ",a,,b";
    unsigned long long next = 99;
    // The separator at 0 is skipped, the token is at 1, and next is 3, just behind the separator
    // at 2. The following call skips the one at 3, so no empty token appears between the two
    // commas.
    EXPECT_EQ(YStringTools::GetNextToken(text, std::string(","), 0, next), "a");
    EXPECT_EQ(next, 3u);
    EXPECT_EQ(YStringTools::GetNextToken(text, std::string(","), 3, next), "b");
    EXPECT_EQ(next, 5u);
    // At the end of the text the token is empty and next stays at the length, which lets a
    // caller's loop detect the end.
    EXPECT_EQ(YStringTools::GetNextToken(text, std::string(","), 5, next), "");
    EXPECT_EQ(next, 5u);
    // A separator of several characters is skipped whole: it fills 1 and 2, so next is 3.
    EXPECT_EQ(YStringTools::GetNextToken(std::wstring(L"a--b"), std::wstring(L"--"), 0, next), L"a");
    EXPECT_EQ(next, 3u);
    // With an empty separator the rest of the text is one token.
    EXPECT_EQ(YStringTools::GetNextToken(std::wstring(L"ab"), std::wstring(), 1, next), L"b");
    EXPECT_EQ(next, 2u);

    // The return value tells whether a character is left at the new position.
    unsigned long long pos = 0;
    EXPECT_TRUE(YStringTools::SkipSpaces(std::string("  x"), pos));
    EXPECT_EQ(pos, 2u);
    pos = 0;
    // Only blanks, U+3000 among them, so the cursor runs to the length and the result is false.
    EXPECT_FALSE(YStringTools::SkipSpaces(std::wstring(L" \t\u3000"), pos));
    EXPECT_EQ(pos, 3u);
    // A position beyond the text is left alone, not pulled back to the length.
    pos = 7;
    EXPECT_FALSE(YStringTools::SkipSpaces(std::string("ab"), pos));
    EXPECT_EQ(pos, 7u);
    pos = 0;
    EXPECT_TRUE(YStringTools::SkipChars(std::string("0x1f"), std::string("0x"), pos));
    EXPECT_EQ(pos, 2u);
    // A whole run of breaks is passed at once: CR, LF and LF lie at 1 to 3.
    pos = 1;
    EXPECT_TRUE(YStringTools::SkipEndl(std::string("a\r\n\nb"), pos));
    EXPECT_EQ(pos, 4u);
}

TEST(Search, CountsAndMismatch)
{
    // Empty text has no lines; otherwise the count is the breaks plus one. CR LF is one break but
    // LF CR is two, and a break at the end opens one more, empty line.
    EXPECT_EQ(YStringTools::CountLines(std::string()), 0u);
    EXPECT_EQ(YStringTools::CountLines(std::string("a")), 1u);
    EXPECT_EQ(YStringTools::CountLines(std::string("a\r\nb")), 2u);
    EXPECT_EQ(YStringTools::CountLines(std::string("a\n\rb")), 3u);
    EXPECT_EQ(YStringTools::CountLines(std::wstring(L"a\n")), 2u);
    // Matches do not overlap: after the match at 0 only one a remains.
    EXPECT_EQ(YStringTools::CountSubStrings(std::string("aaa"), std::string("aa")), 1u);
    EXPECT_EQ(YStringTools::CountSubStrings(std::wstring(L"%d-%d"), std::wstring(L"%d")), 2u);
    EXPECT_EQ(YStringTools::CountSubStrings(std::string("abc"), std::string()), 0u);
    // The result is the index of the first difference. Ignoring case, the texts agree up to index
    // 2 and differ at 3; with case they differ at once.
    EXPECT_EQ(YStringTools::Mismatch(std::wstring(L"Hello"), std::wstring(L"help"), false), 3u);
    EXPECT_EQ(YStringTools::Mismatch(std::wstring(L"Hello"), std::wstring(L"help"), true), 0u);
    // When one text is the start of the other, the result is the shorter length.
    EXPECT_EQ(YStringTools::Mismatch(std::wstring(L"abc"), std::wstring(L"ab"), true), 2u);
    // Unlike SearchAndReplace, this comparison does not match U+00C9 with U+00E9 even when
    // ignoring case.
    EXPECT_EQ(YStringTools::Mismatch(std::wstring(L"\u00C9a"), std::wstring(L"\u00E9a"), false), 0u);
}
