// Memory a small file can claim: declared sizes against coded ones, thumbnails, tiles and the decoded-bytes budget.
#include "YGfx/YHeic.h"

#include "CraftedFiles.h"
#include "HeifWriter.h"
#include "HevcFixture.h"
#include "JpegFixtures.h"
#include "LogCapture.h"
#include "PhotoFixtures.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YHeicCost.h"
#include "YGfx/YHeicSource.h"
#include "YGfx/YImage.h"
#include "YGfx/YJPEG.h"
#include "YLimits.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using testsupport::Bytes;
using testsupport::CodedPicture;
using testsupport::EmptyTiff;
using testsupport::HeifFile;
using testsupport::ItemIds;
using testsupport::JpegClaiming;
using testsupport::JpegItem;
using testsupport::JpegTileGrid;
using testsupport::PictureItem;
using testsupport::ReadBytes;

namespace
{
// How a decoder holds the fixtures' pictures: full-range 4:2:0 at 8 bits.
YHeicCost::IFormat const kPhoto = YHeicCost::IFormat::Hevc(1, 8);
} // namespace

namespace
{
// A rows x columns grid whose dimg names the tiles in order; tiles carry their declared size.
HeifFile Grid(int rows, int columns, std::uint32_t width, std::uint32_t height, std::vector<std::uint32_t> const& refs,
              int distinctTiles, testsupport::HevcItemParts const& tile, std::uint32_t tileWidth,
              std::uint32_t tileHeight)
{
    return testsupport::HeifGrid{rows, columns, width, height, tileWidth, tileHeight, distinctTiles, refs, 100000}
        .Build(tile);
}
} // namespace

// A single picture decodes only at the size its file declares, so the size a client is told first stays true.
TEST(HeicBounds, ASinglePictureUnlikeItsDeclaredSizeFails)
{
    auto const coded = CodedPicture(64, 48);
    struct Row
    {
        std::uint32_t width;
        std::uint32_t height;
        char const* line;
    };
    Row const rows[] = {
        {4096, 4096, "Decode HEIC image item - FAILED - decoded size differs from the declared size - 64x48"},
        {32, 24,
         "Decode HEIC image item - FAILED - decoded size differs from the declared size - 64x48 - declared - 32x24"},
        {32768, 32768, "Get HEIC image - FAILED - over the decoded-bytes budget - 32768x32768"},
        {64, 48, nullptr},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.width);
        HeifFile f;
        f.items.push_back(PictureItem(f, 1, coded, row.width, row.height));
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
        EXPECT_EQ(heic.GetWidth(), row.width);
        testsupport::LogCapture capture;
        YImage image;
        EXPECT_EQ(heic.GetImage(image, true, false), row.line == nullptr);
        if (row.line)
        {
            EXPECT_TRUE(capture.Contains(row.line)) << capture.Text();
            EXPECT_TRUE(image.IsEmpty() || image.GetWidth() == row.width);
            // A picture refused for its size is no decoder failure.
            EXPECT_FALSE(capture.Contains("Decode HEIC image item - FAILED - hvc1 decode")) << capture.Text();
        }
        else
            EXPECT_EQ(image.GetWidth(), 64u);
    }
}

// A thumbnail larger than its picture or than 4096 on a side is no thumbnail.
TEST(HeicBounds, OversizedThumbnailsCountAsNone)
{
    auto const main = CodedPicture(64, 48);
    auto const small = CodedPicture(32, 24, "color=c=green");
    struct Row
    {
        std::uint32_t width;
        std::uint32_t height;
        bool kept;
    };
    Row const rows[] = {{32, 24, true}, {128, 24, false}, {32, 96, false}, {8192, 8192, false}};
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.width);
        HeifFile f;
        f.items.push_back(PictureItem(f, 1, main, 64, 48));
        f.items.push_back(PictureItem(f, 2, small, row.width, row.height));
        f.references.push_back({"thmb", 2, {1}});
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
        EXPECT_EQ(heic.GetThumbnailInfo() != nullptr, row.kept);
        YImage thumb;
        EXPECT_EQ(heic.GetThumb(thumb, true, false), row.kept);
    }
}

// Tiles coded far larger than their cells are clipped in as they come; a grid whose canvas alone is over the
// budget, or whose tiles exceed the canvas, fails before anything that large is made.
TEST(HeicBounds, GridsWithinTheBudget)
{
    auto const big = CodedPicture(64, 48, "color=c=red");
    HeifFile oversized = Grid(4, 4, 64, 48, ItemIds(16), 16, big, 16, 12);
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, oversized.Build()), 1);
    for (bool parallel : {true, false})
    {
        SCOPED_TRACE(parallel);
        YImage image;
        ASSERT_TRUE(heic.GetImage(image, true, parallel));
        EXPECT_EQ(image.GetWidth(), 64u);
        EXPECT_EQ(image.GetHeight(), 48u);
    }

    HeifFile larger = Grid(2, 2, 32, 24, ItemIds(4), 4, CodedPicture(512, 512), 16, 12);
    YHeic heicLarger;
    ASSERT_EQ(ReadBytes(heicLarger, larger.Build()), 1);
    YImage image;
    EXPECT_FALSE(heicLarger.GetImage(image, true, true));

    HeifFile huge = Grid(2, 2, 30000, 30000, ItemIds(4), 4, big, 15000, 15000);
    YHeic heicHuge;
    ASSERT_EQ(ReadBytes(heicHuge, huge.Build()), 1);
    testsupport::LogCapture capture;
    EXPECT_FALSE(heicHuge.GetImage(image, true, true));
    EXPECT_TRUE(capture.Contains("Get HEIC image - FAILED - over the decoded-bytes budget - 30000x30000"));
}

// One tile named a thousand times fills its grid with no more memory than the canvas.
TEST(HeicBounds, OneTileReferencedOverAndOver)
{
    auto const tile = CodedPicture(64, 48, "color=c=blue");
    HeifFile f = Grid(40, 40, 64 * 40, 48 * 40, std::vector<std::uint32_t>(1600, 1), 1, tile, 64, 48);
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
    YImage image;
    ASSERT_TRUE(heic.GetImage(image, true, true));
    EXPECT_EQ(image.GetWidth(), 64u * 40);
}

// A JPEG item's header is read before anything is decompressed: a picture larger than the item declares is refused
// whatever road it comes by (the primary, a grid tile, the thumbnail).
TEST(HeicBounds, JpegItemsAreMeasuredByTheirHeaderFirst)
{
    char const* const line = "Decode HEIC image item - FAILED - coded size exceeds the declared size - 32768x32768 - "
                             "declared - 64x48";
    Bytes const huge = JpegClaiming(32768, 32768);
    {
        HeifFile f;
        f.items.push_back(JpegItem(f, 1, huge, 64, 48));
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
        testsupport::LogCapture capture;
        YImage image;
        EXPECT_FALSE(heic.GetImage(image, true, true));
        EXPECT_TRUE(capture.Contains(line)) << capture.Text();
    }
    for (bool parallel : {true, false})
    {
        SCOPED_TRACE(parallel);
        // Tiles by what their headers code, before any is decoded.
        HeifFile f = JpegTileGrid(1, 2, huge, 64, 48);
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
        testsupport::LogCapture capture;
        YImage image;
        EXPECT_FALSE(heic.GetImage(image, true, parallel));
        EXPECT_TRUE(
            capture.Contains("Get HEIC image - FAILED - grid tiles code too many pixels - 128x48 - tiles - 1x2"))
            << capture.Text();
    }
    {
        // The export then reduces the picture for its thumbnail.
        HeifFile f;
        f.items.push_back(PictureItem(f, 1, CodedPicture(64, 48), 64, 48));
        f.items.push_back(JpegItem(f, 2, huge, 64, 48));
        f.references.push_back({"thmb", 2, {1}});
        testsupport::AddExif(f, 3, 1, EmptyTiff());
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
        testsupport::LogCapture capture;
        YImage thumb;
        EXPECT_FALSE(heic.GetThumb(thumb, true, true));
        EXPECT_TRUE(capture.Contains(line)) << capture.Text();
        YMemoryBuffer out;
        EXPECT_TRUE(heic.SaveToJPEG(out, 92, true));
    }
}

// An HEVC tile or picture coded larger than its declaration by more than its coding blocks is damaged, and is
// refused before it is decoded; one within them is still placed by its decoded size.
TEST(HeicBounds, PicturesCodedBeyondTheirDeclarationAreRefusedBeforeDecoding)
{
    auto const large = CodedPicture(256, 192, "color=c=red");
    struct Row
    {
        char const* name;
        HeifFile file;
        char const* line;
    };
    HeifFile single;
    single.items.push_back(PictureItem(single, 1, large, 64, 48));
    Row const rows[] = {
        {"tiles", Grid(2, 2, 128, 96, ItemIds(4), 4, large, 64, 48),
         "Decode HEIC image item - FAILED - coded size exceeds the declared size - 256x192 - declared - 64x48"},
        {"single picture", single,
         "Decode HEIC image item - FAILED - coded size exceeds the declared size - 256x192 - declared - 64x48"},
        // Tiles declared far larger than the canvas they lie in: their decoders would work on far more than it.
        {"tiles declared past the canvas", Grid(2, 2, 1024, 1024, ItemIds(4), 4, large, 32768, 32768),
         "Get HEIC image - FAILED - grid tiles code too many pixels - 1024x1024 - tiles - 2x2"},
    };
    for (Row const& row : rows)
        for (bool parallel : {true, false})
        {
            SCOPED_TRACE(std::string(row.name) + (parallel ? " parallel" : ""));
            YHeic heic;
            ASSERT_EQ(ReadBytes(heic, row.file.Build()), 1);
            testsupport::LogCapture capture;
            YImage image;
            EXPECT_FALSE(heic.GetImage(image, true, parallel));
            EXPECT_TRUE(capture.Contains(row.line)) << capture.Text();
            EXPECT_FALSE(capture.Contains("Decode HEIC image item - FAILED - hvc1 decode")) << capture.Text();
        }
}

namespace
{
// Bytes of every tile the grid's dimg names, once each.
unsigned long long TileDataBytes(HeifFile const& f, std::vector<std::uint32_t> const& tiles)
{
    unsigned long long total = 0;
    for (std::uint32_t id : tiles)
        for (auto const& item : f.items)
            if (item.id == id)
                total += item.data.size();
    return total;
}

// The EXIF thumbnail's size of an exported JPEG.
void ExifThumbSize(YMemoryBuffer& jpeg, std::uint32_t& width, std::uint32_t& height)
{
    width = height = 0;
    jpeg.Seek2(0);
    YExif exif;
    YMemoryBuffer thumb;
    if (!exif.LoadFromJPEG(jpeg) || !exif.GetThumb(thumb) || thumb.Size() == 0)
        return;
    thumb.Seek2(0);
    YJPEG::IBasicInfo info;
    if (YJPEG::GetImageInfo(thumb, info))
    {
        width = info.m_Width;
        height = info.m_Height;
    }
}
} // namespace

// Everything a model's decodes hold at one time is charged to the model's one budget: its thumbnail decodes only in
// what the picture being held, or being decoded, leaves.
TEST(HeicBounds, OneBudgetPerFile)
{
    // A 1024 x 1024 grid of 32 x 32 tiles, whose thumbnail (256 x 192) needs more than the grid's canvas leaves.
    HeifFile f =
        Grid(32, 32, 1024, 1024, std::vector<std::uint32_t>(1024, 1), 1, CodedPicture(32, 32, "color=c=blue"), 32, 32);
    f.items.push_back(PictureItem(f, 2, CodedPicture(256, 192, "color=c=green"), 256, 192));
    f.items.back().hidden = true;
    f.references.push_back({"thmb", 2, {f.primary}});
    testsupport::AddExif(f, 3, f.primary, testsupport::TiffWithOrientation(1));
    Bytes const bytes = f.Build();
    unsigned long long const canvas = YHeicCost::PictureBytes(1024, 1024, 24);
    // The canvas and one tile: its pixels and its packet, held twice.
    unsigned long long const budget = canvas + YHeicCost::TileBytes(32, 32, 24, kPhoto) +
                                      2 * testsupport::PacketBytes(CodedPicture(32, 32, "color=c=blue")) + 1000;
    ASSERT_LT(YHeicCost::PictureBytes(256, 192, 24) + YHeicCost::MostDecoderWorkBytes(256, 192, kPhoto, 24), budget);

    YHeic heic(budget);
    ASSERT_EQ(ReadBytes(heic, bytes), 1);
    {
        YImage thumb;
        ASSERT_TRUE(heic.GetThumb(thumb, true, true));
        EXPECT_EQ(thumb.GetWidth(), 256u);
    }
    {
        YHeic::ICharge held;
        YImage image;
        ASSERT_TRUE(heic.GetImage(image, true, true, &held));
        EXPECT_EQ(held.Bytes(), canvas);
        EXPECT_EQ(heic.BudgetLeft(), budget - canvas);
        testsupport::LogCapture capture;
        EXPECT_FALSE(heic.CanDecodeThumb(true));
        YImage thumb;
        EXPECT_FALSE(heic.GetThumb(thumb, true, true));
        EXPECT_TRUE(capture.Contains("Get HEIC image - FAILED - over the decoded-bytes budget - 256x192"))
            << capture.Text();
    }
    EXPECT_EQ(heic.BudgetLeft(), budget);
    EXPECT_TRUE(heic.CanDecodeThumb(true));

    // The export decodes the thumbnail while the grid's tiles decode: beside them it does not fit, and the picture
    // is reduced for the EXIF thumbnail instead.
    YMemoryBuffer out;
    ASSERT_TRUE(heic.SaveToJPEG(out, 92, true));
    EXPECT_EQ(heic.BudgetLeft(), budget);
    std::uint32_t width = 0, height = 0;
    ExifThumbSize(out, width, height);
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 320u);
    // With room for both, the file's own thumbnail goes in.
    YHeic roomy;
    ASSERT_EQ(ReadBytes(roomy, bytes), 1);
    YMemoryBuffer own;
    ASSERT_TRUE(roomy.SaveToJPEG(own, 92, true));
    ExifThumbSize(own, width, height);
    EXPECT_EQ(width, 256u);
    EXPECT_EQ(height, 192u);
}

// A grid's tiles together cost no more than its canvas: a tile that begins outside the canvas is not decoded, a
// tile without a size of its own is declared its cell's, tiles may not overlap beyond what the canvas leaves
// uncovered, and a grid is decoded once.
TEST(HeicBounds, AGridsWorkIsBoundedByItsCanvas)
{
    auto const whole = CodedPicture(256, 192, "color=c=red");
    HeifFile oneTile = Grid(8, 8, 256, 192, std::vector<std::uint32_t>(64, 1), 1, whole, 256, 192);
    HeifFile undeclared = oneTile;
    for (auto& item : undeclared.items)
        if (item.id == 1)
            item.properties.resize(1); // the hvcC alone
    // Tiles of the sizes given, each coded so, in a 2 x 2 grid of 64 x 96.
    auto const tiles = [](std::vector<std::pair<int, int>> const& sizes) {
        HeifFile f;
        f.primary = 100;
        char const* const colours[] = {"red", "green", "blue", "yellow"};
        for (std::uint32_t k = 0; k < sizes.size(); ++k)
        {
            f.items.push_back(PictureItem(
                f, k + 1, CodedPicture(sizes[k].first, sizes[k].second, std::string("color=c=") + colours[k]),
                sizes[k].first, sizes[k].second));
            f.items.back().hidden = true;
        }
        f.items.push_back(testsupport::GridItem(f, 100, 2, 2, 64, 96));
        f.references.push_back({"dimg", 100, ItemIds(4)});
        return f;
    };
    // Row 0 is as high as its last tile (16): the first tile reaches far into row 1.
    HeifFile exceeding = tiles({{32, 96}, {32, 16}, {32, 80}, {32, 80}});
    HeifFile overlapping = tiles({{32, 96}, {32, 16}, {32, 16}, {32, 16}});
    struct Row
    {
        char const* name;
        HeifFile file;
        unsigned long long decodedBytes; // of tile data, when the grid decodes
        char const* line;
    };
    Row const rows[] = {
        {"one whole-canvas tile named 64 times", oneTile, TileDataBytes(oneTile, {1}), nullptr},
        // A cell is no declaration: such a tile is laid out and bounded by what it codes, here the whole canvas.
        {"tiles without a size of their own", undeclared, TileDataBytes(undeclared, {1}), nullptr},
        {"tiles exceeding the canvas", exceeding, 0,
         "Get HEIC image - FAILED - grid tiles exceed the canvas - 64x96 - tiles - 2x2"},
        {"overlapping tiles, in order", overlapping, TileDataBytes(overlapping, ItemIds(4)), nullptr},
    };
    for (Row const& row : rows)
        for (bool parallel : {true, false})
        {
            SCOPED_TRACE(std::string(row.name) + (parallel ? " parallel" : ""));
            YHeic heic;
            ASSERT_EQ(ReadBytes(heic, row.file.Build()), 1);
            testsupport::LogCapture capture;
            unsigned long long const before = YHeicSource::CopiedBytes();
            YImage image;
            EXPECT_EQ(heic.GetImage(image, true, parallel), row.line == nullptr);
            if (row.line)
            {
                EXPECT_TRUE(capture.Contains(row.line)) << capture.Text();
                continue;
            }
            EXPECT_EQ(YHeicSource::CopiedBytes() - before, row.decodedBytes);
            EXPECT_EQ(heic.BudgetLeft(), YHeic::DefaultBudgetBytes());
        }
    // The later tile wins where tiles overlap; what no tile covers is black.
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, overlapping.Build()), 1);
    YImage image;
    ASSERT_TRUE(heic.GetImage(image, true, true));
    unsigned char const* overlap = image.GetData() + (24 * 64 + 10) * 3;
    EXPECT_GT(overlap[0], 150); // blue (tile 3) over red (tile 1)
    EXPECT_LT(overlap[2], 80);
    unsigned char const* uncovered = image.GetData() + (80 * 64 + 50) * 3;
    EXPECT_EQ(uncovered[0] + uncovered[1] + uncovered[2], 0);
}

// A conforming grid whose tiles deliver less than they declare (their streams crop them) is laid out by what they
// deliver and decoded once.
TEST(HeicBounds, AGridIsDecodedOnce)
{
    HeifFile const f = testsupport::HeifGrid{1, 2, 128, 44, 64, 48, 2, {}, 100}.Build(
        CodedPicture(64, 44, "color=c=red"), CodedPicture(64, 44, "color=c=blue"));
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
    for (bool parallel : {true, false})
    {
        SCOPED_TRACE(parallel);
        unsigned long long const before = YHeicSource::CopiedBytes();
        YImage image;
        ASSERT_TRUE(heic.GetImage(image, true, parallel));
        EXPECT_EQ(image.GetWidth(), 128u);
        EXPECT_EQ(image.GetHeight(), 44u);
        EXPECT_EQ(YHeicSource::CopiedBytes() - before, TileDataBytes(f, {1, 2}));
        unsigned char const* right = image.GetData() + (40 * 128 + 100) * 3;
        EXPECT_GT(right[0], 150); // blue
    }
}

namespace
{
// The primary on both roads (the imaging decoder's picture and the export), tiles in parallel and in turn: refused
// with the line (null: none) before any tile is read, or decoded whole at its size without a failure line, each
// picture then looked at by check.
void ExpectBothRoads(YHeic const& heic, char const* line, std::function<void(YImage const&)> const& check = {})
{
    for (bool parallel : {true, false})
    {
        SCOPED_TRACE(parallel);
        testsupport::LogCapture capture;
        unsigned long long const before = YHeicSource::CopiedBytes();
        YImage image;
        EXPECT_EQ(heic.GetImage(image, true, parallel), line == nullptr);
        YMemoryBuffer jpeg;
        EXPECT_EQ(heic.SaveToJPEG(jpeg, 92, parallel), line == nullptr);
        EXPECT_EQ(heic.BudgetLeft(), YHeic::DefaultBudgetBytes());
        if (!line)
        {
            EXPECT_EQ(image.GetWidth(), heic.GetWidth());
            EXPECT_EQ(image.GetHeight(), heic.GetHeight());
            if (check)
                check(image);
            EXPECT_FALSE(capture.Contains("FAILED")) << capture.Text();
            continue;
        }
        EXPECT_TRUE(capture.Contains(line)) << capture.Text();
        EXPECT_EQ(YHeicSource::CopiedBytes(), before) << "a tile was read";
        EXPECT_FALSE(capture.Contains("Decode HEIC image item")) << capture.Text();
        EXPECT_EQ(jpeg.Size(), 0u);
    }
}
} // namespace

// A grid's decoders work on the pictures its tiles code, however little of them is shown: the tiles that decode may
// code together at most (2 W + 64) x (2 H + 64) pixels of a W x H canvas, or (W + 2048) x (H + 2048) when that is
// more. A grid beyond that is refused before any tile is read, by the imaging road's admission and by the export
// alike; the shapes encoders write stay within it, small and thin pictures in fixed 512 x 512 tiles among them.
TEST(HeicBounds, AGridsWorkIsCountedInCodedPixels)
{
    auto const small = CodedPicture(64, 64, "color=c=red");
    auto const tile512 = CodedPicture(512, 512, "color=c=red");
    // Tiles whose parameter sets code 524288 x 128 pictures, shown whole: clipped to a 64-wide canvas, 255 rows of
    // them cover it exactly.
    auto const wide = testsupport::ResizeParameterSets(CodedPicture(64, 128), 524288, 128, 524288, 128);
    // Tiles coding 4096 x 4096 that their conformance window crops to 16 x 16: 60 x 68 of them lie in 4096 x 4096.
    auto const cropped = testsupport::ResizeParameterSets(CodedPicture(64, 64), 4096, 4096, 16, 16);
    // One tile named by every cell of a rows x columns grid.
    auto const named = [](int rows, int columns, std::uint32_t width, std::uint32_t height,
                          testsupport::HevcItemParts const& tile, std::uint32_t side) {
        return Grid(rows, columns, width, height, std::vector<std::uint32_t>(std::size_t(rows) * columns, 1), 1, tile,
                    side, side);
    };
    struct Row
    {
        char const* name;
        HeifFile file;
        char const* line; // null: the grid decodes
    };
    Row const rows[] = {
        {"wide tiles on a narrow canvas",
         testsupport::HeifGrid{255, 1, 64, 32640, 524288, 128, 1, std::vector<std::uint32_t>(255, 1), 2}.Build(wide),
         "Get HEIC image - FAILED - grid tiles code too many pixels - 64x32640 - tiles - 255x1 - coded - 17112760320"},
        {"tiles cropped by their conformance window",
         testsupport::HeifGrid{60, 68, 4096, 4096, 4096, 4096, 1, std::vector<std::uint32_t>(4080, 1), 2}.Build(
             cropped),
         "Get HEIC image - FAILED - grid tiles code too many pixels - 4096x4096 - tiles - 60x68 - coded - "
         "68451041280"},
        // Real shapes: a small picture in one larger tile, and 2 x 2 tiles of 512 over 1008 x 756.
        {"16 x 16 in one 64 x 64 tile", Grid(1, 1, 16, 16, {1}, 1, small, 64, 64), nullptr},
        {"29 x 100 in one 64 x 100 tile", Grid(1, 1, 29, 100, {1}, 1, CodedPicture(64, 100, "color=c=red"), 64, 100),
         nullptr},
        {"1008 x 756 in 2 x 2 tiles of 512", named(2, 2, 1008, 756, tile512, 512), nullptr},
        // What encoders that always tile at 512 write for small and thin pictures.
        {"200 x 200 in one 512 x 512 tile", named(1, 1, 200, 200, tile512, 512), nullptr},
        {"100 x 100 in one 512 x 512 tile", named(1, 1, 100, 100, tile512, 512), nullptr},
        {"16 x 16 in one 512 x 512 tile", named(1, 1, 16, 16, tile512, 512), nullptr},
        {"100 x 100 in one 1024 x 1024 tile", named(1, 1, 100, 100, CodedPicture(1024, 1024, "color=c=red"), 1024),
         nullptr},
        {"4096 x 80 in a row of 8 tiles of 512", named(1, 8, 4096, 80, tile512, 512), nullptr},
        {"4096 x 16 in a row of 8 tiles of 512", named(1, 8, 4096, 16, tile512, 512), nullptr},
        {"16384 x 16 in a row of 32 tiles of 512", named(1, 32, 16384, 16, tile512, 512), nullptr},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Bytes const bytes = row.file.Build();
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, bytes), 1);
        std::uint32_t const width = heic.GetWidth(), height = heic.GetHeight();
        {
            testsupport::LogCapture capture;
            EXPECT_EQ(heic.CanDecodeImage(true), row.line == nullptr);
            if (row.line)
            {
                EXPECT_TRUE(capture.Contains(row.line)) << capture.Text();
            }
        }
        ExpectBothRoads(heic, row.line, [width, height](YImage const& image) {
            // Red from corner to corner.
            for (std::uint32_t const x : {0u, width - 1})
            {
                unsigned char const* pixel = image.GetData() + (std::size_t(height - 1) * width + x) * 3;
                EXPECT_GT(pixel[2], 200);
                EXPECT_LT(pixel[0], 60);
            }
        });
    }
}

namespace
{
// A 64 x 64 picture behind one filler unit of `filler` bytes, named by every cell of a rows x columns grid.
HeifFile FillerNamedByEveryCell(int rows, int columns, std::size_t filler)
{
    auto const tile =
        testsupport::UnitsInFront(CodedPicture(64, 64, "color=c=blue"), testsupport::FillerUnit(filler), 1);
    return Grid(rows, columns, 64u * columns, 64u * rows, std::vector<std::uint32_t>(std::size_t(rows) * columns, 1), 1,
                tile, 64, 64);
}

// A JPEG of 64 x 48 behind segments of the given size.
Bytes JpegBehindSegments(std::size_t segments)
{
    return testsupport::WithAppSegments(testsupport::EncodeJPEG(64, 48), segments);
}
} // namespace

// What the decodable tiles of a grid name together (their items' bytes, an HEVC tile's parameter sets with them) may
// exceed the file by 32 MiB at most: every byte named is copied and walked by its tile's decoder. A grid beyond that
// is refused from its extents, before anything is decoded, by the imaging road's admission and by the export alike;
// one that repeats a tile within it composes.
TEST(HeicBounds, GridTilesNameAtMostTheFileAndAMargin)
{
    Bytes const noFrame = testsupport::WithAppSegments({0xFF, 0xD8}, 3u << 19);
    struct Row
    {
        char const* name;
        HeifFile file;
        char const* line; // null: the grid decodes
        unsigned fronts;  // distinct lists of extents whose fronts are read
    };
    Row const rows[] = {
        // 64 times an item of 1 MiB: 64 MiB named.
        {"one large item named by every cell", FillerNamedByEveryCell(8, 8, 1u << 20),
         "Get HEIC image - FAILED - grid tiles name too many bytes - 512x512 - tiles - 8x8 - bytes - ", 0},
        // 4096 tiles located at one 1.5 MiB stream of segments that holds no frame.
        {"jpeg tiles sharing one extent", testsupport::SharedJpegTileGrid(64, 64, noFrame, 64, 48),
         "Get HEIC image - FAILED - grid tiles name too many bytes - 4096x3072 - tiles - 64x64 - bytes - ", 1},
        // 64 times an item of 256 KiB: 16 MiB named.
        {"an item repeated within the margin", FillerNamedByEveryCell(8, 8, 1u << 18), nullptr, 0},
        // Distinct items of a JPEG whose header lies behind more than a mebibyte.
        {"jpeg tiles of their own", testsupport::JpegTileGrid(2, 2, JpegBehindSegments(3u << 19), 64, 48), nullptr, 4},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Bytes const bytes = row.file.Build();
        unsigned long long const read = YHeicSource::CopiedBytes();
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, bytes), 1);
        {
            testsupport::LogCapture capture;
            EXPECT_EQ(heic.CanDecodeImage(true), row.line == nullptr);
            EXPECT_EQ(capture.Contains(row.line ? row.line : "FAILED"), row.line != nullptr) << capture.Text();
        }
        // A front is read once for the extents tiles share; whole, they are read at most once.
        EXPECT_LE(YHeicSource::CopiedBytes() - read, row.fronts * YLimits::JpegItemFrontBytes + bytes.size());
        ExpectBothRoads(heic, row.line);
    }
}

// A JPEG tile's front is read once per list of extents, and the whole-item reads that fronts need come out of one
// allowance of the file's size: tiles naming one item's bytes through distinct extents read them whole once, the
// others are laid out by their declarations as tiles whose headers were not read, and still compose.
TEST(HeicBounds, JpegFrontsReadWholeAtMostTheFile)
{
    Bytes const tile = JpegBehindSegments(3u << 19);
    ASSERT_GT(tile.size(), YLimits::JpegItemFrontBytes);
    Bytes const bytes = testsupport::SharedJpegTileGrid(2, 4, tile, 64, 48, true).Build();
    unsigned long long const before = YHeicSource::CopiedBytes();
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, bytes), 1);
    testsupport::LogCapture capture;
    EXPECT_TRUE(heic.CanDecodeImage(true));
    EXPECT_LE(YHeicSource::CopiedBytes() - before, 8 * YLimits::JpegItemFrontBytes + bytes.size());
    for (bool parallel : {true, false})
    {
        SCOPED_TRACE(parallel);
        YImage image;
        ASSERT_TRUE(heic.GetImage(image, true, parallel)) << capture.Text();
        EXPECT_EQ(image.GetWidth(), 256u);
        EXPECT_EQ(image.GetHeight(), 96u);
    }
    EXPECT_FALSE(capture.Contains("FAILED")) << capture.Text();
}
