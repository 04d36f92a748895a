/*
 * Checks the conversions between UTF-8 and wide text that report failure through their result.
 * Whole strings go through an output parameter that must keep its old content on failure, and the
 * single-character form returns how many bytes it used. The expected values need a wchar_t that
 * holds a whole code point, as on Linux.
 */
#include "YStringTools/YStringTools.h"

#include <gtest/gtest.h>

namespace
{
// é, 中 and an emoji beside plain ASCII, as UTF-8 bytes and as code points.
struct NamePair
{
    char const* narrow;
    wchar_t const* wide;
};
// The empty pair matters too: converting nothing must succeed and give an empty string, not count
// as a failure.
NamePair const kNames[] = {
    {"IMG_0001.heic", L"IMG_0001.heic"},
    {"caf\xC3\xA9.heic", L"caf\u00E9.heic"},
    {"\xE4\xB8\xAD\xE6\x96\x87.jpg", L"\u4E2D\u6587.jpg"},
    {"\xF0\x9F\x98\x80 smile.heic", L"\U0001F600 smile.heic"},
    {"", L""},
};
} // namespace

TEST(BasicConversion, FileNamesRoundTripUnchanged)
{
    for (auto const& name : kNames)
    {
        std::wstring wide;
        ASSERT_TRUE(YStringTools::StrToWStr(std::string(name.narrow), wide)) << name.narrow;
        EXPECT_EQ(wide, name.wide);
        std::string narrow;
        ASSERT_TRUE(YStringTools::WStrToStr(wide, narrow));
        EXPECT_EQ(narrow, name.narrow);
    }
}

TEST(BasicConversion, WideTextNeedingMoreBytesThanCharactersIsNotCut)
{
    // Every character takes three or four bytes: the whole text must come out.
    std::wstring wide(1000, L'\u4E2D');
    wide += L"\U0001F600";
    std::string narrow;
    ASSERT_TRUE(YStringTools::WStrToStr(wide, narrow));
    // 1000 characters of three bytes and one of four make 3004. The last seven bytes, from 2997,
    // are the final two characters, which would be missing if the output were sized by character
    // count.
    EXPECT_EQ(narrow.size(), 3004u);
    EXPECT_EQ(narrow.substr(2997), "\xE4\xB8\xAD\xF0\x9F\x98\x80");
}

TEST(BasicConversion, StopsAtEmbeddedNul)
{
    std::string narrow;
    // The explicit length 5 keeps the null inside the string; a bare literal would already end
    // there.
    ASSERT_TRUE(YStringTools::WStrToStr(std::wstring(L"ab\0cd", 5), narrow));
    EXPECT_EQ(narrow, "ab");
    std::wstring wide;
    ASSERT_TRUE(YStringTools::StrToWStr(std::string("ab\0cd", 5), wide));
    EXPECT_EQ(wide, L"ab");
}

TEST(BasicConversion, FailuresLeaveTheOutputUnchanged)
{
    std::string narrow = "kept";
    EXPECT_FALSE(YStringTools::WStrToStr(std::wstring{L'A', static_cast<wchar_t>(0xD800)}, narrow));
    // The last valid code point is 0x10FFFF, so this is the first value past the range. The line
    // above uses a lone surrogate.
    EXPECT_FALSE(YStringTools::WStrToStr(std::wstring{static_cast<wchar_t>(0x110000)}, narrow));
    EXPECT_EQ(narrow, "kept");
    std::wstring wide = L"kept";
    // In order: a wrong second byte, a sequence cut short, an encoded surrogate, an overlong null,
    // a byte that cannot start a character, and a stray continuation byte.
    for (char const* bad : {"\xC3\x28", "\xE2\x82", "\xED\xA0\x80", "\xC0\x80", "\xFF", "a\x80"})
        EXPECT_FALSE(YStringTools::StrToWStr(bad, wide)) << bad;
    EXPECT_EQ(wide, L"kept");
}

TEST(BasicConversion, SingleCharacters)
{
    std::string narrow;
    ASSERT_TRUE(YStringTools::WStrToStr(L'\u00E9', narrow));
    EXPECT_EQ(narrow, "\xC3\xA9");
    EXPECT_FALSE(YStringTools::WStrToStr(static_cast<wchar_t>(0xDFFF), narrow));
    EXPECT_EQ(narrow, "\xC3\xA9");

    wchar_t ch = 0;
    // Only the first character is taken: 4 of the 7 bytes are used. Zero means no character could
    // be read.
    EXPECT_EQ(YStringTools::StrToWStr("\xF0\x9F\x98\x80xyz", 7, ch), 4);
    EXPECT_EQ(ch, static_cast<wchar_t>(0x1F600));
    EXPECT_EQ(YStringTools::StrToWStr("Ab", 2, ch), 1);
    EXPECT_EQ(ch, L'A');
    EXPECT_EQ(YStringTools::StrToWStr("\xE4\xB8\xAD", 2, ch), 0); // cut short by the count
    EXPECT_EQ(YStringTools::StrToWStr("\x80", 1, ch), 0);
    EXPECT_EQ(YStringTools::StrToWStr("", 1, ch), 0);
}
