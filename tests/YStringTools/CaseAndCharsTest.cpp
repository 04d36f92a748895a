/*
 * Covers case conversion, character classes, accent folding and the removal of ASCII punctuation,
 * in narrow and wide text. The AZ forms change Latin letters only, while the general wide forms
 * also convert accented, Greek, Cyrillic and supplementary-plane letters. Narrow text is handled
 * byte by byte, so UTF-8 sequences must come through intact. Several cases use characters directly
 * beside a range, where an off-by-one comparison would show.
 */
#include "YStringTools/YStringTools.h"

#include <gtest/gtest.h>

TEST(Case, AsciiFormsTouchOnlyLatinLetters)
{
    EXPECT_EQ(YStringTools::ToLowerCaseAZ(std::string("Hello World 42")), "hello world 42");
    EXPECT_EQ(YStringTools::ToUpperCaseAZ(std::string("abc-xyz")), "ABC-XYZ");
    // These four characters sit directly outside the two letter ranges: '@' and '[' around A to Z,
    // '`' and '{' around a to z.
    EXPECT_EQ(YStringTools::ToLowerCaseAZ(std::string("@[`{")), "@[`{");
    EXPECT_EQ(YStringTools::ToUpperCaseAZ(std::string("@[`{")), "@[`{");
    EXPECT_EQ(YStringTools::ToLowerCaseAZ(std::wstring(L"\u00C4B")), L"\u00C4b");
    EXPECT_EQ(YStringTools::ToLowerCaseAZ(std::string("\xC3\x84"
                                                      "B")),
              "\xC3\x84"
              "b");
    EXPECT_EQ(YStringTools::ToLowerCase(std::wstring(L"\u00C4B")), L"\u00E4b");
}

TEST(Case, OutputFormsResizeAndWorkInPlace)
{
    // The old content is longer than the result, so leftover characters would show if the output
    // were not shortened.
    std::string out = "a much longer text";
    EXPECT_EQ(&YStringTools::ToUpperCaseAZ(std::string("ab"), out), &out);
    EXPECT_EQ(out, "AB");
    std::wstring text = L"MiXeD \u00C9T\u00C9";
    // Source and destination are the same string, so the conversion must not clear or overwrite
    // text it has yet to read.
    YStringTools::ToLowerCase(text, text);
    EXPECT_EQ(text, L"mixed \u00E9t\u00E9");
    YStringTools::ToUpperCase(text, text);
    EXPECT_EQ(text, L"MIXED \u00C9T\u00C9");
    std::wstring ascii = L"abc";
    YStringTools::ToUpperCaseAZ(ascii, ascii);
    EXPECT_EQ(ascii, L"ABC");
    std::string narrow = "x\xC3\xA9Y";
    YStringTools::ToLowerCase(narrow, narrow, std::locale::classic());
    EXPECT_EQ(narrow, "x\xC3\xA9y");
    // The lone byte 0xE9 stays as it is, although it would be an accented letter in Latin-1.
    EXPECT_EQ(YStringTools::ToUpperCase(std::string("a\xE9z")), "A\xE9Z");
}

TEST(Case, WideFoldingKeepsLengthAndHandlesAllPlanes)
{
    std::wstring text = L"\u0391\u0392\u0393 \u0410\u0411 \U00010400 \u4E2D Z";
    std::wstring lower = YStringTools::ToLowerCase(text);
    EXPECT_EQ(lower, L"\u03B1\u03B2\u03B3 \u0430\u0431 \U00010428 \u4E2D z");
    // Going back to upper case restores the text because each cased letter in it started as upper
    // case.
    EXPECT_EQ(YStringTools::ToUpperCase(lower), text);
    EXPECT_EQ(lower.size(), text.size());
    // Code points with multi-character foldings stay one character.
    EXPECT_EQ(YStringTools::ToUpperCase(std::wstring(L"\u00DF")).size(), 1u);
}

TEST(Case, SingleCharactersAndIsUpperAZ)
{
    EXPECT_EQ(YStringTools::ToLower(L'A'), L'a');
    EXPECT_EQ(YStringTools::ToLower(L'1'), L'1');
    EXPECT_EQ(YStringTools::ToLower(L'\u00C9'), L'\u00E9');
    EXPECT_EQ(YStringTools::ToUpper(L'\u00E9'), L'\u00C9');
    EXPECT_EQ(YStringTools::ToUpper(L'z'), L'Z');
    // The test is for the absence of a to z, not the presence of capitals. That is why empty text,
    // digits and lower-case umlauts pass.
    EXPECT_TRUE(YStringTools::IsUpperAZ(std::string()));
    EXPECT_TRUE(YStringTools::IsUpperAZ(std::string("ABC1")));
    EXPECT_TRUE(YStringTools::IsUpperAZ(std::wstring(L"\u00E4\u00F6")));
    EXPECT_FALSE(YStringTools::IsUpperAZ(std::string("aBC")));
    EXPECT_FALSE(YStringTools::IsUpperAZ(std::wstring(L"ABc")));
}

TEST(Chars, Classes)
{
    // Empty text fails here and in IsNumeric but passes IsASCII, so callers can't assume one rule
    // for empty input.
    EXPECT_FALSE(YStringTools::ContainsOnly(std::string(), '/'));
    EXPECT_TRUE(YStringTools::ContainsOnly(std::string("///"), '/'));
    EXPECT_FALSE(YStringTools::ContainsOnly(std::wstring(L"//a"), L'/'));
    EXPECT_FALSE(YStringTools::ContainsNumber(std::string("abc")));
    EXPECT_TRUE(YStringTools::ContainsNumber(std::string("a1")));
    EXPECT_FALSE(YStringTools::ContainsNumber(std::wstring(L"\uFF11\u0661")));
    EXPECT_FALSE(YStringTools::IsNumeric(std::string(), false));
    // With the flag true only digits pass. With false, '-' and '.' pass too, in any number and
    // position, so "--.." counts as numeric and a true result doesn't mean the text can be parsed.
    EXPECT_TRUE(YStringTools::IsNumeric(std::string("12"), true));
    EXPECT_TRUE(YStringTools::IsNumeric(std::wstring(L"12"), false));
    EXPECT_FALSE(YStringTools::IsNumeric(std::string("-1.5"), true));
    EXPECT_TRUE(YStringTools::IsNumeric(std::string("-1.5"), false));
    EXPECT_TRUE(YStringTools::IsNumeric(std::string("--.."), false));
    EXPECT_FALSE(YStringTools::IsNumeric(std::string("1 2"), false));
    EXPECT_FALSE(YStringTools::IsNumeric(std::string("\xD9\xA1"), false));
    EXPECT_TRUE(YStringTools::IsASCII(std::wstring()));
    EXPECT_FALSE(YStringTools::IsASCII(std::wstring(L"caf\u00E9")));
    // Where wchar_t is signed this value is negative, and a plain "less than 128" comparison would
    // take it for ASCII.
    EXPECT_FALSE(YStringTools::IsASCII(std::wstring(1, static_cast<wchar_t>(-1))));
}

TEST(Chars, AccentFolding)
{
    // Folding can lengthen the text: these five characters become eight, since the sharp s and
    // both ligatures give two letters each.
    EXPECT_EQ(YStringTools::FindAndReplaceAccentedChars(L"\u00C5\u00E9\u00DF\u0152\u0153"), L"AessOEoe");
    EXPECT_EQ(YStringTools::FindAndReplaceAccentedChars(L"\u00F0\u00FE\u00D7 \u4E2D\U0001F600"),
              L"\u00F0\u00FE\u00D7 \u4E2D\U0001F600");
    EXPECT_EQ(YStringTools::FindAndReplaceAccentedChars(L"Cr\u00E8me br\u00FBl\u00E9e, \u0141\u00F3d\u017A"),
              L"Creme brulee, Lodz");
    // Only the capital of this pair is folded; the small letter U+0180 stays.
    EXPECT_EQ(YStringTools::FindAndReplaceAccentedChars(L"\u0243\u0180"), L"B\u0180");
    // Every folded character becomes one or two ASCII letters: the 264 of the table and U+0243.
    int foldedCount = 0;
    for (wchar_t ch = 0x80; ch < 0x2000; ++ch)
    {
        std::wstring folded = YStringTools::FindAndReplaceAccentedChars(std::wstring(1, ch));
        // A character that comes back unchanged has no folding and is not counted.
        if (folded == std::wstring(1, ch))
            continue;
        ++foldedCount;
        ASSERT_LE(folded.size(), 2u) << std::hex << ch;
        for (wchar_t c : folded)
            ASSERT_TRUE((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z')) << std::hex << ch;
    }
    // The exact total catches an entry that is lost or added, which the shape checks in the loop
    // would miss.
    EXPECT_EQ(foldedCount, 265);
}

TEST(Chars, RemoveNonAlphanumericAscii)
{
    // The flag decides about blanks only: false keeps the space, true drops it, and punctuation
    // goes either way.
    EXPECT_EQ(YStringTools::FindAndRemoveNonAlphanumericCharsASCII(L"a-b c!", false), L"ab c");
    EXPECT_EQ(YStringTools::FindAndRemoveNonAlphanumericCharsASCII(L"a-b c!", true), L"abc");
    // The listed punctuation borders the digit and letter ranges, so each range end is checked.
    // Characters above ASCII are kept, including the ideographic space, which survives even when
    // the flag removes the tab.
    EXPECT_EQ(YStringTools::FindAndRemoveNonAlphanumericCharsASCII(L"\u00E9\u3000\t/:@[`{~\x7F", false),
              L"\u00E9\u3000\t");
    EXPECT_EQ(YStringTools::FindAndRemoveNonAlphanumericCharsASCII(L"\u00E9\u3000\t09AZaz", true),
              L"\u00E9\u300009AZaz");
}
