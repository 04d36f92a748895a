/*
 * Holds a time of day down to milliseconds, with arithmetic that wraps at midnight and with
 * reading and writing of SMIL clock texts such as "1:2:3.5" or "5min". The operators build raw
 * field sums as ints and pass them to NormalizeAndSet, which stores the fields in range and
 * returns the days gained or lost. The operators here drop that day count, while date-time
 * arithmetic carries it into the date. FromSMIL stores fields as read, so a caller who needs them
 * in range has to call Normalize afterwards.
 */
#include "YTime/YDateTime2.h"

#include "YTime/YDateTime2Internal.h"
#include "YStringTools/YStringTools.h"
#include "exceptions/YException.h"

#include <cmath>
#include <iomanip>
#include <sstream>
#include <vector>

using YDateTime2Internal::FloorDiv;
using YDateTime2Internal::Magnitude;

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

// Works from the smallest unit up, since each carry changes the next field. Floor division keeps
// remainders non-negative for negative input too: midnight minus 1 ms gives carry -1 and 999 ms,
// then 59 seconds, 59 minutes and hour 23, and returns -1 day.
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

// Normalized fields give at most 86399999, for 23:59:59.999, which fits easily in 32 bits.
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

// The qualified call picks this class's own NormalizeAndSet, whatever a derived class may declare
// under that name.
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

// The sign chooses between adding and subtracting a step of positive size; 0 takes the subtracting
// branch and changes nothing. The result wraps at midnight: 23:59:59 + 2 gives 0:00:01.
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

// Steps by one second and keeps the milliseconds; 23:59:59 goes to 0:00:00.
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

// Compares field by field from the largest unit down, so both sides should be normalized: 0:60:00
// would sort before 1:00:00 although both mean the same time.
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

// Splits the text in one pass: finished fields before a colon go to values, the last one stays in
// number, and other characters collect in unit. Digits, dots and colons after a unit are refused,
// and so is a colon after a dot, so only the last field can have a fraction. The value is cleared
// first and again on failure, so false leaves no half-read time.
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

    // With a fraction, fields before the last are minutes, or hours and minutes, and exclude a
    // unit: "2:3.5" is 2 minutes and 3.5 seconds. A bare number counts as seconds.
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
        // Milliseconds are rounded because a float seldom holds a decimal fraction exactly: 2.3
        // leaves about 0.29999995 after the whole part, and rounding down would give 299 instead
        // of 300.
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
            // The fraction is passed down unit by unit: "1.5h" gives 1 hour, then 0.5 * 60 = 30
            // minutes, then 0 seconds.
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

    // Without a fraction the last number joins the others. A unit goes with a single number, which
    // is stored without carrying: "90s" leaves 90 in m_Seconds until Normalize makes it 1:30.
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
    // Fields are read from the right, so "1:2" is 1 minute 2 seconds and "1:2:3" starts with
    // hours. More than three are refused.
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
    // Zero minutes are written too once there are hours, to hold the position: 1 hour 5 seconds
    // gives "1:0:5", whereas "1:5" would be read back as 1 minute 5 seconds.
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
    // Seconds follow whenever a larger field was written, even if 0, so 1 hour 5 minutes gives
    // "1:5:0". Milliseconds get their own unit only when they stand alone, as in "250ms".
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

// No unit and an unknown unit give different results, because a bare number is valid SMIL.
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

// Reverses UnitToSMIL, but IE_SMIL_Unknown has no text and throws, so callers have to rule it out
// first.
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
