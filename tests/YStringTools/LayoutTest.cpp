/*
 * Wraps and pads text, cuts out delimited pieces and reads words one after another. Wrapping
 * measures narrow text in bytes without splitting a UTF-8 character, and wide text in wchar_t
 * units. The two reading functions pass a position from call to call, so their cases check that
 * position as well as the text returned.
 */
#include "LocaleRuns.h"
#include "YStringTools/YStringTools.h"

#include <gtest/gtest.h>

using YS = YStringTools;

TEST(Layout, WrapLines)
{
    // The indent uses up width: at width 4 the first line holds "abcd" and the following ones two
    // spaces plus two characters. Any two adjacent CR or LF characters count as one break, so
    // three line feeds make two. A line started by a break in the source gets no indent, as "ghij"
    // shows.
    struct
    {
        char const* text;
        unsigned long long width;
        char const* indent;
        char const* wrapped;
    } const cases[] = {
        {"", 4, "  ", ""},
        {"abc", 4, "  ", "abc"},
        {"abcdefghij", 4, "  ", "abcd|  ef|  gh|  ij"},
        {"ab\r\ncd", 9, "", "ab|cd"},
        {"ab\n\rcd", 9, "", "ab|cd"},
        {"ab\r\rcd", 9, "", "ab|cd"},
        {"ab\n\ncd", 9, "", "ab|cd"},
        {"a\n\n\nb", 9, "", "a||b"},
        {"\nab", 9, "", "|ab"},
        {"ab\n", 9, "", "ab|"},
        {"abcdef\nghijkl", 4, "  ", "abcd|  ef|ghij|  kl"},
        // Room below one character counts as one: no endless loop.
        {"abcdef", 2, "  ", "ab|  c|  d|  e|  f"},
        {"abc", 0, "", "a|b|c"},
        {"abcdef", 2, "xxx", "ab|xxxc|xxxd|xxxe|xxxf"},
        // The cut moves back to the first byte of a UTF-8 sequence, or takes the whole character.
        {"a\xC3\xA9"
         "b",
         2, "", "a|\xC3\xA9|b"},
        {"\xC3\xA9\xE2\x82\xAC", 1, "", "\xC3\xA9|\xE2\x82\xAC"},
        {"ab\xE2\x82\xAC"
         "cd",
         4, "",
         "ab|\xE2\x82\xAC"
         "c|d"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(YS::WrapLines(std::string(c.text), c.width, "|", c.indent), c.wrapped);
    }
    // The emoji is a single unit here, so it shares a line of width 2 with one letter.
    EXPECT_EQ(YS::WrapLines(std::wstring(L"\U0001F600abc"), 2, L"|", L""), L"\U0001F600a|bc");
    EXPECT_EQ(YS::WrapLines(std::wstring(L"abcdefghij"), 4, L"\r\n", L"  "), L"abcd\r\n  ef\r\n  gh\r\n  ij");
}

TEST(Layout, CanWrap)
{
    // Together the two lists pin range borders: 0x2150 and 0x27EF are accepted, while 0x214F and
    // 0x27F0 just outside are not.
    for (wchar_t c : {0x2150, 0x27EF, 0x3042, 0xAC00, 0xD800, 0xF900, 0x20000, 0x1F600})
        EXPECT_TRUE(YS::CanWrap(c)) << std::hex << c;
    for (wchar_t c : {0x214F, 0x27F0, 0x3000, 0x31C0, 0xFB00, 0xFF21, 0x41})
        EXPECT_FALSE(YS::CanWrap(c)) << std::hex << c;
}

TEST(Layout, FillAndDelimit)
{
    EXPECT_EQ(YS::FillStrLeft(std::string("7"), 3, '0'), "007");
    // Text already longer than the width is returned whole, never cut.
    EXPECT_EQ(YS::FillStrLeft(std::string("12345"), 3, '0'), "12345");
    EXPECT_EQ(YS::FillStrRight(std::string("ab"), 4, '.'), "ab..");
    EXPECT_EQ(YS::FillStrRight(std::wstring(L"\u00E9"), 3, L'-'), L"\u00E9--");
    EXPECT_EQ(YS::FillStrLeft(std::wstring(L"ab"), 2, L'-'), L"ab");
    // Delimiters count toward the width: 9 less 2 letters and 2 brackets leaves 5 fill characters,
    // 2 on the left and the odd one on the right. A zero delimiter is left out and takes no width.
    EXPECT_EQ(YS::DelimitFillStr(std::string("ab"), 9, '*', '[', ']'), "**[ab]***");
    EXPECT_EQ(YS::DelimitFillStr(std::string("ab"), 5, '-', 0, 0), "-ab--");
    EXPECT_EQ(YS::DelimitFillStr(std::string("abcdef"), 4, '*', '[', ']'), "[abcdef]");
    EXPECT_EQ(YS::DelimitFillStr(std::wstring(L"ab"), 7, L'*', L'<', 0), L"**<ab**");
    // The count applies to each side, and text of odd length gets one more fill character on the
    // right.
    EXPECT_EQ(YS::DelimitStr("abc", 2, '='), "== abc ===");
    EXPECT_EQ(YS::DelimitStr("ab", 2, '='), "== ab ==");
}

TEST(Layout, GetNextDelimitedString)
{
    std::wstring out = L"unchanged";
    unsigned long long pos = 0;
    std::wstring const text = L"(a)((b)";
    ASSERT_TRUE(YS::GetNextDelimitedString(out, text, pos, L'(', L')'));
    EXPECT_EQ(out, L"a");
    EXPECT_EQ(pos, 3u);
    ASSERT_TRUE(YS::GetNextDelimitedString(out, text, pos, L'(', L')'));
    // Delimiters don't nest: the piece runs from the first opening bracket to the next closing
    // one, so the inner bracket becomes part of the text.
    EXPECT_EQ(out, L"(b");
    EXPECT_FALSE(YS::GetNextDelimitedString(out, text, pos, L'(', L')'));
    EXPECT_EQ(pos, text.size());
    EXPECT_EQ(out, L"(b");

    // Without a closing bracket the position moves to the end of the text, which stops a reading
    // loop. A position already past the end is left alone.
    pos = 1;
    EXPECT_FALSE(YS::GetNextDelimitedString(out, std::wstring(L"x(a"), pos, L'(', L')'));
    EXPECT_EQ(pos, 3u);
    pos = 9;
    EXPECT_FALSE(YS::GetNextDelimitedString(out, std::wstring(L"()"), pos, L'(', L')'));
    EXPECT_EQ(pos, 9u);
    pos = 0;
    EXPECT_TRUE(YS::GetNextDelimitedString(out, std::wstring(L"()"), pos, L'(', L')'));
    EXPECT_EQ(out, L"");
}

// Leading blanks are skipped, and the position returned is the index after the word, ready to be
// the next start. Reading "  abc def" gives 5, then 9, then an empty word at 9 that marks the end.
TEST(Layout, ReadWordNarrow)
{
    UnderBothLocales([] {
        struct
        {
            char const* text;
            unsigned long long start;
            char const* word;
            unsigned long long pos;
        } const cases[] = {
            {"  abc def", 0, "abc", 5},
            {"  abc def", 5, "def", 9},
            {"  abc def", 9, "", 9},
            {"\x0B\x0C"
             "ab\r\n",
             0, "ab", 4},
            // Bytes from 0x80 up are never blanks (0xA0 and 0x85 included).
            {"\xC2\xA0"
             "a\xC2\x85"
             "b c",
             0,
             "\xC2\xA0"
             "a\xC2\x85"
             "b",
             6},
            {"   ", 1, "", 3},
        };
        for (auto const& c : cases)
        {
            // The start value 99 matches no expected position, so a call that fails to set it is
            // noticed.
            unsigned long long pos = 99;
            EXPECT_EQ(YS::ReadWord(std::string(c.text), c.start, pos), c.word);
            EXPECT_EQ(pos, c.pos);
        }
    });
}
