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
#include "YGfx/YHeicGrid.h"
#include "YGfx/YHeicSource.h"
#include "YGfx/YImage.h"
#include "YGfx/YJPEG.h"
#include "YLimits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

// The exported JPEG as a viewer shows it, turned by its own EXIF orientation.
void ViewExport(Bytes const& bytes, YImage& viewed)
{
    Exported e;
    Export(bytes, e);
    ASSERT_TRUE(e.ok);
    ASSERT_TRUE(viewed.LoadFromBuffer(e.jpeg, e.jpeg.Size(), true, L"jpg"));
}

// The exported JPEG turned by its own EXIF orientation shows what the imaging decoder shows.
void ExpectShownAsDecoded(Bytes const& bytes)
{
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, bytes), 1);
    YImage shown;
    ASSERT_TRUE(heic.GetImage(shown, true, true));
    YImage viewed;
    ASSERT_NO_FATAL_FAILURE(ViewExport(bytes, viewed));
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

namespace
{
// The picture as a viewer shows it under the orientation entry (1 to 8).
void Orient(YImage const& stored, int orientation, YImage& shown)
{
    shown.CopyFrom(stored);
    shown.FixOrientation(static_cast<YExifDefs::IEOrientation>(orientation));
}

double Difference(YImage const& a, YImage const& b)
{
    return testsupport::MeanDifference(a.GetData(), b.GetData(), std::min(a.Size(), b.Size()));
}
} // namespace

// A viewer, turning the exported JPEG by its own orientation entry, shows the picture as the file means it. A
// mirrored entry (2, 4, 5, 7) is kept with the pixels as stored, whatever irot and imir say (the model does not apply
// imir). With irot, an entry that turns as irot does is kept with the pixels as stored; another entry, none, no Exif
// item, or a block too large for the APP1 segment: the pixels and the thumbnail are turned as irot says, and an entry
// that said otherwise says 1. Without irot the entry is copied as it is.
TEST(HeicPhotos, AViewerShowsTheExportAsTheFileMeansIt)
{
    // A block too large for the APP1 segment, everything in it referenced: it is left out.
    testsupport::Block large(true);
    large.chain = {
        {testsupport::Undefined(0x8298, std::vector<std::uint8_t>(70000, 'x')), testsupport::Short(0x0112, 6)}};
    Bytes const tooLarge = large.Build();
    Bytes const noEntry = testsupport::TiffWithoutOrientation();
    auto const entry = [](int value) { return testsupport::TiffWithOrientation(static_cast<std::uint16_t>(value)); };
    struct Row
    {
        std::string name;
        int irot; // anticlockwise
        Bytes tiff;
        bool imir;
        int shows;   // the orientation that, applied to the stored picture, gives what a viewer shows
        int written; // the exported entry; 0: none, -1: no EXIF block
    };
    // irot 90 turns as orientation 8, 180 as 3, 270 as 6.
    std::vector<Row> rows = {
        {"no Exif item", 0, {}, false, 1, -1},
        {"no Exif item", 90, {}, false, 8, -1},
        {"no Exif item", 180, {}, false, 3, -1},
        {"no Exif item", 270, {}, false, 6, -1},
        {"no entry", 0, noEntry, false, 1, 0},
        {"no entry", 90, noEntry, false, 8, 0},
        {"no entry", 180, noEntry, false, 3, 0},
        {"no entry", 270, noEntry, false, 6, 0},
        {"block too large", 270, tooLarge, false, 6, -1},
        {"entry 1", 0, entry(1), false, 1, 1},
        {"entry 3", 0, entry(3), false, 3, 3},
        {"entry 6", 0, entry(6), false, 6, 6},
        {"entry 8", 0, entry(8), false, 8, 8},
        {"entry 1", 90, entry(1), false, 8, 1},
        {"entry 3", 90, entry(3), false, 8, 1},
        {"entry 6", 90, entry(6), false, 8, 1},
        {"entry 8", 90, entry(8), false, 8, 8},
        {"entry 1", 180, entry(1), false, 3, 1},
        {"entry 3", 180, entry(3), false, 3, 3},
        {"entry 6", 180, entry(6), false, 3, 1},
        {"entry 8", 180, entry(8), false, 3, 1},
        {"entry 1", 270, entry(1), false, 6, 1},
        {"entry 3", 270, entry(3), false, 6, 1},
        {"entry 6", 270, entry(6), false, 6, 6},
        {"entry 8", 270, entry(8), false, 6, 1},
    };
    for (int irot : {90, 180, 270})
        for (int mirrored : {2, 4, 5, 7})
            for (bool imir : {false, true})
                rows.push_back({"mirrored entry " + std::to_string(mirrored) + (imir ? " with imir" : ""), irot,
                                entry(mirrored), imir, mirrored, mirrored});
    for (bool grid : {false, true})
        for (Row const& row : rows)
        {
            SCOPED_TRACE(row.name + ", irot " + std::to_string(row.irot) + (grid ? ", grid" : ""));
            Bytes const bytes = testsupport::TurnedPicture(row.irot, row.tiff, grid, row.imir);
            YHeic heic;
            ASSERT_EQ(ReadBytes(heic, bytes), 1);
            YImage stored, upright;
            ASSERT_TRUE(heic.GetImage(stored, false, true));
            ASSERT_TRUE(heic.GetImage(upright, true, true));
            YImage meant;
            Orient(stored, row.shows, meant);
            // A turn without a mirror is what the imaging decoder shows (it does not read the entry).
            bool const plainTurn = row.shows == 1 || row.shows == 3 || row.shows == 6 || row.shows == 8;
            if (row.irot != 0 && plainTurn)
            {
                ASSERT_EQ(meant.GetWidth(), upright.GetWidth());
                EXPECT_EQ(Difference(meant, upright), 0.0);
            }

            Exported e;
            Export(bytes, e);
            ASSERT_TRUE(e.ok);
            EXPECT_EQ(e.hasExif, row.written >= 0);
            EXPECT_EQ(e.hasOrientation, row.written > 0);
            EXPECT_EQ(e.orientation, std::max(row.written, 0));
            YImage decoded, viewed;
            ASSERT_TRUE(decoded.LoadFromBuffer(e.jpeg, e.jpeg.Size(), false, L"jpg"));
            // The thumbnail holds the pixels as the JPEG does.
            if (e.hasExif)
            {
                EXPECT_EQ(e.thumbWidth, decoded.GetWidth());
                EXPECT_EQ(e.thumbHeight, decoded.GetHeight());
            }
            Orient(decoded, std::max(e.orientation, 1), viewed);
            EXPECT_EQ(viewed.GetWidth(), meant.GetWidth());
            EXPECT_EQ(viewed.GetHeight(), meant.GetHeight());
            if (viewed.Size() != meant.Size())
                continue;
            EXPECT_LT(Difference(viewed, meant), 10.0);
            // The picture is unlike itself under any other turn or mirror of the same shape.
            for (int other = 1; other <= 8; ++other)
            {
                YImage wrong;
                Orient(stored, other, wrong);
                if (other != row.shows && wrong.GetWidth() == meant.GetWidth())
                {
                    EXPECT_GT(Difference(viewed, wrong), 25.0) << "as orientation " << other;
                }
            }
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

namespace
{
// The picture a JPEG item of testsupport::JpegItemWithAperture shows, computed as its size is: its clean aperture
// taken from the stored picture, then turned or mirrored by the JPEG's own orientation, then turned by irot.
void ApertureShown(int orientation, int irot, YImage& shown)
{
    using A = testsupport::ApertureOfJpegItem;
    YImage stored;
    stored.SetFormat(PF_24bppBGR);
    stored.SetDimensions(A::width, A::height);
    stored.AllocateMemory();
    for (std::uint32_t y = 0; y < A::height; ++y)
        for (std::uint32_t x = 0; x < A::width; ++x)
        {
            unsigned char rgb[3];
            testsupport::ApertureGradient(x, y, rgb);
            unsigned char* pixel = stored.GetData() + (std::size_t(y) * A::width + x) * 3;
            pixel[0] = rgb[2];
            pixel[1] = rgb[1];
            pixel[2] = rgb[0];
        }
    shown.SetFormat(PF_24bppBGR);
    shown.SetDimensions(A::clapWidth, A::clapHeight);
    shown.AllocateMemory();
    int const l = int(A::left), t = int(A::top), w = int(A::clapWidth), h = int(A::clapHeight);
    stored.Blit(shown, YRect<int>(l, t, l + w, t + h), YRect<int>(0, 0, w, h));
    if (orientation != 0)
        shown.FixOrientation(static_cast<YExifDefs::IEOrientation>(orientation));
    if (irot != 0)
        YHeicGrid::Turn(shown, static_cast<std::uint32_t>(irot));
}
} // namespace

// A JPEG item's clean aperture is taken from the picture as the JPEG stores it, before the JPEG's own orientation
// turns or mirrors it, and irot turns what that gives: the order in which its size is computed. Under every
// orientation, with every irot, with imir (read, not applied) and without, the facts' size is the size of the picture
// decoded, and the picture decoded and the export's JPEG are that aperture so turned.
TEST(HeicPhotos, AJpegItemTurnedByItsOwnOrientationShowsItsAperture)
{
    for (std::uint16_t orientation = 0; orientation <= 8; ++orientation)
        for (int irot : {0, 90, 180, 270})
            for (bool imir : {false, true})
            {
                SCOPED_TRACE("orientation " + std::to_string(orientation) + ", irot " + std::to_string(irot) +
                             (imir ? ", imir" : ""));
                Bytes const bytes = testsupport::JpegItemWithAperture(orientation, irot, imir);
                YImage meant;
                ApertureShown(orientation, irot, meant);
                YHeic heic;
                ASSERT_EQ(ReadBytes(heic, bytes), 1);
                YImageTools::IImageInfo facts;
                ASSERT_TRUE(heic.GetImageInfo(false, true, facts));
                EXPECT_EQ(facts.m_Width, meant.GetWidth());
                EXPECT_EQ(facts.m_Height, meant.GetHeight());
                testsupport::LogCapture capture;
                YImage image;
                ASSERT_TRUE(heic.GetImage(image, true, true)) << capture.Text();
                ASSERT_EQ(image.GetWidth(), meant.GetWidth());
                ASSERT_EQ(image.GetHeight(), meant.GetHeight());
                EXPECT_LT(Difference(image, meant), 3.0);
                // Without an Exif item the export turns the pixels as irot says.
                YImage viewed;
                ASSERT_NO_FATAL_FAILURE(ViewExport(bytes, viewed));
                ASSERT_EQ(viewed.GetWidth(), meant.GetWidth());
                ASSERT_EQ(viewed.GetHeight(), meant.GetHeight());
                EXPECT_LT(Difference(viewed, meant), 4.0);
                EXPECT_FALSE(capture.Contains("FAILED")) << capture.Text();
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
