/*
 * Joins the date and time parts into one calendar value with arithmetic, comparison, differences,
 * conversions and text output. Arithmetic that touches the time works on raw int fields and lets
 * NormalizeWithCarry bring them back into range, where the time part hands its surplus days to the
 * date part. Conversions go through std::tm, SYSTEMTIME or a FILETIME tick count, and differences
 * in seconds and days are taken on that count. NormalizeWithCarry resets m_WeekDay to 0, and
 * Validate works it out again.
 */
#include "YTime/YDateTime2.h"

#include "YLogger/YLogger.h"
#include "YOSHelper/YOSHelper_MSWindows.h"
#include "YStringTools/YStringTools.h"
#include "YTime/YDateTime2Internal.h"
#include "core/CivilDate.h"
#include "exceptions/YException.h"

#include <cstring>
#include <cwchar>
#include <iomanip>
#include <sstream>

using core::kTicksPerSecond;
using YDateTime2Internal::ToSystemTime;

namespace
{
// std::tm counts years from 1900 and months from 0, so March 2024 becomes tm_year 124 and tm_mon
// 2. The -1 in tm_isdst lets mktime decide on daylight saving; a fixed 0 would shift summer times.
// Milliseconds have no place in std::tm and are dropped.
void FillTm(YSimpleDateTime const& value, std::tm& tm)
{
    tm.tm_year = static_cast<int>(value.m_Year) - 1900;
    tm.tm_mon = static_cast<int>(value.m_Month) - 1;
    tm.tm_mday = value.m_Day;
    tm.tm_hour = value.m_Hours;
    tm.tm_min = value.m_Minutes;
    tm.tm_sec = value.m_Seconds;
    tm.tm_isdst = -1;
}
} // namespace

bool YSimpleDateTime::IsEmpty() const
{
    return YSimpleDate::IsEmpty() && YSimpleTime::IsEmpty();
}

// Time goes first because its surplus days must reach the day before the date is normalized. For
// 31.12.2023 23:59:59 plus one second, the time becomes 0:00:00 and returns 1, so the date is
// normalized from day 32. The arguments are ints since differences can be negative, which the
// unsigned fields could not hold.
void YSimpleDateTime::NormalizeWithCarry(int year, int month, int day, int hours, int minutes, int seconds,
                                         int milliseconds)
{
    int const carry = YSimpleTime::NormalizeAndSet(hours, minutes, seconds, milliseconds);
    day += carry;
    YSimpleDate::Normalize(year, month, day);
    m_Year = static_cast<unsigned short>(year);
    m_Month = static_cast<unsigned short>(month);
    m_Day = static_cast<unsigned short>(day);
    m_WeekDay = 0;
}

void YSimpleDateTime::Normalize()
{
    NormalizeWithCarry(m_Year, m_Month, m_Day, m_Hours, m_Minutes, m_Seconds, m_Milliseconds);
}

// Converts to FILETIME and back: the first call refuses fields that form no real date, such as 30
// February, and the second yields the weekday. SystemTimeToFileTime ignores the weekday it is
// given, so an outdated m_WeekDay does not matter. On false the object is unchanged.
bool YSimpleDateTime::Validate()
{
    SYSTEMTIME const st = ToSystemTime(*this);
    FILETIME ft{};
    SYSTEMTIME back{};
    if (!::SystemTimeToFileTime(&st, &ft) || !::FileTimeToSystemTime(&ft, &back))
        return false;
    m_WeekDay = back.wDayOfWeek;
    return true;
}

YSimpleDate YSimpleDateTime::GetDate() const
{
    return static_cast<YSimpleDate const&>(*this);
}

YSimpleTime YSimpleDateTime::GetTime() const
{
    return static_cast<YSimpleTime const&>(*this);
}

bool YSimpleDateTime::operator==(YSimpleDateTime const& other) const
{
    return YSimpleDate::operator==(other) && YSimpleTime::operator==(other);
}

// Dates decide first; the time of day counts only when the dates are equal.
bool YSimpleDateTime::operator<(YSimpleDateTime const& other) const
{
    if (!YSimpleDate::operator==(other))
        return YSimpleDate::operator<(other);
    return YSimpleTime::operator<(other);
}

// The other value acts as an amount, added field by field: year 0, month 1, day 2 moves the date
// on by one month and two days.
YSimpleDateTime& YSimpleDateTime::operator+=(YSimpleDateTime const& other)
{
    NormalizeWithCarry(m_Year + other.m_Year, m_Month + other.m_Month, m_Day + other.m_Day, m_Hours + other.m_Hours,
                       m_Minutes + other.m_Minutes, m_Seconds + other.m_Seconds, m_Milliseconds + other.m_Milliseconds);
    return *this;
}

// Fields may drop below zero here: 0:10 minus 0:20 gives minute -10, which becomes 50 with an hour
// borrowed; hour -1 then becomes 23 and the day goes down by one.
YSimpleDateTime& YSimpleDateTime::operator-=(YSimpleDateTime const& other)
{
    NormalizeWithCarry(m_Year - other.m_Year, m_Month - other.m_Month, m_Day - other.m_Day, m_Hours - other.m_Hours,
                       m_Minutes - other.m_Minutes, m_Seconds - other.m_Seconds, m_Milliseconds - other.m_Milliseconds);
    return *this;
}

// The date can move only through the day carry: 23:30 plus 1:00 gives hour 24, minute 30, hence
// 0:30 on the next day.
YSimpleDateTime& YSimpleDateTime::operator+=(YSimpleTime const& other)
{
    NormalizeWithCarry(m_Year, m_Month, m_Day, m_Hours + other.m_Hours, m_Minutes + other.m_Minutes,
                       m_Seconds + other.m_Seconds, m_Milliseconds + other.m_Milliseconds);
    return *this;
}

YSimpleDateTime& YSimpleDateTime::operator-=(YSimpleTime const& other)
{
    NormalizeWithCarry(m_Year, m_Month, m_Day, m_Hours - other.m_Hours, m_Minutes - other.m_Minutes,
                       m_Seconds - other.m_Seconds, m_Milliseconds - other.m_Milliseconds);
    return *this;
}

// Date fields alone are passed, so the time of day stays as it is and no carry arises.
YSimpleDateTime& YSimpleDateTime::operator+=(YSimpleDate const& other)
{
    NormalizeAndSet(m_Year + other.m_Year, m_Month + other.m_Month, m_Day + other.m_Day);
    return *this;
}

YSimpleDateTime& YSimpleDateTime::operator-=(YSimpleDate const& other)
{
    NormalizeAndSet(m_Year - other.m_Year, m_Month - other.m_Month, m_Day - other.m_Day);
    return *this;
}

void YSimpleDateTime::AddSeconds(std::int64_t seconds)
{
    // Minutes and seconds split first so that any count stays within int arithmetic.
    std::int64_t const total = static_cast<std::int64_t>(m_Seconds) + seconds;
    // Division truncates toward zero, so a negative remainder is lifted into 0..59 at the cost of
    // one minute: second 10 minus 15 gives minutes 0 and rest -5, which become minutes -1 and rest
    // 55.
    std::int64_t minutes = total / 60;
    std::int64_t rest = total % 60;
    if (rest < 0)
    {
        rest += 60;
        --minutes;
    }
    NormalizeWithCarry(m_Year, m_Month, m_Day, m_Hours, static_cast<int>(m_Minutes + minutes), static_cast<int>(rest),
                       m_Milliseconds);
}

YSimpleDateTime& YSimpleDateTime::operator+=(int const& seconds)
{
    AddSeconds(seconds);
    return *this;
}

// Widened before the sign change, since the lowest int, -2147483648, has no positive counterpart
// in int.
YSimpleDateTime& YSimpleDateTime::operator-=(int const& seconds)
{
    AddSeconds(-static_cast<std::int64_t>(seconds));
    return *this;
}

// The binary operators change a copy through the matching compound operator, so both forms
// normalize alike.
YSimpleDateTime YSimpleDateTime::operator+(YSimpleDateTime const& other) const
{
    YSimpleDateTime result(*this);
    return result += other;
}

YSimpleDateTime YSimpleDateTime::operator-(YSimpleDateTime const& other) const
{
    YSimpleDateTime result(*this);
    return result -= other;
}

YSimpleDateTime YSimpleDateTime::operator+(YSimpleTime const& other) const
{
    YSimpleDateTime result(*this);
    return result += other;
}

YSimpleDateTime YSimpleDateTime::operator-(YSimpleTime const& other) const
{
    YSimpleDateTime result(*this);
    return result -= other;
}

YSimpleDateTime YSimpleDateTime::operator+(YSimpleDate const& other) const
{
    YSimpleDateTime result(*this);
    return result += other;
}

YSimpleDateTime YSimpleDateTime::operator-(YSimpleDate const& other) const
{
    YSimpleDateTime result(*this);
    return result -= other;
}

YSimpleDateTime YSimpleDateTime::operator+(int const& seconds) const
{
    YSimpleDateTime result(*this);
    return result += seconds;
}

YSimpleDateTime YSimpleDateTime::operator-(int const& seconds) const
{
    YSimpleDateTime result(*this);
    return result -= seconds;
}

// Works on 100-nanosecond FILETIME ticks, so the result is elapsed time across months and leap
// years. If a is earlier than b, the unsigned subtraction wraps, and the cast to signed makes it
// negative again before dividing. Fields the platform cannot convert cause a throw.
std::int64_t YSimpleDateTime::DeltaSeconds(YSimpleDateTime const& a, YSimpleDateTime const& b)
{
    ULARGE_INTEGER ua{}, ub{};
    if (!a.To(ua) || !b.To(ub))
        Y_THROW("Date dates delta compute - FAILED - d1 - " + a.ToLocalStr(true, false) + " - d2 - " +
                b.ToLocalStr(true, false));
    // Both counts lie below 2^63, so their difference fits.
    return static_cast<std::int64_t>(ua.QuadPart - ub.QuadPart) / kTicksPerSecond;
}

std::uint64_t YSimpleDateTime::DeltaSecondsAbs(YSimpleDateTime const& a, YSimpleDateTime const& b)
{
    ULARGE_INTEGER ua{}, ub{};
    if (!a.To(ua) || !b.To(ub))
        Y_THROW("Date dates delta compute - FAILED - d1 - " + a.ToLocalStr(true, false) + " - d2 - " +
                b.ToLocalStr(true, false));
    std::uint64_t const difference = ua.QuadPart > ub.QuadPart ? ua.QuadPart - ub.QuadPart : ub.QuadPart - ua.QuadPart;
    return difference / kTicksPerSecond;
}

// Counts full 24-hour spans, truncated toward zero, not calendar days: from 23:00 to 1:00 the next
// day is 7200 seconds and gives 0. Throws as DeltaSeconds does.
int YSimpleDateTime::DeltaDays(YSimpleDateTime const& a, YSimpleDateTime const& b)
{
    return static_cast<int>(DeltaSeconds(a, b) / 86400);
}

// Day and time are ignored: January 2024 against December 2023 gives 12 + 1 - 12 = 1, even if the
// two dates are one day apart.
int YSimpleDateTime::DeltaMonths(YSimpleDateTime const& a, YSimpleDateTime const& b)
{
    return (a.m_Year - b.m_Year) * 12 + a.m_Month - b.m_Month;
}

int YSimpleDateTime::DeltaYears(YSimpleDateTime const& a, YSimpleDateTime const& b)
{
    return a.m_Year - b.m_Year;
}

// mktime reads the fields as local time and rewrites its argument, hence the copy: 32 January
// becomes 1 February, and the weekday is filled in. A negative result is refused, which covers
// both failure (-1) and moments before 1970; the members then keep their values.
bool YSimpleDateTime::From(std::tm const& tm)
{
    std::tm copy = tm;
    if (std::mktime(&copy) < 0)
        return false;
    m_Year = static_cast<unsigned short>(copy.tm_year + 1900);
    m_Month = static_cast<unsigned short>(copy.tm_mon + 1);
    m_Day = static_cast<unsigned short>(copy.tm_mday);
    m_WeekDay = static_cast<unsigned short>(copy.tm_wday);
    m_Hours = static_cast<unsigned short>(copy.tm_hour);
    m_Minutes = static_cast<unsigned short>(copy.tm_min);
    m_Seconds = static_cast<unsigned short>(copy.tm_sec);
    m_Milliseconds = 0;
    return true;
}

// mktime also fills in tm_wday and tm_yday, which FillTm leaves alone. ToStr and ToWStr take a
// negative result as failure.
std::time_t YSimpleDateTime::To(std::tm& tm) const
{
    FillTm(*this, tm);
    return std::mktime(&tm);
}

bool YSimpleDateTime::From(std::time_t time, bool local)
{
    std::tm tm{};
    if ((local ? localtime_r(&time, &tm) : gmtime_r(&time, &tm)) == nullptr)
        return false;
    m_Year = static_cast<unsigned short>(tm.tm_year + 1900);
    m_Month = static_cast<unsigned short>(tm.tm_mon + 1);
    m_Day = static_cast<unsigned short>(tm.tm_mday);
    m_WeekDay = static_cast<unsigned short>(tm.tm_wday);
    m_Hours = static_cast<unsigned short>(tm.tm_hour);
    m_Minutes = static_cast<unsigned short>(tm.tm_min);
    m_Seconds = static_cast<unsigned short>(tm.tm_sec);
    m_Milliseconds = 0;
    return true;
}

// With utc false the fields are read as local time, and time is written even when false is
// returned. With utc true they are read as UTC through the tick count, values before 1970 are
// refused, and time changes only on success.
bool YSimpleDateTime::To(std::time_t& time, bool utc) const
{
    if (!utc)
    {
        std::tm tm{};
        FillTm(*this, tm);
        std::time_t const result = std::mktime(&tm);
        time = result;
        return result >= 0;
    }
    static YSimpleDateTime const unixOrigin(YSimpleDate(1, 1, 1970), YSimpleTime());
    if (*this < unixOrigin)
        return false;
    ULARGE_INTEGER count{};
    if (!To(count)) // fields the platform refuses: no count, no throw
        return false;
    time = static_cast<std::time_t>(count.QuadPart / kTicksPerSecond) - core::kFileTimeToUnixSeconds;
    return true;
}

// A temporary is filled and checked first, so *this keeps its value when st holds no real date.
// The weekday in st is not used; Validate derives it from the date.
bool YSimpleDateTime::From(SYSTEMTIME const& st)
{
    YSimpleDateTime value(YSimpleDate(st.wDay, st.wMonth, st.wYear),
                          YSimpleTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds));
    if (!value.Validate())
        return false;
    static_cast<YSimpleDate&>(*this) = value;
    static_cast<YSimpleTime&>(*this) = value;
    return true;
}

// Copies the fields unchecked, so true does not mean that the date exists.
bool YSimpleDateTime::To(SYSTEMTIME& st) const
{
    st.wYear = m_Year;
    st.wMonth = m_Month;
    st.wDay = m_Day;
    st.wDayOfWeek = m_WeekDay;
    st.wHour = m_Hours;
    st.wMinute = m_Minutes;
    st.wSecond = m_Seconds;
    st.wMilliseconds = m_Milliseconds;
    return true;
}

bool YSimpleDateTime::From(FILETIME const& ft)
{
    SYSTEMTIME st{};
    if (!::FileTimeToSystemTime(&ft, &st))
        return false;
    return From(st);
}

bool YSimpleDateTime::To(FILETIME& ft) const
{
    SYSTEMTIME const st = ToSystemTime(*this);
    return ::SystemTimeToFileTime(&st, &ft) != FALSE;
}

bool YSimpleDateTime::From(ULARGE_INTEGER const& count)
{
    FILETIME ft{};
    ft.dwLowDateTime = count.LowPart;
    ft.dwHighDateTime = count.HighPart;
    return From(ft);
}

bool YSimpleDateTime::To(ULARGE_INTEGER& count) const
{
    FILETIME ft{};
    if (!To(ft))
        return false;
    count.LowPart = ft.dwLowDateTime;
    count.HighPart = ft.dwHighDateTime;
    return true;
}

bool YSimpleDateTime::From(double const& oleDate)
{
    SYSTEMTIME st{};
    if (!::VariantTimeToSystemTime(oleDate, &st))
        return false;
    m_Year = st.wYear;
    m_Month = st.wMonth;
    m_Day = st.wDay;
    m_WeekDay = st.wDayOfWeek;
    m_Hours = st.wHour;
    m_Minutes = st.wMinute;
    m_Seconds = st.wSecond;
    m_Milliseconds = st.wMilliseconds;
    return true;
}

bool YSimpleDateTime::To(double& oleDate) const
{
    SYSTEMTIME const st = ToSystemTime(*this);
    return ::SystemTimeToVariantTime(&st, &oleDate) != FALSE;
}

std::wstring YSimpleDateTime::ToWStr() const
{
    std::wostringstream os;
    os << std::setfill(L'0') << std::setw(4) << m_Year << L"." << std::setw(2) << m_Month << L"." << std::setw(2)
       << m_Day << L" " << std::setw(2) << m_Hours << L":" << std::setw(2) << m_Minutes << L":" << std::setw(2)
       << m_Seconds << L"." << std::setw(3) << m_Milliseconds;
    return os.str();
}

// Empty text can mean a date that mktime refuses or places before 1970, a result longer than 254
// characters, or a format that yields nothing; strftime returns 0 for the last two alike.
std::string YSimpleDateTime::ToStr(std::string const& format) const
{
    std::tm tm{};
    if (To(tm) < 0)
        return "";
    char buffer[255] = {};
    if (std::strftime(buffer, sizeof(buffer), format.c_str(), &tm) == 0)
        return "";
    return buffer;
}

std::wstring YSimpleDateTime::ToWStr(std::wstring const& format) const
{
    std::tm tm{};
    if (To(tm) < 0)
        return L"";
    wchar_t buffer[255] = {};
    if (std::wcsftime(buffer, sizeof(buffer) / sizeof(buffer[0]), format.c_str(), &tm) == 0)
        return L"";
    return buffer;
}

// GetDateFormatW takes either a format picture or format flags, so the picture is passed only when
// flags is 0. A failure is logged and gives empty text.
std::wstring YSimpleDateTime::ToWStrWin(unsigned int lcid, unsigned int flags, std::wstring const& format,
                                        bool errorChannel) const
{
    SYSTEMTIME const st = ToSystemTime(*this);
    wchar_t buffer[256] = {};
    if (::GetDateFormatW(lcid, flags, &st, flags == 0 ? format.c_str() : nullptr, buffer, 256) != 0)
        return buffer;
    // Read at once, before the logging makes calls that could replace the error code.
    DWORD const code = ::GetLastError();
    YLogLine(errorChannel ? LOG_CH_ERROR : LOG_CH_USER_ERROR)
        << "YSimpleDateTime::ToWStrWin - FAILED - "
        << "(" << code << ") " << YOSHelper_MSWindows::DefErrorMessage(code) << " - date - " << ToLocalStr(true, false)
        << " - format - " << format << " - lcid - " << lcid << " - flags - " << flags;
    return L"";
}

namespace
{
using DateFormatEx = int (*)(LPCWSTR, DWORD, SYSTEMTIME const*, LPCWSTR, LPWSTR, int, LPCWSTR);

DateFormatEx LookUpDateFormatEx()
{
    return &::GetDateFormatEx;
}
} // namespace

std::wstring YSimpleDateTime::ToWStrWin(std::wstring const& localeName, unsigned int flags, std::wstring const& format,
                                        bool errorChannel) const
{
    // The platform always offers the locale-name form; the identifier route stays for a platform without it.
    static DateFormatEx const dateFormatEx = LookUpDateFormatEx();
    if (dateFormatEx == nullptr)
        return ToWStrWin(LOCALE_USER_DEFAULT, flags, format, errorChannel);
    SYSTEMTIME const st = ToSystemTime(*this);
    wchar_t buffer[256] = {};
    // The last argument is reserved by the platform and has to be null.
    if (dateFormatEx(localeName.c_str(), flags, &st, flags == 0 ? format.c_str() : nullptr, buffer, 256, nullptr) != 0)
        return buffer;
    DWORD const code = ::GetLastError();
    YLogLine(errorChannel ? LOG_CH_ERROR : LOG_CH_USER_ERROR)
        << "YSimpleDateTime::ToWStrWin2 - FAILED - "
        << "(" << code << ") " << YOSHelper_MSWindows::DefErrorMessage(code) << " - date - " << ToLocalStr(true, false)
        << " - format - " << format << " - locale - " << localeName << " - flags - " << flags;
    return L"";
}

// Writes the fields as stored, without checks or zone conversion, so it can also print dates the
// platform refuses, as the error texts above need. With separators the result looks like
// 2024-03-05T07:08:09, without them like 20240305T070809.
std::string YSimpleDateTime::ToLocalStr(bool separators, bool dateOnly) const
{
    std::ostringstream os;
    os << std::setfill('0') << std::setw(4) << m_Year;
    if (separators)
        os << "-";
    os << std::setw(2) << m_Month;
    if (separators)
        os << "-";
    os << std::setw(2) << m_Day;
    if (!dateOnly)
    {
        os << "T" << std::setw(2) << m_Hours;
        if (separators)
            os << ":";
        os << std::setw(2) << m_Minutes;
        if (separators)
            os << ":";
        os << std::setw(2) << m_Seconds;
    }
    return os.str();
}

std::wstring YSimpleDateTime::ToLocalStrW(bool separators, bool dateOnly) const
{
    return YStringTools::StrToWStr(ToLocalStr(separators, dateOnly));
}
