// Code-page conversion, case mapping and locale information. Narrow text is UTF-8: the ANSI and OEM
// code pages are CP_UTF8. Wide text is UTF-32 (wchar_t).
#pragma once

#include "win32/WinTypes.h"

#include <string>

using LCTYPE = DWORD;
using LPBOOL = BOOL*;
using LPCCH = const char*;
using LPCWCH = const wchar_t*;

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

constexpr LCTYPE LOCALE_SDECIMAL = 0x0000000E;
constexpr LCTYPE LOCALE_STHOUSAND = 0x0000000F;
constexpr LCTYPE LOCALE_SSHORTDATE = 0x0000001F;
constexpr LCTYPE LOCALE_IFIRSTDAYOFWEEK = 0x0000100C;
constexpr LCTYPE LOCALE_RETURN_NUMBER = 0x20000000;

// Without MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS an invalid sequence or value becomes U+FFFD.
// A length of -1 includes the terminating NUL. An output size of 0 asks for the size needed.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH multiByteStr, int multiByteCount, LPWSTR wideCharStr,
                        int wideCharCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wideCharStr, int wideCharCount, LPSTR multiByteStr,
                        int multiByteCount, LPCCH defaultChar, LPBOOL usedDefaultChar);

// In place; returns the number of characters processed. ASCII maps by table, other characters one
// code point to one through the C.UTF-8 locale's case mapping.
DWORD CharLowerBuffW(LPWSTR text, DWORD length);
DWORD CharUpperBuffW(LPWSTR text, DWORD length);

// LOCALE_STHOUSAND and LOCALE_SDECIMAL of the user's numeric locale (LC_ALL, LC_NUMERIC, LANG, read
// on every call; a locale without a thousands separator answers ","), LOCALE_SSHORTDATE and
// LOCALE_IFIRSTDAYOFWEEK (also with LOCALE_RETURN_NUMBER: a DWORD in the buffer). The result counts
// the NUL; a data size of 0 asks for the size needed.
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int dataCount);
int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int dataCount);

namespace platform
{
// The thousands separator or the decimal sign of a named POSIX locale ("" is C), as GetLocaleInfoA answers them.
std::string LocaleNumericText(std::string const& posixLocale, bool thousands);
} // namespace platform
