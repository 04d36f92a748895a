/*
 * Splits command lines into parameters, cuts out a quoted program path and trims blanks, quotes
 * and path separators. The splitter understands escaped quotes, while the path cutter simply takes
 * what lies between the first two quotes. One test chains splitting, trimming and number or bool
 * conversion as a caller would. The trimming functions differ in whether they remove one character
 * or a whole run, and several are also run with the same string as source and destination.
 */
#include "YStringTools/YStringTools.h"

#include <gtest/gtest.h>

using Params = std::vector<std::wstring>;

// A quote opens a quoted parameter only where a parameter starts; in the middle, as in a"b, it is
// plain text. The closing quote ends the parameter even with no blank after it, so "ab"cd gives
// two. A missing closing quote takes the rest of the line, but a lone quote at the end adds
// nothing, whereas a closed empty pair adds an empty parameter.
TEST(CommandLine, EveryQuotingCase)
{
    struct
    {
        wchar_t const* line;
        Params expected;
    } const cases[] = {
        {L"", {}},
        {L" \t\u3000 ", {}},
        {L"a b  c", {L"a", L"b", L"c"}},
        {L"a\tb\u3000\u3000c", {L"a", L"b", L"c"}},
        {L"a\r\nb", {L"a\r\nb"}}, // CR and LF are no blanks
        {L"\"a b\" c", {L"a b", L"c"}},
        {L"\"\" x", {L"", L"x"}},
        {L"\"\"", {L""}},
        {L"\"ab\"cd", {L"ab", L"cd"}},
        {L"a\"b c\"d", {L"a\"b", L"c\"d"}},
        {L"\"a\\\"b\" c", {L"a\"b", L"c"}},
        {L"\\\"a", {L"\\\"a"}},
        {L"\"a b\\\"", {L"a b\""}},
        {L"\"a\\\\\" b\"", {L"a\\\" b"}}, // a doubled backslash still escapes the quote
        {L"\"a\\b\"", {L"a\\b"}},         // no other escape
        {L"\"abc", {L"abc"}},
        {L"x \"abc", {L"x", L"abc"}},
        {L"\"", {}},
        {L"x \"", {L"x"}},
        {L"\"a\"\"b\"", {L"a", L"b"}},
        {L"\"\u4E2D \U0001F600\"\u3000caf\u00E9", {L"\u4E2D \U0001F600", L"caf\u00E9"}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(YStringTools::ExtractCommandLineParameters(c.line), c.expected) << "line: [" << c.line << "]";
}

TEST(CommandLine, ExportLineWithFourArguments)
{
    std::wstring line = L"  \"\\home\\user\\Photos\\IMG 0001.heic\" \"\\tmp\\out dir\\caf\u00E9.jpg\"  85 \"true\" ";
    // The backslashes in the paths stay because none of them stands before a quote.
    Params params = YStringTools::ExtractCommandLineParameters(line);
    ASSERT_EQ(params.size(), 4u);
    // The splitter has already removed the outer quotes, so this extra cleaning must leave the
    // values unchanged.
    for (auto& p : params)
        p = YStringTools::TrimDelimiters(YStringTools::Trim(p), L'"');
    EXPECT_EQ(params[0], L"\\home\\user\\Photos\\IMG 0001.heic");
    EXPECT_EQ(params[1], L"\\tmp\\out dir\\caf\u00E9.jpg");
    // The second argument differs from the expected 85, so the result must come from the text.
    EXPECT_EQ(YStringTools::StrTo<int>(params[2], 92), 85);
    EXPECT_TRUE(YStringTools::StrToBool(params[3]));
}

TEST(CommandLine, FullPathBetweenTheFirstTwoQuotes)
{
    struct
    {
        wchar_t const* line;
        wchar_t const* path;
    } const cases[] = {
        {L"\"C:\\Program Files\\app.exe\" /x", L"C:\\Program Files\\app.exe"},
        {L"app.exe /x", L""},
        {L"\"", L""},
        {L"app \"x", L""},
        {L"run \"a\\\"b\" c", L"a\\"},
        {L"\"\"", L""},
    };
    for (auto const& c : cases)
    {
        // Starting from "old" shows that a line without a quoted path clears the output instead of
        // keeping it.
        std::wstring out = L"old";
        EXPECT_EQ(YStringTools::ExtractFullPathFromWinCommandLine(c.line, out), c.path) << c.line;
    }
    std::wstring same = L"\"x y\" z";
    YStringTools::ExtractFullPathFromWinCommandLine(same, same);
    EXPECT_EQ(same, L"x y");
}

// Space, tab, CR, LF and the ideographic space count as blanks here, while the no-break space and
// vertical tab do not. CR and LF are thus trimmed, though the command line splitter keeps them.
TEST(Trim, BlanksAtBothEnds)
{
    struct
    {
        wchar_t const* text;
        wchar_t const* left;
        wchar_t const* right;
        wchar_t const* both;
    } const cases[] = {
        {L"", L"", L"", L""},
        {L" \t\r\n", L"", L"", L""},
        {L"\t \r\na b\n\r \t", L"a b\n\r \t", L"\t \r\na b", L"a b"},
        {L" a ", L"a ", L" a", L"a"},
        {L"\u3000x\u3000", L"x\u3000", L"\u3000x", L"x"},
        {L"\u00A0x\v", L"\u00A0x\v", L"\u00A0x\v", L"\u00A0x\v"},
    };
    for (auto const& c : cases)
    {
        EXPECT_EQ(YStringTools::TrimLeft(std::wstring(c.text)), c.left);
        EXPECT_EQ(YStringTools::TrimRight(std::wstring(c.text)), c.right);
        EXPECT_EQ(YStringTools::Trim(std::wstring(c.text)), c.both);
    }
    EXPECT_EQ(YStringTools::Trim(std::string("\t \r\na b\n\r \t")), "a b");
    // Narrow text is not decoded, so the UTF-8 bytes of the ideographic space stay.
    EXPECT_EQ(YStringTools::Trim(std::string("\xE3\x80\x80x")), "\xE3\x80\x80x");
    EXPECT_EQ(YStringTools::TrimLeft(std::string(" a ")), "a ");
    EXPECT_EQ(YStringTools::TrimRight(std::string(" a ")), " a");
    std::wstring inPlace = L"  p  ";
    EXPECT_EQ(&YStringTools::Trim(inPlace, inPlace), &inPlace);
    EXPECT_EQ(inPlace, L"p");
}

// At most one delimiter goes from each end, and each end is handled on its own. A lone quote
// serves as both ends and must be removed just once, leaving empty text.
TEST(Trim, Delimiters)
{
    struct
    {
        wchar_t const* text;
        wchar_t const* result;
    } const cases[] = {
        {L"\"abc\"", L"abc"}, {L"\"abc", L"abc"},       {L"abc\"", L"abc"}, {L"\"\"", L""},
        {L"\"", L""},         {L"\"\"x\"\"", L"\"x\""}, {L"", L""},         {L"abc", L"abc"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(YStringTools::TrimDelimiters(std::wstring(c.text), L'"'), c.result) << c.text;
    EXPECT_EQ(YStringTools::TrimDelimiters(std::string("'a'"), '\''), "a");
}

TEST(Trim, PathCharacters)
{
    EXPECT_EQ(YStringTools::StripLastChar(L"C:\\dir\\", L'\\'), L"C:\\dir");
    EXPECT_EQ(YStringTools::StripLastChar(L"C:\\dir\\\\", L'\\'), L"C:\\dir\\");
    EXPECT_EQ(YStringTools::StripLastChar(L"", L'\\'), L"");
    std::wstring path = L"a\\";
    YStringTools::StripLastChar(path, path, L'\\');
    EXPECT_EQ(path, L"a");
    // The second call finds no backslash at the end and must change nothing.
    YStringTools::StripLastChar(path, path, L'\\');
    EXPECT_EQ(path, L"a");
    EXPECT_EQ(YStringTools::StripFirstChar(L"//a", L'/'), L"/a");
    EXPECT_EQ(YStringTools::StripFirstChar(L"a/", L'/'), L"a/");
    // The character is added only if it is not already last, and empty text receives it too, so an
    // empty path turns into a bare separator.
    EXPECT_EQ(YStringTools::AppendLastChar2(std::wstring(L"C:\\dir"), L'\\'), L"C:\\dir\\");
    EXPECT_EQ(YStringTools::AppendLastChar2(std::wstring(L"C:\\dir\\"), L'\\'), L"C:\\dir\\");
    EXPECT_EQ(YStringTools::AppendLastChar2(std::string(""), '/'), "/");
    EXPECT_EQ(YStringTools::EndBackSlash2(std::wstring()), L"\\");
    EXPECT_EQ(YStringTools::EndBackSlash2(std::string("x")), "x\\");
    // The whole trailing run goes, unlike StripLastChar, which takes one character per call.
    EXPECT_EQ(YStringTools::RemTrailing(std::string("a///"), '/'), "a");
    EXPECT_EQ(YStringTools::RemTrailing(std::string("///"), '/'), "");
    EXPECT_EQ(YStringTools::RemTrailing(std::wstring(L"a/b"), L'/'), L"a/b");
}
