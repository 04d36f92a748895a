/*
 * Converts between calendar fields and TDateTime, whose Val counts days from 1899-12-30 with the
 * time of day as the fraction. The Try functions check the fields and leave the value untouched on
 * failure; EncodeDate and EncodeTime wrap them and throw EConvertError instead. Decoding runs
 * through Split, which rounds to milliseconds, and yields zeros for a value out of range. The
 * constructors and member functions of TDateTime only forward to the free functions.
 */
#include "vcl/DateTime.h"

#include "vcl/Exception.h"

#include "core/CivilDate.h"

#include <cmath>
#include <cstdint>

namespace
{
using core::kMsPerDay;

// Days from 1899-12-30 of a proleptic Gregorian date.
std::int64_t DayNumber(unsigned year, unsigned month, unsigned day)
{
    return core::DaysFromCivil(year, month, day) - core::kVariantEpochDays;
}

// Inverse of DayNumber, adding back the offset subtracted there.
core::CivilDate DateOfDayNumber(std::int64_t number)
{
    return core::CivilFromDays(number + core::kVariantEpochDays);
}

// Splits a value into its day number and the milliseconds of its time, rounded; false outside years 1-9999.
bool Split(double value, std::int64_t& dayNumber, std::int64_t& ms)
{
    // 0001-01-01 is day -693593, 9999-12-31 day 2958465.
    if (!(value > -693594.0 && value < 2958466.0))
        return false;
    // The day is cut towards zero and the fraction taken as positive, so time runs forward before
    // the epoch too: -1.25 is 1899-12-29 at 06:00.
    double const whole = std::trunc(value);
    dayNumber = static_cast<std::int64_t>(whole);
    ms = std::llround(std::fabs(value - whole) * kMsPerDay);
    // Rounding can reach a full 24 hours: 1.9999999999 becomes day 2 at midnight.
    if (ms >= kMsPerDay)
    {
        ms -= kMsPerDay;
        ++dayNumber;
    }
    // Checked again because that carry can move the last moment of 9999-12-31 into the year 10000.
    std::int64_t const year = DateOfDayNumber(dayNumber).year;
    return year >= 1 && year <= 9999;
}
} // namespace

bool TryEncodeDate(WORD year, WORD month, WORD day, TDateTime& value)
{
    // The month is checked before DaysInMonth is called with it.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > core::DaysInMonth(year, month))
        return false;
    value = TDateTime(static_cast<double>(DayNumber(year, month, day)));
    return true;
}

bool TryEncodeTime(WORD hour, WORD minute, WORD second, WORD millisecond, TDateTime& value)
{
    if (hour >= 24 || minute >= 60 || second >= 60 || millisecond >= 1000)
        return false;
    // At most 86399999, so int arithmetic suffices. 06:00 gives 21600000 ms and the value 0.25.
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
        // Zeros are no valid date, so a caller can recognise the failure.
        year = month = day = 0;
        return;
    }
    core::CivilDate const date = DateOfDayNumber(number);
    year = static_cast<WORD>(date.year);
    month = static_cast<WORD>(date.month);
    day = static_cast<WORD>(date.day);
}

void DecodeTime(TDateTime const& value, WORD& hour, WORD& minute, WORD& second, WORD& millisecond)
{
    std::int64_t number = 0, ms = 0;
    if (!Split(value.Val, number, ms))
    {
        // These zeros look the same as midnight, so the failure cannot be told from the result.
        hour = minute = second = millisecond = 0;
        return;
    }
    // 45296789 ms splits into 12, 34, 56 and 789.
    hour = static_cast<WORD>(ms / 3600000);
    minute = static_cast<WORD>(ms / 60000 % 60);
    second = static_cast<WORD>(ms / 1000 % 60);
    millisecond = static_cast<WORD>(ms % 1000);
}

TDateTime::TDateTime(WORD year, WORD month, WORD day) : Val(EncodeDate(year, month, day).Val) {}

// Has no date part, so the value lies on day 0, 1899-12-30. Fields out of range throw from
// EncodeTime.
TDateTime::TDateTime(WORD hour, WORD minute, WORD second, WORD millisecond)
    : Val(EncodeTime(hour, minute, second, millisecond).Val)
{
}

void TDateTime::DecodeDate(WORD* year, WORD* month, WORD* day) const
{
    // The free function needs real references, so locals take the parts and a null pointer just
    // skips its part.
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
