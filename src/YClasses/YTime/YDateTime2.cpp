/*
 * Implements a date and time kept as calendar fields plus a tag, m_Type, that says whether they
 * are UTC or local. Fields enter through Set, which normalises and validates them, or through
 * From, which takes the platform's time structures. Most arithmetic turns the fields into a count
 * of 100-ns units since 1601, moves the count and writes it back through SetCount. Only GetUTC and
 * GetLocal convert between zones. Arithmetic and comparison use the fields as they stand, so
 * callers must bring mixed values to one zone first.
 */
#include "YTime/YDateTime2.h"

#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "YTime/YDateTime2Internal.h"
#include "core/CivilDate.h"
#include "exceptions/YException.h"
#include "vcl/Exception.h"

#include <limits>

using core::kTicksPerDay;
using core::kTicksPerSecond;
using YDateTime2Internal::ToSystemTime;

YDateTime2::YDateTime2(IEType type)
{
    if (type == IE_Type_Local)
        SetToNowLocal();
    else
        SetToNowUTC();
}

// Throws when Set refuses the fields, so a constructed object holds a validated value.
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

// Copies the fields as given, with no normalising or validation, and leaves m_Type alone: a local
// value stays tagged local whatever the source meant. Use Set when the input needs checking.
YDateTime2& YDateTime2::operator=(YSimpleDateTime const& dateTime)
{
    static_cast<YSimpleDate&>(*this) = dateTime;
    static_cast<YSimpleTime&>(*this) = dateTime;
    return *this;
}

bool YDateTime2::Set(YSimpleDateTime const& dateTime, IEType type)
{
    // All work happens on a copy, so a refused value leaves both the fields and m_Type untouched.
    // Normalising comes first, so validation judges the adjusted fields and not the raw ones.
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

// Keeps the current date and tag. The pair is validated as a whole, so an unusable stored date
// makes this fail even when the new time is fine.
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

// The type only relabels the value; the kept time is not shifted from one zone to the other.
bool YDateTime2::Set(YSimpleDate const& date, IEType type)
{
    return Set(YSimpleDateTime(date, GetTime()), type);
}

// m_Type survives clearing.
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

// Midnight on 1 January 1601 is count zero of the platform's file time, so no earlier moment has a
// count. Note the day, month, year argument order.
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

// Returns the fields without the UTC or local tag.
YSimpleDateTime YDateTime2::GetDateTime() const
{
    return YSimpleDateTime(GetDate(), GetTime());
}

// This and the five comparisons below look at the date alone. 5 March 23:59 equals 5 March, and is
// not greater than it; the value becomes greater only at midnight.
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
    // The count is passed in halves because FILETIME consists of two 32-bit words.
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
    // The overflow test must stay ahead of the sum, since signed overflow is undefined. A negative
    // sum means a moment before 1601: start 5 with delta -10 gives -5 and is refused.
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
    // The LL constants force 64-bit arithmetic. 01:00:01.500 gives 3601 * 10,000,000 + 500 *
    // 10,000 = 36,015,000,000.
    return (time.m_Hours * 3600LL + time.m_Minutes * 60LL + time.m_Seconds) * kTicksPerSecond +
           time.m_Milliseconds * 10000LL;
}

// More days than the platform's whole range can never give a valid result.
constexpr std::int64_t kMaxDayStep = 30827LL * 366;
} // namespace

// The other value acts as a span measured from 1601: adding 2 January 1601 00:00 moves this one by
// exactly one day.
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
    // The counts are unsigned, so a larger subtrahend would wrap to a huge number; it is skipped
    // instead. Equal values give count zero, 1 January 1601.
    if (To(a) && other.To(b) && b.QuadPart <= a.QuadPart)
        SetCount(a.QuadPart - b.QuadPart, m_Type);
    return *this;
}

// Uses the field arithmetic of YSimpleDateTime rather than counts. The sum is built on a copy and
// stored through Set, so an invalid result changes nothing.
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

// A plain number means days here, but seconds in operator+ and operator- below: a += 1 moves one
// day, a + 1 one second.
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

// On failure the default-constructed result is returned, not a copy of this value. On success it
// takes the left operand's tag.
YDateTime2 YDateTime2::operator+(YDateTime2 const& other) const
{
    YDateTime2 result;
    ULARGE_INTEGER a{}, b{};
    if (To(a) && other.To(b))
        result.SetCount(a.QuadPart + b.QuadPart, m_Type);
    return result;
}

// The difference comes back as a date counted from 1601: values one hour apart give 1 January 1601
// 01:00.
YDateTime2 YDateTime2::operator-(YDateTime2 const& other) const
{
    YDateTime2 result;
    ULARGE_INTEGER a{}, b{};
    if (To(a) && other.To(b) && b.QuadPart <= a.QuadPart)
        result.SetCount(a.QuadPart - b.QuadPart, m_Type);
    return result;
}

// Starts from a copy, so a refused sum returns this value unchanged, unlike the overload above.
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

// Steps by one second, not by a day as += 1 does; at the end of the range the value stays put.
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
    // The tag changes only once the fields have been accepted.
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
    // The fields are copied before out is written, so out may be this object. The null zone
    // argument selects the machine's current time zone.
    SYSTEMTIME const local = ToSystemTime(*this);
    SYSTEMTIME utc{};
    if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc))
        return false;
    return out.From(utc, IE_Type_UTC);
}

// The two routes treat daylight saving differently. The default one applies the rules for the
// value's own date, the file-time one the offset in force now. In a zone one hour ahead of UTC
// with summer time, 12:00 UTC in January, converted in July, gives 13:00 by the first and 14:00 by
// the second.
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

// Both branches pass the local value first and the UTC value second, so the sign does not depend
// on how the input is tagged.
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

// The ToWStr and ToStr overloads declared in this class hide the inherited ones, hence these plain
// forwarders.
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
    // Reached only by a number cast to the enum. The constructor and Log treat such a value as UTC
    // instead.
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
