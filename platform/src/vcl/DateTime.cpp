#include "vcl/DateTime.h"

#include "vcl/Exception.h"

#include <cmath>
#include <cstdint>

namespace
{
constexpr std::int64_t kMsPerDay = 86400000;

bool IsLeap(unsigned year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month)
{
    static unsigned const lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : lengths[month - 1];
}

// Days from 1899-12-30 of a proleptic Gregorian date.
std::int64_t DayNumber(unsigned year, unsigned month, unsigned day)
{
    std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    std::int64_t const era = (y >= 0 ? y : y - 399) / 400;
    auto const yearOfEra = static_cast<unsigned>(y - era * 400);
    unsigned const shiftedMonth = month > 2 ? month - 3 : month + 9;
    unsigned const dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
    unsigned const dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468 + 25569;
}

void DateOfDayNumber(std::int64_t number, std::int64_t& year, unsigned& month, unsigned& day)
{
    std::int64_t days = number - 25569 + 719468;
    std::int64_t const era = (days >= 0 ? days : days - 146096) / 146097;
    auto const dayOfEra = static_cast<unsigned>(days - era * 146097);
    unsigned const yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    unsigned const dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    unsigned const shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

// Splits a value into its day number and the milliseconds of its time, rounded; false outside years 1-9999.
bool Split(double value, std::int64_t& dayNumber, std::int64_t& ms)
{
    // 0001-01-01 is day -693593, 9999-12-31 day 2958465.
    if (!(value > -693594.0 && value < 2958466.0))
        return false;
    double const whole = std::trunc(value);
    dayNumber = static_cast<std::int64_t>(whole);
    ms = std::llround(std::fabs(value - whole) * kMsPerDay);
    if (ms >= kMsPerDay)
    {
        ms -= kMsPerDay;
        ++dayNumber;
    }
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    DateOfDayNumber(dayNumber, year, month, day);
    return year >= 1 && year <= 9999;
}
} // namespace

bool TryEncodeDate(WORD year, WORD month, WORD day, TDateTime& value)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    value = TDateTime(static_cast<double>(DayNumber(year, month, day)));
    return true;
}

bool TryEncodeTime(WORD hour, WORD minute, WORD second, WORD millisecond, TDateTime& value)
{
    if (hour >= 24 || minute >= 60 || second >= 60 || millisecond >= 1000)
        return false;
    std::int64_t const ms = ((hour * 60 + minute) * 60 + second) * 1000 + millisecond;
    value = TDateTime(static_cast<double>(ms) / kMsPerDay);
    return true;
}

TDateTime EncodeDate(WORD year, WORD month, WORD day)
{
    TDateTime value;
    if (!TryEncodeDate(year, month, day, value))
        throw EConvertError(L"Invalid argument to date encode");
    return value;
}

TDateTime EncodeTime(WORD hour, WORD minute, WORD second, WORD millisecond)
{
    TDateTime value;
    if (!TryEncodeTime(hour, minute, second, millisecond, value))
        throw EConvertError(L"Invalid argument to time encode");
    return value;
}

void DecodeDate(TDateTime const& value, WORD& year, WORD& month, WORD& day)
{
    std::int64_t number = 0, ms = 0;
    if (!Split(value.Val, number, ms))
    {
        year = month = day = 0;
        return;
    }
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    DateOfDayNumber(number, y, m, d);
    year = static_cast<WORD>(y);
    month = static_cast<WORD>(m);
    day = static_cast<WORD>(d);
}

void DecodeTime(TDateTime const& value, WORD& hour, WORD& minute, WORD& second, WORD& millisecond)
{
    std::int64_t number = 0, ms = 0;
    if (!Split(value.Val, number, ms))
    {
        hour = minute = second = millisecond = 0;
        return;
    }
    hour = static_cast<WORD>(ms / 3600000);
    minute = static_cast<WORD>(ms / 60000 % 60);
    second = static_cast<WORD>(ms / 1000 % 60);
    millisecond = static_cast<WORD>(ms % 1000);
}

TDateTime::TDateTime(WORD year, WORD month, WORD day) : Val(EncodeDate(year, month, day).Val) {}

TDateTime::TDateTime(WORD hour, WORD minute, WORD second, WORD millisecond)
    : Val(EncodeTime(hour, minute, second, millisecond).Val)
{
}

void TDateTime::DecodeDate(WORD* year, WORD* month, WORD* day) const
{
    WORD y = 0, m = 0, d = 0;
    ::DecodeDate(*this, y, m, d);
    if (year != nullptr)
        *year = y;
    if (month != nullptr)
        *month = m;
    if (day != nullptr)
        *day = d;
}

void TDateTime::DecodeTime(WORD* hour, WORD* minute, WORD* second, WORD* millisecond) const
{
    WORD h = 0, m = 0, s = 0, ms = 0;
    ::DecodeTime(*this, h, m, s, ms);
    if (hour != nullptr)
        *hour = h;
    if (minute != nullptr)
        *minute = m;
    if (second != nullptr)
        *second = s;
    if (millisecond != nullptr)
        *millisecond = ms;
}
