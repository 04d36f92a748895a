// GPS coordinate and altitude values, their texts and ISO 6709 position texts.
#include "LogCapture.h"

#include "YGPS/YGPS.h"
#include "exceptions/YException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Infinity marks a value that is not set, so an unset part can be compared with ==, which NaN
// would not allow.
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace

TEST(GPSValue, NotSetState)
{
    YGPSValue v;
    EXPECT_TRUE(v.IsEmpty());
    // The sign is negative because an empty reference is neither "N" nor "E"; the unset altitude
    // further down gives plus infinity instead.
    EXPECT_EQ(v.GetDouble(), -kInf);
    EXPECT_EQ(v.ToStr(), "inf\xB0 inf' inf'' ");
    EXPECT_EQ(v.ToWStr(), L"inf\u00B0 inf' inf'' ");
    v.SetDouble(1.5, IE_GPS_Latitude);
    EXPECT_FALSE(v.IsEmpty());
    v.Clear();
    EXPECT_TRUE(v.IsEmpty());
}

TEST(GPSValue, SignedDegreesBothWays)
{
    struct Case
    {
        double value;
        EGPSValueType type;
        char const* reference;
        double degrees, minutes, seconds;
    };
    Case const cases[] = {
        {40.20361, IE_GPS_Latitude, "N", 40, 12, 12.996}, {-75.00417, IE_GPS_Longitude, "W", 75, 0, 15.012},
        {-0.5, IE_GPS_Latitude, "S", 0, 30, 0},           {-33.8675, IE_GPS_Latitude, "S", 33, 52, 3},
        {151.2070, IE_GPS_Longitude, "E", 151, 12, 25.2}, {0.0, IE_GPS_Longitude, "E", 0, 0, 0},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.value);
        YGPSValue v;
        v.SetDouble(c.value, c.type);
        EXPECT_EQ(v.m_Reference, c.reference);
        EXPECT_EQ(v.m_Degrees, c.degrees);
        EXPECT_EQ(v.m_Minutes, c.minutes);
        EXPECT_NEAR(v.m_Seconds, c.seconds, 1e-6);
        EXPECT_NEAR(v.GetDouble(), c.value, 1e-9);
    }
}

TEST(GPSValue, ReferenceDecidesTheSign)
{
    struct Case
    {
        char const* reference;
        double expected;
    };
    // The magnitude is 10 + 30 / 60 = 10.5 throughout. Exactly "N" and "E" give plus; the other
    // texts, even "n" and the empty one, give minus, so a reference has to be normalised before it
    // is stored.
    Case const cases[] = {{"N", 10.5},  {"E", 10.5}, {"S", -10.5}, {"W", -10.5},
                          {"n", -10.5}, {"", -10.5}, {"NN", -10.5}};
    for (auto const& c : cases)
    {
        YGPSValue v;
        v.m_Reference = c.reference;
        v.m_Degrees = 10;
        v.m_Minutes = 30;
        v.m_Seconds = 0;
        EXPECT_EQ(v.GetDouble(), c.expected) << c.reference;
    }
}

TEST(GPSValue, DisplayTexts)
{
    YGPSValue v;
    v.SetDouble(40.20361, IE_GPS_Latitude);
    EXPECT_EQ(v.ToStr(), "40\xB0 12' 12.996'' N");
    EXPECT_EQ(v.ToWStr(), L"40\u00B0 12' 12.996'' N");
    // The narrow text is Latin-1: widened byte by byte it is the wide text.
    std::string const narrow = v.ToStr();
    std::wstring latin1;
    // The unsigned type matters: as a signed char the degree byte 0xB0 would be negative and widen
    // to a different character.
    for (unsigned char c : narrow)
        latin1 += wchar_t(c);
    EXPECT_EQ(latin1, v.ToWStr());
    // In the UTF-8 log the lone degree byte reads as Latin-1.
    testsupport::LogCapture log;
    YLogLine(LOG_CH_INFO) << "GPS - " << narrow;
    EXPECT_NE(log.Text().find(L"GPS - 40\u00B0 12' 12.996'' N"), std::wstring::npos) << log.Text();
}

TEST(GPSValue, UnknownTypeThrowsBeforeChanging)
{
    YGPSValue v;
    v.SetDouble(1.0, IE_GPS_Latitude);
    try
    {
        // The type is checked before any member is written, so the value from above must survive
        // whole, and the exception carries the refused type as its code.
        v.SetDouble(-5.0, EGPSValueType(7));
        FAIL() << "no exception";
    }
    catch (YException const& e)
    {
        EXPECT_EQ(e.Code(), 7);
    }
    EXPECT_EQ(v.m_Reference, "N");
    EXPECT_EQ(v.m_Degrees, 1.0);
    EXPECT_THROW(v.SetReference(1.0, EGPSValueType(-1)), YException);
    // Refused texts change nothing and throw nothing; accepted ones throw for a bad type.
    EXPECT_NO_THROW(v.FromISO6709("bad", EGPSValueType(2)));
    // The text is split before the type is looked at, which is why the same bad type throws here
    // and not above.
    EXPECT_THROW(v.FromISO6709("+10-020/", EGPSValueType(2)), YException);
}

TEST(GPSAltitude, AboveAndBelowSeaLevel)
{
    YGPSAltitude a;
    EXPECT_TRUE(a.IsEmpty());
    // An unset altitude is plus infinity, while an unset coordinate gives minus infinity.
    EXPECT_EQ(a.GetDouble(), kInf);
    a.SetDouble(-12.5);
    EXPECT_FALSE(a.m_AboveSeaLevel);
    EXPECT_EQ(a.m_Altitude, 12.5);
    EXPECT_EQ(a.GetDouble(), -12.5);
    EXPECT_EQ(a.ToStr(1), "-12.5");
    EXPECT_EQ(a.ToWStr(2), L"-12.50");
    a.SetDouble(8848.86);
    EXPECT_TRUE(a.m_AboveSeaLevel);
    // The argument is the number of decimals, and the text is rounded, not cut: 8848.86 becomes
    // 8849.
    EXPECT_EQ(a.ToStr(0), "8849");
    // Comparisons with NaN are false, so NaN does not pass as zero or more and ends up below sea
    // level.
    a.SetDouble(std::nan(""));
    EXPECT_FALSE(a.m_AboveSeaLevel);
    a.Clear();
    EXPECT_TRUE(a.IsEmpty());
}

TEST(GPSPosition, SetAndHas)
{
    YGPSPosition p;
    EXPECT_FALSE(p.HasLongitude());
    EXPECT_FALSE(p.HasLatitude());
    EXPECT_FALSE(p.HasAltitude());
    // The order is longitude, latitude, altitude. Infinity of either sign leaves a part unset.
    p.Set(kInf, 10.0, -kInf);
    EXPECT_FALSE(p.HasLongitude());
    EXPECT_TRUE(p.HasLatitude());
    EXPECT_FALSE(p.HasAltitude());

    // An altitude of 0 is a real value at sea level and must not be taken for a missing one.
    YGPSPosition q(1.0, 2.0, 0.0);
    EXPECT_TRUE(q.HasLongitude());
    EXPECT_TRUE(q.HasLatitude());
    EXPECT_TRUE(q.HasAltitude());
    EXPECT_TRUE(q.m_Altitude.m_AboveSeaLevel);
    EXPECT_EQ(q.m_Longitude.m_Reference, "E");

    YGPSPosition r(-70.25, -33.5, -20.0);
    EXPECT_EQ(r.m_Longitude.GetDouble(), -70.25);
    EXPECT_EQ(r.m_Latitude.GetDouble(), -33.5);
    EXPECT_EQ(r.m_Altitude.GetDouble(), -20.0);
    YGPSPosition copy = r;
    EXPECT_EQ(copy.m_Latitude.m_Reference, "S");

    YGPSPosition n;
    // Only infinity means unset; NaN counts as present, so HasAltitude does not guarantee a number
    // that can be used.
    n.m_Altitude.m_Altitude = std::nan("");
    EXPECT_TRUE(n.HasAltitude());
}

TEST(ISO6709, Splitting)
{
    struct Case
    {
        char const* text;
        bool ok;
        double latitude;
        int latitudeFormat;
        double longitude;
        int longitudeFormat;
        double altitude;
        char const* crs;
    };
    // The digits before the point choose the format: 2 for latitude and 3 for longitude mean
    // degrees (0), 4 and 5 add minutes (1), 6 and 7 add seconds (2). So "+40-75/" is refused for
    // its two-digit longitude. A third number is the altitude. The closing slash is required and
    // must come last.
    Case const cases[] = {
        {"+40.20361-075.00417/", true, 40.20361, 0, -75.00417, 0, kInf, ""},
        {"+40.20361-075.00417+25.5CRSWGS_84/", true, 40.20361, 0, -75.00417, 0, 25.5, "WGS_84"},
        {"+40.20361-075.00417CRScustom/", true, 40.20361, 0, -75.00417, 0, kInf, "ustom"},
        {"+4012.22-07500.25/", true, 4012.22, 1, -7500.25, 1, kInf, ""},
        {"+401213.5-0750015.0/", true, 401213.5, 2, -750015.0, 2, kInf, ""},
        {"+40-075-12/", true, 40, 0, -75, 0, -12, ""},
        {"+40.5/", true, 40.5, 0, kInf, 0, kInf, ""},
        {"+40.20361-075.00417", false, 40.20361, 0, -75.00417, 0, kInf, ""},
        {"+4012-07500+12+3/", false, kInf, 0, kInf, 0, kInf, ""},
        {"40.5-075.0/", false, kInf, 0, -75, 0, kInf, ""},
        {"+40-075/x", false, kInf, 0, kInf, 0, kInf, ""},
        {"+40 -075/", false, kInf, 0, kInf, 0, kInf, ""},
        {"+40-75/", false, kInf, 0, kInf, 0, kInf, ""},
        {"+40.1.2-075/", false, 0, 0, -75, 0, kInf, ""},
        {"", false, kInf, 0, kInf, 0, kInf, ""},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.text);
        YGPSHelper::IISO6709Values v;
        // The values are compared on failure too: a text without its slash is refused but has
        // already filled both coordinates, so the output counts only when the call returns true.
        EXPECT_EQ(YGPSHelper::ExtractISO6709Values(c.text, v), c.ok);
        EXPECT_EQ(v.m_Latitude, c.latitude);
        EXPECT_EQ(int(v.m_LatitudeFormat), c.latitudeFormat);
        EXPECT_EQ(v.m_Longitude, c.longitude);
        EXPECT_EQ(int(v.m_LongitudeFormat), c.longitudeFormat);
        EXPECT_EQ(v.m_Altitude, c.altitude);
        EXPECT_EQ(v.m_CRS, c.crs);
    }
}

TEST(ISO6709, CoordinatesFromText)
{
    struct Case
    {
        char const* text;
        EGPSValueType type;
        char const* reference;
        double degrees, minutes, seconds;
    };
    // The digits are cut in pairs from the right of the whole part: 4012.5 is 40 degrees and 12.5
    // minutes, thus 12 minutes 30 seconds, and 0750015 is 75 degrees, 0 minutes, 15 seconds.
    Case const cases[] = {
        {"+40.20361-075.00417/", IE_GPS_Latitude, "N", 40, 12, 12.996},
        {"+40.20361-075.00417/", IE_GPS_Longitude, "W", 75, 0, 15.012},
        {"+4012.5-07500.25/", IE_GPS_Latitude, "N", 40, 12, 30},
        {"+4012.5-07500.25/", IE_GPS_Longitude, "W", 75, 0, 15},
        {"+401213.5-0750015/", IE_GPS_Latitude, "N", 40, 12, 13.5},
        {"-335203-1511225/", IE_GPS_Latitude, "S", 33, 52, 3},
        {"-335203-1511225/", IE_GPS_Longitude, "W", 151, 12, 25},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.text);
        YGPSValue v;
        v.FromISO6709(c.text, c.type);
        EXPECT_EQ(v.m_Reference, c.reference);
        EXPECT_EQ(v.m_Degrees, c.degrees);
        EXPECT_EQ(v.m_Minutes, c.minutes);
        EXPECT_NEAR(v.m_Seconds, c.seconds, 1e-6);
    }
}

TEST(ISO6709, RefusedTextLeavesValue)
{
    YGPSValue v;
    v.SetDouble(12.25, IE_GPS_Longitude);
    // Only the closing slash is missing, so the numbers themselves are readable and still must not
    // be taken over.
    v.FromISO6709("+40.20361-075.00417", IE_GPS_Longitude);
    EXPECT_EQ(v.GetDouble(), 12.25);

    YGPSAltitude a;
    a.SetDouble(3.0);
    a.FromISO6709("+40-075+12");
    EXPECT_EQ(a.GetDouble(), 3.0);
    a.FromISO6709("+40-075-12.5/");
    EXPECT_EQ(a.GetDouble(), -12.5);
    // An accepted text without an altitude clears the old one, while a refused text leaves it.
    a.FromISO6709("+40-075/");
    EXPECT_TRUE(a.IsEmpty());
}

TEST(ISO6709, MissingLongitudeTakesTheNotSetNumber)
{
    YGPSValue v;
    // The text is accepted with its latitude alone, and the longitude arrives as plus infinity.
    // That is not negative, hence "E", and taking whole degrees off infinity gives NaN for minutes
    // and seconds. IsEmpty then answers false, so it does not reveal the missing longitude.
    v.FromISO6709("+40.5/", IE_GPS_Longitude);
    EXPECT_EQ(v.m_Reference, "E");
    EXPECT_EQ(v.m_Degrees, kInf);
    EXPECT_TRUE(std::isnan(v.m_Minutes));
    EXPECT_TRUE(std::isnan(v.m_Seconds));
    EXPECT_FALSE(v.IsEmpty());
}

TEST(ISO6709, UnknownFormatIsLogged)
{
    testsupport::LogCapture log;
    YGPSValue v;
    // An unknown format leaves the value as it was and logs a warning, unlike an unknown value
    // type, which throws.
    v.ISO6709ToDDMMSS(YGPSHelper::IISO6709Format(5), 12.0, IE_GPS_Latitude);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_TRUE(log.Contains("Unknown ISO6709 GPS long format - 5", LOG_CH_WARNING));
}
