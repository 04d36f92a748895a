// GPS position read from hand-built EXIF blocks with a GPS IFD.
#include "BufferBytes.h"
#include "ExifBuilder.h"
#include "ExifLoad.h"
#include "LogCapture.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"

#include <gtest/gtest.h>

#include <limits>

using namespace testsupport;

namespace
{
constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a block whose main directory holds just the orientation, tag 0x112, and whose GPS
// directory holds the given entries, so the entries under test are the only GPS data.
Block WithGPS(bool big, IFD gps)
{
    Block b(big);
    b.chain = {{Short(0x112, 1)}};
    b.gps = std::move(gps);
    return b;
}

// Makes a text entry, type 2, whose count is given apart from its bytes, so a test can let the two
// disagree or leave out the closing zero.
Entry RefText(std::uint16_t tag, std::vector<std::uint8_t> bytes, std::uint32_t count)
{
    Entry e{tag, 2, count, {}, 1};
    // Every byte becomes an element of its own, because text has no byte order to swap.
    for (auto c : bytes)
        e.elements.push_back(c);
    return e;
}

// The parameter goes to Block as its byte order flag; results must be the same for both orders.
class ExifGPSOrder : public ::testing::TestWithParam<bool>
{
};
} // namespace

TEST_P(ExifGPSOrder, BothReferences)
{
    // Tags 1 and 2 are the latitude's reference and numbers, 3 and 4 the longitude's, 5 and 6 the
    // altitude's. Tag 5 stands here without tag 6, and a reference alone does not make an
    // altitude.
    Block block = WithGPS(GetParam(), {Ascii(1, "S"), Rational(2, {{33, 1}, {52, 1}, {300, 100}}), Ascii(3, "W"),
                                       Rational(4, {{70, 1}, {1815, 100}, {0, 1}}), Short(5, 0)});
    LoadedExif l(block);
    ASSERT_TRUE(l.exif.HasLatitude());
    ASSERT_TRUE(l.exif.HasLongitude());
    EXPECT_FALSE(l.exif.HasAltitude());

    YGPSValue lat = l.exif.GetLatitude();
    EXPECT_EQ(lat.m_Reference, "S");
    EXPECT_EQ(lat.m_Degrees, 33);
    EXPECT_EQ(lat.m_Minutes, 52);
    EXPECT_EQ(lat.m_Seconds, 3);
    // South and west turn the sum of degrees, minutes / 60 and seconds / 3600 negative.
    EXPECT_NEAR(lat.GetDouble(), -(33 + 52 / 60.0 + 3 / 3600.0), 1e-12);

    // Minutes written as a fraction without seconds: the fraction moves into the seconds.
    YGPSValue lon = l.exif.GetLongitude();
    EXPECT_EQ(lon.m_Reference, "W");
    // 1815/100 is 18.15 minutes: 18 stay, and 0.15 * 60 gives the 9 seconds below. In degrees that
    // is 70 + 0.3 + 0.0025 = 70.3025.
    EXPECT_EQ(lon.m_Degrees, 70);
    EXPECT_EQ(lon.m_Minutes, 18);
    EXPECT_NEAR(lon.m_Seconds, 9, 1e-9);
    EXPECT_NEAR(lon.GetDouble(), -70.3025, 1e-9);

    YGPSAltitude none = l.exif.GetAltitude();
    EXPECT_TRUE(none.IsEmpty());
}

TEST_P(ExifGPSOrder, NumbersFromRationals)
{
    struct Case
    {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> rationals;
        double degrees, minutes, seconds, decimal;
    };
    // Only a fraction in the minutes is moved on, as 12.18 minutes become 12 and 10.8 seconds; a
    // fraction in the degrees stays there. A zero denominator counts as 0, so the last row is a
    // set position at 0 and not an empty one.
    Case const cases[] = {
        {{{40, 1}, {12, 1}, {1299, 100}}, 40, 12, 12.99, 40.2036083},
        {{{40, 1}, {1218, 100}, {0, 1}}, 40, 12, 10.8, 40.203},
        {{{4020361, 100000}, {0, 1}, {0, 1}}, 40.20361, 0, 0, 40.20361},
        {{{40, 1}, {12, 1}, {0, 1}}, 40, 12, 0, 40.2},
        {{{40, 0}, {12, 0}, {7, 0}}, 0, 0, 0, 0},
    };
    for (auto const& c : cases)
    {
        Block block = WithGPS(GetParam(), {Ascii(1, "N"), Rational(2, c.rationals)});
        LoadedExif l(block);
        YGPSValue v = l.exif.GetLatitude();
        SCOPED_TRACE(c.decimal);
        EXPECT_EQ(v.m_Reference, "N");
        EXPECT_NEAR(v.m_Degrees, c.degrees, 1e-12);
        EXPECT_NEAR(v.m_Minutes, c.minutes, 1e-12);
        EXPECT_NEAR(v.m_Seconds, c.seconds, 1e-9);
        // The expected decimals are written with at most seven places, so this bound is wider than
        // the ones above.
        EXPECT_NEAR(v.GetDouble(), c.decimal, 1e-7);
    }
}

TEST_P(ExifGPSOrder, AltitudeAndItsReference)
{
    struct Case
    {
        IFD gps;
        bool above;
        double metres;
    };
    // The reference counts only as a BYTE entry, type 1: 0 means above sea level, while 1 and also
    // 2 mean below. A reference of type SHORT is ignored and leaves the altitude above. A 0/0
    // altitude is read as 0 and still takes its reference.
    Case const cases[] = {
        {{Rational(6, {{2550, 10}})}, true, 255},
        {{Rational(6, {{2550, 10}}), Entry{5, 1, 1, {0}, 1}}, true, 255},
        {{Rational(6, {{125, 10}}), Entry{5, 1, 1, {1}, 1}}, false, 12.5},
        {{Rational(6, {{125, 10}}), Entry{5, 1, 1, {2}, 1}}, false, 12.5},
        {{Rational(6, {{125, 10}}), Short(5, 1)}, true, 12.5},
        {{Rational(6, {{0, 0}}), Entry{5, 1, 1, {1}, 1}}, false, 0},
    };
    for (auto const& c : cases)
    {
        Block block = WithGPS(GetParam(), c.gps);
        LoadedExif l(block);
        EXPECT_TRUE(l.exif.HasAltitude());
        YGPSAltitude a = l.exif.GetAltitude();
        EXPECT_EQ(a.m_AboveSeaLevel, c.above);
        EXPECT_EQ(a.m_Altitude, c.metres);
    }
}

INSTANTIATE_TEST_SUITE_P(Both, ExifGPSOrder, ::testing::Values(false, true));

TEST(ExifGPS, ReferenceTexts)
{
    struct Case
    {
        Entry ref;
        char const* expected;
    };
    // Only the start of the text matters: "NS" gives N, and a lower case letter is accepted. A
    // number works by its sign, so "1" gives N, "-1" gives S and "0" gives nothing. A count of 0
    // or a type other than text also gives an empty reference.
    Case const cases[] = {
        {RefText(1, {'S', 0}, 2), "S"}, {RefText(1, {'n', 0}, 2), "N"},    {RefText(1, {'N', 'S'}, 2), "N"},
        {RefText(1, {'1', 0}, 2), "N"}, {RefText(1, {'-', '1'}, 2), "S"},  {RefText(1, {'0', 0}, 2), ""},
        {RefText(1, {'S', 0}, 0), ""},  {Entry{1, 1, 2, {'S', 0}, 1}, ""},
    };
    for (auto const& c : cases)
    {
        Block block = WithGPS(false, {c.ref, Rational(2, {{1, 1}, {0, 1}, {0, 1}})});
        LoadedExif l(block);
        EXPECT_EQ(l.exif.GetLatitude().m_Reference, c.expected) << c.expected;
    }
}

TEST(ExifGPS, NoGPSDirectory)
{
    Block block(false);
    // Tag 2 means latitude only inside the GPS directory; here it lies in the main one and must
    // not be taken for a position.
    block.chain = {{Short(0x112, 1), Rational(2, {{1, 1}, {2, 1}, {3, 1}})}};
    LoadedExif l(block);
    EXPECT_FALSE(l.exif.HasLatitude());
    EXPECT_FALSE(l.exif.HasLongitude());
    EXPECT_FALSE(l.exif.HasAltitude());
    EXPECT_TRUE(l.exif.GetLatitude().IsEmpty());
    EXPECT_TRUE(l.exif.GetAltitude().IsEmpty());

    // An object that has loaded nothing must answer like one without GPS data.
    YExif empty;
    EXPECT_FALSE(empty.HasLatitude());
    EXPECT_TRUE(empty.GetLongitude().IsEmpty());
    EXPECT_TRUE(empty.GetAltitude().IsEmpty());
}

TEST(ExifGPS, WrongTypesGiveValuesNotSet)
{
    // Latitude, longitude and altitude must be rationals; SHORT and LONG entries under their tags
    // count as absent, and no line is logged for them.
    Block block = WithGPS(false, {Ascii(1, "N"), Short(2, 40), Long(4, 7), Short(6, 100)});
    LoadedExif l(block);
    testsupport::LogCapture log;
    EXPECT_FALSE(l.exif.HasLatitude());
    EXPECT_FALSE(l.exif.HasLongitude());
    EXPECT_FALSE(l.exif.HasAltitude());
    EXPECT_TRUE(l.exif.GetLatitude().IsEmpty());
    EXPECT_TRUE(l.exif.GetLongitude().IsEmpty());
    EXPECT_TRUE(l.exif.GetAltitude().IsEmpty());
    EXPECT_TRUE(log.Lines().empty());
}

TEST(ExifGPS, MalformedBlocksAreRefusedCleanly)
{
    struct Case
    {
        IFD gps;
        char const* what;
    };
    // In the first row three rationals need 24 bytes, and 0xFFFFFFF0 + 24 is 0x100000008, which 32
    // bits cut down to 8. A bounds check on the cut sum would pass, so offset and size must be
    // compared without wrapping.
    Case const cases[] = {
        // Rational offsets far beyond the block, and one that wraps in 32 bits.
        {{Raw(2, 5, 3, 0xFFFFFFF0u), Raw(6, 5, 1, 0xFFFFFFFCu)}, "offset beyond"},
        {{Raw(2, 5, 3, 0x7FFFFFFFu), Raw(6, 5, 1, 0x10000u)}, "offset far"},
        // A count-1 rational at the very end: the six numbers run past the end.
        {{Rational(2, {{1, 1}}), Raw(6, 5, 1, 0xFFFFFFFEu)}, "short latitude"},
        // A reference count that would read gigabytes.
        {{Raw(1, 2, 0xFFFFFFFFu, 0x4E), Rational(2, {{1, 1}, {0, 1}, {0, 1}}), Raw(6, 5, 1, 0xFFFFu)}, "huge ref"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        Block block = WithGPS(false, c.gps);
        std::vector<std::uint8_t> data = block.Build();
        YMemoryBuffer buffer;
        Fill(buffer, data);
        YExif exif;
        // Loading accepts these entries, so the bounds have to be checked when a value is read.
        ASSERT_TRUE(exif.LoadFromTIFF(buffer, false));
        testsupport::LogCapture log;
        // The query looks at the entry without reading its numbers, so true does not promise a
        // usable value; callers still have to test IsEmpty.
        EXPECT_TRUE(exif.HasLatitude());
        EXPECT_TRUE(exif.GetLatitude().IsEmpty());
        EXPECT_TRUE(exif.GetAltitude().IsEmpty());
        EXPECT_TRUE(log.Contains("GetGPSValue", LOG_CH_ERROR));
        EXPECT_TRUE(log.Contains("GetAltitude", LOG_CH_ERROR));
    }
}

TEST(ExifGPS, UnknownTypeIsLogged)
{
    Block block = WithGPS(false, {Ascii(1, "N"), Rational(2, {{1, 1}, {0, 1}, {0, 1}})});
    LoadedExif l(block);
    testsupport::LogCapture log;
    // A type outside the enumeration is answered with an empty value and an error line, not with
    // an exception.
    EXPECT_TRUE(l.exif.GetGPSValue(EGPSValueType(3)).IsEmpty());
    EXPECT_TRUE(log.Contains("Unknown GPS value type", LOG_CH_ERROR));
}

TEST(ExifGPS, AltitudeReferenceCountWarns)
{
    // The reference says below sea level but comes with a count of 2. It is then ignored with a
    // warning, and the altitude itself survives as above sea level.
    Block block = WithGPS(false, {Rational(6, {{5, 1}}), Entry{5, 1, 2, {1, 1}, 1}});
    LoadedExif l(block);
    testsupport::LogCapture log;
    YGPSAltitude a = l.exif.GetAltitude();
    EXPECT_TRUE(a.m_AboveSeaLevel);
    EXPECT_EQ(a.m_Altitude, 5);
    EXPECT_TRUE(log.Contains("YEXIF - altitude reference - incorrect value count - 2", LOG_CH_WARNING));
    EXPECT_NE(a.GetDouble(), kInf);
}
