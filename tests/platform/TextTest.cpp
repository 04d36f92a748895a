/*
 * Checks conversion between UTF-8 and wide text, case mapping in place, and the locale answers for
 * separators and dates. The conversions and locale queries share one convention: the result counts
 * the terminating NUL when it is part of the output, and 0 means failure with the reason in
 * GetLastError. Wide characters here hold a whole code point, so no surrogate pairs appear in
 * valid text.
 */
#include "win32/Text.h"
#include "win32/Time.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

TEST(PlatformText, Utf8CodePagesRoundTrip)
{
    // Characters of one, two, three and four bytes; all three code pages below must treat them as
    // UTF-8.
    char const* text = "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80";
    for (UINT cp : {CP_UTF8, CP_ACP, CP_OEMCP})
    {
        // A null buffer of size 0 asks for the size needed, and length -1 counts the NUL in.
        int n = MultiByteToWideChar(cp, 0, text, -1, nullptr, 0);
        ASSERT_EQ(n, 9); // 8 characters and the NUL
        std::wstring wide(static_cast<std::size_t>(n), L'\0');
        ASSERT_EQ(MultiByteToWideChar(cp, 0, text, -1, &wide[0], n), n);
        EXPECT_EQ(wide, std::wstring(L"caf\u00E9 \u4E2D \U0001F600", 9));
        int m = WideCharToMultiByte(cp, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string narrow(static_cast<std::size_t>(m), '\0');
        ASSERT_EQ(WideCharToMultiByte(cp, 0, wide.c_str(), -1, &narrow[0], m, nullptr, nullptr), m);
        EXPECT_STREQ(narrow.c_str(), text);
    }
}

TEST(PlatformText, InvalidInputIsReplacedOrRefused)
{
    wchar_t out[8] = {};
    // The literal is split because "\xFFb" would be read as one hex escape.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0,
                                  "a\xFF"
                                  "b",
                                  3, out, 8),
              3);
    EXPECT_EQ(out[1], static_cast<wchar_t>(0xFFFD));
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, out, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    // A surrogate on its own is no character: it becomes the three bytes of U+FFFD, so 1 + 3 = 4,
    // or is refused under the strict flag.
    wchar_t const lone[] = {L'a', static_cast<wchar_t>(0xD800)};
    char bytes[8] = {};
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, 2, bytes, 8, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(bytes, 4), "a\xEF\xBF\xBD");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 2, bytes, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    // U+4E2D needs three bytes and the buffer has two.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u4E2D", 1, bytes, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 1, out, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(PlatformText, CaseMapping)
{
    // Mapping is one character to one, in place: U+0130 becomes a plain i, and the sharp s stays,
    // so the length remains 8.
    std::wstring text = L"Ab\u00C9\u00E9\u03B1\u0130\u00DFz";
    EXPECT_EQ(CharLowerBuffW(&text[0], static_cast<DWORD>(text.size())), text.size());
    EXPECT_EQ(text, L"ab\u00E9\u00E9\u03B1i\u00DFz");
    // Only the first three characters are raised; the U+00E9 after them stays small.
    EXPECT_EQ(CharUpperBuffW(&text[0], 3), 3u);
    EXPECT_EQ(text, L"AB\u00C9\u00E9\u03B1i\u00DFz");
}

TEST(PlatformText, ThousandsSeparator)
{
    char sep[8] = {};
    int n = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, sep, 8);
    ASSERT_GE(n, 2);
    EXPECT_EQ(n, static_cast<int>(std::string(sep).size()) + 1);
    wchar_t wsep[8] = {};
    EXPECT_GE(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, wsep, 8), 2);
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, 0x1234, sep, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

TEST(PlatformText, DateLocaleAnswers)
{
    wchar_t picture[32] = {};
    int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, picture, 32);
    ASSERT_GT(n, 1);
    EXPECT_EQ(std::wstring(picture), platform::LocaleShortDatePicture());
    char narrow[32] = {};
    // The narrow count is in bytes, so it equals the wide one only while the picture is ASCII.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, narrow, 32), n);

    // 99 is no day number, so a call that left it untouched would show. With LOCALE_RETURN_NUMBER
    // the buffer receives a DWORD, yet its size is still given in wide characters.
    DWORD first = 99;
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK | LOCALE_RETURN_NUMBER,
                             reinterpret_cast<LPWSTR>(&first), sizeof(first) / sizeof(wchar_t)),
              static_cast<int>(sizeof(first) / sizeof(wchar_t)));
    EXPECT_EQ(first, platform::LocaleFirstDayOfWeek());
    char text[4] = {};
    // Without the number flag the same answer is text: one digit and the NUL.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK, text, 4), 2);
    EXPECT_EQ(text[0], static_cast<char>('0' + first));
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, text, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}
