/*
 * Converts typed date-times to and from time_t, std::tm, TDateTime, OLE dates, second counts from
 * 2001 and ISO 8601 text. Where YSimpleDateTime does the field work, the code here adds the type:
 * reading stores it only once the fields were accepted, and writing goes through GetUTC or
 * GetLocal when another zone is needed. Failure is mostly reported as false, but writing a
 * TDateTime throws and ToISO returns an empty string. FromISO clears the value before parsing, so
 * a refused text does not leave the old date in place.
 */
#include "YTime/YDateTime2.h"

#include "YStringTools/YStringTools.h"
#include "core/CivilDate.h"
#include "exceptions/YException.h"

#include <cctype>
#include <cmath>
#include <limits>

using core::kTicksPerSecond;

namespace
{
// Seconds between 1601-01-01 and 2001-01-01.
constexpr std::int64_t kTime2001Offset =
    (core::DaysFromCivil(2001, 1, 1) - core::kFileTimeEpochDays) * core::kSecondsPerDay;
} // namespace

// ---- Standard library, runtime and OLE conversions ----

bool YDateTime2::From(std::time_t time, IEType type)
{
    // Any type other than local has the fields filled as UTC.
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
    // The base overload returns a time value, so its sign is turned into the bool expected here.
    if (asIs || m_Type == IE_Type_Local)
        return YSimpleDateTime::To(tm) >= 0;
    YDateTime2 local;
    if (!GetLocal(local))
        return false;
    // Passing true ends the conversion after one round, whatever type the local copy carries.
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
        // For 1899-12-28 06:00 the date is -2 and the time 0.25, which must become -2.25. A plain
        // sum of -1.75 would read back as 1899-12-29 18:00.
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
    // The copy now has the requested type, so this call takes the direct branch above and goes no
    // deeper.
    converted.To(value, type);
}

TDateTime YDateTime2::ToTDateTime(IEType type) const
{
    // All-zero fields name no calendar day that EncodeDate could encode, so the empty value is
    // answered before To is reached.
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
    // Zero is reserved for the empty value, so the first second of 2001 cannot be read through
    // this function. The type is left as it was.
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
    // The check above keeps the sum from going negative and the product within 64 bits. One second
    // after the origin gives (12622780800 + 1) * 10000000.
    std::uint64_t const count = static_cast<std::uint64_t>(seconds + kTime2001Offset) * kTicksPerSecond;
    return SetCount(count, IE_Type_UTC);
}

bool YDateTime2::FromTime2001(double seconds)
{
    // Written as a negated "less than" so that NaN is refused too. The bound lies just under the
    // 64-bit limit, which keeps the cast below defined.
    if (!(std::fabs(seconds) < 9.0e18))
        return false;
    // The cast drops the fraction, so 0.9 becomes 0 and empties the value.
    return FromTime2001(static_cast<std::int64_t>(seconds));
}

bool YDateTime2::ToTime2001(std::int64_t& seconds) const
{
    if (IsEmpty())
    {
        seconds = 0;
        return true;
    }
    // An unspecified type also goes through GetUTC.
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
    // The division drops fractions of a second. The quotient is made signed before the subtraction
    // so that dates before 2001 come out negative.
    seconds = static_cast<std::int64_t>(count.QuadPart / kTicksPerSecond) - kTime2001Offset;
    return true;
}

// Reads year, month, day, hours, minutes and seconds in that order and may stop after any of them,
// leaving the rest 0. The numbers are not checked against the calendar: 2021-13-40 answers true
// with month 13 and day 40, so call Validate where that matters. After false the value holds
// whatever was read so far.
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
    // Advances by the full length even when the text is shorter: the 3 in "2021-3" moves pos to 7
    // with a size of 6. The end tests therefore use >= and not ==.
    auto piece = [&](std::size_t length) {
        auto const value = static_cast<unsigned short>(YStringTools::StrTo<unsigned int>(text.substr(pos, length)));
        pos += length;
        return value;
    };
    // Skips at most one character and only if it is not a digit, which lets "2021-03-05" and
    // "20210305" share one path.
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
        // A type given by the caller wins over the text: with IE_Type_Local a final Z changes
        // nothing.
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
    // Returns before the narrow overload clears anything, so here a failure leaves the value
    // unchanged.
    if (!YStringTools::WStrToStr(text, narrow))
        return false;
    return FromISO(narrow, type);
}

namespace
{
std::string WriteISO(YDateTime2 const& value, bool separators, bool dateOnly)
{
    // The qualified name bypasses the YDateTime2 override and writes the fields as they stand; the
    // caller has already converted them.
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
    // Every type except UTC asks for local time here.
    bool const ok = type == IE_Type_UTC ? GetUTC(converted) : GetLocal(converted);
    if (!ok)
        return "";
    return WriteISO(converted, separators, dateOnly);
}

std::wstring YDateTime2::ToISOW(bool separators, bool dateOnly, IEType type) const
{
    return YStringTools::StrToWStr(ToISO(separators, dateOnly, type));
}
