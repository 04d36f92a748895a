// The GPS position, capture time and DNG version that an image takes over from its EXIF data.
#include "BufferBytes.h"
#include "ExifBuilder.h"
#include "Environment.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YImage.h"

#include <gtest/gtest.h>

#include <limits>

using namespace testsupport;

namespace
{
constexpr double kInf = std::numeric_limits<double>::infinity();
}

TEST(ImageGPS, WithoutRecord)
{
    YImage image;
    EXPECT_FALSE(image.HasEXIF());
    // Without an EXIF record all three getters give plus infinity, the longitude and latitude
    // included.
    EXPECT_EQ(image.GetLongitude(), kInf);
    EXPECT_EQ(image.GetLatitude(), kInf);
    EXPECT_EQ(image.GetAltitude(), kInf);
}

TEST(ImageGPS, FactsFromTIFFData)
{
    // The EXIF time carries no zone and is read as local time, so the zone is fixed to UTC;
    // elsewhere the expected number of seconds would be off by the zone's difference.
    testsupport::TimeZoneGuard zone("UTC");
    Block block(true);
    block.chain = {{Short(0x112, 6), Entry{0xC612, 1, 4, {1, 4, 0, 0}, 1}}};
    block.exif = {Ascii(0x9003, "2018:07:31 14:52:07")};
    block.gps = {Ascii(1, "S"),          Rational(2, {{33, 1}, {52, 1}, {3, 1}}),
                 Ascii(3, "E"),          Rational(4, {{151, 1}, {1242, 100}, {0, 1}}),
                 Entry{5, 1, 1, {1}, 1}, Rational(6, {{125, 10}})};
    YMemoryBuffer buffer;
    Fill(buffer, block.Build());

    YImage image;
    image.LoadExif(buffer, YImage::IE_ExifSource_TIFF);
    ASSERT_TRUE(image.HasEXIF());
    EXPECT_NEAR(image.GetLatitude(), -(33 + 52 / 60.0 + 3 / 3600.0), 1e-12);
    // 1242/100 is 12.42 minutes, and 151 + 12.42 / 60 = 151.207.
    EXPECT_NEAR(image.GetLongitude(), 151.207, 1e-12);
    EXPECT_EQ(image.GetAltitude(), -12.5);
    // 17743 days of 86400 seconds lead to 31 July 2018, and 53527 more seconds to 14:52:07.
    EXPECT_EQ(image.GetOriginalDateTime(), std::time_t(1533048727));
    EXPECT_EQ(image.GetOrientation(), YExifDefs::IEOrientation(6));
}

TEST(ImageGPS, RecordCopiesItsPosition)
{
    YImage::IExifData record;
    // Longitude comes first, as in the position's constructor.
    record.m_GPSPosition.Set(-70.25, 45.5, -3.0);
    YImage::IExifData const copy(record);
    EXPECT_EQ(copy.m_GPSPosition.m_Longitude.GetDouble(), -70.25);
    EXPECT_EQ(copy.m_GPSPosition.m_Latitude.m_Reference, "N");
    EXPECT_EQ(copy.m_GPSPosition.m_Altitude.GetDouble(), -3.0);
}

TEST(ImageGPS, PartialPosition)
{
    Block block(false);
    block.chain = {{Short(0x112, 1)}};
    block.gps = {Ascii(1, "N"), Rational(2, {{10, 1}, {30, 1}, {0, 1}})};
    YMemoryBuffer buffer;
    Fill(buffer, block.Build());
    YImage image;
    image.LoadExif(buffer, YImage::IE_ExifSource_TIFF);
    EXPECT_EQ(image.GetLatitude(), 10.5);
    // A record without longitude or altitude answers what the empty values give.
    EXPECT_EQ(image.GetLongitude(), -kInf);
    EXPECT_EQ(image.GetAltitude(), kInf);
}
