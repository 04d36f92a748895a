// Typed values of a phone's EXIF block (the Exif item of a HEIC sample, found by its marker).
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "Samples.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

TEST(ExifSample, PhoneValues)
{
    // The time stamp checked below depends on the zone: 14:52:07 on 31 July 2018 is 1533048727
    // only when the camera's clock text is read as UTC.
    setenv("TZ", "UTC", 1);
    tzset();
    auto tiff = testsupport::SampleExifTIFF("iphone_grid_rot.heic");
    ASSERT_FALSE(tiff.empty());
    YMemoryBuffer buffer;
    buffer.Write(tiff.data(), tiff.size());
    buffer.Seek2(0);
    YExif exif;
    ASSERT_TRUE(exif.LoadFromHEIC(buffer, false));

    YExif::ITagValue v;
    // The same v serves all the calls, and each successful Get replaces what the one before left
    // in it.
    ASSERT_TRUE(exif.Get(YExifDefs::Tag_Maker, v));
    EXPECT_EQ(v.m_Format, YExifDefs::IE_Fmt_Ascii);
    EXPECT_EQ(v.m_Values.at(0).Get(""), "Apple");
    ASSERT_TRUE(exif.Get(YExifDefs::IEExifTag(0x11A), v)); // XResolution
    EXPECT_EQ(v.ToStr(), L"72 / 1");
    ASSERT_TRUE(exif.Get(YExifDefs::IEExifTag(0x9204), v)); // ExposureBiasValue
    EXPECT_EQ(v.m_Format, YExifDefs::IE_Fmt_SRational);
    ASSERT_EQ(v.m_Rationals.size(), 1u);
    // The first of each pair is the numerator, signed here because the entry is an SRATIONAL.
    EXPECT_EQ(v.m_Rationals[0].first.GetFormat(), YMetaData::IE_Int);
    ASSERT_TRUE(exif.Get(YExifDefs::IEExifTag(0x9000), v)); // ExifVersion, UNDEFINED x4
    // The entry stores four bytes, yet the value holds five, one more than the entry's count.
    EXPECT_EQ(v.m_Values.at(0).GetSize(), 5u);

    EXPECT_TRUE(exif.HasOriginalDateTime());
    EXPECT_EQ(exif.GetOriginalDateTimeStr(), "2018:07:31 14:52:07");
    EXPECT_EQ(exif.GetOriginalDateTime(), 1533048727);
    EXPECT_NE(exif.Print().find(L"SUB IFD\r\n"), std::wstring::npos);
}
