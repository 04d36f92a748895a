// Win32 time records and their conversions: pure calendar arithmetic for SYSTEMTIME, FILETIME and OLE dates,
// the time-zone conversions over the process's zone (TZ), and the date-picture formatter with English names.
#pragma once

#include "win32/WinTypes.h"

#include <cstdint>
#include <ctime>
#include <string>

struct SYSTEMTIME
{
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek; // 0 Sunday to 6 Saturday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

struct TIME_ZONE_INFORMATION
{
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
};

using CALID = DWORD;

constexpr DWORD DATE_SHORTDATE = 0x00000001;
constexpr DWORD DATE_LONGDATE = 0x00000002;
constexpr DWORD DATE_USE_ALT_CALENDAR = 0x00000004;
constexpr DWORD DATE_YEARMONTH = 0x00000008;
constexpr DWORD LOCALE_NOUSEROVERRIDE = 0x80000000;

// Milliseconds since the system started (wraps after 2^32).
DWORD GetTickCount();
// The same in 64 bits (no wrap).
ULONGLONG GetTickCount64();
// The process's zone (TZ) now, from the zone noted (see NoteLocalZone): bias in minutes (UTC = local + bias) and name
// of its standard time (daylight time all through the note: its TZ rule's standard time), name and bias of its
// daylight time in force or next (none within the note: the standard name). Answers TIME_ZONE_ID_UNKNOWN (0, no
// daylight time ahead), TIME_ZONE_ID_STANDARD (1) or TIME_ZONE_ID_DAYLIGHT (2).
constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* timeZone);

// The current time.
void GetSystemTime(SYSTEMTIME* systemTime);
void GetLocalTime(SYSTEMTIME* localTime);
void GetSystemTimeAsFileTime(FILETIME* fileTime);

// Calendar conversions. Years 1601 to 30827; anything else fails with ERROR_INVALID_PARAMETER.
// The week day of a SYSTEMTIME is ignored on input and computed on output.
BOOL SystemTimeToFileTime(SYSTEMTIME const* systemTime, FILETIME* fileTime);
BOOL FileTimeToSystemTime(FILETIME const* fileTime, SYSTEMTIME* systemTime);
LONG CompareFileTime(FILETIME const* first, FILETIME const* second);

// Zone conversions. A null zone means the process's zone (TZ), with the rules in force at the given date.
BOOL SystemTimeToTzSpecificLocalTime(TIME_ZONE_INFORMATION const* timeZone, SYSTEMTIME const* universalTime,
                                     SYSTEMTIME* localTime);
BOOL TzSpecificLocalTimeToSystemTime(TIME_ZONE_INFORMATION const* timeZone, SYSTEMTIME const* localTime,
                                     SYSTEMTIME* universalTime);
// These two apply the offset in force now, whatever the date.
BOOL FileTimeToLocalFileTime(FILETIME const* fileTime, FILETIME* localFileTime);
BOOL LocalFileTimeToFileTime(FILETIME const* localFileTime, FILETIME* fileTime);

// MS-DOS date and time (1980 to 2107, two-second resolution).
BOOL FileTimeToDosDateTime(FILETIME const* fileTime, WORD* fatDate, WORD* fatTime);
BOOL DosDateTimeToFileTime(WORD fatDate, WORD fatTime, FILETIME* fileTime);

// OLE automation dates: days since 1899-12-30, the fraction's magnitude being the time of day (also for
// negative days). Years 100 to 9999; milliseconds are kept, rounded to the nearest one.
INT SystemTimeToVariantTime(SYSTEMTIME const* systemTime, double* variantTime);
INT VariantTimeToSystemTime(double variantTime, SYSTEMTIME* systemTime);

// Date text by a picture (d dd ddd dddd M MM MMM MMMM y yy yyyy g gg, '…' quoted) or, with flags, by the
// locale's own short, long or year-month picture. English names for every locale. A null date means today.
// Returns the characters written including the NUL (the size needed when count is 0), 0 on failure.
int GetDateFormatW(LCID locale, DWORD flags, SYSTEMTIME const* date, LPCWSTR format, LPWSTR dateStr, int count);
int GetDateFormatEx(LPCWSTR localeName, DWORD flags, SYSTEMTIME const* date, LPCWSTR format, LPWSTR dateStr, int count,
                    LPCWSTR calendar);

namespace platform
{
// The user's short-date picture in Windows notation, from the process's LC_ALL / LC_TIME / LANG locale.
std::wstring LocaleShortDatePicture();
// The same for a named POSIX locale ("" is C).
std::wstring LocaleShortDatePicture(std::string const& posixLocale);
// A strftime date format turned into a date picture ("%d.%m.%Y" → "dd.MM.yyyy").
std::wstring StrftimeToDatePicture(char const* format);
// The user's first day of the week as LOCALE_IFIRSTDAYOFWEEK numbers it: 0 Monday to 6 Sunday.
DWORD LocaleFirstDayOfWeek();
DWORD LocaleFirstDayOfWeek(std::string const& posixLocale);
// Tests only: milliseconds added to the time since start-up that both tick counts answer (0 restores it).
void SetTickCountOffset(ULONGLONG milliseconds);

// Local time without the C library's zone code in a child made by fork. That code (localtime_r, gmtime_r, mktime,
// tzset, timegm) takes a lock that no fork handler frees, which a parent's thread may have held at the fork. So each
// reading of the time now as local time notes the zone: the spans between its changes (each one's first instant, UTC
// offset, daylight flag and name, from the C library's own readings of each day, the reading's instant one of them,
// and of the seconds between two days that differ), from a year before the note was made to two years after it, made
// anew when TZ changed, when the reading's zone is not the note's, when the reading is not within a year after the
// note's, or beyond its spans (a zone that changes more often than a note holds). A span shorter than a day between
// two days of the same zone is in the note only when it holds the note's instant or one a whole number of days from
// it. A note during which TZ changed, or that the zone read again at its changes and every 30th day does not give back,
// is not kept: it is made again, a few times at most, else the note before it stays.
// A child made by fork (InForkedChild) reads the time now and the zone from the note last made before the fork, never
// calling that code: right while its parent's TZ is unchanged, from a year before the parent's last reading to a year
// after it.
// Notes the zone of a local reading of the time now (a localtime_r result); nothing in a child made by fork.
void NoteLocalZone(std::tm const& local);
// Reads the time now as local time and notes its zone (the module's load).
void NoteLocalZone();
// Whether local time is taken from the zone noted, not from the C library: in a child made by fork.
bool LocalTimeFromNote();
// Tests only: how many notes of the zone this process has made.
std::uint64_t ZoneNotesMade();
// Tests only: called with the instant before each reading of the zone a note makes; null for none.
void SetZoneReadingHook(void (*hook)(std::int64_t seconds));
// The instant as local time from the zone noted (the span holding the instant; before the spans the first one, after
// them the last; UTC when none was noted), as a child made by fork reads it (elsewhere, while no other thread notes).
// False for a year beyond an int.
bool NotedLocalTimeOf(std::int64_t seconds, std::tm& local);
// The instant as local time: from the zone noted in a child made by fork (NotedLocalTimeOf), else from localtime_r,
// noting the zone when the instant is the time now. False when the conversion fails (the fields are then 0).
bool LocalTimeOf(std::int64_t seconds, std::tm& local, bool now);
// The instant as UTC: computed in a child made by fork, else from gmtime_r. False when gmtime_r fails.
bool UtcTimeOf(std::int64_t seconds, std::tm& utc);
// The calendar fields of an instant at an offset east of UTC, computed without the C library: as gmtime_r fills them
// at the offset 0 (but the zone's name, left null for the caller), tm_gmtoff being the offset. False, the fields 0, for
// a year beyond an int.
bool BreakDownTime(std::int64_t seconds, long offset, std::tm& out);
} // namespace platform
