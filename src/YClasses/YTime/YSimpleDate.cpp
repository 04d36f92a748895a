/*
 * Implements calendar arithmetic on day, month and year and the week functions built on it.
 * Operators combine the fields as plain integers and let NormalizeAndSet carry the result into a
 * real date, which also resets the week day. Validate and DeltaSeconds borrow YSimpleDateTime by
 * setting the date at midnight. The week functions need a true week day, so they validate each
 * date they build before reading it, and throw a YException when the platform refuses one.
 */
#include "YTime/YDateTime2.h"

#include "YLogger/YLogger.h"
#include "YTime/YDateTime2Internal.h"
#include "core/CivilDate.h"
#include "exceptions/YException.h"

#include <iomanip>
#include <sstream>

using YDateTime2Internal::FloorDiv;
using YDateTime2Internal::Magnitude;

namespace
{
// The month has to be within 1 to 12 already; Normalize sees to that before each call.
unsigned short DaysInMonth(int month, unsigned int year)
{
    return static_cast<unsigned short>(core::DaysInMonth(year, static_cast<unsigned int>(month)));
}
} // namespace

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
    // The narrowing casts come after normalising, when month and day are in range; only the year
    // can still be too large for 16 bits.
    m_Year = static_cast<unsigned short>(year);
    m_Month = static_cast<unsigned short>(month);
    m_Day = static_cast<unsigned short>(day);
    // The old week day would no longer fit the new date.
    m_WeekDay = 0;
}

void YSimpleDate::Normalize(int& year, int& month, int& day)
{
    // The empty date and small partial dates of year 0 stay as they are.
    if (year == 0 && ((month == 0 && day >= 0 && day <= 28) || (month >= 1 && month <= 12 && day >= 1 && day <= 28)))
        return;
    auto monthIntoRange = [&]() {
        // Rounds down so that months below 1 borrow a year. Month 0 gives q = -1 and becomes month
        // 12 of the year before, where plain division would give 0 and leave it at 0. Month 14
        // gives q = 1 and becomes month 2 of the next year.
        int const q = FloorDiv(month - 1, 12);
        year += q;
        month = month - 1 - 12 * q + 1;
    };
    // Must come first, since the loops below look up month lengths.
    monthIntoRange();
    // Takes off one month's length per round: 2021-02-31 loses the 28 days of February and becomes
    // 2021-03-03.
    while (day > DaysInMonth(month, static_cast<unsigned int>(year)))
    {
        day -= DaysInMonth(month, static_cast<unsigned int>(year));
        ++month;
        monthIntoRange();
    }
    // Day 0 is the last day of the month before, so the month steps back first and its length is
    // added then: 2021-03-00 becomes 2021-02-28.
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
    // Set only after success; a refused date keeps the week day it had.
    m_WeekDay = check.m_WeekDay;
    return true;
}

YSimpleDate& YSimpleDate::operator+=(YSimpleDate const& other)
{
    // The 16-bit fields are promoted to int, so the sums cannot wrap before they are normalised.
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
    // The result is a plain date even when *this is part of a date-time, whose time of day is not
    // copied.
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
    // The step holds only a magnitude, so the sign picks the operator. For 2021-03-02 and -3 days
    // the day becomes -1, which borrows February's 28 and gives 2021-02-27.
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
    // Rebuilds both dates at midnight, so a date-time passed as a YSimpleDate does not bring its
    // time of day into the difference.
    return YSimpleDateTime::DeltaSeconds(YSimpleDateTime(YSimpleDate(a.m_Day, a.m_Month, a.m_Year), YSimpleTime()),
                                         YSimpleDateTime(YSimpleDate(b.m_Day, b.m_Month, b.m_Year), YSimpleTime()));
}

int YSimpleDate::DeltaDays(YSimpleDate const& a, YSimpleDate const& b)
{
    // Both ends are midnights, so the division leaves no remainder.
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
    // The year is tested at full width because the cast above keeps only 16 bits: 67557 would
    // otherwise pass as 2021.
    if (year > 0xFFFF || !first.Validate())
        Y_THROW("Invalid date");
    return static_cast<IEWeekDay>(first.m_WeekDay);
}

YSimpleDate YSimpleDate::GetFirstWeekDay(YSimpleDate const& date, IEWeekDay weekDay)
{
    YSimpleDate day(date.m_Day, date.m_Month, date.m_Year);
    if (!day.Validate())
        Y_THROW("Invalid date");
    // Walks back one day at a time. A week day from 0 to 6 is found after at most six steps, so
    // the limit of 10 is reached only for a value outside that range.
    for (int step = 0;; ++step)
    {
        if (day.m_WeekDay == weekDay)
            return day;
        if (step == 10)
            break;
        day.YSimpleDate::NormalizeAndSet(day.m_Year, day.m_Month, day.m_Day - 1);
        // NormalizeAndSet has just zeroed the week day, so each step needs a new check before the
        // comparison.
        if (!day.Validate())
            Y_THROW("Invalid date");
    }
    Y_THROW("Loop max reached");
}

unsigned int YSimpleDate::GetDayOccurrenceCount(IEWeekDay weekDay, IEMonth month, unsigned int year)
{
    int const first = GetFirstWeekDay(month, year);
    // Gives the days from the first occurrence to the end of the month. March 2021 starts on a
    // Monday: for Thursday 31 + 1 - 4 = 28, which rounds up to 4 weeks. For Sunday the 32 is
    // reduced by 7 to 25, again 4.
    int count = GetDaysInMonth(month, year) + first - static_cast<int>(weekDay);
    if (static_cast<int>(weekDay) < first)
        count -= 7;
    return static_cast<unsigned int>((count + 6) / 7);
}

unsigned int YSimpleDate::GetWeekCount(IEMonth month, unsigned int year, IEWeekDay firstDay)
{
    int const first = GetFirstWeekDay(month, year);
    // The unsigned cast makes negative values large, so everything outside 0 to 6 falls back to
    // Sunday.
    int const start = static_cast<unsigned int>(firstDay) > 6 ? 0 : static_cast<int>(firstDay);
    // Counts the cells ahead of the 1st in its row. May 2021 starts on a Saturday: with weeks from
    // Monday that is 5, and (5 + 31 + 6) / 7 gives 6 rows.
    int const before = ((first - start) % 7 + 7) % 7;
    return static_cast<unsigned int>((before + GetDaysInMonth(month, year) + 6) / 7);
}

unsigned int YSimpleDate::GetWeekNb(YSimpleDate const& date)
{
    YSimpleDate const d(date.m_Day, date.m_Month, date.m_Year);
    unsigned int const year = d.m_Year;
    int const w = GetFirstWeekDay(IE_January, year);
    // Day of January on which the first Thursday falls: a Sunday start (0) gives 5, a Thursday
    // start gives 1 and a Friday start (5) gives 7.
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
    // Days after the week of 28 December already belong to week 1 of the next year, as 2024-12-30
    // does.
    if (d >= lastWeek + 7 && d < YSimpleDate(1, 1, static_cast<unsigned short>(year + 1)))
        return 1;
    // For 2021-03-05 the first Monday is 2021-01-04, 60 days earlier, so 60 / 7 + 1 gives week 9.
    return static_cast<unsigned int>(DeltaDays(d, monday) / 7 + 1);
}

YSimpleDate::IEWeekDay YSimpleDate::GetWeekBeginsWith(IEWeekDay defaultDay, bool log)
{
    // The locale counts 0 Monday to 6 Sunday.
    DWORD const value = platform::LocaleFirstDayOfWeek();
    // The value is unsigned, so this single test covers every answer outside the seven days.
    if (value > 6)
    {
        if (log)
            YLogLine(LOG_CH_ERROR) << "Get week begins with - FAILED - unknown first day of week value - " << value;
        return defaultDay;
    }
    // Monday moves from 0 to 1 and Saturday from 5 to 6; Sunday wraps from 6 to 0.
    return value == 6 ? IE_Sunday : static_cast<IEWeekDay>(value + 1);
}

std::wstring YSimpleDate::ToWStr() const
{
    std::wostringstream os;
    // The width applies to the next item only and is set again for each field, while the fill
    // character stays. The result looks like 2021.03.05.
    os << std::setfill(L'0') << std::setw(4) << m_Year << L"." << std::setw(2) << m_Month << L"." << std::setw(2)
       << m_Day;
    return os.str();
}
