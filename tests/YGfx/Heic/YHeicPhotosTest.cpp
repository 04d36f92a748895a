// Photos as phones and editors write them: empty property slots, image pairs with a thumbnail each, turned pictures
// whose EXIF has no orientation entry, JPEG items turned by their own EXIF, pictures smaller than a thumbnail.
#include "YGfx/YHeic.h"

#include "BufferBytes.h"
#include "CraftedFiles.h"
#include "ExifBuilder.h"
#include "HeifWriter.h"
#include "LogCapture.h"
#include "PhotoFixtures.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YImage.h"
#include "YGfx/YJPEG.h"

#include <gtest/gtest.h>

#include <string>

using testsupport::Bytes;
using testsupport::ReadBytes;

namespace
{
struct Exported
{
    bool ok = false;
    YMemoryBuffer jpeg;
    bool hasExif = false;
    bool hasOrientation = false;
    int orientation = 0;
    std::uint32_t thumbWidth = 0;
    std::uint32_t thumbHeight = 0;
};

// The export of the file, with what its EXIF block says.
void Export(Bytes const& bytes, Exported& e)
{
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, bytes), 1);
    e.ok = heic.SaveToJPEG(e.jpeg, 92, true);
    e.jpeg.Seek2(0);
    YExif exif;
    e.hasExif = exif.LoadFromJPEG(e.jpeg);
    if (e.hasExif)
    {
        e.hasOrientation = exif.HasOrientation();
        e.orientation = static_cast<int>(exif.GetOrientation());
        YMemoryBuffer thumb;
        if (exif.GetThumb(thumb) && thumb.Size() != 0)
        {
            thumb.Seek2(0);
            YJPEG::IBasicInfo info;
            if (YJPEG::GetImageInfo(thumb, info))
            {
                e.thumbWidth = info.m_Width;
                e.thumbHeight = info.m_Height;
            }
        }
    }
    e.jpeg.Seek2(0);
}

// The exported JPEG turned by its own EXIF orientation shows what the imaging decoder shows.
void ExpectShownAsDecoded(Bytes const& bytes)
{
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, bytes), 1);
    YImage shown;
    ASSERT_TRUE(heic.GetImage(shown, true, true));
    Exported e;
    Export(bytes, e);
    ASSERT_TRUE(e.ok);
    YImage viewed;
    ASSERT_TRUE(viewed.LoadFromBuffer(e.jpeg, e.jpeg.Size(), true, L"jpg"));
    ASSERT_EQ(viewed.GetWidth(), shown.GetWidth());
    ASSERT_EQ(viewed.GetHeight(), shown.GetHeight());
    EXPECT_LT(testsupport::MeanDifference(viewed.GetData(), shown.GetData(), viewed.Size()), 10.0);
    // The pictures are unlike themselves upside down: a turn the wrong way would not pass.
    YImage upsideDown;
    upsideDown.CopyFrom(shown);
    upsideDown.Rotate180();
    EXPECT_GT(testsupport::MeanDifference(viewed.GetData(), upsideDown.GetData(), viewed.Size()), 25.0);
}
} // namespace

// Index 0 in a property list associates nothing, in either association form.
TEST(HeicPhotos, EmptyPropertySlotsAreSkipped)
{
    for (bool wide : {false, true})
    {
        SCOPED_TRACE(wide);
        Bytes const bytes = testsupport::GridWithEmptyAssociations(wide);
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, bytes), 1);
        EXPECT_EQ(heic.GetWidth(), 128u);
        YImage image;
        ASSERT_TRUE(heic.GetImage(image, true, true));
        EXPECT_EQ(image.GetWidth(), 128u);
        unsigned char const* left = image.GetData() + 24 * image.GetWidth() * 3 + 10 * 3;
        unsigned char const* right = image.GetData() + 24 * image.GetWidth() * 3 + 100 * 3;
        EXPECT_GT(left[2], 200);  // red
        EXPECT_GT(right[0], 200); // blue
        ExpectShownAsDecoded(bytes);
    }
}

// Of two images with a thumbnail each, the primary's own is the thumbnail, whatever the order of the items; a
// primary without one has none, and the export reduces the picture itself.
TEST(HeicPhotos, TheThumbnailIsThePrimaryImagesOwn)
{
    struct Row
    {
        bool otherFirst;
        bool primaryThumb;
        std::uint32_t exifThumbWidth;
        std::uint32_t exifThumbHeight;
    };
    for (Row const row :
         {Row{false, true, 32, 24}, Row{true, true, 32, 24}, Row{false, false, 128, 48}, Row{true, false, 128, 48}})
    {
        SCOPED_TRACE(std::to_string(row.otherFirst) + std::to_string(row.primaryThumb));
        Bytes const bytes = testsupport::ImagePair(row.otherFirst, row.primaryThumb);
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, bytes), 1);
        ASSERT_EQ(heic.HasThumb(), row.primaryThumb);
        if (row.primaryThumb)
        {
            YImage thumb;
            ASSERT_TRUE(heic.GetThumb(thumb, true, true));
            EXPECT_EQ(thumb.GetWidth(), 32u);
            EXPECT_EQ(thumb.GetHeight(), 24u);
            EXPECT_GT(thumb.GetData()[2], 200); // red, as the primary
        }
        Exported e;
        Export(bytes, e);
        ASSERT_TRUE(e.ok);
        EXPECT_EQ(e.thumbWidth, row.exifThumbWidth);
        EXPECT_EQ(e.thumbHeight, row.exifThumbHeight);
    }
}

// Pixels are written as stored only when the EXIF block that goes with them carries an orientation entry; the
// picture a viewer shows is upright either way.
TEST(HeicPhotos, TheExportTurnsWhatNoOrientationEntryTurns)
{
    // A block too large for the APP1 segment, everything in it referenced: it is left out.
    testsupport::Block large(true);
    large.chain = {
        {testsupport::Undefined(0x8298, std::vector<std::uint8_t>(70000, 'x')), testsupport::Short(0x0112, 6)}};
    Bytes const tooLarge = large.Build();
    struct Row
    {
        char const* name;
        Bytes tiff;
        bool turned;
        bool exif;
    };
    Row const rows[] = {
        {"no Exif item", {}, true, false},
        {"no orientation entry", testsupport::TiffWithoutOrientation(), true, true},
        {"orientation 6", testsupport::TiffWithOrientation(6), false, true},
        {"orientation 1", testsupport::TiffWithOrientation(1), false, true},
        {"block too large", tooLarge, true, false},
    };
    for (bool grid : {false, true})
        for (Row const& row : rows)
        {
            SCOPED_TRACE(std::string(row.name) + (grid ? " grid" : ""));
            Bytes const bytes = testsupport::TurnedPicture(270, row.tiff, grid);
            Exported e;
            Export(bytes, e);
            ASSERT_TRUE(e.ok);
            YJPEG::IBasicInfo info;
            ASSERT_TRUE(YJPEG::GetImageInfo(e.jpeg, info));
            EXPECT_EQ(info.m_Width, row.turned ? 48u : 64u);
            EXPECT_EQ(info.m_Height, row.turned ? 64u : 48u);
            EXPECT_EQ(e.hasExif, row.exif);
            if (row.exif && row.turned)
            {
                EXPECT_FALSE(e.hasOrientation);
            }
            // A thumbnail made from the turned picture is upright too.
            if (row.exif)
            {
                EXPECT_EQ(e.thumbWidth, info.m_Width);
            }
            if (row.tiff != testsupport::TiffWithOrientation(1))
                ExpectShownAsDecoded(bytes);
        }
}

// A JPEG item's own orientation turns its picture when it is decoded; the size check compares the coded size with
// the declared one, and the facts say the size of the picture given.
TEST(HeicPhotos, AJpegItemTurnedByItsOwnOrientationDecodes)
{
    for (std::uint16_t orientation : {0, 1, 3, 5, 6, 7, 8})
    {
        SCOPED_TRACE(orientation);
        Bytes const bytes = testsupport::JpegItemPicture(orientation);
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, bytes), 1);
        bool const swapped = orientation >= 5;
        YImageTools::IImageInfo facts;
        ASSERT_TRUE(heic.GetImageInfo(false, true, facts));
        EXPECT_EQ(facts.m_Width, swapped ? 48u : 64u);
        EXPECT_EQ(facts.m_Height, swapped ? 64u : 48u);
        testsupport::LogCapture capture;
        YImage image;
        ASSERT_TRUE(heic.GetImage(image, true, true)) << capture.Text();
        EXPECT_EQ(image.GetWidth(), facts.m_Width);
        EXPECT_EQ(image.GetHeight(), facts.m_Height);
        ExpectShownAsDecoded(bytes);
    }
}

// The EXIF thumbnail fits 320 x 320 and is never larger than the picture.
TEST(HeicPhotos, TheExifThumbnailIsNeverLargerThanThePicture)
{
    struct Row
    {
        int width;
        int height;
        std::uint32_t thumbWidth;
        std::uint32_t thumbHeight;
    };
    for (Row const row : {Row{300, 200, 300, 200}, Row{256, 256, 256, 256}, Row{640, 480, 320, 240},
                          Row{200, 640, 100, 320}, Row{320, 64, 320, 64}})
    {
        SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
        Exported e;
        Export(testsupport::PictureWithExif(row.width, row.height), e);
        ASSERT_TRUE(e.ok);
        EXPECT_EQ(e.thumbWidth, row.thumbWidth);
        EXPECT_EQ(e.thumbHeight, row.thumbHeight);
    }
}

// What the decoder will never deliver is known before anything is decoded, with the line the decode would write.
TEST(HeicPhotos, UndecodablePrimariesAreKnownUpFront)
{
    struct Row
    {
        char const* name;
        Bytes bytes;
        char const* line;
    };
    Row const rows[] = {
        {"overlay", testsupport::OverlayPicture(), "Get HEIC image - FAILED - unsupported image type - iovl"},
        {"past the budget", testsupport::DeclaredPicture(32768, 32768),
         "Get HEIC image - FAILED - over the decoded-bytes budget - 32768x32768"},
        {"work past the budget", testsupport::DeclaredPicture(16384, 16384),
         "Get HEIC image - FAILED - over the decoded-bytes budget - 16384x16384"},
        {"plain", testsupport::DeclaredPicture(64, 48), nullptr},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, row.bytes), 1);
        testsupport::LogCapture capture;
        EXPECT_EQ(heic.CanDecodeImage(true), row.line == nullptr);
        if (row.line)
        {
            EXPECT_TRUE(capture.Contains(row.line)) << capture.Text();
            // The export refuses it as well, without decoding.
            YMemoryBuffer out;
            EXPECT_FALSE(heic.SaveToJPEG(out, 92, true));
            EXPECT_EQ(out.Size(), 0u);
        }
    }
}
