#include "win32/Time.h"

#include "Environment.h"
#include "MemoryGroup.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace
{
SYSTEMTIME St(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0)
{
    SYSTEMTIME st{};
    st.wYear = y;
    st.wMonth = mo;
    st.wDay = d;
    st.wHour = h;
    st.wMinute = mi;
    st.wSecond = s;
    st.wMilliseconds = ms;
    return st;
}

std::uint64_t Ticks(FILETIME const& ft)
{
    return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME Ft(std::uint64_t ticks)
{
    FILETIME ft{};
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

void ExpectSame(SYSTEMTIME const& a, SYSTEMTIME const& b)
{
    EXPECT_EQ(a.wYear, b.wYear);
    EXPECT_EQ(a.wMonth, b.wMonth);
    EXPECT_EQ(a.wDay, b.wDay);
    EXPECT_EQ(a.wHour, b.wHour);
    EXPECT_EQ(a.wMinute, b.wMinute);
    EXPECT_EQ(a.wSecond, b.wSecond);
    EXPECT_EQ(a.wMilliseconds, b.wMilliseconds);
}
} // namespace

TEST(PlatformTime, SystemTimeAndFileTimeRoundTripAtEdgeDates)
{
    struct Case
    {
        SYSTEMTIME st;
        std::uint64_t ticks;
        WORD weekDay;
    };
    std::vector<Case> const cases = {
        {St(1601, 1, 1), 0, 1},
        {St(1899, 12, 30), 94353120000000000ull, 6},
        {St(1970, 1, 1), 116444736000000000ull, 4},
        {St(2000, 2, 29, 12, 34, 56, 789), 125963012967890000ull, 2},
        {St(9999, 12, 31, 23, 59, 59, 999), 2650467743999990000ull, 5},
    };
    for (auto const& c : cases)
    {
        FILETIME ft{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft)) << c.st.wYear;
        EXPECT_EQ(Ticks(ft), c.ticks) << c.st.wYear;
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        ExpectSame(back, c.st);
        EXPECT_EQ(back.wDayOfWeek, c.weekDay) << c.st.wYear;
    }
}

TEST(PlatformTime, SystemTimeOutsideTheWindowsRangeIsRefused)
{
    std::vector<SYSTEMTIME> const bad = {St(1600, 12, 31, 23, 59, 59),
                                         St(30828, 1, 1),
                                         St(2021, 2, 29),
                                         St(2020, 13, 1),
                                         St(2020, 0, 1),
                                         St(2020, 4, 31),
                                         St(2020, 1, 1, 24),
                                         St(2020, 1, 1, 0, 60),
                                         St(2020, 1, 1, 0, 0, 60),
                                         St(2020, 1, 1, 0, 0, 0, 1000)};
    for (auto const& st : bad)
    {
        FILETIME ft{};
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    FILETIME last{};
    SYSTEMTIME const max = St(30827, 12, 31, 23, 59, 59, 999);
    ASSERT_TRUE(SystemTimeToFileTime(&max, &last));
    FILETIME const beyond = Ft(Ticks(last) + 10000);
    SYSTEMTIME out{};
    EXPECT_FALSE(FileTimeToSystemTime(&beyond, &out));
    FILETIME const highBit = Ft(0x8000000000000000ull);
    EXPECT_FALSE(FileTimeToSystemTime(&highBit, &out));
}

TEST(PlatformTime, VariantTimesCountDaysFrom1899)
{
    struct Case
    {
        SYSTEMTIME st;
        double variant;
    };
    std::vector<Case> const cases = {
        {St(1899, 12, 30), 0.0},        {St(1899, 12, 29, 6), -1.25}, {St(1900, 1, 1), 2.0},
        {St(2000, 2, 29, 12), 36585.5}, {St(100, 1, 1), -657434.0},   {St(9999, 12, 31), 2958465.0},
        {St(1601, 1, 1), -109205.0},
    };
    for (auto const& c : cases)
    {
        double v = 1e9;
        ASSERT_TRUE(SystemTimeToVariantTime(&c.st, &v)) << c.st.wYear;
        EXPECT_DOUBLE_EQ(v, c.variant) << c.st.wYear;
        SYSTEMTIME back{};
        ASSERT_TRUE(VariantTimeToSystemTime(c.variant, &back));
        ExpectSame(back, c.st);
    }
    SYSTEMTIME const withMs = St(2021, 3, 5, 7, 8, 9, 42);
    double v = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&withMs, &v));
    SYSTEMTIME back{};
    ASSERT_TRUE(VariantTimeToSystemTime(v, &back));
    ExpectSame(back, withMs);
    EXPECT_EQ(back.wDayOfWeek, 5);

    SYSTEMTIME const early = St(99, 12, 31);
    EXPECT_FALSE(SystemTimeToVariantTime(&early, &v));
    EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, &back));
    EXPECT_FALSE(VariantTimeToSystemTime(-657435.0, &back));
    EXPECT_FALSE(VariantTimeToSystemTime(std::nan(""), &back));
}

TEST(PlatformTime, ZoneConversionsFollowDaylightSaving)
{
    testsupport::TimeZoneGuard const berlin("Europe/Berlin");
    struct Case
    {
        SYSTEMTIME utc;
        SYSTEMTIME local;
    };
    std::vector<Case> const cases = {
        {St(2021, 1, 1, 0, 30, 0, 5), St(2021, 1, 1, 1, 30, 0, 5)},
        {St(2021, 7, 1, 22, 0), St(2021, 7, 2, 0, 0)},
        {St(2020, 2, 28, 23, 30), St(2020, 2, 29, 0, 30)},
        {St(2021, 3, 28, 1, 0), St(2021, 3, 28, 3, 0)}, // the spring change
        {St(9999, 12, 31, 22, 59, 59, 999), St(9999, 12, 31, 23, 59, 59, 999)},
    };
    for (auto const& c : cases)
    {
        SYSTEMTIME local{};
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &c.utc, &local));
        ExpectSame(local, c.local);
        SYSTEMTIME utc{};
        ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &c.local, &utc));
        ExpectSame(utc, c.utc);
    }
    SYSTEMTIME out{};
    SYSTEMTIME const first = St(1601, 1, 1);
    EXPECT_FALSE(TzSpecificLocalTimeToSystemTime(nullptr, &first, &out)) << "UTC falls before 1601";
    SYSTEMTIME const bad = St(2021, 2, 29);
    EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(nullptr, &bad, &out));
}

TEST(PlatformTime, ZoneConversionsInUtcAreIdentity)
{
    testsupport::TimeZoneGuard const utc("UTC");
    SYSTEMTIME const st = St(1601, 1, 1, 0, 0, 0, 1);
    SYSTEMTIME out{};
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &st, &out));
    ExpectSame(out, st);
    ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &st, &out));
    ExpectSame(out, st);
    FILETIME const ft = Ft(123456789);
    FILETIME local{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
    EXPECT_EQ(Ticks(local), 123456789u);
}

TEST(PlatformTime, FileTimeToLocalUsesTodaysOffset)
{
    testsupport::TimeZoneGuard const berlin("Europe/Berlin");
    time_t const now = time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    SYSTEMTIME const winter = St(2021, 1, 15, 12);
    SYSTEMTIME const summer = St(2021, 7, 15, 12);
    for (auto const& st : {winter, summer})
    {
        FILETIME ft{}, local{};
        ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
        ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &local));
        EXPECT_EQ(static_cast<std::int64_t>(Ticks(local) - Ticks(ft)), tm.tm_gmtoff * 10000000LL);
        FILETIME back{};
        ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
        EXPECT_EQ(Ticks(back), Ticks(ft));
    }
}

TEST(PlatformTime, CurrentTimesAgree)
{
    testsupport::TimeZoneGuard const utc("UTC");
    SYSTEMTIME system{}, local{};
    GetSystemTime(&system);
    GetLocalTime(&local);
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    SYSTEMTIME fromFt{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &fromFt));
    EXPECT_GE(system.wYear, 2024);
    EXPECT_EQ(system.wYear, fromFt.wYear);
    EXPECT_GE(local.wYear, 2024);
}

TEST(PlatformTime, DosDateTimeHasTwoSecondSteps)
{
    SYSTEMTIME const st = St(2021, 3, 5, 7, 8, 9);
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    WORD date = 0, time = 0;
    ASSERT_TRUE(FileTimeToDosDateTime(&ft, &date, &time));
    EXPECT_EQ(date, ((2021 - 1980) << 9) | (3 << 5) | 5);
    EXPECT_EQ(time, (7 << 11) | (8 << 5) | 4);
    FILETIME back{};
    ASSERT_TRUE(DosDateTimeToFileTime(date, time, &back));
    EXPECT_EQ(Ticks(ft) - Ticks(back), 10000000u);
    SYSTEMTIME const old = St(1979, 12, 31);
    ASSERT_TRUE(SystemTimeToFileTime(&old, &ft));
    EXPECT_FALSE(FileTimeToDosDateTime(&ft, &date, &time));
}

TEST(PlatformTime, DatePictures)
{
    SYSTEMTIME const date = St(2021, 3, 5, 7, 8, 9);
    struct Case
    {
        wchar_t const* picture;
        wchar_t const* text;
    };
    std::vector<Case> const cases = {
        {L"dddd, MMMM d, yyyy", L"Friday, March 5, 2021"},
        {L"ddd dd MMM yy", L"Fri 05 Mar 21"},
        {L"yyyy-MM-dd", L"2021-03-05"},
        {L"d.M.y", L"5.3.21"},
        {L"'Today is' dddd", L"Today is Friday"},
        {L"''d''", L"'5'"},
        {L"'it''s' d", L"it's 5"},
        {L"gg yyyyy", L"A.D. 2021"},
        {L"", L""},
    };
    for (auto const& c : cases)
    {
        wchar_t buffer[64] = {};
        int const n = GetDateFormatW(LOCALE_USER_DEFAULT, 0, &date, c.picture, buffer, 64);
        EXPECT_EQ(std::wstring(buffer), c.text) << c.picture;
        EXPECT_EQ(n, static_cast<int>(std::wstring(c.text).size()) + 1);
    }
}

TEST(PlatformTime, DateFormatFlagsBuffersAndLocales)
{
    SYSTEMTIME const date = St(2021, 3, 5);
    wchar_t buffer[64] = {};
    EXPECT_EQ(GetDateFormatW(LOCALE_INVARIANT, DATE_SHORTDATE, &date, nullptr, buffer, 64), 11);
    EXPECT_EQ(std::wstring(buffer), L"03/05/2021");
    EXPECT_GT(GetDateFormatW(0x0409, DATE_LONGDATE, &date, nullptr, buffer, 64), 0);
    EXPECT_EQ(std::wstring(buffer), L"Friday, March 5, 2021");
    EXPECT_GT(GetDateFormatEx(L"de-DE", DATE_SHORTDATE, &date, nullptr, buffer, 64, nullptr), 0);
    EXPECT_EQ(std::wstring(buffer), L"05.03.2021");
    EXPECT_GT(GetDateFormatEx(L"en-US", DATE_YEARMONTH, &date, nullptr, buffer, 64, nullptr), 0);
    EXPECT_EQ(std::wstring(buffer), L"March 2021");

    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &date, L"yyyy", nullptr, 0), 5);
    SetLastError(0);
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &date, L"yyyy", buffer, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, L"yyyy", buffer, 64), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE | DATE_LONGDATE, &date, nullptr, buffer, 64), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    SYSTEMTIME const bad = St(2021, 2, 29);
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &bad, L"yyyy", buffer, 64), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetDateFormatW(0x12345678, 0, &date, L"yyyy", buffer, 64), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetDateFormatEx(L"not a locale!", 0, &date, L"yyyy", buffer, 64, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(PlatformTime, LocalePicturesFromStrftimeFormats)
{
    struct Case
    {
        char const* format;
        wchar_t const* picture;
    };
    std::vector<Case> const cases = {
        {"%m/%d/%y", L"MM/dd/yy"},   {"%d.%m.%Y", L"dd.MM.yyyy"}, {"%Y-%m-%d", L"yyyy-MM-dd"},
        {"%e %b %Y", L"d MMM yyyy"}, {"%-d/%-m/%Y", L"d/M/yyyy"}, {"%Y年%m月%d日", L"yyyy年MM月dd日"},
        {"day %d", L"'d'a'y' dd"},   {"%F", L"yyyy-MM-dd"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(platform::StrftimeToDatePicture(c.format), c.picture) << c.format;
}

TEST(PlatformTime, BrokenUtf8InALocaleFormatBecomesOneReplacementEach)
{
    struct Case
    {
        char const* format;
        wchar_t const* picture;
    };
    std::vector<Case> const cases = {
        {"%d\xE2\x82.%m", L"dd\uFFFD.MM"},               // a cut sequence is one U+FFFD
        {"%d\xC0\x80%m", L"dd\uFFFD\uFFFDMM"},           // an overlong NUL is no character
        {"%d\xED\xA0\x80%m", L"dd\uFFFD\uFFFD\uFFFDMM"}, // nor is an encoded surrogate
        {"\xE2\x82", L"\uFFFD"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(platform::StrftimeToDatePicture(c.format), c.picture) << c.format;
}

TEST(PlatformTime, LocaleOfTheEnvironment)
{
    char const* old = std::getenv("LC_ALL");
    std::string const saved = old != nullptr ? old : "";
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(platform::LocaleShortDatePicture(), L"MM/dd/yy");
    EXPECT_EQ(platform::LocaleFirstDayOfWeek(), 6u); // Sunday
    setenv("LC_ALL", "xx_NOT_INSTALLED", 1);
    EXPECT_EQ(platform::LocaleShortDatePicture(), L"MM/dd/yy");
    if (old != nullptr)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

// The calendar fields of an instant at an offset, computed without the C library, are gmtime_r's of the instant moved
// by the offset: leap days, century years, the epoch, instants before it, the far future, offsets either way.
TEST(PlatformTime, BrokenDownTimeIsTheCalendarOfTheInstantAtItsOffset)
{
    struct Case
    {
        std::int64_t seconds;
        long offset;
    } const cases[] = {
        {0, 0},
        {-1, 0},
        {951782400, 0},       // 2000-02-29
        {951868799, 3600},    // 2000-02-29 23:59:59 UTC, in the next day an hour east
        {4107542400, 0},      // 2100-03-01
        {-2208988800, 0},     // 1900-01-01
        {-62135596800, 0},    // 0001-01-01
        {253402300799, 0},    // 9999-12-31 23:59:59
        {1700000000, 19800},  // an offset of 5:30 east
        {1700000000, -36000}, // 10 hours west
        {1704067199, 50400},  // 14 hours east, past midnight of the new year
        {1704067200, -43200}, // 12 hours west, back in the old year
        {-86401, -1},         // a second west of a day's start before the epoch
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.seconds) + " at " + std::to_string(c.offset));
        std::tm broken{};
        ASSERT_TRUE(platform::BreakDownTime(c.seconds, c.offset, broken));
        time_t const moved = static_cast<time_t>(c.seconds + c.offset);
        std::tm expected{};
        ASSERT_NE(nullptr, ::gmtime_r(&moved, &expected));
        auto const fields = [](std::tm const& t) {
            return std::to_string(t.tm_year) + "-" + std::to_string(t.tm_mon) + "-" + std::to_string(t.tm_mday) + " " +
                   std::to_string(t.tm_hour) + ":" + std::to_string(t.tm_min) + ":" + std::to_string(t.tm_sec) +
                   " day " + std::to_string(t.tm_wday) + "/" + std::to_string(t.tm_yday) + " daylight " +
                   std::to_string(t.tm_isdst);
        };
        EXPECT_EQ(fields(expected), fields(broken));
        EXPECT_EQ(c.offset, broken.tm_gmtoff);
    }
    std::tm beyond{};
    EXPECT_FALSE(platform::BreakDownTime(std::numeric_limits<std::int64_t>::max(), 0, beyond));
    EXPECT_EQ(0, beyond.tm_year);
}

// Outside a child made by fork, local time is the C library's, whatever the zone noted: TZ changes are followed.
TEST(PlatformTime, LocalTimeOutsideAForkedChildIsTheCLibrarys)
{
    ASSERT_FALSE(platform::LocalTimeFromNote());
    for (char const* zone : {"UTC0", "VQT-5:30", "ABC-2DEF,J1/0,J365/25"})
    {
        SCOPED_TRACE(zone);
        testsupport::TimeZoneGuard tz(zone);
        time_t const now = ::time(nullptr);
        std::tm expected{}, local{}, utc{}, expectedUtc{};
        ASSERT_NE(nullptr, ::localtime_r(&now, &expected));
        ASSERT_TRUE(platform::LocalTimeOf(now, local, true));
        EXPECT_EQ(expected.tm_gmtoff, local.tm_gmtoff);
        EXPECT_EQ(expected.tm_hour, local.tm_hour);
        EXPECT_STREQ(expected.tm_zone, local.tm_zone);
        ASSERT_NE(nullptr, ::gmtime_r(&now, &expectedUtc));
        ASSERT_TRUE(platform::UtcTimeOf(now, utc));
        EXPECT_EQ(expectedUtc.tm_hour, utc.tm_hour);
        EXPECT_EQ(expectedUtc.tm_yday, utc.tm_yday);
    }
}

namespace
{
// The local time of an instant as the C library reads it: its fields, offset, daylight flag and zone name.
std::string CLibraryLocal(std::int64_t seconds)
{
    time_t const t = static_cast<time_t>(seconds);
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr)
        return "failed";
    char text[64] = {};
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S %a %j", &local);
    return std::string(text) + " " + std::to_string(local.tm_gmtoff) + (local.tm_isdst > 0 ? " daylight " : " ") +
           (local.tm_zone != nullptr ? local.tm_zone : "");
}

// The same from the zone noted.
std::string NotedLocal(std::int64_t seconds)
{
    std::tm local{};
    if (!platform::NotedLocalTimeOf(seconds, local))
        return "failed";
    char text[64] = {};
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S %a %j", &local);
    return std::string(text) + " " + std::to_string(local.tm_gmtoff) + (local.tm_isdst > 0 ? " daylight " : " ") +
           (local.tm_zone != nullptr ? local.tm_zone : "");
}

// The local reading at an instant, as a reading of the time now then would note it.
void NoteAt(std::int64_t seconds)
{
    time_t const t = static_cast<time_t>(seconds);
    std::tm local{};
    ASSERT_NE(nullptr, ::localtime_r(&t, &local));
    platform::NoteLocalZone(local);
}

// July 1st of a year, 00:00 UTC.
std::int64_t MidYear(int year)
{
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = 6;
    utc.tm_mday = 1;
    return static_cast<std::int64_t>(::timegm(&utc));
}
} // namespace

// The zone noted at a reading gives each instant from a year before it to a year after it as the C library does: the
// days between changes and the seconds either side of each change (to and from daylight time, by an hour, by 30
// minutes, backwards, of the name and flag only; daylight times of exactly a day and of six days, of a week in the
// predictions of a zone of the database), in zones of the system's database and of TZ rules.
TEST(PlatformTime, TheZoneNotedGivesTheInstantsAroundItAsTheCLibraryDoes)
{
    struct Case
    {
        char const* zone;
        int year; // of the reading; 0: now
    } const cases[] = {
        {"Europe/Berlin", 0},
        {"Australia/Lord_Howe", 0},              // daylight time is 30 minutes ahead
        {"Europe/Dublin", 0},                    // its winter time is its daylight time, an hour behind
        {"America/Sao_Paulo", 0},                // no daylight time any more
        {"LHST-10:30LHDT-11,M10.1.0,M4.1.0", 0}, // the southern hemisphere, by TZ rules
        {"AAA-1BBB-1,J100/12,J250/12", 0},       // the offset stays
        {"CET-1CEST,M3.5.0,M10.5.0/3", 0},
        {"AAA-1BBB-2,50/2,51/3", 0}, // daylight time for a day, 01:00 to 01:00 UTC
        {"AAA-1BBB-2,140/14,141/15", 0},
        {"AAA-1BBB-2,230/21,231/22", 0},
        {"AAA-1BBB-2,320/5,321/6", 0},
        {"AAA-1BBB-2,100/2,106/3", 0}, // for six days
        {"AAA-1BBB-2,280/9,286/10", 0},
        {"Asia/Gaza", 2040},   // a week of daylight time in the autumn
        {"Asia/Hebron", 2054}, // in the spring
        {"Asia/Gaza", 2072},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.year));
        testsupport::TimeZoneGuard tz(c.zone);
        std::int64_t const now = c.year == 0 ? ::time(nullptr) : MidYear(c.year);
        NoteAt(now);
        std::int64_t const first = now - 365 * 86400ll, last = now + 365 * 86400ll;
        for (std::int64_t at = first; at < last;)
        {
            std::int64_t const change = testsupport::NextZoneChange(at, last);
            for (std::int64_t seconds : {at, at + (change - at) / 2, change - 1, change})
                ASSERT_EQ(CLibraryLocal(seconds), NotedLocal(seconds)) << seconds;
            at = change;
        }
    }
}

// Readings of the time now note the zone anew at most once in each span of the zone they read: in daylight time of
// four hours that the note missed (it holds the reading that makes the note anew, and then the span's two ends), and
// in a zone that changes every ten days, more often than a note holds. Each reading's instant is then read as the C
// library reads it.
TEST(PlatformTime, ReadingsNoteTheZoneAnewAtMostOncePerSpan)
{
    std::int64_t const now = ::time(nullptr);
    testsupport::TempFolder folder;
    // Standard time shows 12:00 now; daylight time, an hour ahead, from 11:00 to 16:00 (15:00 standard time).
    long const east = testsupport::OffsetShowing(now, 12 * 3600);
    std::tm day{};
    ASSERT_TRUE(platform::BreakDownTime(now, east, day));
    std::string const hours = "AAA" + testsupport::TzOffset(east) + "BBB" + testsupport::TzOffset(east + 3600) + "," +
                              std::to_string(day.tm_yday) + "/11," + std::to_string(day.tm_yday) + "/16";
    std::vector<std::int64_t> changes;
    for (std::int64_t at = now - 400 * 86400ll; at < now + 800 * 86400ll; at += 10 * 86400)
        changes.push_back(at);
    std::string const file = folder.Path("ten days");
    ASSERT_TRUE(testsupport::WriteZoneFile(file, changes, 3600, 7200));
    struct Case
    {
        std::string zone;
        std::int64_t noted; // the reading that made the note
        std::int64_t first; // the readings after it: from the first, each step, up to the last
        std::int64_t step;
        std::int64_t last;
    } const cases[] = {
        {hours, now - 7200, now, 600, now + 5400},
        {file, now, now, 86400, now + 365 * 86400ll},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.zone);
        testsupport::TimeZoneGuard tz(c.zone.c_str());
        NoteAt(c.noted);
        std::uint64_t const before = platform::ZoneNotesMade();
        unsigned spans = 1;
        for (std::int64_t seconds = c.first; seconds <= c.last; seconds += c.step)
        {
            // Each change since the reading before.
            for (std::int64_t at = seconds - c.step; seconds > c.first;)
            {
                at = testsupport::NextZoneChange(at, seconds + 1);
                if (at > seconds)
                    break;
                ++spans;
            }
            NoteAt(seconds);
            ASSERT_EQ(CLibraryLocal(seconds), NotedLocal(seconds)) << seconds;
        }
        EXPECT_LE(platform::ZoneNotesMade() - before, spans);
        if (c.zone == hours)
        {
            for (std::int64_t seconds : {now - 3601, now - 3600, now + 3 * 3600 - 1, now + 3 * 3600})
                EXPECT_EQ(CLibraryLocal(seconds), NotedLocal(seconds)) << seconds;
        }
    }
}

namespace
{
// Changes of TZ another thread makes while a note is made, at the first reading of an instant `at` or more after the
// reading that made the note: TZ becomes `to` and the C library reads it (as another thread's reading of the time now
// does). With `back`, TZ is set back to `from` at the reading after that one, the C library reading it too when
// `readBack` is set (so that only that one reading is of the other zone), else not.
struct TzChange
{
    std::int64_t at;
    char const* to;
    bool back, readBack;
    char const* from;
    std::int64_t changed; // the instant read under `to` first; 0: none yet
    bool done;
} g_TzChange{};

void ChangeTzAtAReading(std::int64_t seconds)
{
    TzChange& c = g_TzChange;
    if (c.done)
        return;
    if (c.changed != 0)
    {
        ::setenv("TZ", c.from, 1);
        if (c.readBack)
            ::tzset();
        c.done = true;
    }
    else if (seconds >= c.at)
    {
        ::setenv("TZ", c.to, 1);
        ::tzset();
        c.changed = seconds;
        c.done = !c.back;
    }
}
} // namespace

// A note during which TZ changed is not kept: made again under the TZ then, it gives each instant a year either way as
// the C library reads it under that TZ (before, it held the first zone's days before the change and the other's after
// it). So too when TZ is set back before the note ends while the C library still reads the zone it changed to, and
// when the C library read the other zone for one reading only, between two of the note's looks at TZ.
TEST(PlatformTime, ANoteDuringWhichTzChangedIsMadeAgain)
{
    struct Case
    {
        char const* what;
        bool back, readBack;
    } const cases[] = {
        {"changed", false, false},
        {"changed and set back", true, false},
        {"read changed for one reading", true, true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::TimeZoneGuard tz("Europe/Berlin");
        platform::NoteLocalZone();
        ::setenv("TZ", "Australia/Sydney", 1);
        std::int64_t const now = ::time(nullptr);
        g_TzChange =
            TzChange{now + 200 * 86400ll, "America/New_York", c.back, c.readBack, "Australia/Sydney", 0, false};
        platform::SetZoneReadingHook(&ChangeTzAtAReading);
        platform::NoteLocalZone();
        platform::SetZoneReadingHook(nullptr);
        ASSERT_TRUE(g_TzChange.done);
        ::tzset();
        std::int64_t const first = now - 365 * 86400ll, last = now + 365 * 86400ll;
        ASSERT_EQ(CLibraryLocal(g_TzChange.changed), NotedLocal(g_TzChange.changed));
        for (std::int64_t at = first; at < last;)
        {
            std::int64_t const change = testsupport::NextZoneChange(at, last);
            for (std::int64_t seconds : {at, change - 1})
                ASSERT_EQ(CLibraryLocal(seconds), NotedLocal(seconds)) << seconds;
            at = change;
        }
    }
}

// Before the spans noted, an instant takes the zone at their start; after them, the zone at their end. A TZ rule whose
// daylight time runs from 10 days before the note to 100 days after, each year: at the spans' two ends it is in force,
// so it is for instants 3 years either way at a time of year when the C library says standard time.
TEST(PlatformTime, InstantsBeyondTheSpansNotedTakeTheZoneAtTheirEnds)
{
    std::int64_t const now = ::time(nullptr);
    std::tm utc{};
    ASSERT_TRUE(platform::BreakDownTime(now, 3600, utc));
    int const day = utc.tm_yday;
    std::string const zone =
        "AAA-1BBB-2," + std::to_string((day + 355) % 365) + "/0," + std::to_string((day + 100) % 365) + "/0";
    testsupport::TimeZoneGuard tz(zone.c_str());
    platform::NoteLocalZone();
    for (std::int64_t seconds : {now - 3 * 365 * 86400ll + 180 * 86400ll, now + 3 * 365 * 86400ll + 180 * 86400ll})
    {
        SCOPED_TRACE(seconds);
        std::tm noted{};
        ASSERT_TRUE(platform::NotedLocalTimeOf(seconds, noted));
        EXPECT_EQ(7200, noted.tm_gmtoff);
        EXPECT_STREQ("BBB", noted.tm_zone);
        EXPECT_EQ(std::string::npos, CLibraryLocal(seconds).find("daylight"));
    }
}

// The zone's record names its standard time and its daylight time from the readings' own zones, with the daylight
// time's bias however far ahead it is (an hour, 30 minutes, an hour behind), and answers which is in force. A zone in
// daylight time all year, by its TZ rule or by its zone file's, names the rule's standard time. A child made by fork
// gives the same record from the zone noted.
TEST(PlatformTime, TheZoneRecordIsTheReadingsZone)
{
    testsupport::TempFolder folder;
    std::string const file = folder.Path("all year");
    ASSERT_TRUE(
        testsupport::WriteZoneFile(file, {::time(nullptr) - 3 * 366 * 86400ll}, -18000, -14400, "EST5EDT,0/0,J365/25"));
    struct Case
    {
        std::string zone;
        LONG bias;
        char const* standard;
        char const* daylight;
        LONG daylightBias;
        bool hasDaylight;
    } const cases[] = {
        {"UTC0", 0, "UTC", "UTC", 0, false},
        {"VQT-5:30", -330, "VQT", "VQT", 0, false},
        {"CET-1CEST,M3.5.0,M10.5.0/3", -60, "CET", "CEST", -60, true},
        {"LHST-10:30LHDT-11,M10.1.0,M4.1.0", -630, "LHST", "LHDT", -30, true},
        {"IST-1GMT0,M10.5.0,M3.5.0/1", -60, "IST", "GMT", 60, true},
        {"EST5EDT4,0/0,J365/25", 300, "EST", "EDT", -60, true},
        {":<+0330>-3:30<+0430>,0/0,J365/25", -210, "+0330", "+0430", -60, true},
        {file, 300, "EST", "EDT", -60, true},
    };
    auto const narrow = [](WCHAR const* name) {
        std::string text;
        for (; *name != 0; ++name)
            text += static_cast<char>(*name);
        return text;
    };
    auto const record = [&] {
        TIME_ZONE_INFORMATION zone{};
        DWORD const answer = ::GetTimeZoneInformation(&zone);
        return std::to_string(zone.Bias) + " " + narrow(zone.StandardName) + " " + narrow(zone.DaylightName) + " " +
               std::to_string(zone.DaylightBias) + " " + std::to_string(answer);
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.zone);
        testsupport::TimeZoneGuard tz(c.zone.c_str());
        time_t const now = ::time(nullptr);
        std::tm local{};
        ASSERT_NE(nullptr, ::localtime_r(&now, &local));
        DWORD const answer = !c.hasDaylight       ? TIME_ZONE_ID_UNKNOWN
                             : local.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT
                                                  : TIME_ZONE_ID_STANDARD;
        std::string const expected = std::to_string(c.bias) + " " + c.standard + " " + c.daylight + " " +
                                     std::to_string(c.daylightBias) + " " + std::to_string(answer);
        EXPECT_EQ(expected, record());
        platform::NoteLocalZone();
        EXPECT_EQ(expected, testsupport::InChildWithin(record, std::chrono::seconds(60)));
    }
}
