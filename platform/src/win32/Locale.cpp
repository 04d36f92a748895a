/*
 * Answers Win32 locale queries from a fixed name table and the POSIX locales installed on the
 * system. LCIDToLocaleName turns a number into a name. GetLocaleInfoEx has Resolve map a name to
 * its table spelling and a POSIX locale, then passes the latter to platform helpers for
 * separators, date picture and first weekday. A null name or a default LCID goes through
 * EnvironmentLocaleName, which reads the environment anew on each call. Text results leave through
 * CopyOut, which applies the size-query and buffer rules.
 */
#include "win32/Locale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <locale.h>

namespace
{
// A non-null specific marks a neutral row and names another row of the table: "no" leads to
// "nb-NO". Lookups return pointers into this static table, so callers never free them.
struct LocaleEntry
{
    LCID lcid;
    wchar_t const* name;
    wchar_t const* specific; // a neutral name's default specific name; null for specific names
};

// Neutral LCIDs carry the primary language alone.
LocaleEntry const kLocales[] = {
    {0x0001, L"ar", L"ar-SA"},      {0x0002, L"bg", L"bg-BG"},   {0x0003, L"ca", L"ca-ES"},
    {0x0004, L"zh-Hans", L"zh-CN"}, {0x0005, L"cs", L"cs-CZ"},   {0x0006, L"da", L"da-DK"},
    {0x0007, L"de", L"de-DE"},      {0x0008, L"el", L"el-GR"},   {0x0009, L"en", L"en-US"},
    {0x000A, L"es", L"es-ES"},      {0x000B, L"fi", L"fi-FI"},   {0x000C, L"fr", L"fr-FR"},
    {0x000D, L"he", L"he-IL"},      {0x000E, L"hu", L"hu-HU"},   {0x000F, L"is", L"is-IS"},
    {0x0010, L"it", L"it-IT"},      {0x0011, L"ja", L"ja-JP"},   {0x0012, L"ko", L"ko-KR"},
    {0x0013, L"nl", L"nl-NL"},      {0x0014, L"no", L"nb-NO"},   {0x0015, L"pl", L"pl-PL"},
    {0x0016, L"pt", L"pt-BR"},      {0x0018, L"ro", L"ro-RO"},   {0x0019, L"ru", L"ru-RU"},
    {0x001A, L"hr", L"hr-HR"},      {0x001B, L"sk", L"sk-SK"},   {0x001D, L"sv", L"sv-SE"},
    {0x001E, L"th", L"th-TH"},      {0x001F, L"tr", L"tr-TR"},   {0x0022, L"uk", L"uk-UA"},
    {0x0024, L"sl", L"sl-SI"},      {0x0025, L"et", L"et-EE"},   {0x0026, L"lv", L"lv-LV"},
    {0x0027, L"lt", L"lt-LT"},      {0x002A, L"vi", L"vi-VN"},   {0x0039, L"hi", L"hi-IN"},
    {0x0401, L"ar-SA", nullptr},    {0x0402, L"bg-BG", nullptr}, {0x0403, L"ca-ES", nullptr},
    {0x0404, L"zh-TW", nullptr},    {0x0405, L"cs-CZ", nullptr}, {0x0406, L"da-DK", nullptr},
    {0x0407, L"de-DE", nullptr},    {0x0408, L"el-GR", nullptr}, {0x0409, L"en-US", nullptr},
    {0x040B, L"fi-FI", nullptr},    {0x040C, L"fr-FR", nullptr}, {0x040D, L"he-IL", nullptr},
    {0x040E, L"hu-HU", nullptr},    {0x040F, L"is-IS", nullptr}, {0x0410, L"it-IT", nullptr},
    {0x0411, L"ja-JP", nullptr},    {0x0412, L"ko-KR", nullptr}, {0x0413, L"nl-NL", nullptr},
    {0x0414, L"nb-NO", nullptr},    {0x0415, L"pl-PL", nullptr}, {0x0416, L"pt-BR", nullptr},
    {0x0418, L"ro-RO", nullptr},    {0x0419, L"ru-RU", nullptr}, {0x041A, L"hr-HR", nullptr},
    {0x041B, L"sk-SK", nullptr},    {0x041D, L"sv-SE", nullptr}, {0x041E, L"th-TH", nullptr},
    {0x041F, L"tr-TR", nullptr},    {0x0422, L"uk-UA", nullptr}, {0x0424, L"sl-SI", nullptr},
    {0x0425, L"et-EE", nullptr},    {0x0426, L"lv-LV", nullptr}, {0x0427, L"lt-LT", nullptr},
    {0x042A, L"vi-VN", nullptr},    {0x0439, L"hi-IN", nullptr}, {0x0804, L"zh-CN", nullptr},
    {0x0807, L"de-CH", nullptr},    {0x0809, L"en-GB", nullptr}, {0x080A, L"es-MX", nullptr},
    {0x080C, L"fr-BE", nullptr},    {0x0810, L"it-CH", nullptr}, {0x0813, L"nl-BE", nullptr},
    {0x0816, L"pt-PT", nullptr},    {0x0C07, L"de-AT", nullptr}, {0x0C09, L"en-AU", nullptr},
    {0x0C0A, L"es-ES", nullptr},    {0x0C0C, L"fr-CA", nullptr}, {0x1009, L"en-CA", nullptr},
    {0x100C, L"fr-CH", nullptr},    {0x1409, L"en-NZ", nullptr}, {0x1809, L"en-IE", nullptr},
    {0x4009, L"en-IN", nullptr},
};

// Compares without regard to case, so "DE-de" finds "de-DE". The lengths are matched first, which
// keeps the index within both strings.
bool SameName(std::wstring const& a, wchar_t const* b)
{
    std::size_t const n = std::wcslen(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
    {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    }
    return true;
}

LocaleEntry const* ByLcid(LCID lcid)
{
    for (auto const& entry : kLocales)
    {
        if (entry.lcid == lcid)
            return &entry;
    }
    return nullptr;
}

LocaleEntry const* ByName(std::wstring const& name)
{
    for (auto const& entry : kLocales)
    {
        if (SameName(name, entry.name))
            return &entry;
    }
    return nullptr;
}

// LC_ALL wins over LANG, and a variable set to nothing counts as unset: an empty LC_ALL with
// LANG=fr_FR.UTF-8 gives the latter.
std::string EnvironmentLocale()
{
    for (char const* variable : {"LC_ALL", "LANG"})
    {
        char const* value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return "C";
}

// Follows the Win32 convention for returned text: a count of 0 asks for the size, and the result
// includes the terminator. "en-US" needs 6, so a count of 5 fails with ERROR_INSUFFICIENT_BUFFER
// and writes nothing, rather than cutting the text short.
template <class C> int CopyOut(std::basic_string<C> const& text, C* out, int count)
{
    int const needed = static_cast<int>(text.size()) + 1;
    if (count == 0)
        return needed;
    // Checked after the size query, because a null buffer is legal when count is 0.
    if (!out || count < 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (count < needed)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, text.c_str(), sizeof(C) * static_cast<std::size_t>(needed));
    return needed;
}

// Opening the locale is the test itself: newlocale fails when the system lacks the data. The
// object is released at once, as callers keep just the name.
bool Installed(std::string const& posix)
{
    locale_t const locale = newlocale(LC_ALL_MASK, posix.c_str(), static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        return false;
    freelocale(locale);
    return true;
}

// The canonical name and the POSIX locale behind a locale name; false for an unknown or uninstalled one.
bool Resolve(LPCWSTR localeName, std::wstring& name, std::string& posix)
{
    // Null means the environment's locale, while an empty string is the invariant locale and skips
    // the table.
    std::wstring const asked = localeName ? std::wstring(localeName) : platform::EnvironmentLocaleName();
    if (asked.empty())
    {
        name.clear();
        posix = "C";
        return true;
    }
    LocaleEntry const* entry = ByName(asked);
    if (!entry)
        return false;
    // The name handed back stays neutral if a neutral one was asked for, but the POSIX locale
    // needs a region. "de" gives the name "de" and the locale "de_DE.UTF-8".
    name = entry->name;
    std::wstring const specific = entry->specific ? entry->specific : entry->name;
    posix.clear();
    // Narrowing each character is lossless because the names in the table are plain ASCII.
    for (wchar_t c : specific)
        posix += c == L'-' ? '_' : static_cast<char>(c);
    posix += ".UTF-8";
    if (Installed(posix))
        return true;
    // The C locale is the system's en-US.
    if (specific == L"en-US")
    {
        posix = "C";
        return true;
    }
    return false;
}

// Converts UTF-8 to wide text. Passing -1 as the length makes the count include the terminator, so
// "," gives 2 and the result is cut back to 1 character. A count of 1 (empty text) and a count of
// 0 (failed conversion) both return an empty string.
std::wstring Widen(std::string const& text)
{
    std::wstring out;
    int const n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (n > 1)
    {
        out.assign(static_cast<std::size_t>(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
        out.resize(static_cast<std::size_t>(n - 1));
    }
    return out;
}
} // namespace

// Turns a POSIX locale name into the Win32 form by dropping the codeset and modifier and changing
// underscores to dashes: "de_DE.UTF-8" becomes "de-DE". The result is not looked up in the table,
// so callers that need a known locale must check it, as Resolve does.
std::wstring platform::EnvironmentLocaleName()
{
    std::string value = EnvironmentLocale();
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX")
        return L"en-US";
    std::wstring out;
    // Going through unsigned char keeps bytes above 0x7F from turning into negative values where
    // char is signed.
    for (char c : value)
        out += c == '_' ? L'-' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

int LCIDToLocaleName(LCID locale, LPWSTR name, int nameCount, DWORD flags)
{
    std::wstring text;
    // The default LCIDs have no row in the table, so they are answered before the lookup.
    if (locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT)
        text = platform::EnvironmentLocaleName();
    else if (LocaleEntry const* entry = ByLcid(locale))
        text = entry->specific && !(flags & LOCALE_ALLOW_NEUTRAL_NAMES) ? entry->specific : entry->name;
    else
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return CopyOut(text, name, nameCount);
}

// Returns the number of characters written, or needed when dataCount is 0, and 0 with the last
// error set on failure. A locale that is in the table but not installed fails like an unknown one,
// except where Resolve falls back to the C locale.
int GetLocaleInfoEx(LPCWSTR localeName, LCTYPE type, LPWSTR data, int dataCount)
{
    std::wstring name;
    std::string posix;
    if (!Resolve(localeName, name, posix))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bool const asNumber = (type & LOCALE_RETURN_NUMBER) != 0;
    // The modifier bits are removed so that the switch sees the bare type. LOCALE_NOUSEROVERRIDE
    // has no further effect.
    LCTYPE const base = type & ~(LOCALE_RETURN_NUMBER | LOCALE_NOUSEROVERRIDE);
    // Without a dash the whole name is the language; "zh-Hans" gives "zh".
    std::wstring const language = name.substr(0, name.find(L'-'));
    std::wstring text;
    switch (base)
    {
    case LOCALE_SNAME:
        text = name;
        break;
    case LOCALE_SISO639LANGNAME:
        text = name.empty() ? L"iv" : language;
        break;
    case LOCALE_SISO3166CTRYNAME: {
        LocaleEntry const* entry = ByName(name);
        // A neutral name takes the region of its default specific name, so "pt" answers "BR". The
        // invariant locale has no row and gets "IV" below.
        std::wstring const specific = !entry ? std::wstring() : entry->specific ? entry->specific : entry->name;
        std::size_t const dash = specific.rfind(L'-');
        text = name.empty() ? L"IV" : dash == std::wstring::npos ? std::wstring() : specific.substr(dash + 1);
        break;
    }
    case LOCALE_SDECIMAL:
    case LOCALE_STHOUSAND:
        text = Widen(platform::LocaleNumericText(posix, base == LOCALE_STHOUSAND));
        break;
    case LOCALE_SSHORTDATE:
        text = platform::LocaleShortDatePicture(posix);
        break;
    case LOCALE_IFIRSTDAYOFWEEK: {
        DWORD const day = platform::LocaleFirstDayOfWeek(posix);
        if (asNumber)
        {
            // The number takes the room of one character here.
            if (dataCount == 0)
                return 1;
            if (!data || dataCount < 1)
            {
                SetLastError(dataCount < 0 || !data ? ERROR_INVALID_PARAMETER : ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            data[0] = static_cast<wchar_t>(day);
            return 1;
        }
        text = std::to_wstring(day);
        break;
    }
    default:
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // The weekday is the one type that can be returned as a number, and that case has already
    // returned above. A number request for a text type ends here.
    if (asNumber)
    {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    return CopyOut(text, data, dataCount);
}
