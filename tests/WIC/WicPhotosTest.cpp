// The imaging decoder and the export on photos as phones and editors write them: both roads show the same picture,
// and a picture the decoder will never deliver is refused when the file is first examined.
#include "WicTestTools.h"

#include "CraftedFiles.h"
#include "HevcFixture.h"
#include "JpegFixtures.h"
#include "LogCapture.h"
#include "PhotoFixtures.h"
#include "TempFolder.h"
#include "YBuffer/YFileBuffer.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YHeic.h"
#include "YGfx/YHeicSource.h"
#include "YGfx/YImage.h"
#include "YGfx/YJPEG.h"
#include "YLimits.h"

#include <algorithm>
#include <iterator>
#include <string>

using testsupport::Bytes;

namespace
{
struct Road
{
    UINT width = 0;
    UINT height = 0;
    std::vector<unsigned char> pixels;
    UINT thumbWidth = 0;
    UINT thumbHeight = 0;
};

// The frame as a client reads it: the size it is told first, then the pixels of that size.
void ThroughWic(Bytes const& bytes, Road& road)
{
    wictest::Opened o = wictest::Open(bytes);
    ASSERT_EQ(o.initialize, S_OK);
    ASSERT_TRUE(o.frame);
    UINT bytesPerPixel = 0;
    ASSERT_EQ(wictest::ReadPixels(o.frame.Get(), road.pixels, road.width, road.height, bytesPerPixel), S_OK);
    ASSERT_EQ(bytesPerPixel, 3u);
    ComPtr<IWICBitmapSource> thumb;
    if (o.frame->GetThumbnail(thumb.ReleaseAndGetAddressOf()) == S_OK)
    {
        ASSERT_EQ(thumb->GetSize(&road.thumbWidth, &road.thumbHeight), S_OK);
    }
}

// The exported JPEG as a viewer shows it: turned by its EXIF orientation; its EXIF thumbnail's size.
void ThroughExport(Bytes const& bytes, Road& road)
{
    YHeic heic;
    ASSERT_EQ(testsupport::ReadBytes(heic, bytes), 1);
    YMemoryBuffer jpeg;
    ASSERT_TRUE(heic.SaveToJPEG(jpeg, 95, true));
    jpeg.Seek2(0);
    YImage shown;
    ASSERT_TRUE(shown.LoadFromBuffer(jpeg, jpeg.Size(), true, L"jpg"));
    road.width = shown.GetWidth();
    road.height = shown.GetHeight();
    road.pixels.assign(shown.GetData(), shown.GetData() + shown.Size());
    jpeg.Seek2(0);
    YExif exif;
    YMemoryBuffer thumb;
    if (heic.HasThumb() && exif.LoadFromJPEG(jpeg) && exif.GetThumb(thumb) && thumb.Size() != 0)
    {
        thumb.Seek2(0);
        YJPEG::IBasicInfo info;
        ASSERT_TRUE(YJPEG::GetImageInfo(thumb, info));
        road.thumbWidth = info.m_Width;
        road.thumbHeight = info.m_Height;
    }
}
} // namespace

TEST(WicPhotos, BothRoadsShowTheSamePicture)
{
    struct Row
    {
        char const* name;
        Bytes bytes;
    };
    Row const rows[] = {
        {"empty property slots", testsupport::GridWithEmptyAssociations(false)},
        {"empty property slots, wide", testsupport::GridWithEmptyAssociations(true)},
        {"pair, primary first", testsupport::ImagePair(false)},
        {"pair, other first", testsupport::ImagePair(true)},
        {"pair, primary without thumbnail", testsupport::ImagePair(true, false)},
        {"turned, no orientation entry", testsupport::TurnedPicture(270, testsupport::TiffWithoutOrientation())},
        {"turned grid, no orientation entry",
         testsupport::TurnedPicture(270, testsupport::TiffWithoutOrientation(), true)},
        {"turned, no Exif item", testsupport::TurnedPicture(90, {})},
        {"turned, orientation 6", testsupport::TurnedPicture(270, testsupport::TiffWithOrientation(6))},
        {"jpeg item, orientation 6", testsupport::JpegItemPicture(6)},
        {"small picture", testsupport::PictureWithExif(300, 200)},
        // An entry that says another turn than irot: both show the picture as irot turns it.
        {"turned, orientation 1", testsupport::TurnedPicture(270, testsupport::TiffWithOrientation(1))},
        {"turned grid, orientation 3", testsupport::TurnedPicture(270, testsupport::TiffWithOrientation(3), true)},
        {"thumbnail cropped by its stream", testsupport::CroppedByTheirStreams(testsupport::CroppedItem::Thumbnail)},
        {"primary cropped by its stream", testsupport::CroppedByTheirStreams(testsupport::CroppedItem::Primary)},
        {"tiles cropped by their streams", testsupport::CroppedByTheirStreams(testsupport::CroppedItem::Tiles)},
        {"grid thumbnail with its own tiles", testsupport::GridThumbnailWithItsOwnTiles()},
        {"no declared size", testsupport::UndeclaredPicture(false)},
        {"jpeg item, no declared size", testsupport::UndeclaredPicture(true)},
        // A JPEG item's aperture is taken before its own orientation turns it; a window is cut whole on the left.
        {"jpeg item, orientation 6, an aperture", testsupport::JpegItemWithAperture(6, 0, false)},
        {"jpeg item, orientation 6, an aperture, irot", testsupport::JpegItemWithAperture(6, 90, false)},
        {"window cut on the left, 4:2:0",
         testsupport::WindowedPicture("yuv420p", {1, 0, 0, 0}, testsupport::WindowDeclared::Window, "gradients")},
        {"window cut on the left, 4:4:4",
         testsupport::WindowedPicture("yuv444p", {8, 3, 2, 5}, testsupport::WindowDeclared::Window, "gradients")},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Road wic, exported;
        ThroughWic(row.bytes, wic);
        ThroughExport(row.bytes, exported);
        ASSERT_EQ(exported.width, wic.width);
        ASSERT_EQ(exported.height, wic.height);
        ASSERT_EQ(exported.pixels.size(), wic.pixels.size());
        EXPECT_LT(testsupport::MeanDifference(wic.pixels.data(), exported.pixels.data(), wic.pixels.size()), 6.0);
        // The thumbnail the decoder serves is the one the export puts into the EXIF block.
        EXPECT_EQ(exported.thumbWidth, wic.thumbWidth);
        EXPECT_EQ(exported.thumbHeight, wic.thumbHeight);
    }
}

namespace
{
// A width x height grid of rows x columns cells of 512 x 512 naming one tile.
Bytes TilesOf512(int rows, int columns, std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint32_t> const refs(static_cast<std::size_t>(rows * columns), 1);
    return testsupport::HeifGrid{rows, columns, width, height, 512, 512, 1, refs, 2}
        .Build(testsupport::CodedPicture(512, 512, "color=c=red"))
        .Build();
}
} // namespace

// What the export refuses the imaging decoder refuses at Initialize, before a client sizes a buffer for it.
TEST(WicPhotos, PicturesThatWillNeverDecodeAreRefusedAtInitialize)
{
    struct Row
    {
        char const* name;
        Bytes bytes;
        HRESULT initialize;
    };
    Row const rows[] = {
        {"overlay", testsupport::OverlayPicture(), WINCODEC_ERR_WRONGSTATE},
        {"declared past the budget", testsupport::DeclaredPicture(32768, 32768), WINCODEC_ERR_WRONGSTATE},
        {"decoder work past the budget", testsupport::DeclaredPicture(16384, 16384), WINCODEC_ERR_WRONGSTATE},
        {"wrapping sides", testsupport::DeclaredPicture(4294967295u, 2973438648u), WINCODEC_ERR_WRONGSTATE},
        {"wrapping grid", testsupport::WrappingGrid(false), WINCODEC_ERR_WRONGSTATE},
        {"wrapping tiles", testsupport::WrappingGrid(true), WINCODEC_ERR_WRONGSTATE},
        {"jpeg header larger", testsupport::JpegPrimaryPicture(testsupport::JpegClaiming(32768, 32768)),
         WINCODEC_ERR_WRONGSTATE},
        {"jpeg header smaller", testsupport::JpegPrimaryPicture(testsupport::JpegClaiming(32, 24)),
         WINCODEC_ERR_WRONGSTATE},
        {"jpeg header unreadable", testsupport::JpegPrimaryPicture(Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0x00}),
         WINCODEC_ERR_WRONGSTATE},
        {"declared within the budget", testsupport::DeclaredPicture(64, 48), S_OK},
        {"jpeg", testsupport::JpegPrimaryPicture(testsupport::JpegClaiming(64, 48)), S_OK},
        // Small and thin pictures in tiles of 512 x 512, as encoders that always tile so write them.
        {"200 x 200 in one tile of 512", TilesOf512(1, 1, 200, 200), S_OK},
        {"4096 x 80 in a row of 8 tiles of 512", TilesOf512(1, 8, 4096, 80), S_OK},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        wictest::Opened o = wictest::Open(row.bytes);
        EXPECT_EQ(o.initialize, row.initialize);
        ComPtr<IWICBitmapFrameDecode> frame;
        EXPECT_EQ(o.decoder->GetFrame(0, frame.ReleaseAndGetAddressOf()),
                  row.initialize == S_OK ? S_OK : WINCODEC_ERR_WRONGSTATE);
        YHeic heic;
        ASSERT_EQ(testsupport::ReadBytes(heic, row.bytes), 1);
        YMemoryBuffer out;
        EXPECT_EQ(heic.SaveToJPEG(out, 92, true), row.initialize == S_OK);
    }
}

// A grid whose tiles name far more bytes than the file holds is refused at Initialize from the tiles' extents: no
// tile is decoded, and tiles naming one extent have its front read once.
TEST(WicPhotos, GridsNamingFarMoreThanTheFileAreRefusedAtInitialize)
{
    auto const filler =
        testsupport::UnitsInFront(testsupport::CodedPicture(64, 64), testsupport::FillerUnit(1u << 20), 1);
    Bytes const noFrame = testsupport::WithAppSegments({0xFF, 0xD8}, 3u << 19);
    struct Row
    {
        char const* name;
        Bytes bytes;
        wchar_t const* line;
        unsigned fronts;
    };
    Row const rows[] = {
        {"one item behind a filler unit in every cell",
         testsupport::HeifGrid{8, 8, 512, 512, 64, 64, 1, std::vector<std::uint32_t>(64, 1), 2}.Build(filler).Build(),
         L"Get HEIC image - FAILED - grid tiles name too many bytes - 512x512 - tiles - 8x8 - bytes - ", 0},
        {"jpeg tiles sharing one extent without a frame",
         testsupport::SharedJpegTileGrid(64, 64, noFrame, 64, 48).Build(),
         L"Get HEIC image - FAILED - grid tiles name too many bytes - 4096x3072 - tiles - 64x64 - bytes - ", 1},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::LogCapture capture;
        unsigned long long const before = YHeicSource::CopiedBytes();
        wictest::Opened o = wictest::Open(row.bytes);
        EXPECT_EQ(o.initialize, WINCODEC_ERR_WRONGSTATE);
        EXPECT_EQ(capture.Count(row.line), 1u) << capture.Text();
        EXPECT_FALSE(capture.Contains("Decode HEIC image item")) << capture.Text();
        EXPECT_LE(YHeicSource::CopiedBytes() - before, row.fronts * YLimits::JpegItemFrontBytes + row.bytes.size());
    }
}

// A thumbnail is offered whole or not at all: one of a kind the model does not decode, or whose coded size is not
// the one declared, is none; one its stream crops to its clean aperture is offered and copies.
TEST(WicPhotos, AThumbnailIsGivenWholeOrNotAtAll)
{
    testsupport::HeifFile falseHeader;
    falseHeader.items.push_back(
        testsupport::PictureItem(falseHeader, 1, testsupport::CodedPicture(64, 48, "testsrc"), 64, 48));
    falseHeader.items.push_back(testsupport::JpegItem(falseHeader, 2, testsupport::JpegClaiming(32768, 32768), 32, 24));
    falseHeader.references.push_back({"thmb", 2, {1}});
    struct Row
    {
        char const* name;
        Bytes bytes;
        HRESULT thumbnail;
        UINT width;
        UINT height;
    };
    Row const rows[] = {
        {"av01 thumbnail", testsupport::ThumbnailOfAnotherKind(), WINCODEC_ERR_CODECNOTHUMBNAIL, 0, 0},
        {"jpeg thumbnail with a false header", falseHeader.Build(), WINCODEC_ERR_CODECNOTHUMBNAIL, 0, 0},
        {"thumbnail cropped by its stream", testsupport::CroppedByTheirStreams(testsupport::CroppedItem::Thumbnail),
         S_OK, 32, 20},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        wictest::Opened o = wictest::Open(row.bytes);
        ASSERT_EQ(o.initialize, S_OK);
        ASSERT_TRUE(o.frame);
        for (int call = 0; call < 2; ++call)
        {
            ComPtr<IWICBitmapSource> thumb;
            ASSERT_EQ(o.frame->GetThumbnail(thumb.ReleaseAndGetAddressOf()), row.thumbnail);
            ComPtr<IWICBitmapSource> preview;
            EXPECT_EQ(o.decoder->GetPreview(preview.ReleaseAndGetAddressOf()), row.thumbnail);
            if (row.thumbnail != S_OK)
                continue;
            std::vector<unsigned char> pixels;
            UINT width = 0, height = 0, bytesPerPixel = 0;
            EXPECT_EQ(wictest::ReadPixels(thumb.Get(), pixels, width, height, bytesPerPixel), S_OK);
            EXPECT_EQ(width, row.width);
            EXPECT_EQ(height, row.height);
        }
        // The picture itself is unaffected.
        std::vector<unsigned char> pixels;
        UINT width = 0, height = 0, bytesPerPixel = 0;
        EXPECT_EQ(wictest::ReadPixels(o.frame.Get(), pixels, width, height, bytesPerPixel), S_OK);
    }
}

// A grid thumbnail's bitmap is made before its tiles decode: one whose tile fails is no thumbnail, through the frame
// and the decoder's preview, never a bitmap its tiles did not all write.
TEST(WicPhotos, AGridThumbnailWhoseTileFailsIsNone)
{
    wictest::Opened o = wictest::Open(testsupport::GridThumbnailWithItsOwnTiles(true));
    ASSERT_EQ(o.initialize, S_OK);
    ASSERT_TRUE(o.frame);
    ComPtr<IWICBitmapSource> thumb;
    EXPECT_EQ(o.frame->GetThumbnail(thumb.ReleaseAndGetAddressOf()), WINCODEC_ERR_CODECNOTHUMBNAIL);
    EXPECT_FALSE(thumb);
    ComPtr<IWICBitmapSource> preview;
    EXPECT_EQ(o.decoder->GetPreview(preview.ReleaseAndGetAddressOf()), WINCODEC_ERR_CODECNOTHUMBNAIL);
    EXPECT_FALSE(preview);
    std::vector<unsigned char> pixels;
    UINT width = 0, height = 0, bytesPerPixel = 0;
    EXPECT_EQ(wictest::ReadPixels(o.frame.Get(), pixels, width, height, bytesPerPixel), S_OK);
    EXPECT_EQ(width, 128u);
}

// A frame decodes its thumbnail at most once: one that is refused or fails answers "no thumbnail" from then on,
// through the frame and through the decoder's preview, without decoding or writing its line again. Reading the file
// at Initialize writes no line for it.
TEST(WicPhotos, AThumbnailThatFailsIsDecodedOncePerFrame)
{
    testsupport::HeifFile unlike;
    unlike.items.push_back(testsupport::PictureItem(unlike, 1, testsupport::CodedPicture(64, 48), 64, 48));
    unlike.items.push_back(
        testsupport::PictureItem(unlike, 2, testsupport::CodedPicture(32, 24, "color=c=green"), 48, 36));
    unlike.items.back().hidden = true;
    unlike.references.push_back({"thmb", 2, {1}});
    struct Row
    {
        char const* name;
        Bytes bytes;
        wchar_t const* line;
        // Item bytes the one decode copies on their way to the decoder.
        unsigned long long copied;
    };
    Row const rows[] = {
        {"jpeg thumbnail past the end of the file", testsupport::JpegThumbnailPastTheEnd(),
         L"Decode HEIC image item - FAILED - jpeg header", 0},
        {"hvc1 thumbnail unlike its declared size", unlike.Build(),
         L"Decode HEIC image item - FAILED - decoded size differs from the declared size - 32x24",
         unlike.items[1].data.size()},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        testsupport::LogCapture capture;
        wictest::Opened o = wictest::Open(row.bytes);
        ASSERT_EQ(o.initialize, S_OK);
        ASSERT_TRUE(o.frame);
        EXPECT_TRUE(capture.Lines().empty()) << capture.Text();
        // The first call decodes and says why it fails; the later ones neither decode nor write.
        unsigned long long const before = YHeicSource::CopiedBytes();
        ComPtr<IWICBitmapSource> thumb;
        EXPECT_EQ(o.frame->GetThumbnail(thumb.ReleaseAndGetAddressOf()), WINCODEC_ERR_CODECNOTHUMBNAIL);
        EXPECT_FALSE(thumb);
        EXPECT_EQ(YHeicSource::CopiedBytes() - before, row.copied);
        EXPECT_EQ(capture.Count(row.line), 1u) << capture.Text();
        std::size_t const lines = capture.Lines().size();
        EXPECT_EQ(o.frame->GetThumbnail(thumb.ReleaseAndGetAddressOf()), WINCODEC_ERR_CODECNOTHUMBNAIL);
        EXPECT_FALSE(thumb);
        ComPtr<IWICBitmapSource> preview;
        EXPECT_EQ(o.decoder->GetPreview(preview.ReleaseAndGetAddressOf()), WINCODEC_ERR_CODECNOTHUMBNAIL);
        EXPECT_FALSE(preview);
        EXPECT_EQ(YHeicSource::CopiedBytes() - before, row.copied);
        EXPECT_EQ(capture.Lines().size(), lines) << capture.Text();
        // The picture itself is unaffected.
        std::vector<unsigned char> pixels;
        UINT width = 0, height = 0, bytesPerPixel = 0;
        EXPECT_EQ(wictest::ReadPixels(o.frame.Get(), pixels, width, height, bytesPerPixel), S_OK);
        EXPECT_EQ(width, 64u);
    }
}

namespace
{
// A CMYK JPEG of width x height (Adobe, as libjpeg writes it), patterned or progressive.
Bytes CmykJpeg(unsigned width, unsigned height, bool progressive)
{
    testsupport::JpegPicture pic;
    pic.width = width;
    pic.height = height;
    pic.components = 4;
    pic.quality = 90;
    pic.progressive = progressive;
    pic.row = [width](unsigned y, unsigned char* row) {
        for (unsigned x = 0; x < width; ++x)
        {
            row[4 * x] = static_cast<unsigned char>(x * 4);
            row[4 * x + 1] = static_cast<unsigned char>(200 - y * 3);
            row[4 * x + 2] = static_cast<unsigned char>(255 - x * 3);
            row[4 * x + 3] = 230;
        }
    };
    return testsupport::EncodeJpeg(pic);
}

// The JPEG file as the general loader decodes it.
std::vector<unsigned char> LoadedAlone(Bytes const& jpeg, UINT& width, UINT& height)
{
    YMemoryBuffer b;
    b.Write(jpeg.data(), jpeg.size());
    b.SeekRead2(0);
    YImage image;
    if (!image.LoadFromBuffer(b, b.Size(), false) || image.GetFormat() != PF_24bppBGR)
        return {};
    width = image.GetWidth();
    height = image.GetHeight();
    return std::vector<unsigned char>(image.GetData(), image.GetData() + image.Size());
}
} // namespace

// Four-component JPEG items decode on both roads as the JPEG files themselves load: the primary at CopyPixels and
// in the export, a thumbnail from GetThumbnail and in the exported EXIF block.
TEST(WicPhotos, FourComponentJpegItemsDecodeOnBothRoads)
{
    Bytes const colour = testsupport::EncodeJPEG(64, 48);
    Bytes const thumbnail = CmykJpeg(32, 24, false);
    testsupport::HeifFile withThumb;
    withThumb.items.push_back(testsupport::JpegItem(withThumb, 1, colour, 64, 48));
    withThumb.items.push_back(testsupport::JpegItem(withThumb, 2, thumbnail, 32, 24));
    withThumb.references.push_back({"thmb", 2, {1}});
    testsupport::AddExif(withThumb, 3, 1, testsupport::TiffWithOrientation(1));
    struct Row
    {
        char const* name;
        Bytes bytes;
        Bytes primary;
        Bytes thumbnail;
    };
    Row const rows[] = {
        {"CMYK", testsupport::JpegPrimaryPicture(CmykJpeg(64, 48, false)), CmykJpeg(64, 48, false), {}},
        {"CMYK, progressive", testsupport::JpegPrimaryPicture(CmykJpeg(64, 48, true)), CmykJpeg(64, 48, true), {}},
        {"CMYK thumbnail", withThumb.Build(), colour, thumbnail},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        UINT width = 0, height = 0;
        std::vector<unsigned char> const expected = LoadedAlone(row.primary, width, height);
        ASSERT_EQ(expected.size(), 64u * 48u * 3u);
        UINT thumbWidth = 0, thumbHeight = 0;
        std::vector<unsigned char> const expectedThumb =
            row.thumbnail.empty() ? std::vector<unsigned char>() : LoadedAlone(row.thumbnail, thumbWidth, thumbHeight);

        wictest::Opened o = wictest::Open(row.bytes);
        ASSERT_EQ(o.initialize, S_OK);
        ASSERT_TRUE(o.frame);
        std::vector<unsigned char> pixels;
        UINT w = 0, h = 0, bytesPerPixel = 0;
        ASSERT_EQ(wictest::ReadPixels(o.frame.Get(), pixels, w, h, bytesPerPixel), S_OK);
        EXPECT_EQ(w, 64u);
        EXPECT_EQ(h, 48u);
        EXPECT_EQ(pixels, expected);
        ComPtr<IWICBitmapSource> thumb;
        ASSERT_EQ(o.frame->GetThumbnail(thumb.ReleaseAndGetAddressOf()),
                  row.thumbnail.empty() ? WINCODEC_ERR_CODECNOTHUMBNAIL : S_OK);
        if (thumb)
        {
            ASSERT_EQ(wictest::ReadPixels(thumb.Get(), pixels, w, h, bytesPerPixel), S_OK);
            EXPECT_EQ(w, 32u);
            EXPECT_EQ(h, 24u);
            EXPECT_EQ(pixels, expectedThumb);
        }

        YHeic heic;
        ASSERT_EQ(testsupport::ReadBytes(heic, row.bytes), 1);
        YMemoryBuffer jpeg;
        ASSERT_TRUE(heic.SaveToJPEG(jpeg, 95, true));
        Bytes const exported(jpeg.GetData(), jpeg.GetData() + jpeg.Size());
        std::vector<unsigned char> const shown = LoadedAlone(exported, w, h);
        ASSERT_EQ(shown.size(), expected.size());
        EXPECT_LT(testsupport::MeanDifference(shown.data(), expected.data(), shown.size()), 3.0);
        if (row.thumbnail.empty())
            continue;
        jpeg.Seek2(0);
        YExif exif;
        YMemoryBuffer exifThumb;
        ASSERT_TRUE(exif.LoadFromJPEG(jpeg) && exif.GetThumb(exifThumb) && exifThumb.Size() != 0);
        std::vector<unsigned char> const inExif =
            LoadedAlone(Bytes(exifThumb.GetData(), exifThumb.GetData() + exifThumb.Size()), w, h);
        ASSERT_EQ(inExif.size(), expectedThumb.size());
        EXPECT_LT(testsupport::MeanDifference(inExif.data(), expectedThumb.data(), inExif.size()), 3.0);
    }
}

// Data that does not begin with a HEIC file type box is not HEIC on either road: the export's read of the file
// answers -1 (not HEIC) and the imaging decoder's Initialize refuses the stream.
TEST(WicPhotos, AFileWhoseFirstBoxIsNotTheFileTypeIsRefusedOnBothRoads)
{
    Bytes const heic = testsupport::DeclaredPicture(64, 48);
    Bytes const freeBox = {0, 0, 0, 16, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 0};
    std::size_t const ftypSize = (std::size_t(heic[2]) << 8) | heic[3];
    Bytes freeFirst = freeBox;
    std::copy(heic.begin(), heic.end(), std::back_inserter(freeFirst));
    // The file type box moved behind the meta box (item offsets are past both, so they still hold).
    Bytes metaFirst;
    std::size_t const metaSize = (std::size_t(heic[ftypSize + 2]) << 8) | heic[ftypSize + 3];
    metaFirst.insert(metaFirst.end(), heic.begin() + ftypSize, heic.begin() + ftypSize + metaSize);
    metaFirst.insert(metaFirst.end(), heic.begin(), heic.begin() + ftypSize);
    metaFirst.insert(metaFirst.end(), heic.begin() + ftypSize + metaSize, heic.end());
    testsupport::TempFolder folder;
    for (Bytes const* bytes : {&freeFirst, &metaFirst})
    {
        wictest::Opened const o = wictest::Open(*bytes);
        EXPECT_EQ(o.initialize, WINCODEC_ERR_WRONGSTATE);
        std::string const path = folder.Path() + "/first.heic";
        testsupport::WriteFileBytes(path, *bytes);
        YFileBuffer file;
        file.OpenForRead(path);
        YHeic model;
        EXPECT_EQ(model.Read(file, false), -1);
    }
    // The file itself is taken by both.
    EXPECT_EQ(wictest::Open(heic).initialize, S_OK);
}
