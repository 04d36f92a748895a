/*
 * Converts moments between several epochs and formats, fetches the current time as UTC or local
 * fields, splits durations into hours, minutes and seconds, and reads and writes date texts
 * including ISO 8601. The plain epoch conversions shift by fixed second counts and keep 0 as 0.
 * Functions that return a std::tm start from a zeroed one and return it zeroed when the platform
 * cannot convert. Most text functions are thin overloads that first turn their argument into a
 * std::tm or an ITimeOnly and then share one formatter.
 */
#include "YTime/YTimeTools.h"

#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"

#include "core/CivilDate.h"
#include "win32/Text.h"
#include "win32/Time.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iomanip>
#include <sstream>

namespace
{
// The three offsets depend on each other: 2082844800 + 978307200 = 3061152000. Changing one alone
// would make the direct Mac to 2001 conversion differ from the way through Unix time.
constexpr std::int64_t kUnixToMac = 2082844800;
constexpr std::int64_t kUnixTo2001 = 978307200;
constexpr std::int64_t kMacTo2001 = 3061152000;

// Also serves as the failure result. Its tm_mday of 0 occurs in no real date, so callers can tell
// it apart.
std::tm Cleared()
{
    std::tm value{};
    std::memset(&value, 0, sizeof(value));
    return value;
}

// The widths are minimums, so 123 hours print as "123:00:00" and are not cut.
std::string Format02(int a, int b, int c)
{
    char buffer[64] = {};
    std::snprintf(buffer, sizeof(buffer), "%02d:%02d:%02d", a, b, c);
    return buffer;
}

// The number in count characters from pos, when they are all decimal digits; false otherwise.
bool DigitsAt(std::string const& text, std::size_t pos, std::size_t count, int& value)
{
    if (pos + count > text.size())
        return false;
    // Written during the scan, so after a failure on a non-digit it may hold the digits read
    // before it.
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

void LogFailure(char const* text)
{
    YLogLine(LOG_CH_ERROR) << text;
}
} // namespace

// 0 stands for no time and stays 0 in all six conversions instead of turning into a date at the
// other epoch's start. Other values shift, and moments before the target epoch come out negative.
std::int64_t YTimeTools::Mac_To_UnixTime(std::int64_t value)
{
    return value == 0 ? 0 : value - kUnixToMac;
}

std::int64_t YTimeTools::Unix_To_MacTime(std::int64_t value)
{
    return value == 0 ? 0 : value + kUnixToMac;
}

std::int64_t YTimeTools::Unix_To_Time2001(std::int64_t value)
{
    return value == 0 ? 0 : value - kUnixTo2001;
}

std::int64_t YTimeTools::Time2001_To_Unix(std::int64_t value)
{
    return value == 0 ? 0 : value + kUnixTo2001;
}

std::int64_t YTimeTools::Mac_To_Time2001(std::int64_t value)
{
    return value == 0 ? 0 : value - kMacTo2001;
}

std::int64_t YTimeTools::Time2001_To_Mac(std::int64_t value)
{
    return value == 0 ? 0 : value + kMacTo2001;
}

// Shifts the day count to the Unix epoch and turns it into seconds, cutting off fractions. The
// range test is written as a negation on purpose: comparisons with NaN are false, so NaN ends up
// in the branch that returns 0 and never reaches the integer cast.
std::time_t YTimeTools::TDatetime_to_TimeT(TDateTime const& value)
{
    double const seconds = (value.Val + static_cast<double>(core::kVariantEpochDays)) * 86400.0;
    // A value no calendar time can hold (not a number, or beyond 64 bits) gives 0.
    if (!(seconds > -9.2e18 && seconds < 9.2e18))
        return 0;
    return static_cast<std::time_t>(seconds);
}

TDateTime YTimeTools::TimeT_To_TDateTime(std::time_t value)
{
    return TDateTime(static_cast<double>(value) / 86400.0 - static_cast<double>(core::kVariantEpochDays));
}

// Only the low 32 bits of value count, read as signed, so -1 means one second before 1970. The
// product is formed in 64 bits and then split into the two halves of the FILETIME. pFileTime is
// written without a check and must not be null.
void YTimeTools::Unix_To_FILETIME(std::time_t value, FILETIME* pFileTime)
{
    auto const low = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
    auto const ticks =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(low) * core::kTicksPerSecond + core::kFileTimeToUnixTicks);
    pFileTime->dwLowDateTime = static_cast<DWORD>(ticks);
    pFileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

// Reads the layout of the compiler's __DATE__ and __TIME__ macros, as in "Mar  5 2024" and
// "07:08:09", as local time. The month comes from the position of its name in the joined list:
// "Mar" starts at 6, and 6 / 3 = 2, counted from 0. A null date means 1 January 1970, a null time
// midnight, and an unknown month name returns 0.
std::time_t YTimeTools::__DATE__ToUnix(char const* date, char const* time)
{
    int month = 0;
    int day = 1;
    int year = 1970;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (date)
    {
        char name[5] = {};
        // The month name is read into a bounded field.
        std::sscanf(date, "%4s %d %d", name, &day, &year);
        char const* const months = "JanFebMarAprMayJunJulAugSepOctNovDec";
        char const* found = name[0] ? std::strstr(months, name) : nullptr;
        if (!found)
            return 0;
        month = static_cast<int>(found - months) / 3;
    }
    if (time)
        std::sscanf(time, "%d:%d:%d", &hour, &minute, &second);
    std::tm value = Cleared();
    value.tm_sec = second;
    value.tm_min = minute;
    value.tm_hour = hour;
    value.tm_mday = day;
    value.tm_mon = month;
    value.tm_year = year - 1900;
    value.tm_isdst = -1;
    return std::mktime(&value);
}

std::time_t YTimeTools::GetTime()
{
    return std::time(nullptr);
}

std::time_t YTimeTools::GetTime(std::time_t& value)
{
    value = std::time(nullptr);
    return value;
}

std::tm YTimeTools::GetUTCTime()
{
    std::tm value = Cleared();
    if (!platform::UtcTimeOf(std::time(nullptr), value))
        return Cleared();
    return value;
}

std::tm YTimeTools::GetLocalTime()
{
    std::tm result = Cleared();
    if (!platform::LocalTimeOf(std::time(nullptr), result, true))
        return Cleared();
    return result;
}

// A failed conversion shows only as a zeroed result; the overload with a bool tells it directly.
std::tm YTimeTools::GetLocalTime(std::time_t value)
{
    std::tm result = Cleared();
    GetLocalTime(value, result);
    return result;
}

void YTimeTools::GetLocalTime(std::tm& value)
{
    value = GetLocalTime();
}

bool YTimeTools::GetLocalTime(std::time_t value, std::tm& result)
{
    if (!platform::LocalTimeOf(value, result, false))
    {
        result = Cleared();
        return false;
    }
    return true;
}

// Breaks the same moment into local and UTC fields, reads both back through mktime and takes the
// difference. At UTC+1, 13:00 against 12:00 gives 3600 seconds, hence 1. Only whole hours are
// returned, so UTC+5:30 gives 5; a failed conversion gives 0.
std::int64_t YTimeTools::GetGMTDifference()
{
    std::time_t now = std::time(nullptr);
    std::tm local = Cleared();
    if (!platform::LocalTimeOf(now, local, true))
        return 0;
    // A child made by fork has the offset noted, and no mktime.
    if (platform::LocalTimeFromNote())
        return local.tm_gmtoff / 3600;
    // Both sides are read as standard time, so mktime applies the same offset to each and it
    // cancels out, while the extra summer hour in the local fields stays in the result.
    local.tm_isdst = 0;
    std::int64_t const first = std::mktime(&local);
    std::tm utc = Cleared();
    ::gmtime_r(&now, &utc);
    utc.tm_isdst = 0;
    std::int64_t const second = std::mktime(&utc);
    return (first - second) / 3600;
}

YTimeTools::ITimeOnly YTimeTools::SecondsToTime(std::uint32_t seconds)
{
    ITimeOnly value;
    return SecondsToTime(value, seconds);
}

// Hours do not wrap at 24: 90061 seconds give 25:01:01. They are stored in 16 bits, so seconds has
// to stay below 235929600.
YTimeTools::ITimeOnly& YTimeTools::SecondsToTime(ITimeOnly& value, std::uint32_t seconds)
{
    value.m_Hours = static_cast<std::uint16_t>(seconds / 3600);
    value.m_Minutes = static_cast<std::uint16_t>((seconds % 3600) / 60);
    value.m_Seconds = static_cast<std::uint16_t>(seconds % 60);
    return value;
}

YTimeTools::ITimeOnly YTimeTools::MilsecsToTime(std::uint32_t milliseconds)
{
    return SecondsToTime(milliseconds / 1000);
}

YTimeTools::ITimeOnly& YTimeTools::MilsecsToTime(ITimeOnly& value, std::uint32_t milliseconds)
{
    return SecondsToTime(value, milliseconds / 1000);
}

std::string YTimeTools::ToStr(std::tm const& value)
{
    return ToStr("%H:%M:%S - %d.%m.%Y", value);
}

std::string YTimeTools::ToStr(char const* format, std::tm const& value)
{
    char buffer[64] = {};
    // After a return of 0 the buffer contents are unspecified, so it is set to empty text. Results
    // are limited to 63 characters.
    if (std::strftime(buffer, sizeof(buffer), format, &value) == 0)
        buffer[0] = 0;
    return buffer;
}

std::wstring YTimeTools::ToStr(wchar_t const* format, std::tm const& value)
{
    wchar_t buffer[64] = {};
    if (std::wcsftime(buffer, 64, format, &value) == 0)
        buffer[0] = 0;
    return buffer;
}

std::string YTimeTools::ToStr(ITimeOnly const& value)
{
    return HMSToStr(value);
}

std::string YTimeTools::ToStr(std::time_t value)
{
    return ToStr(GetLocalTime(value));
}

std::string YTimeTools::HMSToStr(ITimeOnly const& value)
{
    return Format02(value.m_Hours, value.m_Minutes, value.m_Seconds);
}

std::string YTimeTools::HMSToStr(std::tm const& value)
{
    return Format02(value.tm_hour, value.tm_min, value.tm_sec);
}

// The argument type decides the unit: a 64-bit value is milliseconds, a 32-bit unsigned one is
// seconds. So 5000 gives "00:00:05" here and "01:23:20" in the overload below.
std::string YTimeTools::HMSToStr(std::int64_t milliseconds)
{
    return HMSToStr(MilsecsToTime(static_cast<std::uint32_t>(milliseconds)));
}

std::string YTimeTools::HMSToStr(std::uint32_t seconds)
{
    return HMSToStr(SecondsToTime(seconds));
}

std::wstring YTimeTools::HMSToWStr(std::uint32_t seconds)
{
    return YStringTools::StrToWStr(HMSToStr(seconds));
}

std::string YTimeTools::DateToStr(std::tm const& value)
{
    char buffer[64] = {};
    std::snprintf(buffer, sizeof(buffer), "%02d.%02d.%d", value.tm_mday, value.tm_mon + 1, value.tm_year + 1900);
    return buffer;
}

// If the time cannot be converted, the zeroed fields print as "00.01.1900".
std::string YTimeTools::DateToStr(std::time_t value)
{
    return DateToStr(GetLocalTime(value));
}

// Reads the year, then optional further fields, with or without separators, as in
// "2024-03-05T07:08:09" or "20240305T070809". Text that ends early still succeeds and leaves later
// fields 0, so "2024-03" has tm_mday 0. Digits are checked but not ranges, and anything after the
// seconds is ignored. On false, fields read so far stay set.
bool YTimeTools::FromISO8601(std::string const& text, std::tm& value)
{
    value = Cleared();
    std::size_t const size = text.size();
    std::size_t pos = 0;
    // Skips one non-digit of any kind. At the end of the text it still moves pos past size, which
    // is why remaining() tests pos before subtracting.
    auto skipSeparator = [&] {
        char const c = pos < size ? text[pos] : '\0';
        if (c < '0' || c > '9')
            ++pos;
    };
    auto remaining = [&] { return pos < size ? size - pos : 0; };
    int number = 0;

    if (size < 4)
        return false;
    if (!DigitsAt(text, 0, 4, number))
        return false;
    value.tm_year = number - 1900;
    pos = 4;
    skipSeparator();
    if (remaining() < 2)
        return true;
    if (!DigitsAt(text, pos, 2, number))
        return false;
    value.tm_mon = number - 1;
    pos += 2;
    skipSeparator();
    if (remaining() < 2)
        return true;
    if (!DigitsAt(text, pos, 2, number))
        return false;
    value.tm_mday = number;
    pos += 2;
    if (pos >= size)
        return true;
    if (text[pos] != 'T')
        return false;
    ++pos;
    if (remaining() < 2)
        return true;
    if (!DigitsAt(text, pos, 2, number))
        return false;
    value.tm_hour = number;
    pos += 2;
    skipSeparator();
    if (remaining() < 2)
        return true;
    if (!DigitsAt(text, pos, 2, number))
        return false;
    value.tm_min = number;
    pos += 2;
    skipSeparator();
    if (remaining() < 2)
        return true;
    if (!DigitsAt(text, pos, 2, number))
        return false;
    value.tm_sec = number;
    return true;
}

// The closing Z marks UTC but nothing is converted, so the fields have to be UTC already. Compact
// output looks like 20240305T070809Z.
std::string YTimeTools::ToISO8601(std::tm const& value, bool bDateOnly, bool bCompact)
{
    std::ostringstream out;
    out.fill('0');
    out << std::setw(4) << value.tm_year + 1900;
    if (!bCompact)
        out << "-";
    out << std::setw(2) << value.tm_mon + 1;
    if (!bCompact)
        out << "-";
    out << std::setw(2) << value.tm_mday;
    if (bDateOnly)
        return out.str();
    out << "T" << std::setw(2) << value.tm_hour;
    if (!bCompact)
        out << ":";
    out << std::setw(2) << value.tm_min;
    if (!bCompact)
        out << ":";
    out << std::setw(2) << value.tm_sec << "Z";
    return out.str();
}

std::string YTimeTools::ToISO8601(std::tm const& value)
{
    char buffer[32] = {};
    if (std::strftime(buffer, sizeof(buffer), "%Y-%m-%dT%H:%M:%S%z", &value) == 0)
    {
        LogFailure("YTimeTools::ToISO8601 - FAILED");
        return std::string();
    }
    return buffer;
}

std::string YTimeTools::GetUTCTime_ISO8601()
{
    return GetUTCTime_ISO8601(std::time(nullptr));
}

std::string YTimeTools::GetUTCTime_ISO8601(std::time_t value)
{
    std::tm utc = Cleared();
    platform::UtcTimeOf(value, utc);
    char buffer[32] = {};
    if (std::strftime(buffer, sizeof(buffer), "%Y-%m-%dT%H:%M:%SZ", &utc) == 0)
    {
        LogFailure("YTimeTools::ToISO8601 - FAILED");
        return std::string();
    }
    return buffer;
}

std::time_t YTimeTools::FromUTC_ISO8601(std::string const& text)
{
    std::tm value = Cleared();
    if (::strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &value) == nullptr)
        LogFailure("YTimeTools::FromUTC_ISO8601 - FAILED");
    return std::mktime(&value);
}

// The first call asks for the length, terminator included, and the second fills the buffer.
// Returning through c_str() cuts the text at the terminator, so the spare zero characters do not
// end up in the result.
std::string YTimeTools::GetShortDateFormat()
{
    constexpr LCTYPE kShortDate = 0x1F;
    constexpr LCID kUserDefault = 0x400;
    int const length = ::GetLocaleInfoA(kUserDefault, kShortDate, nullptr, 0);
    if (length <= 0)
        return std::string();
    std::string buffer(static_cast<std::size_t>(length) + 1, '\0');
    if (::GetLocaleInfoA(kUserDefault, kShortDate, &buffer[0], length + 1) <= 0)
        return std::string();
    return buffer.c_str();
}

// Compares moments in local time. mktime rewrites its argument, hence the copies.
bool operator<(std::tm const& left, std::tm const& right)
{
    std::tm a = left;
    std::tm b = right;
    return std::mktime(&a) < std::mktime(&b);
}

// Compares stored fields, not moments, so two values for the same moment can be unequal while
// neither is less, for instance when only one has its weekday filled in.
bool operator==(std::tm const& left, std::tm const& right)
{
    return left.tm_sec == right.tm_sec && left.tm_min == right.tm_min && left.tm_hour == right.tm_hour &&
           left.tm_mday == right.tm_mday && left.tm_mon == right.tm_mon && left.tm_year == right.tm_year &&
           left.tm_wday == right.tm_wday && left.tm_yday == right.tm_yday && left.tm_isdst == right.tm_isdst;
}
