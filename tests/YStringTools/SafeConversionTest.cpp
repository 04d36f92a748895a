/*
 * Pins the conversions between narrow and wide text through the code page, and the Safe variants
 * that fall back when the strict UTF-8 step fails. On bad input the Safe calls return replacement
 * characters or an empty string instead of throwing. Where the UTF-8 or locale step fails, an
 * error record names the function, the caller's tag and the step. The SafeConversion tests open a
 * LogCapture before converting, and a fresh one in each scope keeps the records of separate calls
 * apart.
 */
#include "LogCapture.h"
#include "YStringTools/YStringTools.h"
#include "exceptions/YException.h"

#include <clocale>
#include <gtest/gtest.h>

namespace
{
// True if at least one line holds the fragment, and false for an empty list. A substring search is
// needed for info lines taken from Lines, as they can start with a time stamp.
bool AnyLineContains(std::vector<std::wstring> const& lines, std::wstring const& fragment)
{
    for (auto const& line : lines)
        if (line.find(fragment) != std::wstring::npos)
            return true;
    return false;
}
} // namespace

TEST(CodePageConversion, Utf8IsTheCodePage)
{
    // The old content shows that converting empty text succeeds and also clears the output.
    std::wstring wide = L"old";
    EXPECT_TRUE(YStringTools::StrToWStr_OSLocale(std::string(), wide));
    EXPECT_EQ(wide, L"");
    std::string narrow = "old";
    EXPECT_TRUE(YStringTools::WStrToStr_OSLocale(std::wstring(), narrow));
    EXPECT_EQ(narrow, "");
    // The names hold two-, three- and four-byte sequences. A round trip alone would miss an error
    // made alike in both directions, so the wide form is also compared with StrToWStr.
    for (char const* name : {"caf\xC3\xA9.heic", "\xE4\xB8\xAD.jpg", "\xF0\x9F\x98\x80.heic"})
    {
        std::wstring w = YStringTools::StrToWStr_OSLocale(std::string(name));
        EXPECT_EQ(YStringTools::WStrToStr_OSLocale(w), name);
        EXPECT_EQ(w, YStringTools::StrToWStr(std::string(name)));
    }
    // The code page replaces what it cannot represent instead of failing.
    EXPECT_EQ(YStringTools::StrToWStr_OSLocale("a\xE9"
                                               "b"),
              L"a\uFFFDb");
    // A lone surrogate has no valid UTF-8 form, so EF BF BD, the encoding of U+FFFD, takes its
    // place.
    EXPECT_EQ(YStringTools::WStrToStr_OSLocale(std::wstring{L'a', static_cast<wchar_t>(0xD800)}), "a\xEF\xBF\xBD");
    // All four bytes are passed in, but the text ends at the embedded zero byte.
    EXPECT_EQ(YStringTools::StrToWStr_OSLocale(std::string("ab\0c", 4)), L"ab");
}

TEST(CodePageConversion, LocaleQuery)
{
    // A null locale name makes setlocale a pure query, so this test changes nothing for the tests
    // after it.
    EXPECT_EQ(YStringTools::GetLocale(), std::setlocale(LC_ALL, nullptr));
    EXPECT_EQ(YStringTools::SetLocaleTS(LC_NUMERIC, nullptr), std::setlocale(LC_NUMERIC, nullptr));
}

TEST(SafeConversion, AsciiAndUtf8PassWithoutLogging)
{
    testsupport::LogCapture capture;
    EXPECT_EQ(YStringTools::SafeStrToWStr("plain.heic", L"test"), L"plain.heic");
    EXPECT_EQ(YStringTools::SafeStrToWStr("caf\xC3\xA9 \xF0\x9F\x98\x80", L"test"), L"caf\u00E9 \U0001F600");
    EXPECT_EQ(YStringTools::SafeWStrToStr(L"caf\u00E9 \U0001F600", L"test"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(YStringTools::SafeStrToWStr_OSLocale("\xE4\xB8\xAD", "test"), L"\u4E2D");
    EXPECT_EQ(YStringTools::SafeWStrToStr_OSLocale(L"\u4E2D", "test"), "\xE4\xB8\xAD");
    EXPECT_TRUE(capture.Lines().empty());
}

TEST(SafeConversion, Utf8LookalikeFallsBackToTheCodePage)
{
    // Passes the structural test but is an overlong form: the UTF-8 step fails, the code page replaces.
    testsupport::LogCapture capture;
    // Each of the two rejected bytes gets its own U+FFFD, so the result has three characters.
    EXPECT_EQ(YStringTools::SafeStrToWStr("a\xC0\x80", L"exif"), L"a\uFFFD\uFFFD");
    auto errors = capture.Bare(LOG_CH_ERROR);
    // An assert and not an expect, because errors[0] must not be read from an empty list.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], L"SafeStrToWStr - FAILED - exif - utf8 to utf16");
    auto info = capture.Lines(LOG_CH_INFO);
    EXPECT_TRUE(AnyLineContains(info, L"Convert utf8 to utf16 - FAILED - bytes - 3 - of - 3"));
    EXPECT_TRUE(AnyLineContains(info, L"Convert utf8 to utf16 - FAILED - source illegal"));
}

TEST(SafeConversion, NonUtf8TextGivesEmptyThroughTheLocaleButConvertsThroughTheCodePage)
{
    // E9 opens a three-byte sequence, but the text ends there, so this is not UTF-8 and the UTF-8
    // step is not the one reported.
    std::string const latin1 = "caf\xE9";
    {
        testsupport::LogCapture capture;
        // The locale conversion fails on that byte and the whole result is empty: the readable
        // first three characters are lost too.
        EXPECT_EQ(YStringTools::SafeStrToWStr(latin1, L"unzip filename"), L"");
        auto errors = capture.Bare(LOG_CH_ERROR);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], L"SafeStrToWStr - FAILED - unzip filename - str to wstr");
        EXPECT_TRUE(AnyLineContains(capture.Lines(LOG_CH_INFO), L"Conversion failed - caf"));
    }
    {
        testsupport::LogCapture capture;
        // The same bytes through the code page keep those characters, replace the last byte and
        // log nothing.
        EXPECT_EQ(YStringTools::SafeStrToWStr_OSLocale(latin1, "x"), L"caf\uFFFD");
        EXPECT_TRUE(capture.Lines().empty());
    }
}

TEST(SafeConversion, WideValueBeyondUnicodeFallsBack)
{
    // One past the last code point, 0x10FFFF. A 32-bit wchar_t can hold it, but UTF-8 cannot
    // express it.
    std::wstring const bad = {L'a', static_cast<wchar_t>(0x110000)};
    {
        testsupport::LogCapture capture;
        // The failed UTF-8 step is logged once, then the fallback still delivers text with a
        // replacement character.
        EXPECT_EQ(YStringTools::SafeWStrToStr(bad, L"log"), "a\xEF\xBF\xBD");
        auto errors = capture.Bare(LOG_CH_ERROR);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], L"SafeWStrToStr - FAILED - log - utf16 to utf8");
    }
    {
        testsupport::LogCapture capture;
        EXPECT_EQ(YStringTools::SafeWStrToStr_OSLocale(bad, "log"), "a\xEF\xBF\xBD");
        EXPECT_TRUE(capture.Lines().empty());
    }
}
