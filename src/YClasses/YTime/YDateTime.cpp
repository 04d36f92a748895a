/*
 * Holds calendar dates, times of day and their combination as plain numbers, with parsing,
 * formatting, comparison and arithmetic on them. Setters and parsers store what they are given
 * without a range check, so IsValid is the test for numbers from outside. Date arithmetic moves by
 * days and takes month lengths from GetNumberOfDaysInMonth; YDateTime turns minutes into whole
 * days plus a rest and leaves the days to YDate. Local clock values come from YTimeTools and UTC
 * ones from GetSystemTime, and nothing in a stored value tells the two apart.
 */
#include "YTime/YDateTime.h"

#include "YStringTools/YStringTools.h"
#include "YTime/YTimeTools.h"
#include "core/CivilDate.h"
#include "exceptions/YException.h"
#include "win32/File.h"
#include "win32/Handle.h"

#include <cstdint>
#include <iomanip>
#include <limits>
#include <sstream>

std::string YDateTime::m_TimeHost = "pool.ntp.org";

namespace
{
// Pads to at least two characters and cuts nothing: 7 gives 07 and 123 stays 123.
std::string TwoDigits(int value)
{
    std::ostringstream os;
    os << std::setfill('0') << std::setw(2) << value;
    return os.str();
}

// Rounds the quotient down instead of towards zero, so the rest is not negative for a positive
// divisor. For -10 and 1440, C++ division gives 0 with rest -10; the correction makes that -1 with
// rest 1430, which is 23:50 on the day before.
int FloorDiv(std::int64_t value, std::int64_t divisor, std::int64_t& rest)
{
    std::int64_t q = value / divisor;
    rest = value % divisor;
    if (rest < 0)
    {
        rest += divisor;
        --q;
    }
    return static_cast<int>(q);
}

// Steps of one day or one second are bounded by this many steps on searches that may not end.
constexpr int kMaxSearchSteps = 400;
// Before 1921 the week day formula can leave 0-6 on the first days of a month and jump between months, so the
// walk back to a week day may take more than seven steps; it always ends within two weeks.
constexpr int kWeekDaySearchSteps = 14;
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// YTime

void YTime::SetFromSeconds(unsigned int seconds)
{
    // Hours are not wrapped at 24: 3661 gives 01:01:01, but 90000 gives 25:00:00, which IsValid
    // rejects.
    m_Hours = static_cast<int>(seconds / 3600);
    m_Minutes = static_cast<int>(seconds / 60 % 60);
    m_Seconds = static_cast<int>(seconds % 60);
}

bool YTime::IsValid() const
{
    return m_Hours >= 0 && m_Hours <= 23 && m_Minutes >= 0 && m_Minutes <= 59 && m_Seconds >= 0 && m_Seconds <= 59;
}

void YTime::SetToCurrent()
{
    std::tm const now = YTimeTools::GetLocalTime();
    m_Hours = now.tm_hour;
    m_Minutes = now.tm_min;
    m_Seconds = now.tm_sec;
}

YTime YTime::Current()
{
    YTime time;
    time.SetToCurrent();
    return time;
}

void YTime::SetToSystemTime()
{
    // GetSystemTime answers in UTC, unlike SetToCurrent, which takes local time.
    SYSTEMTIME st{};
    ::GetSystemTime(&st);
    m_Hours = st.wHour;
    m_Minutes = st.wMinute;
    m_Seconds = st.wSecond;
}

bool YTime::FromStr(std::string const& text)
{
    std::string const trimmed = YStringTools::Trim(text);
    // Just the length decides whether the text is accepted: 5 for hours and minutes, 8 with
    // seconds. The characters at positions 2 and 5 are skipped unread, so the separator can be any
    // character.
    if (trimmed.size() != 5 && trimmed.size() != 8)
        return false;
    int const hours = YStringTools::StrTo<int>(trimmed.substr(0, 2));
    int const minutes = YStringTools::StrTo<int>(trimmed.substr(3, 2));
    // A text without seconds keeps the seconds this object already had; reading 09:30 into
    // 08:00:15 gives 09:30:15.
    int const seconds = trimmed.size() == 8 ? YStringTools::StrTo<int>(trimmed.substr(6, 2)) : m_Seconds;
    m_Hours = hours;
    m_Minutes = minutes;
    m_Seconds = seconds;
    return true;
}

std::string YTime::ToStr(IETimeFormat format) const
{
    switch (format)
    {
    case IE_HMS:
        return TwoDigits(m_Hours) + ":" + TwoDigits(m_Minutes) + ":" + TwoDigits(m_Seconds);
    case IE_HM:
        return TwoDigits(m_Hours) + ":" + TwoDigits(m_Minutes);
    case IE_MS:
        return TwoDigits(m_Minutes) + ":" + TwoDigits(m_Seconds);
    case IE_S:
        return TwoDigits(m_Seconds);
    // An unknown format gives an empty text here, whereas YDate::ToStr throws for one.
    default:
        return "";
    }
}

std::wstring YTime::ToWStr(IETimeFormat format) const
{
    return YStringTools::StrToWStr(ToStr(format));
}

std::string YTime::ToStr(std::string const& format) const
{
    std::string text = format;
    // The placeholders are hh, mm and ss, not strftime codes, so a text that strftime has already
    // filled in can still carry them.
    YStringTools::SearchAndReplace(text, "hh", TwoDigits(m_Hours), true, false);
    YStringTools::SearchAndReplace(text, "mm", TwoDigits(m_Minutes), true, false);
    YStringTools::SearchAndReplace(text, "ss", TwoDigits(m_Seconds), true, false);
    return text;
}

std::string YTime::CurrentTimeStr(std::string const& format)
{
    return Current().ToStr(format);
}

std::wstring YTime::CurrentTimeWStr(std::string const& format)
{
    return YStringTools::StrToWStr(CurrentTimeStr(format));
}

YTime YTime::operator+(YTime const& other) const
{
    // Carries run from seconds up to hours, so each step sees the carry of the one before. Whole
    // days are dropped: 23:30:00 plus 01:45:30 first gives hour 24 and minute 75, then 25:15:30,
    // and ends as 01:15:30.
    YTime r(m_Hours + other.m_Hours, m_Minutes + other.m_Minutes, m_Seconds + other.m_Seconds);
    if (r.m_Seconds >= 60)
    {
        r.m_Minutes += r.m_Seconds / 60;
        r.m_Seconds %= 60;
    }
    if (r.m_Minutes >= 60)
    {
        r.m_Hours += r.m_Minutes / 60;
        r.m_Minutes %= 60;
    }
    if (r.m_Hours >= 24)
        r.m_Hours %= 24;
    return r;
}

YTime YTime::operator-(YTime const& other) const
{
    // One borrow per field is enough when both times are valid, since no difference falls below
    // -60 even after a borrow. A result before midnight wraps to the day before: 00:10:00 minus
    // 00:20:30 gives 23:49:30.
    YTime r(m_Hours - other.m_Hours, m_Minutes - other.m_Minutes, m_Seconds - other.m_Seconds);
    if (r.m_Seconds < 0)
    {
        r.m_Seconds += 60;
        --r.m_Minutes;
    }
    if (r.m_Minutes < 0)
    {
        r.m_Minutes += 60;
        --r.m_Hours;
    }
    if (r.m_Hours < 0)
        r.m_Hours += 24;
    return r;
}

void YTime::StepForward()
{
    if (++m_Seconds >= 60)
    {
        m_Seconds = 0;
        if (++m_Minutes >= 60)
        {
            m_Minutes = 0;
            ++m_Hours;
        }
    }
}

void YTime::StepBack()
{
    // Each borrow happens just when the smaller field runs out, so 00:00:00 becomes 23:59:59.
    if (--m_Seconds < 0)
    {
        m_Seconds = 59;
        if (--m_Minutes < 0)
        {
            m_Minutes = 59;
            if (--m_Hours < 0)
            {
                m_Hours = 23;
                m_Minutes = 59;
                m_Seconds = 59;
            }
        }
    }
}

YTime YTime::operator+(int seconds) const
{
    YTime r(*this);
    // Moves one second per round, so the cost grows with the size of the argument. The count is a
    // long long because the smallest int has no positive counterpart in int.
    for (long long i = 0; i < (seconds < 0 ? -static_cast<long long>(seconds) : seconds); ++i)
        seconds > 0 ? r.StepForward() : r.StepBack();
    return r;
}

YTime YTime::operator-(int seconds) const
{
    YTime r(*this);
    for (long long i = 0; i < (seconds < 0 ? -static_cast<long long>(seconds) : seconds); ++i)
        seconds > 0 ? r.StepBack() : r.StepForward();
    return r;
}

YTime YTime::operator++(int)
{
    StepForward();
    return *this;
}

YTime YTime::operator--(int)
{
    StepBack();
    return *this;
}

bool YTime::operator==(YTime const& other) const
{
    return m_Hours == other.m_Hours && m_Minutes == other.m_Minutes && m_Seconds == other.m_Seconds;
}

bool YTime::operator<(YTime const& other) const
{
    if (m_Hours != other.m_Hours)
        return m_Hours < other.m_Hours;
    if (m_Minutes != other.m_Minutes)
        return m_Minutes < other.m_Minutes;
    return m_Seconds < other.m_Seconds;
}

// ---------------------------------------------------------------------------------------------------------------
// YDate

void YDate::Set(int year, int month, int day)
{
    m_Year = year;
    m_Month = month;
    m_Day = day;
}

void YDate::Set(TDateTime const& value)
{
    WORD year = 0, month = 0, day = 0;
    ::DecodeDate(value, year, month, day);
    Set(year, month, day);
}

void YDate::SetToCurrent()
{
    std::tm const now = YTimeTools::GetLocalTime();
    // std::tm counts years from 1900 and months from 0, hence the two corrections.
    Set(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
}

YDate YDate::Current()
{
    YDate date;
    date.SetToCurrent();
    return date;
}

void YDate::SetToSystemDate()
{
    SYSTEMTIME st{};
    ::GetSystemTime(&st);
    Set(st.wYear, st.wMonth, st.wDay);
}

TDateTime YDate::ToTDateTime() const
{
    // Numbers outside a WORD would be cut by the casts below and could turn into a different,
    // plausible date: month 65537 would become 1. They are replaced by zeros, which name no
    // calendar date.
    if (m_Year < 0 || m_Year > 0xFFFF || m_Month < 0 || m_Month > 0xFFFF || m_Day < 0 || m_Day > 0xFFFF)
        return ::EncodeDate(0, 0, 0);
    return ::EncodeDate(static_cast<WORD>(m_Year), static_cast<WORD>(m_Month), static_cast<WORD>(m_Day));
}

bool YDate::IsValid() const
{
    // The month is tested before the day, so the month length is asked for only with a month from
    // 1 to 12. Year 0 passes.
    return m_Year >= 0 && m_Month >= 1 && m_Month <= 12 && m_Day >= 1 && m_Day <= GetNumberOfDaysInMonth();
}

int YDate::GetNumberOfDaysInMonth() const
{
    return static_cast<int>(core::DaysInMonth(m_Year, static_cast<unsigned int>(m_Month)));
}

int YDate::GetNumberOfDaysInYear() const
{
    return IsLeapYear(m_Year) ? 366 : 365;
}

bool YDate::IsLastDayOfMonth() const
{
    return m_Day == GetNumberOfDaysInMonth();
}

bool YDate::IsLeapYear(int year)
{
    return core::IsLeapYear(year);
}

int YDate::WeeksInYear(int year)
{
    // The answer comes from a fixed list of the ISO 8601 years with 53 weeks, so it covers 2004 to
    // 2020 and throws outside that span. Widening the span means extending the list as well.
    if (year < 2004 || year > 2020)
        Y_THROW("Unhandled year", year);
    return year == 2004 || year == 2009 || year == 2015 || year == 2020 ? 53 : 52;
}

int YDate::DayOfWeek(bool sundayFirst) const
{
    static int const monthCodes[] = {20, 0, 16, 24, 20, 0, 24, 4, 12, 8, 16, 12};
    // No month code exists outside January to December.
    if (m_Month < 1 || m_Month > 12)
        Y_THROW("Unhandled month", m_Month);
    int const y = m_Year > 1900 ? m_Year - 1900 : m_Year;
    int const d = ((y - 21) % 28) + monthCodes[m_Month - 1] + (m_Month > 2 ? 1 : 0);
    // Counts from Monday as 0. For 1 March 2021, y is 121 and d is 16 + 16 + 1 = 33; 33 + 8 = 41
    // leaves 6 by 7, and adding the day gives 7, so the result is 0, a Monday.
    int const r = (((d + d / 4) % 7) + m_Day) % 7;
    if (!sundayFirst)
        return r;
    // Moves Sunday from the end to the front: 6 becomes 0 and Monday becomes 1.
    return r == 6 ? 0 : r + 1;
}

YDate YDate::SetToLast(IE_Days day) const
{
    if (day < IE_Monday || day > IE_Sunday)
        Y_THROW("Unhandled week day", static_cast<int>(day));
    // The search walks back on a copy and tests the starting day first, so a date already on the
    // wanted week day is returned as it is and this object does not change.
    YDate date(*this);
    for (int step = 0; step <= kWeekDaySearchSteps; ++step)
    {
        if (date.DayOfWeek(false) == day)
            return date;
        date.StepBack();
    }
    Y_THROW("Loop max reached");
}

YDate YDate::SetToLast2(int dayOfMonth) const
{
    if (dayOfMonth < 1 || dayOfMonth > 31)
        Y_THROW("Unhandled day of month", dayOfMonth);
    // Walking day by day skips months that lack the wanted day: asked for 31 from 30 April, it
    // passes through April and stops at 31 March. The starting date itself counts as a match.
    YDate date(*this);
    for (int step = 0; step < kMaxSearchSteps; ++step)
    {
        if (date.m_Day == dayOfMonth)
            return date;
        date.StepBack();
    }
    Y_THROW("Loop max reached");
}

bool YDate::FromStr(std::string const& text, IEDateFormat format)
{
    std::string digits = YStringTools::Trim(text);
    // Ten characters are taken as a date with separators, and everything but digits is dropped:
    // 31-12-2020 becomes 31122020. Eight characters are used as they stand, so both forms share
    // the positions below.
    if (digits.size() == 10)
    {
        std::string only;
        for (char const c : digits)
            if (c >= '0' && c <= '9')
                only += c;
        digits = only;
    }
    // Also turns down a ten-character text that did not hold exactly eight digits. The date is
    // unchanged in that case.
    if (digits.size() != 8)
        return false;
    auto piece = [&digits](std::size_t at, std::size_t length) {
        return YStringTools::StrTo<int>(digits.substr(at, length));
    };
    switch (format)
    {
    case IE_DMY:
        Set(piece(4, 4), piece(2, 2), piece(0, 2));
        break;
    case IE_MDY:
        Set(piece(4, 4), piece(0, 2), piece(2, 2));
        break;
    case IE_YMD:
        Set(piece(0, 4), piece(4, 2), piece(6, 2));
        break;
    case IE_YDM:
        Set(piece(0, 4), piece(6, 2), piece(4, 2));
        break;
    default:
        return false;
    }
    return true;
}

bool YDate::FromStr(std::wstring const& text, IEDateFormat format)
{
    return FromStr(YStringTools::WStrToStr(text), format);
}

void YDate::SetStrFormat(IEDateFormat format, IEDateType type)
{
    m_Format = format;
    m_Type = type;
}

std::string YDate::ToStr() const
{
    return ToStr(m_Format, m_Type);
}

std::wstring YDate::ToWStr() const
{
    return ToWStr(m_Format, m_Type);
}

std::string YDate::ToStr(IEDateFormat format, IEDateType type) const
{
    static char const* const separators[] = {"-", "_", ".", ""};
    // The type is the index into separators, so it is checked before the array is read.
    if (type < IE_Dash || type > IE_NoSeparator)
        Y_THROW("unknown date type");
    std::string const s = separators[type];
    std::string const day = TwoDigits(m_Day);
    std::string const month = TwoDigits(m_Month);
    // The year is not padded, so year 5 prints as 5, while day and month take two digits.
    std::string const year = std::to_string(m_Year);
    switch (format)
    {
    case IE_DMY:
        return day + s + month + s + year;
    case IE_MDY:
        return month + s + day + s + year;
    case IE_YMD:
        return year + s + month + s + day;
    case IE_YDM:
        return year + s + day + s + month;
    default:
        Y_THROW("unknown date format");
    }
}

std::wstring YDate::ToWStr(IEDateFormat format, IEDateType type) const
{
    return YStringTools::StrToWStr(ToStr(format, type));
}

std::string YDate::ToStr(std::string const& format) const
{
    // Day, month and year are the fields filled in; the others stay zero, so the week day and the
    // clock time in this structure do not come from the date.
    std::tm tm{};
    tm.tm_mday = m_Day;
    tm.tm_mon = m_Month - 1;
    tm.tm_year = m_Year - 1900;
    char buffer[100] = {};
    // strftime returns 0 when the text with its terminator does not fit, which limits the result
    // to 99 characters. The buffer contents are unspecified then, so an empty text is returned
    // instead.
    if (FormatTime(buffer, sizeof(buffer), format.c_str(), &tm) == 0)
        return "";
    return buffer;
}

std::wstring YDate::ToWStr(std::string const& format) const
{
    return YStringTools::StrToWStr(ToStr(format));
}

std::size_t YDate::FormatTime(char* buffer, std::size_t size, char const* format, std::tm const* time)
{
    return std::strftime(buffer, size, format, time);
}

void YDate::StepForward()
{
    // The length is that of the current month, so it must be read before the month moves on. 31
    // December 2020 becomes 1 January 2021.
    if (m_Day + 1 > GetNumberOfDaysInMonth())
    {
        m_Day = 1;
        if (++m_Month > 12)
        {
            m_Month = 1;
            ++m_Year;
        }
    }
    else
        ++m_Day;
}

void YDate::StepBack()
{
    if (m_Day > 1)
    {
        --m_Day;
        return;
    }
    if (--m_Month < 1)
    {
        m_Month = 12;
        --m_Year;
    }
    // Read after the month and year have changed, since the length needed is that of the month
    // just entered: 1 March 2020 becomes 29 February 2020.
    m_Day = GetNumberOfDaysInMonth();
}

YDate YDate::operator++(int)
{
    StepForward();
    return *this;
}

YDate YDate::operator--(int)
{
    StepBack();
    return *this;
}

YDate YDate::operator+(int days) const
{
    YDate r(*this);
    // Walks day by day, unlike +=, which jumps from month to month and suits large counts better.
    // The long long avoids overflow when the smallest int is negated.
    for (long long i = 0; i < (days < 0 ? -static_cast<long long>(days) : days); ++i)
        days > 0 ? r.StepForward() : r.StepBack();
    return r;
}

YDate YDate::operator-(int days) const
{
    YDate r(*this);
    for (long long i = 0; i < (days < 0 ? -static_cast<long long>(days) : days); ++i)
        days > 0 ? r.StepBack() : r.StepForward();
    return r;
}

YDate& YDate::operator+=(int days)
{
    // A negative count is passed on to -= as a positive one. The smallest int cannot be negated in
    // int, so it is capped at the largest int, one day short of the exact distance.
    if (days < 0)
        return *this -= -static_cast<long long>(days) > 0x7FFFFFFF ? 0x7FFFFFFF : -days;
    long long n = days;
    while (n > 0)
    {
        int const length = GetNumberOfDaysInMonth();
        if (m_Day + n > length)
        {
            // Uses up the days left in this month plus the one that reaches the first of the next.
            // For 30 January plus 3, this takes 2, lands on 1 February with 1 left, and the next
            // round ends on 2 February.
            n -= length - m_Day + 1;
            m_Day = 1;
            if (++m_Month > 12)
            {
                m_Month = 1;
                ++m_Year;
            }
        }
        else
        {
            m_Day += static_cast<int>(n);
            n = 0;
        }
    }
    return *this;
}

YDate& YDate::operator-=(int days)
{
    if (days < 0)
        return *this += -static_cast<long long>(days) > 0x7FFFFFFF ? 0x7FFFFFFF : -days;
    long long n = days;
    while (n > 0)
    {
        if (m_Day - n > 0)
        {
            m_Day -= static_cast<int>(n);
            n = 0;
        }
        else
        {
            // Taking off m_Day days reaches the last day of the month before. For 2 March 2021
            // minus 5, this leaves 3 and lands on 28 February; the next round ends on 25 February.
            n -= m_Day;
            if (--m_Month < 1)
            {
                m_Month = 12;
                --m_Year;
            }
            m_Day = GetNumberOfDaysInMonth();
        }
    }
    return *this;
}

YDate YDate::operator+(YDate const& other) const
{
    return YDate(m_Year + other.m_Year, (m_Month + other.m_Month) % 12, m_Day + other.m_Day);
}

// Kept as it always was: the days strictly between the two dates, so consecutive dates give 0.
int YDate::operator-(YDate const& other) const
{
    // 10 March minus 7 March passes 9 and 8 and gives 2. When the other date is the same or later,
    // the first step already ends the loop and the result is 0, so it is not negative. The cost is
    // one step per day.
    YDate stepped(*this);
    int count = 0;
    for (;;)
    {
        stepped.StepBack();
        if (!(stepped > other))
            return count;
        ++count;
    }
}

bool YDate::operator==(YDate const& other) const
{
    return m_Year == other.m_Year && m_Month == other.m_Month && m_Day == other.m_Day;
}

bool YDate::operator<(YDate const& other) const
{
    // Year and month are joined into one number, and the day decides when these are equal.
    // December 2020 gives 2021.0 and January 2021 about 2021.08, so the order holds across the
    // turn of the year.
    float const left = static_cast<float>(m_Year) + static_cast<float>(m_Month) / 12.0f;
    float const right = static_cast<float>(other.m_Year) + static_cast<float>(other.m_Month) / 12.0f;
    if (left != right)
        return left < right;
    return m_Day < other.m_Day;
}

bool YDate::operator<=(YDate const& other) const
{
    float const left = static_cast<float>(m_Year) + static_cast<float>(m_Month) / 12.0f;
    float const right = static_cast<float>(other.m_Year) + static_cast<float>(other.m_Month) / 12.0f;
    if (left != right)
        return left < right;
    return m_Day <= other.m_Day;
}

bool YDate::operator>(YDate const& other) const
{
    if (m_Year != other.m_Year)
        return m_Year > other.m_Year;
    if (m_Month != other.m_Month)
        return m_Month > other.m_Month;
    return m_Day > other.m_Day;
}

bool YDate::operator>=(YDate const& other) const
{
    return *this > other || *this == other;
}

// ---------------------------------------------------------------------------------------------------------------
// YDateTime

YDateTime::YDateTime(int year, int month, int day, int hours, int minutes, int seconds)
{
    Set(year, month, day, hours, minutes, seconds);
}

void YDateTime::Set(int year, int month, int day, int hours, int minutes, int seconds)
{
    m_Date.Set(year, month, day);
    m_Time = YTime(hours, minutes, seconds);
}

void YDateTime::SetToCurrent()
{
    m_Date.SetToCurrent();
    m_Time.SetToCurrent();
}

YDateTime YDateTime::Current()
{
    YDateTime value;
    value.SetToCurrent();
    return value;
}

YDate YDateTime::CurrentDate()
{
    return YDate::Current();
}

void YDateTime::SetToSystemDateTime()
{
    // One reading of the clock fills both parts, so the date and the time belong to the same
    // moment, in UTC.
    SYSTEMTIME st{};
    ::GetSystemTime(&st);
    SystemTimeToYDateTime(st);
}

void YDateTime::SystemTimeToYDateTime(SYSTEMTIME const& st)
{
    Set(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

void YDateTime::YDateTimeToSystemTime(SYSTEMTIME& st) const
{
    // Week day and milliseconds of st are not written, so they keep what the caller had in them.
    st.wYear = static_cast<WORD>(m_Date.m_Year);
    st.wMonth = static_cast<WORD>(m_Date.m_Month);
    st.wDay = static_cast<WORD>(m_Date.m_Day);
    st.wHour = static_cast<WORD>(m_Time.m_Hours);
    st.wMinute = static_cast<WORD>(m_Time.m_Minutes);
    st.wSecond = static_cast<WORD>(m_Time.m_Seconds);
}

void YDateTime::SetStrFormat(YDate::IEDateFormat dateFormat, YDate::IEDateType dateType, YTime::IETimeFormat timeFormat)
{
    m_DateFormat = dateFormat;
    m_DateType = dateType;
    m_TimeFormat = timeFormat;
}

std::string YDateTime::ToStr() const
{
    return ToStr(m_DateFormat, m_DateType, m_TimeFormat);
}

std::wstring YDateTime::ToWStr() const
{
    return ToWStr(m_DateFormat, m_DateType, m_TimeFormat);
}

std::string YDateTime::ToStr(YDate::IEDateFormat dateFormat, YDate::IEDateType dateType,
                             YTime::IETimeFormat timeFormat) const
{
    return m_Date.ToStr(dateFormat, dateType) + " " + m_Time.ToStr(timeFormat);
}

std::wstring YDateTime::ToWStr(YDate::IEDateFormat dateFormat, YDate::IEDateType dateType,
                               YTime::IETimeFormat timeFormat) const
{
    return YStringTools::StrToWStr(ToStr(dateFormat, dateType, timeFormat));
}

std::string YDateTime::ToStr(std::string const& format) const
{
    // The date goes first because strftime must see its codes; the time then fills hh, mm and ss
    // in the result. With %d.%m.%Y hh:mm, the first pass leaves hh:mm as it is.
    return m_Time.ToStr(m_Date.ToStr(format));
}

std::wstring YDateTime::ToWStr(std::string const& format) const
{
    return YStringTools::StrToWStr(ToStr(format));
}

YDateTime YDateTime::operator+(int minutes) const
{
    // Works in minutes since midnight of the current day, in 64 bits so that a large argument
    // cannot overflow. 23:50 plus 20 gives 1450, which is 1 day and a rest of 10, so 00:10 on the
    // next day.
    std::int64_t const total = static_cast<std::int64_t>(m_Time.m_Hours) * 60 + m_Time.m_Minutes + minutes;
    std::int64_t rest = 0;
    int const days = FloorDiv(total, 1440, rest);
    YDateTime result;
    result.m_Date = m_Date + days;
    // Adding days copies the date's own print format, which is replaced here by day, month and
    // year with dots. It matters when m_Date is printed alone, as YDateTime::ToStr passes its own
    // formats.
    result.m_Date.SetStrFormat(YDate::IE_DMY, YDate::IE_Dot);
    result.m_Time = YTime(static_cast<int>(rest / 60), static_cast<int>(rest % 60), m_Time.m_Seconds);
    return result;
}

YDateTime YDateTime::operator-(int minutes) const
{
    // Negating the smallest int would overflow, so the largest int stands in for it, which is one
    // minute less.
    return *this + (minutes == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : -minutes);
}

YDateTime YDateTime::operator+(YDateTime const& other) const
{
    // Each total includes the carry of the smaller unit before it is reduced. 23:59:30 plus
    // 00:00:45 gives 75 seconds, 60 minutes and 24 hours, so the time is 00:00:15 and one day goes
    // to the date.
    int const seconds = m_Time.m_Seconds + other.m_Time.m_Seconds;
    int const minutesTotal = m_Time.m_Minutes + other.m_Time.m_Minutes + seconds / 60;
    int const hoursTotal = m_Time.m_Hours + other.m_Time.m_Hours + minutesTotal / 60;
    YDateTime result;
    result.m_Time = YTime(hoursTotal % 24, minutesTotal % 60, seconds % 60);
    YDate date = m_Date + other.m_Date;
    date += hoursTotal / 24;
    // Copies the three numbers alone, so the print format of the left date does not reach the
    // result.
    result.m_Date.Set(date.m_Year, date.m_Month, date.m_Day);
    return result;
}

int YDateTime::operator-(YDateTime const& other) const
{
    return (m_Date.m_Day - other.m_Date.m_Day) * 86400 + (m_Time.m_Hours - other.m_Time.m_Hours) * 3600 +
           (m_Time.m_Minutes - other.m_Time.m_Minutes) * 60 + (m_Time.m_Seconds - other.m_Time.m_Seconds);
}

bool YDateTime::operator>=(YDateTime const& other) const
{
    // The time counts only when neither date is the greater, so a later date wins even with an
    // earlier time of day.
    if (m_Date > other.m_Date)
        return true;
    if (m_Date < other.m_Date)
        return false;
    return m_Time >= other.m_Time;
}

YDateTime YDateTime::GetFileTime(std::wstring const& path, IETime which)
{
    YDateTime result;
    // An unknown choice, a file that cannot be opened and a failed query all give a default
    // YDateTime, with no exception; a caller can tell them apart from a success by nothing but the
    // value.
    if (which < IE_LastAccess || which > IE_LastWrite)
        return result;
    // Access 0 asks for attributes without reading the content, and FILE_FLAG_BACKUP_SEMANTICS
    // lets the call open directories too.
    HANDLE const file =
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return result;
    FILETIME creation{}, access{}, write{};
    BOOL const ok = ::GetFileTime(file, &creation, &access, &write);
    ::CloseHandle(file);
    if (!ok)
        return result;
    FILETIME const chosen = which == IE_LastAccess ? access : (which == IE_Creation ? creation : write);
    FILETIME local{};
    WORD date = 0, time = 0;
    ::FileTimeToLocalFileTime(&chosen, &local);
    ::FileTimeToDosDateTime(&local, &date, &time);
    // The packed DOS form holds the year since 1980 in 7 bits, the month in 4 and the day in 5:
    // 0x5265 gives 41, 3 and 5, so 5 March 2021. Seconds are stored halved, so the result has even
    // seconds only.
    result.Set(((date >> 9) & 0x7F) + 1980, (date >> 5) & 0x0F, date & 0x1F, (time >> 11) & 0x1F, (time >> 5) & 0x3F,
               (time & 0x1F) * 2);
    return result;
}

// ---------------------------------------------------------------------------------------------------------------
// YIDateTime

YDateTime YIDateTime::TIYDateTimeToTYDateTime() const
{
    // Takes over the numbers of the date without its print format.
    YDateTime value;
    value.m_Date.Set(m_Date.m_Year, m_Date.m_Month, m_Date.m_Day);
    value.m_Time = m_Time;
    return value;
}

YDateTime YIDateTime::GetLocalTime() const
{
    // The offset is subtracted and the adjustment added, both as minutes: an offset of -7200
    // seconds with no adjustment moves the time 120 minutes forward. The division drops any part
    // of the offset below a full minute.
    return TIYDateTimeToTYDateTime() + (m_AdjustMinutes + (-m_OffsetSeconds) / 60);
}
