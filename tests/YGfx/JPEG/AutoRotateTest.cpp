/*
 * Builds small JPEGs of a four-colour card, tags them with an Exif orientation, runs
 * YImage::JPEGLosslessAutoRotate on them and checks what comes out. CardWithOrientation makes the
 * input from Card, and Inspect decodes the result and reduces it to a size, four corner letters
 * and an orientation, so a turn shows up as a changed string such as "RG/BW" to "WB/GR". The
 * buffer form is tested first, then the file form with its refusals, in-place use and plain
 * copying. LogCapture objects are scoped around the calls whose log lines matter.
 */
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YImage.h"
#include "YGfx/YJPEG.h"
#include "LogCapture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace
{
// Four flat quadrants in BGR: top-left red, top-right green, bottom-left blue, bottom-right white.
std::vector<unsigned char> Card(unsigned w, unsigned h)
{
    // Indexed by column half plus twice the row half: in a 100 x 100 card, pixel (60, 20) gives 1
    // + 0 = 1, green, and (20, 60) gives 0 + 2 = 2, blue.
    static unsigned char const colours[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
    std::vector<unsigned char> px(static_cast<std::size_t>(w) * h * 3);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            std::memcpy(&px[(static_cast<std::size_t>(y) * w + x) * 3], colours[(x >= w / 2) + 2 * (y >= h / 2)], 3);
    return px;
}

// Reads the whole buffer from its start and leaves its position moved; an empty buffer gives an
// empty vector without a Read.
std::vector<unsigned char> Bytes(YBuffer& b)
{
    std::vector<unsigned char> out(b.Size());
    b.Seek2(0);
    if (!out.empty())
        b.Read(out.data(), out.size());
    return out;
}

// A JPEG of the card with an APP1 Exif block holding only the orientation tag (little-endian TIFF).
std::vector<unsigned char> CardWithOrientation(unsigned w, unsigned h, int orientation)
{
    std::vector<unsigned char> const px = Card(w, h);
    YMemoryBuffer out;
    EXPECT_TRUE(YJPEG::WriteJPEG(out, 95, px.data(), w, h, PF_24bppBGR));
    std::vector<unsigned char> jpeg = Bytes(out);
    // A negative orientation means no Exif block at all, which differs from a block holding an
    // unusual value.
    if (orientation < 0)
        return jpeg;
    std::vector<unsigned char> const tiff = {'I',
                                             'I',
                                             42,
                                             0,
                                             8,
                                             0,
                                             0,
                                             0, // header, IFD0 at 8
                                             1,
                                             0, // one entry
                                             0x12,
                                             0x01,
                                             3,
                                             0,
                                             1,
                                             0,
                                             0,
                                             0, // orientation, SHORT, count 1
                                             static_cast<unsigned char>(orientation),
                                             0,
                                             0,
                                             0, // value
                                             0,
                                             0,
                                             0,
                                             0}; // no next IFD
    // Marker FF E1, two length bytes filled in below, then the "Exif" signature with its two zero
    // bytes; TIFF offsets count from the byte after these ten.
    std::vector<unsigned char> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    // The length field counts itself but not the marker: 10 + 26 bytes make a block of 36, so 34
    // is stored, high byte first even though the TIFF part is little-endian.
    std::size_t const length = app1.size() - 2;
    app1[2] = static_cast<unsigned char>(length >> 8);
    app1[3] = static_cast<unsigned char>(length & 0xFF);
    // Placed straight after the two-byte start-of-image marker, ahead of the segments the writer
    // produced.
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

// Turns a BGR pixel into a letter. Each channel counts as on or off, so small JPEG losses do not
// matter: (10, 5, 250) gives key 4, 'R'. A mix that is none of the four card colours gives '?',
// which fails the corner comparison.
char Name(unsigned char const* p)
{
    auto on = [](unsigned char v) { return v > 160; };
    int const key = on(p[2]) * 4 + on(p[1]) * 2 + on(p[0]);
    switch (key)
    {
    case 4:
        return 'R';
    case 2:
        return 'G';
    case 1:
        return 'B';
    case 7:
        return 'W';
    default:
        return '?';
    }
}

// The result of Inspect. The defaults are what a failed decode leaves, and the orientation stays
// IE_Or_Unknown when no Exif block can be loaded.
struct Shape
{
    bool ok = false;
    unsigned long long w = 0, h = 0;
    std::string corners;
    YExifDefs::IEOrientation orientation = YExifDefs::IE_Or_Unknown;
};

Shape Inspect(YBuffer& jpeg)
{
    Shape s;
    unsigned char* px = nullptr;
    s.ok = YJPEG::ReadJPEG(jpeg, PF_24bppBGR, px, false, s.w, s.h);
    // Takes the array that ReadJPEG allocated before the early return below, so it is released on
    // each way out.
    std::unique_ptr<unsigned char[]> owned(px);
    if (!s.ok)
        return s;
    // Assumes rows packed without padding, three bytes per pixel.
    auto at = [&](unsigned long long x, unsigned long long y) { return Name(px + (y * s.w + x) * 3); };
    // Samples the middle of each quadrant, top row first. Trimming shifts the colour borders by a
    // few pixels, but the sample points stay well clear: at width 96 they are x = 24 and 72, with
    // the border near 46 or 50.
    s.corners = {at(s.w / 4, s.h / 4), at(3 * s.w / 4, s.h / 4), '/', at(s.w / 4, 3 * s.h / 4),
                 at(3 * s.w / 4, 3 * s.h / 4)};
    // The decode has already consumed the buffer, so it is rewound before the Exif reader parses
    // the same bytes.
    jpeg.Seek2(0);
    YExif exif;
    if (exif.LoadFromJPEG(jpeg))
        s.orientation = exif.GetOrientation();
    return s;
}
} // namespace

TEST(JpegAutoRotate, EachOrientationComesOutUpright)
{
    // A 100 x 100 card (4:2:0, 16 x 16 MCUs, partial blocks at the right and bottom).
    struct Case
    {
        int orientation;
        unsigned long long w, h;
        char const* corners;
    };
    // A partial block can stay at the right or bottom edge but cannot be moved to the left or top,
    // so a mirrored axis is cut from 100 to 6 * 16 = 96. Orientation 6 flips the source height,
    // which becomes the output width, hence 96 x 100; 3 and 7 reverse both axes, hence 96 x 96.
    Case const cases[] = {
        {1, 100, 100, "RG/BW"}, {2, 96, 100, "GR/WB"},  {3, 96, 96, "WB/GR"},
        {4, 100, 96, "BW/RG"},  {5, 100, 100, "RB/GW"}, // one transpose: nothing trimmed
        {6, 96, 100, "BR/WG"},  {7, 96, 96, "WG/BR"},   {8, 100, 96, "GW/RB"},
    };
    for (Case const& c : cases)
    {
        std::vector<unsigned char> const jpeg = CardWithOrientation(100, 100, c.orientation);
        YMemoryBuffer source, destination;
        source.Write(jpeg.data(), jpeg.size());
        ASSERT_TRUE(YImage::JPEGLosslessAutoRotate(source, destination, YExifDefs::IE_Or_Unknown)) << c.orientation;
        Shape const s = Inspect(destination);
        ASSERT_TRUE(s.ok) << c.orientation;
        EXPECT_EQ(s.w, c.w) << c.orientation;
        EXPECT_EQ(s.h, c.h) << c.orientation;
        EXPECT_EQ(s.corners, c.corners) << c.orientation;
        EXPECT_EQ(s.orientation, YExifDefs::IE_Or_Straight) << c.orientation << ": the markers travel, set upright";
    }
}

TEST(JpegAutoRotate, WithoutExifOrOrientation)
{
    std::vector<unsigned char> const plain = CardWithOrientation(32, 32, -1);
    YMemoryBuffer source, destination;
    source.Write(plain.data(), plain.size());
    {
        // Scoped so that this capture ends before the successful call that reuses the same two
        // buffers.
        testsupport::LogCapture log;
        EXPECT_FALSE(YImage::JPEGLosslessAutoRotate(source, destination, YExifDefs::IE_Or_Unknown));
        EXPECT_TRUE(log.Lines().empty()) << "no EXIF block: no log line";
    }
    // An explicit orientation needs no EXIF block.
    ASSERT_TRUE(YImage::JPEGLosslessAutoRotate(source, destination, YExifDefs::IE_Or_180));
    EXPECT_EQ(Inspect(destination).corners, "WB/GR");

    YMemoryBuffer none;
    testsupport::LogCapture log;
    // Exif orientations run from 1 to 8, so 9 maps to no transform; the refusal must be logged as
    // an error and leave the destination empty.
    EXPECT_FALSE(YImage::JPEGLosslessAutoRotate(source, none, static_cast<YExifDefs::IEOrientation>(9)));
    EXPECT_TRUE(log.Contains("LosslessAutoRotate image - FAILED - transform - 9", LOG_CH_ERROR));
    EXPECT_EQ(none.Size(), 0u);
}

TEST(JpegAutoRotate, FileForms)
{
    testsupport::TempFolder dir;
    std::vector<unsigned char> const jpeg = CardWithOrientation(32, 32, 3);
    // The upper-case extension checks that the suffix is matched without regard to case.
    testsupport::WriteFileBytes(dir.Path("a.JPG"), std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
    // Holds the same valid JPEG bytes, so the refusal below can come from the extension alone.
    testsupport::WriteFileBytes(dir.Path("a.png"), std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
    {
        testsupport::LogCapture log;
        EXPECT_FALSE(YImage::JPEGLosslessAutoRotate(dir.Internal("a.png"), dir.Internal("b.jpg"), false));
        EXPECT_TRUE(log.Contains("LosslessAutoRotate image - FAILED - only JPEG supported - png", LOG_CH_INFO));
    }
    {
        testsupport::LogCapture log;
        EXPECT_FALSE(YImage::JPEGLosslessAutoRotate(dir.Internal("gone.jpg"), dir.Internal("b.jpg"), false));
        EXPECT_TRUE(log.Contains("LosslessAutoRotate image - FAILED - file not found - ", LOG_CH_INFO));
    }
    // In place: the file is rewritten turned 180 degrees, its orientation set to 1.
    ASSERT_TRUE(YImage::JPEGLosslessAutoRotate(dir.Internal("a.JPG"), dir.Internal("a.JPG"), false));
    std::vector<std::uint8_t> const turned = testsupport::ReadFileBytes(dir.Path("a.JPG"));
    YMemoryBuffer check;
    check.Write(turned.data(), turned.size());
    Shape const s = Inspect(check);
    EXPECT_EQ(s.corners, "WB/GR");
    EXPECT_EQ(s.orientation, YExifDefs::IE_Or_Straight);

    // An existing destination is refused without overwrite.
    testsupport::WriteFileBytes(dir.Path("c.jpg"), std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
    // Three bytes that are no JPEG stand in the way; the first call must refuse because of them,
    // the second may replace them.
    testsupport::WriteFileBytes(dir.Path("d.jpg"), {1, 2, 3});
    testsupport::LogCapture log;
    EXPECT_FALSE(YImage::JPEGLosslessAutoRotate(dir.Internal("c.jpg"), dir.Internal("d.jpg"), false));
    EXPECT_TRUE(log.Contains("LosslessAutoRotate image - FAILED - dest file already exists - ", LOG_CH_INFO));
    EXPECT_TRUE(YImage::JPEGLosslessAutoRotate(dir.Internal("c.jpg"), dir.Internal("d.jpg"), true));
}

// An upright file is copied as the file tools' safe copy does it: the copy carries the source's times, replaces an
// existing destination, and a copy that cannot be made leaves nothing behind.
TEST(JpegAutoRotate, AnUprightFileIsCopiedWithItsTimes)
{
    testsupport::TempFolder dir;
    std::vector<unsigned char> const jpeg = CardWithOrientation(32, 32, 1);
    std::vector<std::uint8_t> const bytes(jpeg.begin(), jpeg.end());
    testsupport::WriteFileBytes(dir.Path("up.jpg"), bytes);
    // Access time first, then modification time. Both lie far in the past, so a copy stamped with
    // the current time cannot pass the check on st_mtim.
    struct timespec const times[2] = {{1200000000, 0}, {1100000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.Path("up.jpg").c_str(), times, 0), 0);
    testsupport::WriteFileBytes(dir.Path("old.jpg"), {1, 2, 3});
    // Covers a destination that does not exist yet and one already holding three other bytes.
    for (char const* name : {"new.jpg", "old.jpg"})
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(YImage::JPEGLosslessAutoRotate(dir.Internal("up.jpg"), dir.Internal(name), true));
        // Byte equality shows that an upright file is not re-encoded and its markers are not
        // rewritten.
        EXPECT_EQ(testsupport::ReadFileBytes(dir.Path(name)), bytes);
        struct stat st;
        ASSERT_EQ(::stat(dir.Path(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
    }

    // A destination that cannot be created: the copy fails with its line and leaves no file.
    testsupport::LogCapture log;
    // The folder "missing" was never made, so the destination has no parent; the check at the end
    // also shows that the call does not create that folder.
    EXPECT_FALSE(YImage::JPEGLosslessAutoRotate(dir.Internal("up.jpg"), dir.Internal("missing") + L"\\x.jpg", true));
    EXPECT_TRUE(log.Contains("LosslessAutoRotate image - FAILED - file copy - ", LOG_CH_ERROR));
    EXPECT_FALSE(testsupport::PathExists(dir.Path("missing")));
}
