/*
 * Converts between UTF-8 and wide text, maps letter case and answers a few locale queries in the
 * Win32 manner. Wide characters are whole code points here, not UTF-16 units, so no surrogate
 * pairs are made or joined. Locale answers come from the environment through LocaleValue as UTF-8
 * text or a number, and CopyOut gives them the usual size query and buffer checks. GetLocaleInfoW
 * passes its text through MultiByteToWideChar first.
 */
#include "win32/Text.h"
#include "win32/Time.h"

#include "core/Utf.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <wctype.h>

namespace
{
using core::utf::IsScalar;
using core::utf::kReplacement;

// The ANSI, OEM and thread code pages all mean UTF-8 here; any other page makes the conversions
// fail.
bool IsUtf8CodePage(UINT codePage)
{
    return codePage == CP_UTF8 || codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP;
}

locale_t CaseLocale()
{
    // Made once, on first use, and kept for the life of the process, so case mapping does not
    // depend on setlocale. It is null when the system has no C.UTF-8 locale, and MapCase then
    // leaves characters beyond ASCII as they are.
    static locale_t const locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// Maps in place, one character to one character, so the length never changes. Values that are not
// Unicode scalars stay untouched. The text needs no NUL, since length alone bounds the loop.
template <bool Lower> DWORD MapCase(LPWSTR text, DWORD length)
{
    if (!text)
        return 0;
    for (DWORD i = 0; i < length; ++i)
    {
        wchar_t ch = text[i];
        if (ch < 0x80)
        {
            // ASCII letters differ by 32 between the cases ('A' is 65, 'a' is 97), so they need no
            // locale lookup.
            if (Lower && ch >= L'A' && ch <= L'Z')
                text[i] = static_cast<wchar_t>(ch + 32);
            else if (!Lower && ch >= L'a' && ch <= L'z')
                text[i] = static_cast<wchar_t>(ch - 32);
        }
        else if (locale_t locale = CaseLocale(); locale && IsScalar(static_cast<char32_t>(ch)))
            text[i] = static_cast<wchar_t>(Lower ? towlower_l(static_cast<wint_t>(ch), locale)
                                                 : towupper_l(static_cast<wint_t>(ch), locale));
    }
    return length;
}

// The user's numeric locale name as the environment gives it.
std::string NumericLocaleName()
{
    // The POSIX order of precedence: LC_ALL overrides the category, which overrides LANG. An empty
    // variable counts as unset.
    for (char const* name : {"LC_ALL", "LC_NUMERIC", "LANG"})
    {
        char const* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "C";
}

bool NumericLocaleText(LCTYPE type, std::string& text, std::string const& name = NumericLocaleName())
{
    text.clear();
    locale_t locale = newlocale(LC_NUMERIC_MASK, name.empty() ? "C" : name.c_str(), static_cast<locale_t>(nullptr));
    if (locale)
    {
        char const* value = nl_langinfo_l(type == LOCALE_STHOUSAND ? THOUSEP : RADIXCHAR, locale);
        // The text belongs to the locale object, so it must be copied before freelocale.
        if (value)
            text = value;
        freelocale(locale);
    }
    // Reached when the locale cannot be made or has no separator. The "C" locale has an empty
    // thousands separator, so "," is the answer there.
    if (text.empty())
        text = type == LOCALE_STHOUSAND ? "," : ".";
    return true;
}

// The answer as UTF-8 text, or as a number when the type asks for LOCALE_RETURN_NUMBER.
bool LocaleValue(LCTYPE type, std::string& text, bool& isNumber, DWORD& number)
{
    bool const asNumber = (type & LOCALE_RETURN_NUMBER) != 0;
    // The modifier flags are removed before the switch, which compares plain types.
    LCTYPE const base = type & ~(LOCALE_RETURN_NUMBER | LOCALE_NOUSEROVERRIDE);
    isNumber = false;
    switch (base)
    {
    case LOCALE_STHOUSAND:
    case LOCALE_SDECIMAL:
        // Separators have no numeric form, so asking for a number fails.
        return !asNumber && NumericLocaleText(base, text);
    case LOCALE_SSHORTDATE: {
        std::wstring picture = platform::LocaleShortDatePicture();
        text.clear();
        for (wchar_t ch : picture)
            core::utf::AppendUtf8(text, static_cast<char32_t>(ch));
        return !asNumber;
    }
    case LOCALE_IFIRSTDAYOFWEEK:
        number = platform::LocaleFirstDayOfWeek();
        isNumber = asNumber;
        // The text is filled even when a number is asked for; isNumber tells the caller which of
        // the two to copy.
        text = std::to_string(number);
        return true;
    default:
        return false;
    }
}

// Copies a result of `needed` units (NUL counted) into a caller's buffer of `count` units.
template <class C> int CopyOut(C const* value, int needed, C* data, int count)
{
    // A count of 0 asks for the size and is answered before data is looked at, so data may be null
    // then.
    if (count == 0)
        return needed;
    if (!data || count < 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (count < needed)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(data, value, sizeof(C) * static_cast<std::size_t>(needed));
    return needed;
}
} // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH multiByteStr, int multiByteCount, LPWSTR wideCharStr,
                        int wideCharCount)
{
    // A count of -1 means NUL-terminated text; 0 and other negative counts are errors. The output
    // pointer may be null only when its count is 0, which asks for the size.
    if (!IsUtf8CodePage(codePage) || !multiByteStr || multiByteCount == 0 || multiByteCount < -1 || wideCharCount < 0 ||
        (wideCharCount > 0 && !wideCharStr))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the NUL is converted and counted too: "abc" gives 4. With an explicit count of 3 the
    // result is 3 and no NUL is added.
    std::size_t n = multiByteCount == -1 ? std::strlen(multiByteStr) + 1 : static_cast<std::size_t>(multiByteCount);
    auto const* p = reinterpret_cast<unsigned char const*>(multiByteStr);
    auto const* end = p + n;
    std::size_t written = 0;
    while (p < end)
    {
        core::utf::Decoded const d = core::utf::DecodeUtf8(p, end);
        char32_t ch = d.value;
        int length = d.length;
        if (d.status != core::utf::Status::ok)
        {
            // Strict callers get an error at the first broken sequence. Otherwise one replacement
            // character is written and decoding goes on at the very next byte, so a valid
            // character right after a broken lead byte is not lost.
            if (flags & MB_ERR_INVALID_CHARS)
            {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            ch = kReplacement;
            length = 1;
        }
        p += length;
        if (wideCharCount > 0)
        {
            // Characters already written stay in the buffer when the space runs out, so its
            // content must not be used after a 0 result.
            if (written >= static_cast<std::size_t>(wideCharCount))
            {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            wideCharStr[written] = static_cast<wchar_t>(ch);
        }
        ++written;
        if (written > 0x7FFFFFFF)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    return static_cast<int>(written);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wideCharStr, int wideCharCount, LPSTR multiByteStr,
                        int multiByteCount, LPCCH defaultChar, LPBOOL usedDefaultChar)
{
    // As in Win32, CP_UTF8 may not be combined with a default character or its used flag; the
    // other accepted pages may.
    if (!IsUtf8CodePage(codePage) || !wideCharStr || wideCharCount == 0 || wideCharCount < -1 || multiByteCount < 0 ||
        (multiByteCount > 0 && !multiByteStr) || (codePage == CP_UTF8 && (defaultChar || usedDefaultChar)))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (usedDefaultChar)
        *usedDefaultChar = FALSE;
    std::size_t n = wideCharCount == -1 ? std::wcslen(wideCharStr) + 1 : static_cast<std::size_t>(wideCharCount);
    std::size_t written = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        auto ch = static_cast<char32_t>(wideCharStr[i]);
        // Surrogates and values above 0x10FFFF have no UTF-8 form.
        if (!IsScalar(ch))
        {
            if (flags & WC_ERR_INVALID_CHARS)
            {
                SetLastError(ERROR_NO_UNICODE_TRANSLATION);
                return 0;
            }
            ch = kReplacement;
        }
        char bytes[4];
        int length = core::utf::EncodeUtf8(ch, bytes);
        if (multiByteCount > 0)
        {
            // The whole character must fit, so none is cut in half: a two-byte letter with one
            // byte of room left is an error.
            if (written + static_cast<std::size_t>(length) > static_cast<std::size_t>(multiByteCount))
            {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            std::memcpy(multiByteStr + written, bytes, static_cast<std::size_t>(length));
        }
        written += static_cast<std::size_t>(length);
        if (written > 0x7FFFFFFF)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    return static_cast<int>(written);
}

DWORD CharLowerBuffW(LPWSTR text, DWORD length)
{
    return MapCase<true>(text, length);
}

DWORD CharUpperBuffW(LPWSTR text, DWORD length)
{
    return MapCase<false>(text, length);
}

// The locale id is ignored; the answer follows the environment.
int GetLocaleInfoA(LCID /*locale*/, LCTYPE type, LPSTR data, int dataCount)
{
    std::string text;
    bool isNumber = false;
    DWORD number = 0;
    if (!LocaleValue(type, text, isNumber, number))
    {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // The number is copied as raw bytes, so the buffer must hold at least 4 and gets no NUL.
    if (isNumber)
        return CopyOut(reinterpret_cast<char const*>(&number), static_cast<int>(sizeof(DWORD)), data, dataCount);
    return CopyOut(text.c_str(), static_cast<int>(text.size()) + 1, data, dataCount);
}

int GetLocaleInfoW(LCID /*locale*/, LCTYPE type, LPWSTR data, int dataCount)
{
    std::string text;
    bool isNumber = false;
    DWORD number = 0;
    if (!LocaleValue(type, text, isNumber, number))
    {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (isNumber)
    {
        // The DWORD takes the room of sizeof(DWORD) / sizeof(wchar_t) characters (one here).
        wchar_t value[1] = {static_cast<wchar_t>(number)};
        return CopyOut(value, static_cast<int>(sizeof(DWORD) / sizeof(wchar_t)), data, dataCount);
    }
    // Each UTF-8 byte yields at most one wide character, so the byte length plus the NUL is always
    // room enough.
    std::wstring wide(text.size() + 1, L'\0');
    int count = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
    if (count <= 0)
        return 0;
    return CopyOut(wide.c_str(), count, data, dataCount);
}

// Uses the locale named by the caller instead of the environment; an empty name means "C".
std::string platform::LocaleNumericText(std::string const& posixLocale, bool thousands)
{
    std::string text;
    NumericLocaleText(thousands ? LOCALE_STHOUSAND : LOCALE_SDECIMAL, text, posixLocale);
    return text;
}
