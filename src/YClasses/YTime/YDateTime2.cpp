#include "YTime/YDateTime2.h"

#include "YLogger/YLogger.h"
#include "YOSHelper/YOSHelper_MSWindows.h"
#include "YStringTools/YStringTools.h"
#include "core/CivilDate.h"
#include "exceptions/YException.h"
#include "vcl/Exception.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <iomanip>
#include <limits>
#include <sstream>
#include <vector>

namespace
{
using core::kTicksPerDay;
using core::kTicksPerSecond;
// Seconds between 1601-01-01 and 2001-01-01.
constexpr std::int64_t kTime2001Offset =
    (core::DaysFromCivil(2001, 1, 1) - core::kFileTimeEpochDays) * core::kSecondsPerDay;

int FloorDiv(int value, int divisor)
{
    int quotient = value / divisor;
    if (value % divisor != 0 && ((value < 0) != (divisor < 0)))
        --quotient;
    return quotient;
}

unsigned short DaysInMonth(int month, unsigned int year)
{
    return static_cast<unsigned short>(core::DaysInMonth(year, static_cast<unsigned int>(month)));
}

// 16-bit magnitude of a count, as the temporaries that carry counts hold it.
unsigned short Magnitude(int count)
{
    return static_cast<unsigned short>(count > 0 ? static_cast<unsigned int>(count)
                                                 : 0u - static_cast<unsigned int>(count));
}

SYSTEMTIME ToSystemTime(YSimpleDateTime const& value)
{
    SYSTEMTIME st{};
    value.To(st);
    return st;
}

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

// ---------------------------------------------------------------------------------------------------------------
// YSimpleTime

void YSimpleTime::Clear()
{
    m_Hours = m_Minutes = m_Seconds = m_Milliseconds = 0;
}

bool YSimpleTime::IsEmpty() const
{
    return m_Hours == 0 && m_Minutes == 0 && m_Seconds == 0 && m_Milliseconds == 0;
}

void YSimpleTime::Normalize()
{
    NormalizeAndSet(m_Hours, m_Minutes, m_Seconds, m_Milliseconds);
}

int YSimpleTime::NormalizeAndSet(int hours, int minutes, int seconds, int milliseconds)
{
    int carry = FloorDiv(milliseconds, 1000);
    milliseconds -= carry * 1000;
    seconds += carry;
    carry = FloorDiv(seconds, 60);
    seconds -= carry * 60;
    minutes += carry;
    carry = FloorDiv(minutes, 60);
    minutes -= carry * 60;
    hours += carry;
    int const days = FloorDiv(hours, 24);
    hours -= days * 24;
    m_Hours = static_cast<unsigned short>(hours);
    m_Minutes = static_cast<unsigned short>(minutes);
    m_Seconds = static_cast<unsigned short>(seconds);
    m_Milliseconds = static_cast<unsigned short>(milliseconds);
    return days;
}

unsigned int YSimpleTime::ToMilliseconds() const
{
    return m_Hours * 3600000u + m_Minutes * 60000u + m_Seconds * 1000u + m_Milliseconds;
}

std::wstring YSimpleTime::ToWStr() const
{
    std::wostringstream os;
    os << std::setfill(L'0') << std::setw(2) << m_Hours << L":" << std::setw(2) << m_Minutes << L":" << std::setw(2)
       << m_Seconds << L"." << std::setw(3) << m_Milliseconds;
    return os.str();
}

YSimpleTime& YSimpleTime::operator+=(YSimpleTime const& other)
{
    NormalizeAndSet(m_Hours + other.m_Hours, m_Minutes + other.m_Minutes, m_Seconds + other.m_Seconds,
                    m_Milliseconds + other.m_Milliseconds);
    return *this;
}

YSimpleTime& YSimpleTime::operator-=(YSimpleTime const& other)
{
    NormalizeAndSet(m_Hours - other.m_Hours, m_Minutes - other.m_Minutes, m_Seconds - other.m_Seconds,
                    m_Milliseconds - other.m_Milliseconds);
    return *this;
}

YSimpleTime YSimpleTime::operator+(YSimpleTime const& other) const
{
    YSimpleTime result(*this);
    result.YSimpleTime::NormalizeAndSet(m_Hours + other.m_Hours, m_Minutes + other.m_Minutes,
                                        m_Seconds + other.m_Seconds, m_Milliseconds + other.m_Milliseconds);
    return result;
}

YSimpleTime YSimpleTime::operator-(YSimpleTime const& other) const
{
    YSimpleTime result(*this);
    result.YSimpleTime::NormalizeAndSet(m_Hours - other.m_Hours, m_Minutes - other.m_Minutes,
                                        m_Seconds - other.m_Seconds, m_Milliseconds - other.m_Milliseconds);
    return result;
}

YSimpleTime YSimpleTime::operator+(int seconds) const
{
    YSimpleTime const step(0, 0, Magnitude(seconds), 0);
    return seconds > 0 ? *this + step : *this - step;
}

YSimpleTime YSimpleTime::operator-(int seconds) const
{
    YSimpleTime const step(0, 0, Magnitude(seconds), 0);
    return seconds > 0 ? *this - step : *this + step;
}

YSimpleTime& YSimpleTime::operator++()
{
    NormalizeAndSet(m_Hours, m_Minutes, m_Seconds + 1, m_Milliseconds);
    return *this;
}

YSimpleTime& YSimpleTime::operator--()
{
    NormalizeAndSet(m_Hours, m_Minutes, m_Seconds - 1, m_Milliseconds);
    return *this;
}

YSimpleTime YSimpleTime::operator++(int)
{
    YSimpleTime const before(*this);
    ++*this;
    return before;
}

YSimpleTime YSimpleTime::operator--(int)
{
    YSimpleTime const before(*this);
    --*this;
    return before;
}

bool YSimpleTime::operator==(YSimpleTime const& other) const
{
    return m_Hours == other.m_Hours && m_Minutes == other.m_Minutes && m_Seconds == other.m_Seconds &&
           m_Milliseconds == other.m_Milliseconds;
}

bool YSimpleTime::operator<(YSimpleTime const& other) const
{
    if (m_Hours != other.m_Hours)
        return m_Hours < other.m_Hours;
    if (m_Minutes != other.m_Minutes)
        return m_Minutes < other.m_Minutes;
    if (m_Seconds != other.m_Seconds)
        return m_Seconds < other.m_Seconds;
    return m_Milliseconds < other.m_Milliseconds;
}

bool YSimpleTime::FromSMIL(std::string const& text)
{
    YSimpleTime::Clear();
    if (text.empty())
        return false;
    auto fail = [this]() {
        YSimpleTime::Clear();
        return false;
    };
    std::string number;
    std::string unit;
    std::vector<unsigned int> values;
    bool fraction = false;
    bool unitStarted = false;
    for (char const c : text)
    {
        if (c >= '0' && c <= '9')
        {
            if (unitStarted)
                return fail();
            number += c;
        }
        else if (c == '.')
        {
            if (unitStarted || fraction)
                return fail();
            number += c;
            fraction = true;
        }
        else if (c == ':')
        {
            if (unitStarted || fraction)
                return fail();
            values.push_back(YStringTools::StrTo<unsigned int>(number));
            number.clear();
        }
        else
        {
            unit += c;
            unitStarted = true;
        }
    }

    if (fraction)
    {
        if (values.size() == 1)
        {
            if (!unit.empty())
                return fail();
            m_Minutes = static_cast<unsigned short>(values[0]);
        }
        else if (values.size() == 2)
        {
            if (!unit.empty())
                return fail();
            m_Hours = static_cast<unsigned short>(values[0]);
            m_Minutes = static_cast<unsigned short>(values[1]);
        }
        float const v = YStringTools::StrTo<float>(number);
        auto whole = [](float x) { return static_cast<unsigned short>(std::floor(x)); };
        auto rounded = [](float x) { return static_cast<unsigned short>(std::floor(static_cast<double>(x) + 0.5)); };
        if (unit.empty() || unit == "s")
        {
            m_Seconds = whole(v);
            m_Milliseconds = rounded((v - m_Seconds) * 1000.0f);
        }
        else if (unit == "min")
        {
            m_Minutes = whole(v);
            float const seconds = (v - m_Minutes) * 60.0f;
            m_Seconds = whole(seconds);
            m_Milliseconds = rounded((seconds - m_Seconds) * 1000.0f);
        }
        else if (unit == "h")
        {
            m_Hours = whole(v);
            float const minutes = (v - m_Hours) * 60.0f;
            m_Minutes = whole(minutes);
            float const seconds = (minutes - m_Minutes) * 60.0f;
            m_Seconds = whole(seconds);
            m_Milliseconds = rounded((seconds - m_Seconds) * 1000.0f);
        }
        else if (unit == "ms")
            m_Milliseconds = rounded(v);
        else
            return fail();
        return true;
    }

    values.push_back(YStringTools::StrTo<unsigned int>(number));
    if (!unit.empty())
    {
        Y_ASSERT(values.size() == 1);
        auto const value = static_cast<unsigned short>(values[0]);
        if (unit == "h")
            m_Hours = value;
        else if (unit == "min")
            m_Minutes = value;
        else if (unit == "s")
            m_Seconds = value;
        else if (unit == "ms")
            m_Milliseconds = value;
        else
            return fail();
        return true;
    }
    switch (values.size())
    {
    case 1:
        m_Seconds = static_cast<unsigned short>(values[0]);
        break;
    case 2:
        m_Minutes = static_cast<unsigned short>(values[0]);
        m_Seconds = static_cast<unsigned short>(values[1]);
        break;
    case 3:
        m_Hours = static_cast<unsigned short>(values[0]);
        m_Minutes = static_cast<unsigned short>(values[1]);
        m_Seconds = static_cast<unsigned short>(values[2]);
        break;
    default:
        return fail();
    }
    return true;
}

// The texts are kept as they have always been written: no zero-fill, a unit only when one field stands
// alone, and seconds with a fraction written bare ("2:3.5", "45.25").
std::string YSimpleTime::ToSMIL() const
{
    std::ostringstream os;
    bool written = false;
    if (m_Hours != 0 && m_Minutes == 0 && m_Seconds == 0 && m_Milliseconds == 0)
    {
        os << m_Hours << "h";
        return os.str();
    }
    if (m_Hours != 0)
    {
        os << m_Hours;
        written = true;
    }
    if (m_Minutes != 0 || m_Hours != 0)
    {
        if (m_Hours == 0 && m_Seconds == 0 && m_Milliseconds == 0)
        {
            os << m_Minutes << "min";
            return os.str();
        }
        if (written)
            os << ":";
        os << m_Minutes;
        written = true;
    }
    if (m_Seconds != 0 || m_Minutes != 0 || m_Hours != 0)
    {
        if (m_Hours != 0 || m_Minutes != 0 || m_Milliseconds != 0)
        {
            if (written)
                os << ":";
            if (m_Milliseconds != 0)
                os << static_cast<float>(m_Seconds) + static_cast<float>(m_Milliseconds) / 1000.0f;
            else
                os << m_Seconds;
        }
        else
            os << m_Seconds << "s";
    }
    else if (m_Milliseconds != 0)
        os << m_Milliseconds << "ms";
    else
        os << "0s";
    return os.str();
}

YSimpleTime::IESMILUnit YSimpleTime::UnitToSMIL(std::string const& unit)
{
    if (unit == "h")
        return IE_SMIL_Hours;
    if (unit == "min")
        return IE_SMIL_Minutes;
    if (unit == "s")
        return IE_SMIL_Seconds;
    if (unit == "ms")
        return IE_SMIL_Milliseconds;
    if (unit.empty())
        return IE_SMIL_None;
    return IE_SMIL_Unknown;
}

std::string YSimpleTime::SMILToUnit(IESMILUnit unit)
{
    switch (unit)
    {
    case IE_SMIL_None:
        return "";
    case IE_SMIL_Hours:
        return "h";
    case IE_SMIL_Minutes:
        return "min";
    case IE_SMIL_Seconds:
        return "s";
    case IE_SMIL_Milliseconds:
        return "ms";
    default:
        Y_THROW("Unknown SMIL unit", static_cast<int>(unit));
    }
}

// ---------------------------------------------------------------------------------------------------------------
// YSimpleDate

bool YSimpleDate::IsEmpty() const
{
    return m_Day == 0 && m_Month == 0 && m_Year == 0;
}

void YSimpleDate::Normalize()
{
    NormalizeAndSet(m_Year, m_Month, m_Day);
}

void YSimpleDate::NormalizeAndSet(int year, int month, int day)
{
    Normalize(year, month, day);
    m_Year = static_cast<unsigned short>(year);
    m_Month = static_cast<unsigned short>(month);
    m_Day = static_cast<unsigned short>(day);
    m_WeekDay = 0;
}

void YSimpleDate::Normalize(int& year, int& month, int& day)
{
    // The empty date and small partial dates of year 0 stay as they are.
    if (year == 0 && ((month == 0 && day >= 0 && day <= 28) || (month >= 1 && month <= 12 && day >= 1 && day <= 28)))
        return;
    auto monthIntoRange = [&]() {
        int const q = FloorDiv(month - 1, 12);
        year += q;
        month = month - 1 - 12 * q + 1;
    };
    monthIntoRange();
    while (day > DaysInMonth(month, static_cast<unsigned int>(year)))
    {
        day -= DaysInMonth(month, static_cast<unsigned int>(year));
        ++month;
        monthIntoRange();
    }
    while (day < 1)
    {
        --month;
        monthIntoRange();
        day += DaysInMonth(month, static_cast<unsigned int>(year));
    }
}

bool YSimpleDate::Validate()
{
    YSimpleDateTime check(YSimpleDate(m_Day, m_Month, m_Year), YSimpleTime());
    if (!check.Validate())
        return false;
    m_WeekDay = check.m_WeekDay;
    return true;
}

YSimpleDate& YSimpleDate::operator+=(YSimpleDate const& other)
{
    NormalizeAndSet(m_Year + other.m_Year, m_Month + other.m_Month, m_Day + other.m_Day);
    return *this;
}

YSimpleDate& YSimpleDate::operator-=(YSimpleDate const& other)
{
    NormalizeAndSet(m_Year - other.m_Year, m_Month - other.m_Month, m_Day - other.m_Day);
    return *this;
}

YSimpleDate YSimpleDate::operator+(YSimpleDate const& other) const
{
    YSimpleDate result(*this);
    result.YSimpleDate::NormalizeAndSet(m_Year + other.m_Year, m_Month + other.m_Month, m_Day + other.m_Day);
    return result;
}

YSimpleDate YSimpleDate::operator-(YSimpleDate const& other) const
{
    YSimpleDate result(*this);
    result.YSimpleDate::NormalizeAndSet(m_Year - other.m_Year, m_Month - other.m_Month, m_Day - other.m_Day);
    return result;
}

YSimpleDate YSimpleDate::operator+(int days) const
{
    YSimpleDate const step(Magnitude(days), 0, 0);
    return days > 0 ? *this + step : *this - step;
}

YSimpleDate YSimpleDate::operator-(int days) const
{
    YSimpleDate const step(Magnitude(days), 0, 0);
    return days > 0 ? *this - step : *this + step;
}

YSimpleDate& YSimpleDate::operator++()
{
    NormalizeAndSet(m_Year, m_Month, m_Day + 1);
    return *this;
}

YSimpleDate& YSimpleDate::operator--()
{
    NormalizeAndSet(m_Year, m_Month, m_Day - 1);
    return *this;
}

YSimpleDate YSimpleDate::operator++(int)
{
    YSimpleDate const before(*this);
    ++*this;
    return before;
}

YSimpleDate YSimpleDate::operator--(int)
{
    YSimpleDate const before(*this);
    --*this;
    return before;
}

bool YSimpleDate::operator==(YSimpleDate const& other) const
{
    return m_Day == other.m_Day && m_Month == other.m_Month && m_Year == other.m_Year;
}

bool YSimpleDate::operator<(YSimpleDate const& other) const
{
    if (m_Year != other.m_Year)
        return m_Year < other.m_Year;
    if (m_Month != other.m_Month)
        return m_Month < other.m_Month;
    return m_Day < other.m_Day;
}

std::int64_t YSimpleDate::DeltaSeconds(YSimpleDate const& a, YSimpleDate const& b)
{
    return YSimpleDateTime::DeltaSeconds(YSimpleDateTime(YSimpleDate(a.m_Day, a.m_Month, a.m_Year), YSimpleTime()),
                                         YSimpleDateTime(YSimpleDate(b.m_Day, b.m_Month, b.m_Year), YSimpleTime()));
}

int YSimpleDate::DeltaDays(YSimpleDate const& a, YSimpleDate const& b)
{
    return static_cast<int>(DeltaSeconds(a, b) / 86400);
}

int YSimpleDate::DeltaMonths(YSimpleDate const& a, YSimpleDate const& b)
{
    return (a.m_Year - b.m_Year) * 12 + a.m_Month - b.m_Month;
}

int YSimpleDate::DeltaYears(YSimpleDate const& a, YSimpleDate const& b)
{
    return a.m_Year - b.m_Year;
}

bool YSimpleDate::IsLeap(unsigned int year)
{
    return core::IsLeapYear(year);
}

unsigned short YSimpleDate::GetDaysInMonth(IEMonth month, unsigned int year)
{
    return DaysInMonth(month, year);
}

unsigned short YSimpleDate::GetDaysInMonth(YSimpleDate const& date)
{
    return DaysInMonth(date.m_Month, date.m_Year);
}

YSimpleDate::IEWeekDay YSimpleDate::GetFirstWeekDay(IEMonth month, unsigned int year)
{
    YSimpleDate first(1, static_cast<unsigned short>(month), static_cast<unsigned short>(year));
    if (year > 0xFFFF || !first.Validate())
        Y_THROW("Invalid date");
    return static_cast<IEWeekDay>(first.m_WeekDay);
}

YSimpleDate YSimpleDate::GetFirstWeekDay(YSimpleDate const& date, IEWeekDay weekDay)
{
    YSimpleDate day(date.m_Day, date.m_Month, date.m_Year);
    if (!day.Validate())
        Y_THROW("Invalid date");
    for (int step = 0;; ++step)
    {
        if (day.m_WeekDay == weekDay)
            return day;
        if (step == 10)
            break;
        day.YSimpleDate::NormalizeAndSet(day.m_Year, day.m_Month, day.m_Day - 1);
        if (!day.Validate())
            Y_THROW("Invalid date");
    }
    Y_THROW("Loop max reached");
}

unsigned int YSimpleDate::GetDayOccurrenceCount(IEWeekDay weekDay, IEMonth month, unsigned int year)
{
    int const first = GetFirstWeekDay(month, year);
    int count = GetDaysInMonth(month, year) + first - static_cast<int>(weekDay);
    if (static_cast<int>(weekDay) < first)
        count -= 7;
    return static_cast<unsigned int>((count + 6) / 7);
}

unsigned int YSimpleDate::GetWeekCount(IEMonth month, unsigned int year, IEWeekDay firstDay)
{
    int const first = GetFirstWeekDay(month, year);
    int const start = static_cast<unsigned int>(firstDay) > 6 ? 0 : static_cast<int>(firstDay);
    int const before = ((first - start) % 7 + 7) % 7;
    return static_cast<unsigned int>((before + GetDaysInMonth(month, year) + 6) / 7);
}

unsigned int YSimpleDate::GetWeekNb(YSimpleDate const& date)
{
    YSimpleDate const d(date.m_Day, date.m_Month, date.m_Year);
    unsigned int const year = d.m_Year;
    int const w = GetFirstWeekDay(IE_January, year);
    int const thursday = w <= 3 ? 5 - w : (w == 4 ? 1 : 12 - w);
    YSimpleDate const firstThursday(static_cast<unsigned short>(thursday), 1, d.m_Year);
    YSimpleDate const monday = GetFirstWeekDay(firstThursday, IE_Monday);
    if (monday <= d && d < firstThursday)
        return 1;
    YSimpleDate const newYear(1, 1, d.m_Year);
    if (newYear <= d && d < monday)
    {
        if (w >= 1 && w <= 4)
            return 1;
        if (w == 0 || w == 5 || w == 6)
            return GetWeekNb(YSimpleDate(28, 12, static_cast<unsigned short>(year - 1)));
        Y_THROW("Unknown date");
    }
    YSimpleDate const lastWeek = GetFirstWeekDay(YSimpleDate(28, 12, d.m_Year), IE_Monday);
    if (d >= lastWeek + 7 && d < YSimpleDate(1, 1, static_cast<unsigned short>(year + 1)))
        return 1;
    return static_cast<unsigned int>(DeltaDays(d, monday) / 7 + 1);
}

YSimpleDate::IEWeekDay YSimpleDate::GetWeekBeginsWith(IEWeekDay defaultDay, bool log)
{
    // The locale counts 0 Monday to 6 Sunday.
    DWORD const value = platform::LocaleFirstDayOfWeek();
    if (value > 6)
    {
        if (log)
            YLogLine(LOG_CH_ERROR) << "Get week begins with - FAILED - unknown first day of week value - " << value;
        return defaultDay;
    }
    return value == 6 ? IE_Sunday : static_cast<IEWeekDay>(value + 1);
}

std::wstring YSimpleDate::ToWStr() const
{
    std::wostringstream os;
    os << std::setfill(L'0') << std::setw(4) << m_Year << L"." << std::setw(2) << m_Month << L"." << std::setw(2)
       << m_Day;
    return os.str();
}

// ---------------------------------------------------------------------------------------------------------------
// YSimpleDateTime

bool YSimpleDateTime::IsEmpty() const
{
    return YSimpleDate::IsEmpty() && YSimpleTime::IsEmpty();
}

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

bool YSimpleDateTime::operator<(YSimpleDateTime const& other) const
{
    if (!YSimpleDate::operator==(other))
        return YSimpleDate::operator<(other);
    return YSimpleTime::operator<(other);
}

YSimpleDateTime& YSimpleDateTime::operator+=(YSimpleDateTime const& other)
{
    NormalizeWithCarry(m_Year + other.m_Year, m_Month + other.m_Month, m_Day + other.m_Day, m_Hours + other.m_Hours,
                       m_Minutes + other.m_Minutes, m_Seconds + other.m_Seconds, m_Milliseconds + other.m_Milliseconds);
    return *this;
}

YSimpleDateTime& YSimpleDateTime::operator-=(YSimpleDateTime const& other)
{
    NormalizeWithCarry(m_Year - other.m_Year, m_Month - other.m_Month, m_Day - other.m_Day, m_Hours - other.m_Hours,
                       m_Minutes - other.m_Minutes, m_Seconds - other.m_Seconds, m_Milliseconds - other.m_Milliseconds);
    return *this;
}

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

YSimpleDateTime& YSimpleDateTime::operator-=(int const& seconds)
{
    AddSeconds(-static_cast<std::int64_t>(seconds));
    return *this;
}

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

int YSimpleDateTime::DeltaDays(YSimpleDateTime const& a, YSimpleDateTime const& b)
{
    return static_cast<int>(DeltaSeconds(a, b) / 86400);
}

int YSimpleDateTime::DeltaMonths(YSimpleDateTime const& a, YSimpleDateTime const& b)
{
    return (a.m_Year - b.m_Year) * 12 + a.m_Month - b.m_Month;
}

int YSimpleDateTime::DeltaYears(YSimpleDateTime const& a, YSimpleDateTime const& b)
{
    return a.m_Year - b.m_Year;
}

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

std::wstring YSimpleDateTime::ToWStrWin(unsigned int lcid, unsigned int flags, std::wstring const& format,
                                        bool errorChannel) const
{
    SYSTEMTIME const st = ToSystemTime(*this);
    wchar_t buffer[256] = {};
    if (::GetDateFormatW(lcid, flags, &st, flags == 0 ? format.c_str() : nullptr, buffer, 256) != 0)
        return buffer;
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
    if (dateFormatEx(localeName.c_str(), flags, &st, flags == 0 ? format.c_str() : nullptr, buffer, 256, nullptr) != 0)
        return buffer;
    DWORD const code = ::GetLastError();
    YLogLine(errorChannel ? LOG_CH_ERROR : LOG_CH_USER_ERROR)
        << "YSimpleDateTime::ToWStrWin2 - FAILED - "
        << "(" << code << ") " << YOSHelper_MSWindows::DefErrorMessage(code) << " - date - " << ToLocalStr(true, false)
        << " - format - " << format << " - locale - " << localeName << " - flags - " << flags;
    return L"";
}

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

// ---------------------------------------------------------------------------------------------------------------
// YDateTime2

YDateTime2::YDateTime2(IEType type)
{
    if (type == IE_Type_Local)
        SetToNowLocal();
    else
        SetToNowUTC();
}

YDateTime2::YDateTime2(YSimpleDateTime const& dateTime, IEType type)
{
    if (!Set(dateTime, type))
        throw Exception(L"Invalid date - " + dateTime.ToWStr() + L" - " + ToWStr(type));
}

YDateTime2::YDateTime2(YSimpleDate const& date, YSimpleTime const& time, IEType type)
{
    if (!Set(date, time, type))
        throw Exception(L"Invalid date - " + date.YSimpleDate::ToWStr() + L" " + time.YSimpleTime::ToWStr() + L" - " +
                        ToWStr(type));
}

YDateTime2& YDateTime2::operator=(YSimpleDateTime const& dateTime)
{
    static_cast<YSimpleDate&>(*this) = dateTime;
    static_cast<YSimpleTime&>(*this) = dateTime;
    return *this;
}

bool YDateTime2::Set(YSimpleDateTime const& dateTime, IEType type)
{
    YSimpleDateTime normal(dateTime.GetDate(), dateTime.GetTime());
    normal.YSimpleDateTime::Normalize();
    if (!normal.YSimpleDateTime::Validate())
        return false;
    static_cast<YSimpleDate&>(*this) = normal;
    static_cast<YSimpleTime&>(*this) = normal;
    m_Type = type;
    return true;
}

bool YDateTime2::Set(YSimpleDate const& date, YSimpleTime const& time, IEType type)
{
    return Set(YSimpleDateTime(date, time), type);
}

bool YDateTime2::Set(YSimpleTime const& time)
{
    return Set(YSimpleDateTime(GetDate(), time), m_Type);
}

bool YDateTime2::Set(YSimpleTime const& time, IEType type)
{
    return Set(YSimpleDateTime(GetDate(), time), type);
}

bool YDateTime2::Set(YSimpleDate const& date)
{
    return Set(YSimpleDateTime(date, GetTime()), m_Type);
}

bool YDateTime2::Set(YSimpleDate const& date, IEType type)
{
    return Set(YSimpleDateTime(date, GetTime()), type);
}

void YDateTime2::Clear()
{
    m_Day = m_Month = m_Year = 0;
    YSimpleTime::Clear();
}

void YDateTime2::SetToNowUTC()
{
    SYSTEMTIME st{};
    ::GetSystemTime(&st);
    YSimpleDateTime::From(st);
    m_Type = IE_Type_UTC;
}

void YDateTime2::SetToNowLocal()
{
    SYSTEMTIME st{};
    ::GetLocalTime(&st);
    YSimpleDateTime::From(st);
    m_Type = IE_Type_Local;
}

YDateTime2 YDateTime2::NowUTC()
{
    return YDateTime2(IE_Type_UTC);
}

YDateTime2 YDateTime2::NowLocal()
{
    return YDateTime2(IE_Type_Local);
}

YDateTime2 YDateTime2::GetMinValue()
{
    return YDateTime2(YSimpleDate(1, 1, 1601), YSimpleTime(0, 0, 0, 0), IE_Type_UTC);
}

YDateTime2 YDateTime2::GetMaxValue()
{
    return YDateTime2(YSimpleDate(31, 12, 30827), YSimpleTime(23, 59, 59, 0), IE_Type_UTC);
}

bool YDateTime2::IsEmpty() const
{
    return YSimpleDateTime::IsEmpty();
}

YSimpleDate YDateTime2::GetDate() const
{
    return YSimpleDateTime::GetDate();
}

YSimpleTime YDateTime2::GetTime() const
{
    return YSimpleDateTime::GetTime();
}

YSimpleDateTime YDateTime2::GetDateTime() const
{
    return YSimpleDateTime(GetDate(), GetTime());
}

bool YDateTime2::operator==(YSimpleDate const& date) const
{
    return GetDate() == date;
}

bool YDateTime2::operator!=(YSimpleDate const& date) const
{
    return GetDate() != date;
}

bool YDateTime2::operator<(YSimpleDate const& date) const
{
    return GetDate() < date;
}

bool YDateTime2::operator>(YSimpleDate const& date) const
{
    return GetDate() > date;
}

bool YDateTime2::operator<=(YSimpleDate const& date) const
{
    return GetDate() <= date;
}

bool YDateTime2::operator>=(YSimpleDate const& date) const
{
    return GetDate() >= date;
}

// Arithmetic works on the 100-ns counts. A value without a count (invalid fields), or a result outside the
// platform's range, leaves the object unchanged.
bool YDateTime2::SetCount(std::uint64_t count, IEType type)
{
    ULARGE_INTEGER value{};
    value.QuadPart = count;
    FILETIME ft{};
    ft.dwLowDateTime = value.LowPart;
    ft.dwHighDateTime = value.HighPart;
    SYSTEMTIME st{};
    if (!::FileTimeToSystemTime(&ft, &st) || !YSimpleDateTime::From(st))
        return false;
    m_Type = type;
    return true;
}

namespace
{
// The count of a value moved by a signed number of 100-ns units; false when either end is out of range.
bool MovedCount(YSimpleDateTime const& value, std::int64_t delta, std::uint64_t& count)
{
    ULARGE_INTEGER current{};
    if (!value.To(current))
        return false;
    auto const start = static_cast<std::int64_t>(current.QuadPart);
    if ((delta > 0 && start > std::numeric_limits<std::int64_t>::max() - delta) || start + delta < 0)
        return false;
    count = static_cast<std::uint64_t>(start + delta);
    return true;
}

std::int64_t TicksOf(YSimpleTime const& time)
{
    return (time.m_Hours * 3600LL + time.m_Minutes * 60LL + time.m_Seconds) * kTicksPerSecond +
           time.m_Milliseconds * 10000LL;
}

// More days than the platform's whole range can never give a valid result.
constexpr std::int64_t kMaxDayStep = 30827LL * 366;
} // namespace

YDateTime2& YDateTime2::operator+=(YDateTime2 const& other)
{
    ULARGE_INTEGER a{}, b{};
    if (To(a) && other.To(b))
        SetCount(a.QuadPart + b.QuadPart, m_Type);
    return *this;
}

YDateTime2& YDateTime2::operator-=(YDateTime2 const& other)
{
    ULARGE_INTEGER a{}, b{};
    if (To(a) && other.To(b) && b.QuadPart <= a.QuadPart)
        SetCount(a.QuadPart - b.QuadPart, m_Type);
    return *this;
}

YDateTime2& YDateTime2::operator+=(YSimpleDateTime const& other)
{
    YSimpleDateTime result = GetDateTime();
    result += other;
    Set(result, m_Type);
    return *this;
}

YDateTime2& YDateTime2::operator-=(YSimpleDateTime const& other)
{
    YSimpleDateTime result = GetDateTime();
    result -= other;
    Set(result, m_Type);
    return *this;
}

YDateTime2& YDateTime2::operator+=(YSimpleTime const& other)
{
    std::uint64_t count = 0;
    if (MovedCount(*this, TicksOf(other), count))
        SetCount(count, m_Type);
    return *this;
}

YDateTime2& YDateTime2::operator-=(YSimpleTime const& other)
{
    std::uint64_t count = 0;
    if (MovedCount(*this, -TicksOf(other), count))
        SetCount(count, m_Type);
    return *this;
}

YDateTime2& YDateTime2::operator+=(int const& days)
{
    std::uint64_t count = 0;
    if (days <= kMaxDayStep && days >= -kMaxDayStep && MovedCount(*this, days * kTicksPerDay, count))
        SetCount(count, m_Type);
    return *this;
}

YDateTime2& YDateTime2::operator-=(int const& days)
{
    std::uint64_t count = 0;
    if (days <= kMaxDayStep && days >= -kMaxDayStep && MovedCount(*this, -(days * kTicksPerDay), count))
        SetCount(count, m_Type);
    return *this;
}

YDateTime2 YDateTime2::operator+(YDateTime2 const& other) const
{
    YDateTime2 result;
    ULARGE_INTEGER a{}, b{};
    if (To(a) && other.To(b))
        result.SetCount(a.QuadPart + b.QuadPart, m_Type);
    return result;
}

YDateTime2 YDateTime2::operator-(YDateTime2 const& other) const
{
    YDateTime2 result;
    ULARGE_INTEGER a{}, b{};
    if (To(a) && other.To(b) && b.QuadPart <= a.QuadPart)
        result.SetCount(a.QuadPart - b.QuadPart, m_Type);
    return result;
}

YDateTime2 YDateTime2::operator+(YSimpleDateTime const& other) const
{
    YDateTime2 result(*this);
    return result += other;
}

YDateTime2 YDateTime2::operator-(YSimpleDateTime const& other) const
{
    YDateTime2 result(*this);
    return result -= other;
}

YDateTime2 YDateTime2::operator+(int seconds) const
{
    YDateTime2 result;
    std::uint64_t count = 0;
    if (MovedCount(*this, seconds * kTicksPerSecond, count))
        result.SetCount(count, m_Type);
    return result;
}

YDateTime2 YDateTime2::operator-(int seconds) const
{
    YDateTime2 result;
    std::uint64_t count = 0;
    if (MovedCount(*this, -(seconds * kTicksPerSecond), count))
        result.SetCount(count, m_Type);
    return result;
}

YDateTime2& YDateTime2::operator++()
{
    std::uint64_t count = 0;
    if (MovedCount(*this, kTicksPerSecond, count))
        SetCount(count, m_Type);
    return *this;
}

YDateTime2& YDateTime2::operator--()
{
    std::uint64_t count = 0;
    if (MovedCount(*this, -kTicksPerSecond, count))
        SetCount(count, m_Type);
    return *this;
}

YDateTime2 YDateTime2::operator++(int)
{
    YDateTime2 const before(*this);
    ++*this;
    return before;
}

YDateTime2 YDateTime2::operator--(int)
{
    YDateTime2 const before(*this);
    --*this;
    return before;
}

bool YDateTime2::From(SYSTEMTIME const& st, IEType type)
{
    if (!YSimpleDateTime::From(st))
        return false;
    m_Type = type;
    return true;
}

bool YDateTime2::From(FILETIME const& ft, IEType type)
{
    SYSTEMTIME st{};
    if (!::FileTimeToSystemTime(&ft, &st))
        return false;
    YSimpleDateTime::From(st);
    m_Type = type;
    return true;
}

bool YDateTime2::From(ULARGE_INTEGER const& count, IEType type)
{
    FILETIME ft{};
    ft.dwLowDateTime = count.LowPart;
    ft.dwHighDateTime = count.HighPart;
    return From(ft, type);
}

bool YDateTime2::GetUTC(YDateTime2& out) const
{
    if (m_Type == IE_Type_UTC)
    {
        out = *this;
        return true;
    }
    SYSTEMTIME const local = ToSystemTime(*this);
    SYSTEMTIME utc{};
    if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc))
        return false;
    return out.From(utc, IE_Type_UTC);
}

bool YDateTime2::GetLocal(YDateTime2& out, bool fileTimeRoute) const
{
    if (m_Type == IE_Type_Local)
    {
        if (&out != this)
            out = *this;
        return true;
    }
    SYSTEMTIME const utc = ToSystemTime(*this);
    SYSTEMTIME local{};
    if (!fileTimeRoute)
    {
        if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
            return false;
        return out.From(local, IE_Type_Local);
    }
    FILETIME ft{}, localFt{};
    if (!::SystemTimeToFileTime(&utc, &ft) || !::FileTimeToLocalFileTime(&ft, &localFt))
        return false;
    if (::FileTimeToSystemTime(&localFt, &local))
        out.From(local, IE_Type_Local);
    return true;
}

int YDateTime2::UTCToLocalDeltaSeconds(YDateTime2 const& value)
{
    if (value.m_Type == IE_Type_Local)
    {
        YDateTime2 utc;
        value.GetUTC(utc);
        return static_cast<int>(DeltaSeconds(value, utc));
    }
    YDateTime2 local;
    value.GetLocal(local);
    return static_cast<int>(DeltaSeconds(local, value));
}

std::wstring YDateTime2::ToWStr() const
{
    return YSimpleDateTime::ToWStr();
}

std::string YDateTime2::ToStr(std::string const& format) const
{
    return YSimpleDateTime::ToStr(format);
}

std::wstring YDateTime2::ToWStr(std::wstring const& format) const
{
    return YSimpleDateTime::ToWStr(format);
}

std::string YDateTime2::ToLocalStr(bool separators, bool dateOnly) const
{
    return YSimpleDateTime::ToLocalStr(separators, dateOnly);
}

std::wstring YDateTime2::ToLocalStrW(bool separators, bool dateOnly) const
{
    return YSimpleDateTime::ToLocalStrW(separators, dateOnly);
}

std::string YDateTime2::ToStr(IEType type)
{
    switch (type)
    {
    case IE_Type_UTC:
        return "utc";
    case IE_Type_Local:
        return "local";
    default:
        Y_THROW("Unknown date type", static_cast<int>(type));
    }
}

std::wstring YDateTime2::ToWStr(IEType type)
{
    return YStringTools::StrToWStr(ToStr(type));
}

void YDateTime2::Log() const
{
    YLogLine(LOG_CH_INFO, YLogLine::NoTime) << ToWStr() << " " << (m_Type == IE_Type_Local ? "Local" : "UTC");
}

// ---- Standard library, runtime and OLE conversions ----

bool YDateTime2::From(std::time_t time, IEType type)
{
    if (!YSimpleDateTime::From(time, type == IE_Type_Local))
        return false;
    m_Type = type;
    return true;
}

bool YDateTime2::To(std::time_t& time) const
{
    return YSimpleDateTime::To(time, m_Type == IE_Type_UTC);
}

bool YDateTime2::From(std::tm const& tm, IEType type)
{
    if (!YSimpleDateTime::From(tm))
        return false;
    m_Type = type;
    return true;
}

bool YDateTime2::To(std::tm& tm, bool asIs) const
{
    if (asIs || m_Type == IE_Type_Local)
        return YSimpleDateTime::To(tm) >= 0;
    YDateTime2 local;
    if (!GetLocal(local))
        return false;
    return local.To(tm, true);
}

void YDateTime2::From(TDateTime const& value, IEType type)
{
    WORD year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
    ::DecodeDate(value, year, month, day);
    ::DecodeTime(value, hours, minutes, seconds, milliseconds);
    m_Year = year;
    m_Month = month;
    m_Day = day;
    m_Hours = hours;
    m_Minutes = minutes;
    m_Seconds = seconds;
    m_Milliseconds = milliseconds;
    m_Type = type;
}

void YDateTime2::To(TDateTime& value, IEType type) const
{
    if (type == m_Type)
    {
        double const date = ::EncodeDate(m_Year, m_Month, m_Day).Val;
        double const time = ::EncodeTime(m_Hours, m_Minutes, m_Seconds, m_Milliseconds).Val;
        // Before the origin the time of day counts away from zero.
        value = TDateTime(date >= 0 ? date + time : date - time);
        return;
    }
    YDateTime2 converted;
    if (type == IE_Type_Local)
    {
        if (!GetLocal(converted))
            Y_THROW("Date UTC to Local - FAILED - " + YStringTools::WStrToStr(ToWStr()));
    }
    else if (type == IE_Type_UTC)
    {
        if (!GetUTC(converted))
            Y_THROW("Date Local to UTC - FAILED - " + YStringTools::WStrToStr(ToWStr()));
    }
    else
        Y_THROW("Date To TDateTime - unknown type", static_cast<int>(type));
    converted.To(value, type);
}

TDateTime YDateTime2::ToTDateTime(IEType type) const
{
    if (IsEmpty())
        return TDateTime(0.0);
    TDateTime value;
    To(value, type);
    return value;
}

bool YDateTime2::From(double const& oleDate, IEType type)
{
    if (!YSimpleDateTime::From(oleDate))
        return false;
    m_Type = type;
    return true;
}

bool YDateTime2::FromTime2001(std::int64_t seconds)
{
    if (seconds == 0)
    {
        Clear();
        return true;
    }
    // Counts before 1601 or beyond what 100-ns units can hold are refused.
    if (seconds < -kTime2001Offset ||
        seconds >
            static_cast<std::int64_t>(std::numeric_limits<std::uint64_t>::max() / kTicksPerSecond) - kTime2001Offset)
        return false;
    std::uint64_t const count = static_cast<std::uint64_t>(seconds + kTime2001Offset) * kTicksPerSecond;
    return SetCount(count, IE_Type_UTC);
}

bool YDateTime2::FromTime2001(double seconds)
{
    if (!(std::fabs(seconds) < 9.0e18))
        return false;
    return FromTime2001(static_cast<std::int64_t>(seconds));
}

bool YDateTime2::ToTime2001(std::int64_t& seconds) const
{
    if (IsEmpty())
    {
        seconds = 0;
        return true;
    }
    if (m_Type != IE_Type_UTC)
    {
        YDateTime2 utc;
        if (!GetUTC(utc))
            return false;
        return utc.ToTime2001(seconds);
    }
    ULARGE_INTEGER count{};
    if (!YSimpleDateTime::To(count))
        return false;
    seconds = static_cast<std::int64_t>(count.QuadPart / kTicksPerSecond) - kTime2001Offset;
    return true;
}

bool YDateTime2::FromISO(std::string const& text, IEType type)
{
    Clear();
    m_Type = type == IE_Type_Unspecified ? IE_Type_Local : type;
    if (text.empty())
        return false;
    // Texts that stand for no date.
    for (char const* none : {"0-00-00", "00-00-00", "0-0-00", "00010101", "01.01.0001 00:00:00"})
        if (text == none)
            return true;
    std::size_t const size = text.size();
    std::size_t pos = 0;
    auto piece = [&](std::size_t length) {
        auto const value = static_cast<unsigned short>(YStringTools::StrTo<unsigned int>(text.substr(pos, length)));
        pos += length;
        return value;
    };
    auto skipSeparator = [&]() {
        if (pos < size && !std::isdigit(static_cast<unsigned char>(text[pos])))
            ++pos;
    };
    try
    {
        m_Year = piece(4);
        if (pos >= size)
            return true;
        skipSeparator();
        m_Month = piece(2);
        if (pos >= size)
            return true;
        skipSeparator();
        m_Day = piece(2);
        if (pos >= size)
            return true;
        char const t = text[pos];
        if (t != 'T' && t != 't' && t != ' ' && t != '\t')
            return false;
        ++pos;
        m_Hours = piece(2);
        if (pos >= size)
            return true;
        skipSeparator();
        m_Minutes = piece(2);
        if (pos >= size)
            return true;
        skipSeparator();
        m_Seconds = piece(2);
        if (pos < size && type == IE_Type_Unspecified && (text[pos] == 'Z' || text[pos] == 'z'))
            m_Type = IE_Type_UTC;
        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool YDateTime2::FromISO(std::wstring const& text, IEType type)
{
    std::string narrow;
    if (!YStringTools::WStrToStr(text, narrow))
        return false;
    return FromISO(narrow, type);
}

namespace
{
std::string WriteISO(YDateTime2 const& value, bool separators, bool dateOnly)
{
    std::string text = value.YSimpleDateTime::ToLocalStr(separators, dateOnly);
    if (value.IsUTC())
        text += "Z";
    return text;
}
} // namespace

std::string YDateTime2::ToISO(bool separators, bool dateOnly, IEType type) const
{
    if (type == m_Type)
        return WriteISO(*this, separators, dateOnly);
    YDateTime2 converted;
    bool const ok = type == IE_Type_UTC ? GetUTC(converted) : GetLocal(converted);
    if (!ok)
        return "";
    return WriteISO(converted, separators, dateOnly);
}

std::wstring YDateTime2::ToISOW(bool separators, bool dateOnly, IEType type) const
{
    return YStringTools::StrToWStr(ToISO(separators, dateOnly, type));
}

// ---------------------------------------------------------------------------------------------------------------
// Date ranges

namespace
{
char const* TypeName(YDateTime2 const& value)
{
    return value.IsLocal() ? "Local" : "UTC";
}

[[noreturn]] void ThrowTypesDiffer()
{
    throw Exception(L"Start and end date types are different");
}

// Logs both ends and throws when their types differ; the typed range names a type Local/UTC, the simple one by its
// enum.
void RequireSameType(YDateTime2 const& start, YDateTime2 const& end, bool localOrUtcNames)
{
    if (start.GetType() == end.GetType())
        return;
    if (localOrUtcNames)
        YLogLine(LOG_CH_INFO) << "Start date - " << start.ToWStr() << " " << TypeName(start) << " - end date - "
                              << end.ToWStr() << " " << TypeName(end);
    else
        YLogLine(LOG_CH_INFO) << "Start date - " << start.ToWStr() << " " << YDateTime2::ToStr(start.GetType())
                              << " - end date - " << end.ToWStr() << " " << YDateTime2::ToStr(end.GetType());
    ThrowTypesDiffer();
}
} // namespace

YDateRange::YDateRange(YDateTime2 const& start, YDateTime2 const& end)
{
    RequireSameType(start, end, true);
    m_StartDate = start;
    m_EndDate = end;
}

YDateRange::YDateRange(std::wstring const& start, std::wstring const& end)
{
    if (!m_StartDate.FromISO(start, YDateTime2::IE_Type_Unspecified))
        Y_THROW(L"Invalid start date - " + start);
    if (!m_EndDate.FromISO(end, YDateTime2::IE_Type_Unspecified))
        Y_THROW(L"Invalid end date - " + end);
}

void YDateRange::Set(YDateTime2 const& start, YDateTime2 const& end)
{
    RequireSameType(start, end, true);
    SetOrdered(start, end);
}

YSimpleDateRange::YSimpleDateRange(YDateTime2 const& start, YDateTime2 const& end)
{
    RequireSameType(start, end, false);
    Set(start.GetDateTime(), end.GetDateTime());
}

YSimpleDateRange::YSimpleDateRange(YSimpleDateTime const& start, YSimpleDateTime const& end)
{
    Set(start, end);
}

YSimpleDateRange::YSimpleDateRange(std::wstring const& start, std::wstring const& end)
{
    YDateTime2 first, second;
    if (!first.FromISO(start, YDateTime2::IE_Type_Unspecified))
        Y_THROW(L"Invalid start date - " + start);
    if (!second.FromISO(end, YDateTime2::IE_Type_Unspecified))
        Y_THROW(L"Invalid end date - " + end);
    RequireSameType(first, second, false);
    Set(first.GetDateTime(), second.GetDateTime());
}

void YSimpleDateRange::Set(YSimpleDateTime const& start, YSimpleDateTime const& end)
{
    SetOrdered(start, end);
}
