/*
 * Converts coordinates between signed decimal numbers, degree-minute-second parts and ISO 6709
 * position texts. A text is first split by ExtractISO6709Values into raw numbers and their digit
 * layouts; YGPSValue then breaks a number into parts, while YGPSAltitude takes its number
 * directly. The setters store magnitudes and keep the sign apart, in the reference letter or the
 * sea-level flag, and GetDouble joins the two again. The infinity constant links the classes:
 * constructors and Clear write it, and the emptiness tests compare against it.
 */
#include "YGPS/YGPS.h"

#include "YLogger/YLogger.h"
#include "YStringTools/YStringTools.h"
#include "exceptions/YException.h"

#include <cmath>
#include <limits>

namespace
{
// Infinity equals itself, so plain == and != work as tests; a not-a-number mark would fail them.
constexpr double kNotSet = std::numeric_limits<double>::infinity();

[[noreturn]] void ThrowUnknownType(EGPSValueType type, char const* function)
{
    // the caller's site
    throw YException("Unknown GPS value type", static_cast<int>(type), function, Y_SRC_FILE, __LINE__);
}

bool IsDigitOrPoint(char c)
{
    return (c >= '0' && c <= '9') || c == '.';
}

bool IsLetter(char c, char lower)
{
    return c == lower || c == char(lower - 'a' + 'A');
}

// Position of the first "." (sign included), or the length without one.
std::size_t PointPosition(std::string const& text)
{
    std::size_t const at = text.find('.');
    return at == std::string::npos ? text.size() : at;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// YGPSHelper

YGPSHelper::IISO6709Values::IISO6709Values() : m_Longitude(kNotSet), m_Latitude(kNotSet), m_Altitude(kNotSet) {}

YGPSHelper::IISO6709Values::~IISO6709Values() = default;

// Makes one pass that sorts the characters into three number strings and the reference system
// text, then converts the strings. "+40.20361-075.00417+25.5CRSWGS_84/" splits into "+40.20361",
// "-075.00417", "+25.5" and "WGS_84".
bool YGPSHelper::ExtractISO6709Values(std::string const& text, IISO6709Values& values)
{
    std::string latitude;
    std::string longitude;
    std::string altitude;
    bool longitudeActive = false;
    bool altitudeActive = false;
    bool crsSeen = false;
    bool terminated = false;

    // The two flags are never both on. With both off the text goes to the latitude, the first
    // number of a position.
    auto target = [&]() -> std::string& {
        if (longitudeActive)
            return longitude;
        if (altitudeActive)
            return altitude;
        return latitude;
    };

    std::size_t const length = text.size();
    for (std::size_t i = 0; i < length; ++i)
    {
        char const c = text[i];
        if (IsLetter(c, 'c'))
        {
            // "CRS" in any case opens the reference system text; the "c" itself is kept nowhere.
            if (i + 2 < length && IsLetter(text[i + 1], 'r') && IsLetter(text[i + 2], 's'))
            {
                longitudeActive = false;
                altitudeActive = false;
                crsSeen = true;
                i += 2;
            }
            continue;
        }
        if (c == '+' || c == '-')
        {
            // A sign in first place belongs to the latitude. Each later sign moves on to the next
            // number: latitude, longitude, altitude.
            if (i > 0)
            {
                // A further sign after the altitude would start a fourth number, so the text is
                // refused.
                if (altitudeActive)
                    return false;
                if (longitudeActive)
                {
                    longitudeActive = false;
                    altitudeActive = true;
                }
                else
                    longitudeActive = true;
            }
            target() += c;
            continue;
        }
        if (c == '/')
        {
            // The slash is the terminator and must be the last character. Without it the numbers
            // are still converted, but the final return is false.
            if (i + 1 != length)
                return false;
            terminated = true;
            continue;
        }
        // Until the reference system text opens, only digits and points may stand between the
        // signs.
        if (!crsSeen && !IsDigitOrPoint(c))
            return false;
        if (!longitudeActive && !altitudeActive && crsSeen)
            values.m_CRS += c;
        else
            target() += c;
    }

    try
    {
        if (!longitude.empty())
        {
            // The place of the point tells the layout. A longitude has a sign and three degree
            // digits, so "-075.00417" gives 4, "-07500.25" gives 6 and "-0750015.1" gives 8. Any
            // other place is refused before a number is written.
            switch (PointPosition(longitude))
            {
            case 8:
                values.m_LongitudeFormat = IE_ISO6709_DegreesMinutesSeconds;
                break;
            case 6:
                values.m_LongitudeFormat = IE_ISO6709_DegreesMinutes;
                break;
            case 4:
                values.m_LongitudeFormat = IE_ISO6709_Degrees;
                break;
            default:
                return false;
            }
            try
            {
                values.m_Longitude = YStringTools::StrTo<double>(longitude);
            }
            catch (...)
            {
                // A failed conversion leaves 0 here, not the infinity mark, so the caller has to
                // go by the return value.
                values.m_Longitude = 0;
                return false;
            }
        }
        if (!latitude.empty())
        {
            // The same test with one place less, as latitudes have two degree digits: "+40.20361"
            // gives 3. An unsigned "40.20361" gives 2 and is refused.
            switch (PointPosition(latitude))
            {
            case 7:
                values.m_LatitudeFormat = IE_ISO6709_DegreesMinutesSeconds;
                break;
            case 5:
                values.m_LatitudeFormat = IE_ISO6709_DegreesMinutes;
                break;
            case 3:
                values.m_LatitudeFormat = IE_ISO6709_Degrees;
                break;
            default:
                return false;
            }
            try
            {
                values.m_Latitude = YStringTools::StrTo<double>(latitude);
            }
            catch (...)
            {
                values.m_Latitude = 0;
                return false;
            }
        }
        // The altitude is a plain number of metres, so it has no layout to check.
        if (!altitude.empty())
        {
            try
            {
                values.m_Altitude = YStringTools::StrTo<double>(altitude);
            }
            catch (...)
            {
                values.m_Altitude = 0;
                return false;
            }
        }
    }
    catch (...)
    {
        return false;
    }
    return terminated;
}

// ---------------------------------------------------------------------------------------------------------------
// YGPSValue

YGPSValue::YGPSValue() : m_Degrees(kNotSet), m_Minutes(kNotSet), m_Seconds(kNotSet) {}

YGPSValue::~YGPSValue() = default;

void YGPSValue::Clear()
{
    m_Reference.clear();
    m_Degrees = kNotSet;
    m_Minutes = kNotSet;
    m_Seconds = kNotSet;
}

bool YGPSValue::IsEmpty() const
{
    // A reference letter alone already makes the value non-empty.
    return m_Reference.empty() && m_Degrees == kNotSet && m_Minutes == kNotSet && m_Seconds == kNotSet;
}

// Parts 40, 12 and 13 with "N" give 40 + 0.2 + 0.0036, about 40.2036; with "S" the result is
// negative. An unset value has no reference and therefore gives -infinity.
double YGPSValue::GetDouble() const
{
    double const v = std::fabs(m_Degrees + m_Minutes / 60.0 + m_Seconds / 3600.0);
    return (m_Reference == "N" || m_Reference == "E") ? v : -v;
}

// Zero counts as north or east.
void YGPSValue::SetReference(double value, EGPSValueType type)
{
    switch (type)
    {
    case IE_GPS_Latitude:
        m_Reference = value >= 0 ? "N" : "S";
        return;
    case IE_GPS_Longitude:
        m_Reference = value >= 0 ? "E" : "W";
        return;
    }
    ThrowUnknownType(type, "SetReference");
}

void YGPSValue::SetDouble(double const& value, EGPSValueType type)
{
    double const copy = value;
    // Setting the reference first means an unknown type throws before any of the numbers has
    // changed.
    SetReference(copy, type);
    double const a = std::fabs(copy);
    // Each step takes the whole units and passes on the rest: -75.5125 as a longitude gives "W",
    // 75 degrees, 30 minutes (0.5125 * 60 = 30.75) and about 45 seconds.
    m_Degrees = std::floor(a);
    m_Minutes = std::floor((a - m_Degrees) * 60.0);
    m_Seconds = (a - (m_Degrees + m_Minutes / 60.0)) * 3600.0;
}

// The digits of the number are packed fields, not a decimal value in degrees, except in the plain
// degrees layout. The sign goes to the reference and the arithmetic uses the magnitude.
void YGPSValue::ISO6709ToDDMMSS(YGPSHelper::IISO6709Format format, double number, EGPSValueType type)
{
    double const a = std::fabs(number);
    switch (format)
    {
    case YGPSHelper::IE_ISO6709_DegreesMinutesSeconds:
        SetReference(number, type);
        // 401213.5 splits into 40 degrees, 12 minutes and 13.5 seconds.
        m_Degrees = std::floor(a * 0.0001);
        m_Minutes = std::floor((a - m_Degrees * 10000.0) * 0.01);
        m_Seconds = a - (m_Degrees * 10000.0 + m_Minutes * 100.0);
        return;
    case YGPSHelper::IE_ISO6709_DegreesMinutes:
        SetReference(number, type);
        // 4012.25 splits into 40 degrees and 12 minutes, and the remaining 0.25 minute becomes 15
        // seconds.
        m_Degrees = std::floor(a * 0.01);
        m_Minutes = std::floor(a - m_Degrees * 100.0);
        m_Seconds = (a - (m_Degrees * 100.0 + m_Minutes)) / 60.0 * 3600.0;
        return;
    case YGPSHelper::IE_ISO6709_Degrees:
        SetDouble(number, type);
        return;
    }
    // An unknown format is only logged, and the value keeps what it held.
    YLogLine(LOG_CH_WARNING) << "Unknown ISO6709 GPS long format - " << static_cast<int>(format);
}

void YGPSValue::FromISO6709(std::string const& text, EGPSValueType type)
{
    YGPSHelper::IISO6709Values values;
    // A refused text leaves the value as it was. This return also comes before the type is looked
    // at, so an unknown type throws only with an accepted text.
    if (!YGPSHelper::ExtractISO6709Values(text, values))
        return;
    switch (type)
    {
    case IE_GPS_Latitude:
        ISO6709ToDDMMSS(values.m_LatitudeFormat, values.m_Latitude, type);
        return;
    case IE_GPS_Longitude:
        ISO6709ToDDMMSS(values.m_LongitudeFormat, values.m_Longitude, type);
        return;
    }
    ThrowUnknownType(type, "FromISO6709");
}

std::string YGPSValue::ToStr() const
{
    // The parts are printed as stored, without a sign; the reference letter at the end carries the
    // direction.
    return YStringTools::ToStr<double>(m_Degrees) + "\xB0 " + YStringTools::ToStr<double>(m_Minutes) + "' " +
           YStringTools::ToStr<double>(m_Seconds) + "'' " + m_Reference;
}

std::wstring YGPSValue::ToWStr() const
{
    return YStringTools::ToWStr<double>(m_Degrees) + L"\u00B0 " + YStringTools::ToWStr<double>(m_Minutes) + L"' " +
           YStringTools::ToWStr<double>(m_Seconds) + L"'' " + YStringTools::StrToWStr(m_Reference);
}

// ---------------------------------------------------------------------------------------------------------------
// YGPSAltitude

YGPSAltitude::YGPSAltitude() : m_Altitude(kNotSet) {}

YGPSAltitude::~YGPSAltitude() = default;

void YGPSAltitude::Clear()
{
    m_AboveSeaLevel = true;
    m_Altitude = kNotSet;
}

bool YGPSAltitude::IsEmpty() const
{
    // The flag is part of the empty state, so Clear has to set it back to true along with the
    // number.
    return m_AboveSeaLevel && m_Altitude == kNotSet;
}

double YGPSAltitude::GetDouble() const
{
    return m_AboveSeaLevel ? m_Altitude : -m_Altitude;
}

void YGPSAltitude::SetDouble(double const& metres)
{
    double const copy = metres;
    // Zero counts as above sea level.
    m_AboveSeaLevel = copy >= 0;
    m_Altitude = std::fabs(copy);
}

void YGPSAltitude::FromISO6709(std::string const& text)
{
    YGPSHelper::IISO6709Values values;
    // An accepted text without an altitude passes +infinity on, which makes this object empty. A
    // refused text keeps the old altitude.
    if (YGPSHelper::ExtractISO6709Values(text, values))
        SetDouble(values.m_Altitude);
}

std::string YGPSAltitude::ToStr(unsigned long long decimals) const
{
    std::string const text = YStringTools::ToStr(m_Altitude, decimals);
    return m_AboveSeaLevel ? text : "-" + text;
}

std::wstring YGPSAltitude::ToWStr(unsigned long long decimals) const
{
    std::wstring const text = YStringTools::ToWStr(m_Altitude, decimals);
    return m_AboveSeaLevel ? text : L"-" + text;
}

// ---------------------------------------------------------------------------------------------------------------
// YGPSPosition

YGPSPosition::YGPSPosition() = default;

YGPSPosition::YGPSPosition(double longitude, double latitude, double altitude)
{
    // The members start out unset, so an infinite argument leaves its coordinate absent.
    Set(longitude, latitude, altitude);
}

YGPSPosition::~YGPSPosition() = default;

void YGPSPosition::Set(double longitude, double latitude, double altitude)
{
    // isinf holds for both signs, so the -infinity that GetDouble returns for an unset coordinate
    // is skipped as well.
    if (!std::isinf(longitude))
        m_Longitude.SetDouble(longitude, IE_GPS_Longitude);
    if (!std::isinf(latitude))
        m_Latitude.SetDouble(latitude, IE_GPS_Latitude);
    if (!std::isinf(altitude))
        m_Altitude.SetDouble(altitude);
}

bool YGPSPosition::HasLongitude() const
{
    // One part that is set is enough. The reference letter is not looked at, so a value holding
    // only a letter is neither empty by IsEmpty nor present here.
    return m_Longitude.m_Degrees != kNotSet || m_Longitude.m_Minutes != kNotSet || m_Longitude.m_Seconds != kNotSet;
}

bool YGPSPosition::HasLatitude() const
{
    return m_Latitude.m_Degrees != kNotSet || m_Latitude.m_Minutes != kNotSet || m_Latitude.m_Seconds != kNotSet;
}

bool YGPSPosition::HasAltitude() const
{
    // A not-a-number counts as set.
    return m_Altitude.m_Altitude != kNotSet;
}
