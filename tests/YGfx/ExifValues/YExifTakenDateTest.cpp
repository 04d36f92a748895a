// DateTimeOriginal of a JPEG file as a calendar time.
#include "BufferBytes.h"
#include "ExifBuilder.h"
#include "LogCapture.h"
#include "Environment.h"

#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
// SOI, one APP1 EXIF segment holding the TIFF data, EOI.
std::vector<std::uint8_t> JpegWithExif(std::vector<std::uint8_t> const& tiff)
{
    std::vector<std::uint8_t> d = {0xFF, 0xD8, 0xFF, 0xE1};
    // A JPEG segment length is big-endian and counts itself: 2 bytes for the length, 6 for "Exif"
    // with its two zeros, then the TIFF data. It has 16 bits, so the TIFF data may be at most
    // 65527 bytes.
    std::size_t const length = tiff.size() + 8;
    d.push_back(std::uint8_t(length >> 8));
    d.push_back(std::uint8_t(length));
    d.insert(d.end(), {'E', 'x', 'i', 'f', 0, 0});
    d.insert(d.end(), tiff.begin(), tiff.end());
    d.insert(d.end(), {0xFF, 0xD9});
    return d;
}

// Places the entry in the Exif sub-IFD of a big-endian block, next to a main directory that holds
// just an orientation.
std::vector<std::uint8_t> WithDate(Entry date)
{
    Block b(true);
    b.chain = {{Short(0x112, 1)}};
    b.exif = {std::move(date)};
    return JpegWithExif(b.Build());
}
} // namespace

TEST(ExifTakenDate, JPEGFiles)
{
    testsupport::TimeZoneGuard zone("UTC");
    YMemoryBuffer jpeg;
    Fill(jpeg, WithDate(Ascii(0x9003, "2018:07:31 14:52:07")));
    std::tm tm{};
    // Set to 1 first so that the -1 checked below must come from GetTakenDate. With -1, mktime
    // works out daylight saving time by itself.
    tm.tm_isdst = 1;
    ASSERT_TRUE(YExif::GetTakenDate(jpeg, tm));
    // std::tm counts years from 1900 and months from 0, so 2018 is 118 and July is 6.
    EXPECT_EQ(tm.tm_year, 118);
    EXPECT_EQ(tm.tm_mon, 6);
    EXPECT_EQ(tm.tm_mday, 31);
    EXPECT_EQ(tm.tm_hour, 14);
    EXPECT_EQ(tm.tm_min, 52);
    EXPECT_EQ(tm.tm_sec, 7);
    EXPECT_EQ(tm.tm_isdst, -1);

    struct Case
    {
        char const* what;
        std::vector<std::uint8_t> data;
    };
    // The "no date" row holds a well-formed date under 0x9004, which shows that 0x9003 alone is
    // used. The last three rows fail before there is a directory to search.
    Case const refused[] = {
        {"not a date", WithDate(Ascii(0x9003, "yesterday"))},
        {"not a string", WithDate(Short(0x9003, 5))},
        {"no date", WithDate(Ascii(0x9004, "2018:07:31 14:52:07"))},
        {"no exif", {0xFF, 0xD8, 0xFF, 0xD9}},
        {"not a jpeg", {'G', 'I', 'F', '8'}},
        {"empty", {}},
    };
    for (auto const& c : refused)
    {
        SCOPED_TRACE(c.what);
        YMemoryBuffer buffer;
        Fill(buffer, c.data);
        std::tm out{};
        out.tm_year = 99;
        EXPECT_FALSE(YExif::GetTakenDate(buffer, out));
    }
}
