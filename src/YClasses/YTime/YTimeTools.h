// Calendar-time tools: origins, local and UTC time, short texts, ISO 8601 and build dates.
#pragma once

#include "vcl/DateTime.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <ctime>
#include <string>

class YTimeTools
{
public:
    struct ITimeOnly
    {
        std::uint16_t m_Hours = 0;
        std::uint16_t m_Minutes = 0;
        std::uint16_t m_Seconds = 0;
    };

    // Origin shifts; 0 stands for "no time" in every origin and stays 0.
    static std::int64_t Mac_To_UnixTime(std::int64_t value);
    static std::int64_t Unix_To_MacTime(std::int64_t value);
    static std::int64_t Unix_To_Time2001(std::int64_t value);
    static std::int64_t Time2001_To_Unix(std::int64_t value);
    static std::int64_t Mac_To_Time2001(std::int64_t value);
    static std::int64_t Time2001_To_Mac(std::int64_t value);

    // Days since 1899-12-30 and back; truncated toward zero.
    static std::time_t TDatetime_to_TimeT(TDateTime const& value);
    static TDateTime TimeT_To_TDateTime(std::time_t value);
    // Only the low 32 bits of the time count, read as signed.
    static void Unix_To_FILETIME(std::time_t value, FILETIME* pFileTime);

    // Local calendar time of compiler build texts ("Feb 29 2016", "12:34:56"); either may be null.
    static std::time_t __DATE__ToUnix(char const* date, char const* time);

    static std::time_t GetTime();
    static std::time_t GetTime(std::time_t& value);
    static std::tm GetUTCTime();
    // Broken down as local time; every field 0 when the conversion fails. In a child made by fork, from the zone its
    // parent noted (platform::NotedLocalTimeOf), the time now and a given instant alike.
    static std::tm GetLocalTime();
    static std::tm GetLocalTime(std::time_t value);
    static void GetLocalTime(std::tm& value);
    static bool GetLocalTime(std::time_t value, std::tm& result);
    static std::int64_t GetGMTDifference();

    static ITimeOnly SecondsToTime(std::uint32_t seconds);
    static ITimeOnly& SecondsToTime(ITimeOnly& value, std::uint32_t seconds);
    static ITimeOnly MilsecsToTime(std::uint32_t milliseconds);
    static ITimeOnly& MilsecsToTime(ITimeOnly& value, std::uint32_t milliseconds);

    // "%H:%M:%S - %d.%m.%Y"
    static std::string ToStr(std::tm const& value);
    static std::string ToStr(char const* format, std::tm const& value);
    static std::wstring ToStr(wchar_t const* format, std::tm const& value);
    static std::string ToStr(ITimeOnly const& value);
    static std::string ToStr(std::time_t value);
    // "%02d:%02d:%02d"
    static std::string HMSToStr(ITimeOnly const& value);
    static std::string HMSToStr(std::tm const& value);
    static std::string HMSToStr(std::int64_t milliseconds);
    static std::string HMSToStr(std::uint32_t seconds);
    static std::wstring HMSToWStr(std::uint32_t seconds);
    // "%02d.%02d.%d" of day, month, year
    static std::string DateToStr(std::tm const& value);
    static std::string DateToStr(std::time_t value);

    static bool FromISO8601(std::string const& text, std::tm& value);
    static std::string ToISO8601(std::tm const& value, bool bDateOnly, bool bCompact);
    static std::string ToISO8601(std::tm const& value);
    static std::string GetUTCTime_ISO8601();
    static std::string GetUTCTime_ISO8601(std::time_t value);
    static std::time_t FromUTC_ISO8601(std::string const& text);

    // The user's short-date picture, or "".
    static std::string GetShortDateFormat();
};

bool operator<(std::tm const& left, std::tm const& right);
bool operator==(std::tm const& left, std::tm const& right);
