// Photos as phones and editors write them: empty property slots, image pairs with a thumbnail each, turned pictures
// whose EXIF has no orientation entry, JPEG items turned by their own EXIF, pictures smaller than a thumbnail.
#include "YGfx/YHeic.h"

#include "BufferBytes.h"
#include "CraftedFiles.h"
#include "ExifBuilder.h"
#include "HeifWriter.h"
#include "JpegFixtures.h"
#include "LogCapture.h"
#include "PhotoFixtures.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YHeicSource.h"
#include "YGfx/YImage.h"
#include "YGfx/YJPEG.h"
#include "YLimits.h"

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
    // irot 270 (anticlockwise) says what orientation 6 says. An entry that says another turn is no orientation of
    // the picture: it is turned here, and the copied entry says 1.
    struct Row
    {
        char const* name;
        int irot;
        Bytes tiff;
        bool turned;
        bool exif;
        int orientation; // of the exported EXIF block; 0: no entry
    };
    Row const rows[] = {
        {"no Exif item", 270, {}, true, false, 0},
        {"no orientation entry", 270, testsupport::TiffWithoutOrientation(), true, true, 0},
        {"orientation 6", 270, testsupport::TiffWithOrientation(6), false, true, 6},
        {"orientation 1", 270, testsupport::TiffWithOrientation(1), true, true, 1},
        {"orientation 3", 270, testsupport::TiffWithOrientation(3), true, true, 1},
        {"orientation 8 with irot 90", 90, testsupport::TiffWithOrientation(8), false, true, 8},
        {"orientation 3 with irot 180", 180, testsupport::TiffWithOrientation(3), false, true, 3},
        {"orientation 6 without irot", 0, testsupport::TiffWithOrientation(6), false, true, 6},
        {"block too large", 270, tooLarge, true, false, 0},
    };
    for (bool grid : {false, true})
        for (Row const& row : rows)
        {
            SCOPED_TRACE(std::string(row.name) + (grid ? " grid" : ""));
            Bytes const bytes = testsupport::TurnedPicture(row.irot, row.tiff, grid);
            Exported e;
            Export(bytes, e);
            ASSERT_TRUE(e.ok);
            YJPEG::IBasicInfo info;
            ASSERT_TRUE(YJPEG::GetImageInfo(e.jpeg, info));
            bool const across = row.turned && row.irot % 180 != 0;
            EXPECT_EQ(info.m_Width, across ? 48u : 64u);
            EXPECT_EQ(info.m_Height, across ? 64u : 48u);
            EXPECT_EQ(e.hasExif, row.exif);
            EXPECT_EQ(e.hasOrientation, row.orientation != 0);
            if (row.orientation != 0)
            {
                EXPECT_EQ(e.orientation, row.orientation);
            }
            // A thumbnail made from the turned picture is upright too.
            if (row.exif)
            {
                EXPECT_EQ(e.thumbWidth, info.m_Width);
            }
            // Without irot the picture is as stored: the decoder and the entry agree on no turn only with irot.
            if (row.irot != 0)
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
        // Sides whose products wrap in 64 bits, of a single picture, of a grid and of its tiles.
        {"wrapping sides", testsupport::DeclaredPicture(4294967295u, 2973438648u),
         "Get HEIC image - FAILED - over the decoded-bytes budget - 4294967295x2973438648"},
        {"wrapping grid", testsupport::WrappingGrid(false),
         "Get HEIC image - FAILED - over the decoded-bytes budget - "
         "4294967295x2973438648"},
        {"wrapping tiles", testsupport::WrappingGrid(true),
         "Get HEIC image - FAILED - grid tiles code too many pixels - 128x48 - tiles - 1x2"},
        // A JPEG primary whose header says another size than its declaration, or none.
        {"jpeg header larger", testsupport::JpegPrimaryPicture(testsupport::JpegClaiming(32768, 32768)),
         "Decode HEIC image item - FAILED - coded size exceeds the declared size - 32768x32768 - declared - 64x48"},
        {"jpeg header smaller", testsupport::JpegPrimaryPicture(testsupport::JpegClaiming(32, 24)),
         "Decode HEIC image item - FAILED - decoded size differs from the declared size - 32x24 - declared - 64x48"},
        {"jpeg header unreadable", testsupport::JpegPrimaryPicture(Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0x00}),
         "Decode HEIC image item - FAILED - jpeg header"},
        {"plain", testsupport::DeclaredPicture(64, 48), nullptr},
        {"jpeg", testsupport::JpegPrimaryPicture(testsupport::JpegClaiming(64, 48)), nullptr},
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

// A picture whose stream already crops it to its clean aperture decodes at that size and is cropped no further:
// the thumbnail (the export puts it into the EXIF block), the primary, and grid tiles placed by what they deliver.
TEST(HeicPhotos, PicturesCroppedByTheirStreamsDecode)
{
    using testsupport::CroppedItem;
    struct Row
    {
        char const* name;
        CroppedItem what;
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t thumbWidth;
        std::uint32_t thumbHeight;
    };
    Row const rows[] = {
        {"thumbnail", CroppedItem::Thumbnail, 64, 48, 32, 20},
        {"primary", CroppedItem::Primary, 64, 44, 64, 44},
        {"tiles", CroppedItem::Tiles, 128, 44, 128, 44},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Bytes const bytes = testsupport::CroppedByTheirStreams(row.what);
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, bytes), 1);
        testsupport::LogCapture capture;
        YImage image;
        ASSERT_TRUE(heic.GetImage(image, true, true));
        EXPECT_EQ(image.GetWidth(), row.width);
        EXPECT_EQ(image.GetHeight(), row.height);
        if (row.what == CroppedItem::Thumbnail)
        {
            YImage thumb;
            ASSERT_TRUE(heic.GetThumb(thumb, true, true));
            EXPECT_EQ(thumb.GetWidth(), 32u);
            EXPECT_EQ(thumb.GetHeight(), 20u);
            // Green throughout: nothing of the coded rows beyond the aperture.
            for (std::uint32_t y : {0u, 19u})
            {
                unsigned char const* pixel = thumb.GetData() + y * thumb.GetWidth() * 3;
                EXPECT_GT(pixel[1], 100);
                EXPECT_LT(pixel[0], 60);
            }
        }
        EXPECT_FALSE(capture.Contains("FAILED")) << capture.Text();
        Exported e;
        Export(bytes, e);
        ASSERT_TRUE(e.ok);
        EXPECT_EQ(e.thumbWidth, row.thumbWidth);
        EXPECT_EQ(e.thumbHeight, row.thumbHeight);
    }
}

// A file that converts writes no failure line: a thumbnail of a kind the model does not decode is replaced by the
// picture reduced, a grid thumbnail decodes from its own tiles.
TEST(HeicPhotos, AFileThatConvertsWritesNoFailureLine)
{
    struct Row
    {
        char const* name;
        Bytes bytes;
        std::uint32_t thumbWidth;
        std::uint32_t thumbHeight;
    };
    Row const rows[] = {
        {"av01 thumbnail", testsupport::ThumbnailOfAnotherKind(), 64, 48},
        {"grid thumbnail", testsupport::GridThumbnailWithItsOwnTiles(), 32, 16},
        {"thumbnail cropped by its stream", testsupport::CroppedByTheirStreams(testsupport::CroppedItem::Thumbnail), 32,
         20},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::LogCapture capture;
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, row.bytes), 1);
        EXPECT_TRUE(heic.CanDecodeImage(true));
        Exported e;
        Export(row.bytes, e);
        ASSERT_TRUE(e.ok);
        EXPECT_EQ(e.thumbWidth, row.thumbWidth);
        EXPECT_EQ(e.thumbHeight, row.thumbHeight);
        EXPECT_FALSE(capture.Contains("FAILED")) << capture.Text();
    }
}

// A grid thumbnail's tiles are those its own dimg names, not the image it stands for.
TEST(HeicPhotos, AGridThumbnailHasItsOwnTiles)
{
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, testsupport::GridThumbnailWithItsOwnTiles()), 1);
    ASSERT_NE(heic.GetThumbnailInfo(), nullptr);
    EXPECT_EQ(heic.GetThumbnailInfo()->m_ComponentIDs, (std::vector<std::uint32_t>{3, 4}));
    EXPECT_EQ(heic.GetPrimaryInfo()->m_ComponentIDs, (std::vector<std::uint32_t>{1, 2}));
    for (bool parallel : {true, false})
    {
        SCOPED_TRACE(parallel);
        YImage thumb;
        ASSERT_TRUE(heic.GetThumb(thumb, true, parallel));
        EXPECT_EQ(thumb.GetWidth(), 32u);
        EXPECT_EQ(thumb.GetHeight(), 16u);
        unsigned char const* pixel = thumb.GetData() + (8 * 32 + 20) * 3;
        EXPECT_GT(pixel[1], 100); // green, not the primary's red or blue
        EXPECT_LT(pixel[2], 60);
    }
}

// A JPEG item's own orientation is read from its first bytes, once, when the file is read: a large item is not
// copied whole for it, and its EXIF block's lines appear once however often the picture is decoded.
TEST(HeicPhotos, AJpegItemsFrontIsReadOnce)
{
    // Noise at the highest quality: an item well over the front that is read.
    testsupport::JpegPicture picture;
    picture.width = 1024;
    picture.height = 1024;
    picture.quality = 100;
    picture.row = [](unsigned y, unsigned char* row) {
        std::uint32_t state = 2463534242u + y;
        for (unsigned x = 0; x < 1024 * 3; ++x)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            row[x] = static_cast<unsigned char>(state);
        }
    };
    Bytes jpeg = testsupport::EncodeJpeg(picture);
    ASSERT_GT(jpeg.size(), YLimits::JpegItemFrontBytes);
    // An orientation entry given twice: the EXIF reader says so.
    testsupport::Block block(true);
    block.chain = {{testsupport::Short(0x0112, 6), testsupport::Short(0x0112, 6)}};
    Bytes const wrapped = testsupport::WrapInJPEG(block.Build());
    jpeg.insert(jpeg.begin() + 2, wrapped.begin() + 2, wrapped.end() - 2);
    Bytes const bytes = testsupport::JpegPrimaryPicture(jpeg, 1024, 1024);

    testsupport::LogCapture capture;
    unsigned long long const before = YHeicSource::CopiedBytes();
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, bytes), 1);
    EXPECT_LE(YHeicSource::CopiedBytes() - before, YLimits::JpegItemFrontBytes);
    ASSERT_NE(heic.GetPrimaryInfo(), nullptr);
    EXPECT_EQ(heic.GetPrimaryInfo()->m_OwnOrientation, 6u);
    EXPECT_TRUE(heic.CanDecodeImage(true));
    for (int pass = 0; pass < 2; ++pass)
    {
        YImage image;
        ASSERT_TRUE(heic.GetImage(image, true, pass == 0));
        EXPECT_EQ(image.GetWidth(), 1024u);
    }
    EXPECT_EQ(capture.Count(L"EXIF tag already detected - "), 1u) << capture.Text();
}

// Reading a file reads no item's pictures and writes no line for them: a JPEG thumbnail whose bytes run past the end
// of the file is read silently, its own decode says why it fails, and the file converts with the picture reduced
// for its thumbnail.
TEST(HeicPhotos, AJpegThumbnailPastTheEndOfTheFileIsReadWithoutALine)
{
    Bytes const bytes = testsupport::JpegThumbnailPastTheEnd();
    testsupport::LogCapture capture;
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, bytes), 1);
    EXPECT_TRUE(capture.Lines().empty()) << capture.Text();
    ASSERT_TRUE(heic.HasThumb());

    YImage thumb;
    EXPECT_FALSE(heic.GetThumb(thumb, true, true));
    EXPECT_EQ(capture.Count(L"Decode HEIC image item - FAILED - jpeg header"), 1u) << capture.Text();
    EXPECT_FALSE(capture.Contains("Silent exception")) << capture.Text();

    capture.Clear();
    Exported e;
    Export(bytes, e);
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.thumbWidth, 64u);
    EXPECT_EQ(e.thumbHeight, 48u);
    EXPECT_EQ(capture.Count(L"Decode HEIC image item - FAILED - jpeg header"), 1u) << capture.Text();
    EXPECT_FALSE(capture.Contains("Silent exception")) << capture.Text();
}
