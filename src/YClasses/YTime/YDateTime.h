// The older date and time values: whole-number time of day, date with text selectors, their combination, and a
// date-time with offsets turned into local time on request.
#pragma once

#include "vcl/DateTime.h"
#include "win32/Time.h"

#include <ctime>
#include <string>

class YTime
{
public:
    enum IETimeFormat
    {
        IE_HMS = 0,
        IE_HM = 1,
        IE_MS = 2,
        IE_S = 3
    };

    YTime() = default;
    YTime(int hours, int minutes, int seconds) : m_Hours(hours), m_Minutes(minutes), m_Seconds(seconds) {}
    // Hours are not wrapped at 24.
    explicit YTime(unsigned int seconds) { SetFromSeconds(seconds); }

    void SetFromSeconds(unsigned int seconds);
    bool IsValid() const;
    void SetToCurrent();
    static YTime Current();
    void SetToSystemTime();

    // "hh:mm" (seconds kept) or "hh:mm:ss"; any separator; a piece that is not a number throws.
    bool FromStr(std::string const& text);
    std::string ToStr(IETimeFormat format) const;
    std::wstring ToWStr(IETimeFormat format) const;
    // Replaces hh, mm and ss in any case.
    std::string ToStr(std::string const& format) const;
    static std::string CurrentTimeStr(std::string const& format);
    static std::wstring CurrentTimeWStr(std::string const& format);

    YTime operator+(YTime const& other) const;
    YTime operator-(YTime const& other) const;
    YTime operator+(int seconds) const;
    YTime operator-(int seconds) const;
    YTime operator++(int);
    YTime operator--(int);

    bool operator==(YTime const& other) const;
    bool operator!=(YTime const& other) const { return !(*this == other); }
    bool operator<(YTime const& other) const;
    bool operator<=(YTime const& other) const { return !(other < *this); }
    bool operator>(YTime const& other) const { return other < *this; }
    bool operator>=(YTime const& other) const { return !(*this < other); }

    int m_Hours = 0;
    int m_Minutes = 0;
    int m_Seconds = 0;

private:
    void StepForward();
    void StepBack();
};

class YDate
{
public:
    enum IEDateFormat
    {
        IE_DMY = 0,
        IE_MDY = 1,
        IE_YMD = 2,
        IE_YDM = 3
    };
    enum IEDateType
    {
        IE_Dash = 0,
        IE_Underscore = 1,
        IE_Dot = 2,
        IE_NoSeparator = 3
    };
    enum IE_Days
    {
        IE_Monday = 0,
        IE_Tuesday,
        IE_Wednesday,
        IE_Thursday,
        IE_Friday,
        IE_Saturday,
        IE_Sunday
    };

    YDate() = default;
    YDate(int year, int month, int day) : m_Year(year), m_Month(month), m_Day(day) {}
    explicit YDate(TDateTime const& value) { Set(value); }

    void Set(int year, int month, int day);
    void Set(TDateTime const& value);
    void SetToCurrent();
    static YDate Current();
    void SetToSystemDate();
    // Throws the runtime's EConvertError for an impossible date.
    TDateTime ToTDateTime() const;

    bool IsValid() const;
    int GetNumberOfDaysInMonth() const;
    int GetNumberOfDaysInYear() const;
    bool IsLastDayOfMonth() const;
    static bool IsLeapYear(int year);
    // Known for 2004 to 2020 only; other years throw "Unhandled year".
    static int WeeksInYear(int year);
    // 0 Monday to 6 Sunday, or 0 Sunday to 6 Saturday with the flag; true for 1921 to 2099.
    int DayOfWeek(bool sundayFirst) const;
    YDate SetToLast(IE_Days day) const;
    YDate SetToLast2(int dayOfMonth) const;

    bool FromStr(std::string const& text, IEDateFormat format);
    bool FromStr(std::wstring const& text, IEDateFormat format);
    void SetStrFormat(IEDateFormat format, IEDateType type);
    std::string ToStr() const;
    std::wstring ToWStr() const;
    std::string ToStr(IEDateFormat format, IEDateType type) const;
    std::wstring ToWStr(IEDateFormat format, IEDateType type) const;
    std::string ToStr(std::string const& format) const;
    std::wstring ToWStr(std::string const& format) const;
    static std::size_t FormatTime(char* buffer, std::size_t size, char const* format, std::tm const* time);

    YDate operator++(int);
    YDate operator--(int);
    YDate operator+(int days) const;
    YDate operator-(int days) const;
    YDate& operator+=(int days);
    YDate& operator-=(int days);
    YDate operator+(YDate const& other) const;
    // Days strictly between the two dates.
    int operator-(YDate const& other) const;

    bool operator==(YDate const& other) const;
    bool operator!=(YDate const& other) const { return !(*this == other); }
    bool operator<(YDate const& other) const;
    bool operator<=(YDate const& other) const;
    bool operator>(YDate const& other) const;
    bool operator>=(YDate const& other) const;

    int m_Year = 0;
    int m_Month = 0;
    int m_Day = 0;
    IEDateFormat m_Format = IE_DMY;
    IEDateType m_Type = IE_Dot;

private:
    void StepForward();
    void StepBack();
};

class YDateTime
{
public:
    enum IETime
    {
        IE_LastAccess = 0,
        IE_Creation = 1,
        IE_LastWrite = 2
    };

    YDateTime() = default;
    YDateTime(int year, int month, int day, int hours, int minutes, int seconds);
    void Set(int year, int month, int day, int hours, int minutes, int seconds);

    void SetToCurrent();
    static YDateTime Current();
    static YDate CurrentDate();
    void SetToSystemDateTime();
    void SystemTimeToYDateTime(SYSTEMTIME const& st);
    void YDateTimeToSystemTime(SYSTEMTIME& st) const;

    void SetStrFormat(YDate::IEDateFormat dateFormat, YDate::IEDateType dateType, YTime::IETimeFormat timeFormat);
    std::string ToStr() const;
    std::wstring ToWStr() const;
    std::string ToStr(YDate::IEDateFormat dateFormat, YDate::IEDateType dateType, YTime::IETimeFormat timeFormat) const;
    std::wstring ToWStr(YDate::IEDateFormat dateFormat, YDate::IEDateType dateType,
                        YTime::IETimeFormat timeFormat) const;
    std::string ToStr(std::string const& format) const;
    std::wstring ToWStr(std::string const& format) const;

    // Minutes; the seconds stay.
    YDateTime operator+(int minutes) const;
    YDateTime operator-(int minutes) const;
    YDateTime operator+(YDateTime const& other) const;
    // Seconds between two values of the same month (years and months do not enter).
    int operator-(YDateTime const& other) const;
    bool operator>=(YDateTime const& other) const;

    // A file's time as local date and time (two-second steps); all zero when the file cannot be read.
    static YDateTime GetFileTime(std::wstring const& path, IETime which);

    YDate m_Date;
    YTime m_Time;
    YDate::IEDateFormat m_DateFormat = YDate::IE_DMY;
    YDate::IEDateType m_DateType = YDate::IE_Dot;
    YTime::IETimeFormat m_TimeFormat = YTime::IE_HMS;

    static std::string m_TimeHost;
};

class YIDateTime : public YDateTime
{
public:
    YDateTime TIYDateTimeToTYDateTime() const;
    // Moved by (adjustment + (-offset) / 60) minutes.
    YDateTime GetLocalTime() const;

    int m_OffsetSeconds = 0;
    int m_AdjustMinutes = 0;
};
