/*
 * Pins the output of the RTF, HTML and JSON encoders, the line break replacement, the word reader
 * and the link builder. Each test runs a table of inputs through one function family, and several
 * add single checks for flags or in-place output. The word and link tests pass their whole body to
 * UnderBothLocales, so the same expectations must hold in the starting locale and in C.UTF-8. The
 * narrow and wide link builders follow different rules and have a table each.
 */
#include "LocaleRuns.h"
#include "YStringTools/YStringTools.h"

#include <gtest/gtest.h>

using YS = YStringTools;

TEST(Markup, RtfEncode)
{
    // Non-ASCII text is written as decimal UTF-16 units, each followed by a question mark. U+1F600
    // therefore takes two: 0xD83D is 55357 and 0xDE00 is 56832. Units above 32767 stay positive,
    // as U+FFFF shows. A CR LF pair is one line break, while two CRs are two.
    struct
    {
        wchar_t const* text;
        char const* rtf;
    } const cases[] = {
        {L"{a}", "\\{a\\}"},
        {L"a\\b", "a\\\\b"},
        {L"\u00E9", "\\u233?"},
        {L"\u4E2D", "\\u20013?"},
        {L"\uFFFF", "\\u65535?"},
        {L"\U0001F600", "\\u55357?\\u56832?"},
        {L"a\r\nb", "a\\line b"},
        {L"a\r\rb", "a\\line \\line b"},
        {L"a\n\r\nb", "a\\line \\line b"},
        {L"tab\there", "tab\there"},
        {L"", ""},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.rtf);
        EXPECT_EQ(YS::RTFEncode(c.text), c.rtf);
        // The expected RTF is pure ASCII, so widening it char by char gives the right wide text.
        EXPECT_EQ(YS::RTFEncodeW(c.text), std::wstring(c.rtf, c.rtf + std::char_traits<char>::length(c.rtf)));
    }
}

TEST(Markup, ReplaceNewLineChar)
{
    // CR LF counts as one break wherever it stands next to a lone one: LF CR LF splits into LF and
    // CR LF, CR LF LF into CR LF and LF, so both give two marks.
    struct
    {
        char const* text;
        char const* result;
    } const cases[] = {
        {"\n\r\n", "||"}, {"\r\n\n", "||"}, {"\r\r", "||"}, {"a\rb\nc", "a|b|c"}, {"", ""}, {"\n", "|"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(YS::ReplaceNewLineChar(std::string(c.text), std::string("|")), c.result);
        std::string const text = c.text;
        std::wstring const wide(text.begin(), text.end());
        std::string const expected = c.result;
        EXPECT_EQ(YS::ReplaceNewLineChar(wide, std::wstring(L"|")), std::wstring(expected.begin(), expected.end()));
        // The output may be the input itself.
        std::wstring same = wide;
        // Comparing addresses shows that the call returns a reference to the output argument, not
        // to a copy.
        EXPECT_EQ(&YS::ReplaceNewLineChar(same, std::wstring(L"|"), same), &same);
        EXPECT_EQ(same, std::wstring(expected.begin(), expected.end()));
    }
}

TEST(Markup, HtmlEncode)
{
    // In a run of blanks the first stays a plain space and the others become non-breaking, so
    // three blanks give one space and two references. Narrow non-ASCII bytes pass through
    // unchanged.
    struct
    {
        char const* text;
        char const* html;
    } const cases[] = {
        {"a   b", "a &nbsp;&nbsp;b"},
        {"x<y & z>", "x&lt;y &amp; z&gt;"},
        {"\r\n", "<br>"},
        {"\"it's\"", "&quot;it&apos;s&quot;"},
        {"a\nb", "a<br>b"},
        {"\xC3\xA9", "\xC3\xA9"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(YS::HTMLEncode(std::string(c.text)), c.html);
    }
    // The flag decides whether non-ASCII characters become decimal references: U+00E9 is written
    // as 233 with true and kept with false.
    EXPECT_EQ(YS::HTMLEncode(std::wstring(L"a   b"), false), L"a &nbsp;&nbsp;b");
    EXPECT_EQ(YS::HTMLEncode(std::wstring(L"\u00E9&"), true), L"&#233;&amp;");
    EXPECT_EQ(YS::HTMLEncode(std::wstring(L"\u00E9&"), false), L"\u00E9&amp;");
    // One reference per character, also beyond the basic plane.
    EXPECT_EQ(YS::HTMLEncode(std::wstring(L"\U0001F600"), true), L"&#128512;");
    // 0x7F is still ASCII, so it gets no reference even with the flag set.
    EXPECT_EQ(YS::HTMLEncode(std::wstring(L"\x7F"), true), L"\x7F");
}

TEST(Markup, JsonEncode)
{
    struct
    {
        // A std::string and not a pointer, because one case holds a zero byte that would end a C
        // string.
        std::string text;
        char const* json;
    } const cases[] = {
        {"/", "\\/"},
        {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {"\"\\", "\\\"\\\\"},
        {"\x0B", "\\u000b"},
        {std::string(1, '\0'), "\\u0000"},
        {"\x01\x1F", "\\u0001\\u001f"},
        {"\x7F\xC3\xA9", "\x7F\xC3\xA9"},
        {"plain", "plain"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(YS::JSONEncode(c.text), c.json);
    }
}

TEST(Markup, ReadWordWide)
{
    UnderBothLocales([] {
        // Blanks at the start position are skipped, and end receives the index just behind the
        // word. In the first case indexes 0 and 1 are blank, the word fills 2 to 4 and end is 5;
        // feeding 5 back in reads the next word. A start beyond the text comes back unchanged with
        // an empty word.
        struct
        {
            wchar_t const* text;
            unsigned long long start;
            wchar_t const* word;
            unsigned long long end;
        } const cases[] = {
            {L"  abc def", 0, L"abc", 5}, {L"  abc def", 5, L"def", 9}, {L"   ", 0, L"", 3},
            {L"ab", 2, L"", 2},           {L"ab", 5, L"", 5},           {L"\u3000x\u3000y", 0, L"x", 2},
            {L"a\u2003b", 0, L"a", 1},    {L"a\u00A0b", 0, L"a", 1},    {L"\u00E9t\u00E9\tx", 0, L"\u00E9t\u00E9", 3},
        };
        for (auto const& c : cases)
        {
            // No case expects 77, so a call that leaves end unset fails.
            unsigned long long end = 77;
            EXPECT_EQ(YS::ReadWord(std::wstring(c.text), c.start, end), c.word);
            EXPECT_EQ(end, c.end);
        }
        unsigned long long end = 0;
        // With its own separators the reader skips indexes 0 and 1, takes 2 and 3, and stops at
        // the bracket at 4.
        EXPECT_EQ(YS::ReadWord<char>(std::string("<<ab>cd"), std::string("<>"), 0, end), "ab");
        EXPECT_EQ(end, 4u);
    });
}

TEST(Markup, HtmlCreateLinksWide)
{
    UnderBothLocales([] {
        // Without a scheme, a wide word needs three non-empty parts to become a link, so a.b stays
        // text, as do all-digit parts and a trailing dot. ASCII blanks are also tidied: leading
        // ones go and runs shrink to one, while U+3000 is kept.
        struct
        {
            wchar_t const* text;
            wchar_t const* html;
        } const cases[] = {
            {L"a.b.c", L"<a href=\"http://a.b.c\">a.b.c</a>"},
            {L"go http://x.org now", L"go <a href=\"http://x.org\">http://x.org</a> now"},
            {L"https://x.com", L"<a href=\"https://x.com\">https://x.com</a>"},
            {L"a.b", L"a.b"},
            {L"1.2.3", L"1.2.3"},
            {L"a..b.c", L"a..b.c"},
            {L"a.b.c.", L"a.b.c."},
            {L"example.COM.", L"example.COM."},
            {L".co.uk", L".co.uk"},
            {L"a.b.c\"onclick=x", L"a.b.c\"onclick=x"},
            {L"<x.y.z>", L"<x.y.z>"},
            {L"  lead a  b", L"lead a b"},
            {L"x\u3000www.a.de", L"x\u3000<a href=\"http://www.a.de\">www.a.de</a>"},
            {L"", L""},
        };
        for (auto const& c : cases)
            EXPECT_EQ(YS::HTMLCreateLinks(std::wstring(c.text)), c.html);
    });
}

TEST(Markup, HtmlCreateLinksNarrow)
{
    UnderBothLocales([] {
        // Expectations cannot be copied from the wide table. Here a.b.c stays text but example.COM
        // is linked, with the final dot left outside the link. A quote ends the link in the x.com
        // case, and blanks are kept as they are.
        struct
        {
            char const* text;
            char const* html;
        } const cases[] = {
            {"see example.COM.", "see <a href=\"http://example.COM\">example.COM</a>."},
            {"www.site.org", "<a href=\"http://www.site.org\">www.site.org</a>"},
            {"x.co.uk", "x.co.uk"},
            {".co.uk", ".co.uk"},
            {"1.2.com", "1.2.com"},
            {"1.2.3", "1.2.3"},
            {"a.b.c", "a.b.c"},
            {"a..b.c", "a..b.c"},
            {"https://x.com", "<a href=\"https://x.com\">https://x.com</a>"},
            {"http://a.b", "<a href=\"http://a.b\">http://a.b</a>"},
            {"a.b.c\"onclick=x", "a.b.c\"onclick=x"},
            {"x.com\"onclick=x", "<a href=\"http://x.com\">x.com</a>\"onclick=x"},
            {"  a\t\tb  <'>", "  a\t\tb  <'>"},
            {"end .", "end ."},
            {"", ""},
        };
        for (auto const& c : cases)
            EXPECT_EQ(YS::HTMLCreateLinks(std::string(c.text)), c.html);
    });
}
