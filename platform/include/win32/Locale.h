// Locale names: a fixed table of LCIDs and their BCP-47 names (neutral names too). The user's and the
// system's default locale is the environment's (LC_ALL, else LANG: "de_DE.UTF-8" is de-DE; C or POSIX is
// en-US). Locale information comes from the POSIX locale of the name (lang_COUNTRY.UTF-8; en-US falls back
// to C, the invariant locale "" is C); a name not in the table, or whose locale is not installed, answers
// 0 with ERROR_INVALID_PARAMETER. These are exports of the "kernel32" pseudo module (win32/Library.h).
#pragma once

#include "win32/Text.h"
#include "win32/Time.h"
#include "win32/WinTypes.h"

#include <string>

constexpr DWORD LOCALE_ALLOW_NEUTRAL_NAMES = 0x08000000;
constexpr int LOCALE_NAME_MAX_LENGTH = 85;

constexpr LCTYPE LOCALE_SISO639LANGNAME = 0x00000059;
constexpr LCTYPE LOCALE_SISO3166CTRYNAME = 0x0000005A;
constexpr LCTYPE LOCALE_SNAME = 0x0000005C;
constexpr LCTYPE LOCALE_FONTSIGNATURE = 0x00000058;

// The name's length with its NUL; 0 with ERROR_INVALID_PARAMETER (unknown LCID) or ERROR_INSUFFICIENT_BUFFER.
// Without LOCALE_ALLOW_NEUTRAL_NAMES a neutral LCID gives its default specific name.
int LCIDToLocaleName(LCID locale, LPWSTR name, int nameCount, DWORD flags);
// LOCALE_SNAME, LOCALE_SISO639LANGNAME, LOCALE_SISO3166CTRYNAME, LOCALE_SDECIMAL, LOCALE_STHOUSAND,
// LOCALE_SSHORTDATE and LOCALE_IFIRSTDAYOFWEEK (also with LOCALE_RETURN_NUMBER); other types answer 0 with
// ERROR_INVALID_FLAGS. A null name is the user's default locale. A count of 0 asks for the size needed.
int GetLocaleInfoEx(LPCWSTR localeName, LCTYPE type, LPWSTR data, int dataCount);

namespace platform
{
// The environment's locale as a BCP-47 name.
std::wstring EnvironmentLocaleName();
} // namespace platform
