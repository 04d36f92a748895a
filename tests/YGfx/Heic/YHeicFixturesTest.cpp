#include "YGfx/YHeic.h"

#include "HeifWriter.h"
#include "HevcFixture.h"
#include "JpegFixtures.h"
#include "LogCapture.h"
#include "PhotoFixtures.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YImage.h"
#include "YGfx/YPixelMemory.h"

#include <gtest/gtest.h>

#include <cstring>

#include <array>

using testsupport::Bytes;
using testsupport::HeifFile;
using testsupport::HeifItem;
using testsupport::ReadBytes;

namespace
{
// A coded 64x48 picture, split into its hvcC and item data.
testsupport::HevcItemParts Tile(std::string const& source = "testsrc", int lengthSize = 4, int width = 64,
                                int height = 48)
{
    return testsupport::CodedPicture(width, height, source, lengthSize);
}

HeifFile SingleItem(int rotation = 0, int lengthSize = 4)
{
    auto parts = Tile("testsrc", lengthSize);
    HeifFile f;
    HeifItem item;
    item.id = 1;
    item.type = "hvc1";
    item.data = parts.data;
    item.properties = {f.AddProperty(parts.hvcC), f.AddProperty(testsupport::Ispe(64, 48))};
    if (rotation)
        item.properties.push_back(f.AddProperty(testsupport::Irot(rotation)));
    f.items.push_back(item);
    return f;
}

// A rows x columns grid of 64x48 tiles; tile k (1-based) is red when k is odd, blue otherwise.
HeifFile Grid(int rows, int columns, std::uint32_t width, std::uint32_t height, int tiles,
              testsupport::HevcItemParts const& red, testsupport::HevcItemParts const& blue,
              std::uint32_t tileWidth = 64, std::uint32_t tileHeight = 48);

HeifFile Grid(int rows, int columns, std::uint32_t width, std::uint32_t height, int tiles = -1)
{
    return Grid(rows, columns, width, height, tiles, Tile("color=c=red"), Tile("color=c=blue"));
}

// The same with the given odd and even tiles; each tile's ispe says tileWidth x tileHeight whatever its coded size.
HeifFile Grid(int rows, int columns, std::uint32_t width, std::uint32_t height, int tiles,
              testsupport::HevcItemParts const& red, testsupport::HevcItemParts const& blue, std::uint32_t tileWidth,
              std::uint32_t tileHeight)
{
    int const count = tiles < 0 ? rows * columns : tiles;
    return testsupport::HeifGrid{rows, columns, width, height, tileWidth, tileHeight, count, {}, 100}.Build(red, blue);
}

// Blue, green, red of a pixel.
std::array<int, 3> Pixel(YImage const& image, std::uint32_t x, std::uint32_t y)
{
    unsigned char const* p = image.GetData() + (static_cast<std::size_t>(y) * image.GetWidth() + x) * 3;
    return {p[0], p[1], p[2]};
}

bool IsRed(std::array<int, 3> p)
{
    return p[2] > 200 && p[0] < 50 && p[1] < 50;
}

bool IsBlue(std::array<int, 3> p)
{
    return p[0] > 200 && p[1] < 50 && p[2] < 50;
}

bool IsBlack(std::array<int, 3> p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
}
} // namespace

TEST(HeicFixtures, SingleItemEveryRotation)
{
    struct Case
    {
        int rotation;
        std::uint32_t width, height;
    } const cases[] = {{0, 64, 48}, {90, 48, 64}, {180, 64, 48}, {270, 48, 64}};
    YImage upright;
    {
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, SingleItem().Build()), 1);
        ASSERT_TRUE(heic.GetImage(upright, true, false));
    }
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.rotation);
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, SingleItem(c.rotation).Build()), 1);
        YImage turned, asCoded;
        ASSERT_TRUE(heic.GetImage(turned, true, false));
        ASSERT_TRUE(heic.GetImage(asCoded, false, false));
        EXPECT_EQ(turned.GetWidth(), c.width);
        EXPECT_EQ(turned.GetHeight(), c.height);
        EXPECT_EQ(asCoded.GetWidth(), 64u);
        // irot turns anticlockwise: after 90 the top-right corner of the coded picture is at the top left.
        std::array<int, 3> corner = Pixel(upright, 0, 0);
        if (c.rotation == 90)
            corner = Pixel(upright, 63, 0);
        else if (c.rotation == 270)
            corner = Pixel(upright, 0, 47);
        else if (c.rotation == 180)
            corner = Pixel(upright, 63, 47);
        EXPECT_EQ(Pixel(turned, 0, 0), corner);
    }
}

TEST(HeicFixtures, NalLengthSizeFromTheDecoderConfiguration)
{
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, SingleItem(0, 2).Build()), 1);
    YImage image;
    EXPECT_TRUE(heic.GetImage(image, true, false));
    EXPECT_EQ(image.GetWidth(), 64u);
}

TEST(HeicFixtures, GridClipsAtTheRightAndBottom)
{
    // 2 x 2 tiles of 64 x 48 into 100 x 80: the right tiles give 36 columns, the bottom ones 32 rows.
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, Grid(2, 2, 100, 80).Build()), 1);
    for (bool parallel : {true, false})
    {
        YImage image;
        ASSERT_TRUE(heic.GetImage(image, true, parallel));
        ASSERT_EQ(image.GetWidth(), 100u);
        ASSERT_EQ(image.GetHeight(), 80u);
        EXPECT_TRUE(IsRed(Pixel(image, 10, 10)));  // tile 1
        EXPECT_TRUE(IsBlue(Pixel(image, 70, 10))); // tile 2
        EXPECT_TRUE(IsRed(Pixel(image, 10, 60)));  // tile 3
        EXPECT_TRUE(IsBlue(Pixel(image, 70, 60))); // tile 4
        EXPECT_TRUE(IsBlue(Pixel(image, 99, 79))); // tile 4, clipped corner
    }
}

TEST(HeicFixtures, GridFaultsFailWithALine)
{
    struct Case
    {
        char const* name;
        HeifFile file;
        char const* line;
    };
    std::vector<Case> cases;
    cases.push_back({"too few tiles", Grid(2, 2, 100, 80, 3), "grid out of bounds, no more tiles left"});
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, c.file.Build()), 1);
        for (bool parallel : {true, false})
        {
            testsupport::LogCapture capture;
            YImage image;
            EXPECT_FALSE(heic.GetImage(image, true, parallel));
            EXPECT_TRUE(capture.Contains(c.line));
        }
    }
}

namespace
{
// 256 pictures of 16 x 16, each an item of its own: picture k shows k in base 4, digit q in quadrant q (left to
// right, then top to bottom) as a grey of 85 times the digit. One coded stream of 256 pictures, split at each
// picture's parameter sets.
std::vector<testsupport::HevcItemParts> NumberedTiles()
{
    testsupport::HevcOptions options;
    options.width = 16;
    options.height = 16;
    options.source = "color=c=black";
    options.pixelFormat = "yuvj420p";
    options.filter = "format=yuvj420p,geq=lum=85*mod(trunc(N/pow(4\\,gte(X\\,8)+2*gte(Y\\,8)))\\,4):cb=128:cr=128";
    options.frames = 256;
    std::vector<testsupport::HevcItemParts> tiles;
    std::vector<Bytes> picture;
    for (Bytes const& unit : testsupport::AnnexBUnits(testsupport::MakeHevcStream(options)))
    {
        if (((unit[0] >> 1) & 63) == 32 && !picture.empty())
        {
            tiles.push_back(testsupport::SplitAnnexB(testsupport::JoinAnnexB(picture)));
            picture.clear();
        }
        picture.push_back(unit);
    }
    tiles.push_back(testsupport::SplitAnnexB(testsupport::JoinAnnexB(picture)));
    return tiles;
}

// The number the 16 x 16 tile at (x, y) shows: each quadrant's grey read in its middle.
int TileNumber(YImage const& image, std::uint32_t x, std::uint32_t y)
{
    int number = 0;
    for (int q = 0; q < 4; ++q)
    {
        int const grey = Pixel(image, x + 4 + 8 * (q & 1), y + 4 + 8 * (q >> 1))[1];
        number += ((grey + 42) / 85) << (2 * q);
    }
    return number;
}
} // namespace

// rows_minus_one and columns_minus_one of 255 are 256 rows and columns: 256 distinct tiles, each in its place.
TEST(HeicFixtures, GridsOf256RowsOrColumnsConvert)
{
    std::vector<testsupport::HevcItemParts> const tiles = NumberedTiles();
    ASSERT_EQ(tiles.size(), 256u);
    struct Case
    {
        int rows, columns;
    } const cases[] = {{256, 1}, {1, 256}};
    for (auto const& c : cases)
    {
        std::uint32_t const width = 16u * c.columns, height = 16u * c.rows;
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        HeifFile f = testsupport::HeifGrid{c.rows, c.columns, width, height, 16, 16, 256, {}, 300}.Build(tiles[0]);
        for (std::size_t k = 0; k < 256; ++k)
            f.items[k].data = tiles[k].data;
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
        ASSERT_NE(heic.GetPrimaryInfo(), nullptr);
        ASSERT_NE(heic.GetPrimaryInfo()->m_pGrid, nullptr);
        EXPECT_EQ(heic.GetPrimaryInfo()->m_pGrid->m_Rows, c.rows);
        EXPECT_EQ(heic.GetPrimaryInfo()->m_pGrid->m_Columns, c.columns);
        for (bool parallel : {true, false})
        {
            SCOPED_TRACE(parallel);
            YImage image;
            ASSERT_TRUE(heic.GetImage(image, true, parallel));
            ASSERT_EQ(image.GetWidth(), width);
            ASSERT_EQ(image.GetHeight(), height);
            for (std::uint32_t k = 0; k < 256; ++k)
                ASSERT_EQ(TileNumber(image, c.columns == 1 ? 0 : 16 * k, c.rows == 1 ? 0 : 16 * k), int(k));
            YMemoryBuffer jpeg;
            EXPECT_TRUE(heic.SaveToJPEG(jpeg, 92, parallel));
        }
    }
}

namespace
{
// A rows x columns grid of width x height whose tiles are JPEG items holding `tile`, each with the given properties.
HeifFile JpegGrid(int rows, int columns, std::uint32_t width, std::uint32_t height, Bytes const& tile,
                  std::vector<Bytes> const& tileProperties)
{
    HeifFile f;
    f.primary = 100;
    std::uint32_t const count = static_cast<std::uint32_t>(rows * columns);
    for (std::uint32_t k = 1; k <= count; ++k)
    {
        HeifItem item;
        item.id = k;
        item.type = "jpeg";
        item.hidden = true;
        item.data = tile;
        for (Bytes const& property : tileProperties)
            item.properties.push_back(f.AddProperty(property));
        f.items.push_back(item);
    }
    f.items.push_back(testsupport::GridItem(f, 100, rows, columns, width, height));
    f.references.push_back({"dimg", 100, testsupport::ItemIds(static_cast<int>(count))});
    return f;
}
} // namespace

// Tiles are placed by the sizes they deliver, whatever they declare: HEVC tiles by their parameter sets, JPEG tiles by
// their headers, turned by their own orientation.
TEST(HeicFixtures, GridsWhoseTilesMissTheNominalSizeArePlacedByTheirOwn)
{
    // 2 x 2 tiles of 512 under an ispe of 1100 x 1100: the tiles cover 1024 x 1024, the rest stays black.
    HeifFile const wide =
        Grid(2, 2, 1100, 1100, -1, Tile("color=c=red", 4, 512, 512), Tile("color=c=blue", 4, 512, 512), 512, 512);
    // 1 x 3 tiles of 64 x 48 over 192 x 48 whose last column is coded and described 40 wide: it starts at 128.
    HeifFile narrow = Grid(1, 3, 192, 48);
    testsupport::HevcItemParts const slim = Tile("color=c=blue", 4, 40, 48);
    narrow.items[2].data = slim.data;
    narrow.items[2].properties = {narrow.AddProperty(slim.hvcC), narrow.AddProperty(testsupport::Ispe(40, 48))};
    // Tiles larger than the canvas: the first is clipped to 60 x 40, the others fall outside.
    HeifFile const over = Grid(2, 2, 60, 40);
    // JPEG tiles coded 64 x 48, left half red and right half blue; turned by orientation 6 (90 degrees clockwise)
    // they show 48 x 64, red above blue.
    Bytes const plain = testsupport::TwoColourJpeg(0);
    Bytes const turned = testsupport::TwoColourJpeg(6);
    struct Probe
    {
        std::uint32_t x, y;
        bool (*check)(std::array<int, 3>);
    };
    struct Case
    {
        char const* name;
        Bytes file;
        std::uint32_t width, height;
        std::vector<Probe> probes;
    } const cases[] = {
        {"ispe beyond the tiles",
         wide.Build(),
         1100,
         1100,
         {{10, 10, IsRed},
          {511, 511, IsRed},
          {513, 10, IsBlue},
          {1023, 10, IsBlue},
          {10, 1023, IsRed},
          {1023, 1023, IsBlue},
          {1024, 10, IsBlack},
          {1099, 1099, IsBlack},
          {10, 1024, IsBlack}}},
        {"narrow last column",
         narrow.Build(),
         192,
         48,
         {{10, 10, IsRed},
          {70, 10, IsBlue},
          {129, 10, IsBlue},
          {167, 47, IsBlue},
          {168, 10, IsBlack},
          {191, 47, IsBlack}}},
        {"tiles overhang the canvas", over.Build(), 60, 40, {{0, 0, IsRed}, {59, 39, IsRed}}},
        // Cells of 50 x 40: the tiles are placed 64 and 48 apart.
        {"jpeg tiles without ispe",
         JpegGrid(2, 2, 100, 80, plain, {}).Build(),
         100,
         80,
         {{10, 10, IsRed}, {63, 10, IsBlue}, {70, 10, IsRed}, {99, 47, IsBlue}, {10, 50, IsRed}, {70, 79, IsRed}}},
        {"jpeg tiles with an ispe unlike their header",
         JpegGrid(1, 2, 128, 48, plain, {testsupport::Ispe(32, 32)}).Build(),
         128,
         48,
         {{10, 10, IsRed}, {40, 10, IsBlue}, {70, 40, IsRed}, {127, 47, IsBlue}}},
        {"jpeg tiles turned by their own orientation, ispe as coded",
         JpegGrid(1, 2, 96, 64, turned, {testsupport::Ispe(64, 48)}).Build(),
         96,
         64,
         {{10, 10, IsRed}, {10, 60, IsBlue}, {47, 30, IsRed}, {58, 10, IsRed}, {95, 63, IsBlue}}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, c.file), 1);
        EXPECT_TRUE(heic.CanDecodeImage(true));
        for (bool parallel : {true, false})
        {
            SCOPED_TRACE(parallel);
            YImage image;
            ASSERT_TRUE(heic.GetImage(image, true, parallel));
            ASSERT_EQ(image.GetWidth(), c.width);
            ASSERT_EQ(image.GetHeight(), c.height);
            for (auto const& probe : c.probes)
                EXPECT_TRUE(probe.check(Pixel(image, probe.x, probe.y))) << probe.x << "," << probe.y;
        }
    }
}

TEST(HeicFixtures, AnEarlierPictureNeverShowsThroughWhereNoTileIsPlaced)
{
    // Freed pixel memory serves the next picture of its size: the canvas of 2 x 2 tiles of 512 under an ispe of
    // 1700 x 1700 gets the block a white picture of that size held, and what the tiles leave is still black.
    HeifFile const f =
        Grid(2, 2, 1700, 1700, -1, Tile("color=c=red", 4, 512, 512), Tile("color=c=blue", 4, 512, 512), 512, 512);
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
    for (bool parallel : {true, false})
    {
        SCOPED_TRACE(parallel);
        YPixelMemory::ReleaseKept();
        {
            YImage earlier;
            earlier.SetFormat(PF_24bppBGR);
            earlier.SetDimensions(1700, 1700);
            earlier.AllocateMemory();
            std::memset(earlier.GetData(), 0xFF, static_cast<std::size_t>(earlier.Size()));
        }
        ASSERT_EQ(YPixelMemory::KeptBytes(), 1700ull * 1700 * 3);
        YImage image;
        ASSERT_TRUE(heic.GetImage(image, true, parallel));
        EXPECT_EQ(YPixelMemory::KeptBytes(), 0u) << "the canvas took the kept block";
        EXPECT_TRUE(IsRed(Pixel(image, 10, 10)));
        EXPECT_TRUE(IsBlue(Pixel(image, 1023, 1023)));
        for (auto const& at : {std::array<std::uint32_t, 2>{1024, 0}, {1699, 1699}, {0, 1024}, {1200, 700}})
            EXPECT_TRUE(IsBlack(Pixel(image, at[0], at[1]))) << at[0] << "," << at[1];
    }
    YPixelMemory::ReleaseKept();
}

TEST(HeicFixtures, ATurnedGridOfMismatchedTilesIsTurnedWhole)
{
    HeifFile f = Grid(1, 3, 192, 48);
    testsupport::HevcItemParts const slim = Tile("color=c=blue", 4, 40, 48);
    f.items[2].data = slim.data;
    f.items[2].properties = {f.AddProperty(slim.hvcC), f.AddProperty(testsupport::Ispe(40, 48))};
    f.items.back().properties.push_back(f.AddProperty(testsupport::Irot(90)));
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
    YImage expected;
    ASSERT_TRUE(heic.GetImage(expected, false, false));
    expected.Rotate90CCW();
    for (bool parallel : {true, false})
    {
        YImage image;
        ASSERT_TRUE(heic.GetImage(image, true, parallel));
        ASSERT_EQ(image.GetWidth(), 48u);
        ASSERT_EQ(image.GetHeight(), 192u);
        EXPECT_EQ(std::memcmp(image.GetData(), expected.GetData(), static_cast<std::size_t>(image.Size())), 0);
    }
}

TEST(HeicFixtures, ATileThatFailsFailsTheGrid)
{
    // A grid that fits its tiles and one whose ispe is larger than they cover; tile 2's data is cut.
    for (std::uint32_t width : {128u, 150u})
        for (bool parallel : {true, false})
        {
            SCOPED_TRACE(width);
            SCOPED_TRACE(parallel);
            HeifFile f = Grid(1, 2, width, 48);
            f.items[1].data.resize(10);
            YHeic heic;
            ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
            YImage image;
            EXPECT_FALSE(heic.GetImage(image, true, parallel));
        }
}

TEST(HeicFixtures, MissingBoxesAndBrands)
{
    struct Case
    {
        char const* name;
        void (*change)(HeifFile&);
        int answer;
        char const* line;
    } const cases[] = {
        {"no pitm", [](HeifFile& f) { f.writePitm = false; }, -2, "Read HEIC info - FAILED - missing pitm atom"},
        {"no iinf", [](HeifFile& f) { f.writeIinf = false; }, -2, "Read HEIC info - FAILED - missing iinf atom"},
        {"no iprp", [](HeifFile& f) { f.writeIprp = false; }, -2, "Read HEIC info - FAILED - missing iprp atom"},
        {"no iloc", [](HeifFile& f) { f.writeIloc = false; }, -2, "Read HEIC info - FAILED - missing iloc atom"},
        {"no meta", [](HeifFile& f) { f.writeMeta = false; }, -2, "Read HEIC info - FAILED - missing meta atom"},
        {"other brand", [](HeifFile& f) { f.majorBrand = "avif"; }, -1,
         "Read HEIC info - FAILED - unknown type - avif"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        HeifFile f = SingleItem();
        c.change(f);
        testsupport::LogCapture capture;
        YHeic heic;
        EXPECT_EQ(ReadBytes(heic, f.Build()), c.answer);
        EXPECT_TRUE(capture.Contains(c.line));
    }
}

TEST(HeicFixtures, NotHeicAtAll)
{
    YHeic heic;
    EXPECT_EQ(ReadBytes(heic, Bytes{0, 0, 0, 8, 'f', 't', 'y', 'p'}), -1);
    EXPECT_EQ(ReadBytes(heic, Bytes(100, 0)), -1);
    HeifFile f = SingleItem();
    f.compatibleBrands = {"mif1"};
    f.majorBrand = "mif1";
    EXPECT_EQ(ReadBytes(heic, f.Build()), -1); // no "heic" in the window
    YMemoryBuffer empty;
    EXPECT_EQ(YHeic::IsHeic(empty), 0);
}

TEST(HeicFixtures, BadReferences)
{
    {
        // dimg names a tile that iinf does not list.
        HeifFile f = Grid(1, 2, 128, 48);
        f.items[1].hasInfe = false;
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
        testsupport::LogCapture capture;
        YImage image;
        EXPECT_FALSE(heic.GetImage(image, true, false));
    }
    {
        // pitm names an item without an infe entry: no primary image.
        HeifFile f = SingleItem();
        f.primary = 7;
        YHeic heic;
        testsupport::LogCapture capture;
        ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
        EXPECT_EQ(heic.GetPrimaryInfo(), nullptr);
        YImage image;
        EXPECT_FALSE(heic.GetImage(image, true, false));
        EXPECT_TRUE(capture.Contains("Get HEIC image - FAILED - main image missing"));
    }
}

TEST(HeicFixtures, ExifOffsetPastTheItemFails)
{
    HeifFile f = SingleItem();
    HeifItem exif;
    exif.id = 2;
    exif.type = "Exif";
    testsupport::PutU32(exif.data, 1000);
    exif.data.insert(exif.data.end(), {'M', 'M', 0, 42});
    f.items.push_back(exif);
    f.references.push_back({"cdsc", 2, {1}});
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
    ASSERT_TRUE(heic.HasExif());
    YMemoryBuffer out;
    EXPECT_FALSE(heic.GetExif(out));
    EXPECT_EQ(out.Size(), 0u);
}

TEST(HeicFixtures, RotationWithoutExifTurnsThePixels)
{
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, SingleItem(90).Build()), 1);
    YMemoryBuffer jpeg;
    ASSERT_TRUE(heic.SaveToJPEG(jpeg, 90, false));
    YImage decoded;
    jpeg.Seek2(0);
    ASSERT_TRUE(decoded.LoadFromBuffer(jpeg, jpeg.Size(), false, L"jpg"));
    EXPECT_EQ(decoded.GetWidth(), 48u);
    EXPECT_EQ(decoded.GetHeight(), 64u);
}

TEST(HeicFixtures, TurnedGridEqualsTheGridTurnedAfterwards)
{
    // Textured tiles, clipped at the right and bottom, every rotation, 3 and 4 bytes per pixel, both assembly forms.
    HeifFile f = Grid(2, 3, 170, 80, -1, Tile("testsrc"), Tile("smptebars"));
    std::size_t const gridIndex = f.items.size() - 1;
    for (int rotation : {0, 90, 180, 270})
        for (bool alpha : {false, true})
        {
            SCOPED_TRACE(rotation);
            SCOPED_TRACE(alpha);
            HeifFile turned = f;
            if (alpha)
                turned.items[gridIndex].properties.push_back(turned.AddProperty(testsupport::Pixi({8, 8, 8, 8})));
            if (rotation)
                turned.items[gridIndex].properties.push_back(turned.AddProperty(testsupport::Irot(rotation)));
            YHeic heic;
            ASSERT_EQ(ReadBytes(heic, turned.Build()), 1);
            YImage expected;
            ASSERT_TRUE(heic.GetImage(expected, false, false));
            ASSERT_EQ(expected.GetWidth(), 170u);
            ASSERT_EQ(expected.GetBytesPerPixel(), alpha ? 4u : 3u);
            if (rotation == 270)
                expected.Rotate90CW();
            else if (rotation == 180)
                expected.Rotate180();
            else if (rotation == 90)
                expected.Rotate90CCW();
            for (bool parallel : {true, false})
            {
                YImage image;
                ASSERT_TRUE(heic.GetImage(image, true, parallel));
                ASSERT_EQ(image.GetWidth(), expected.GetWidth());
                ASSERT_EQ(image.GetHeight(), expected.GetHeight());
                ASSERT_EQ(image.Size(), expected.Size());
                EXPECT_EQ(std::memcmp(image.GetData(), expected.GetData(), static_cast<std::size_t>(image.Size())), 0)
                    << parallel;
            }
        }
}

TEST(HeicFixtures, TurnedJpegTilesEqualTheGridTurnedAfterwards)
{
    // JPEG-coded tiles hand over rows with no padding behind a row's last pixel, whole and clipped.
    Bytes const jpeg = testsupport::EncodeJPEG(64, 48);
    for (std::uint32_t width : {192u, 170u})
        for (int rotation : {90, 180, 270})
        {
            SCOPED_TRACE(width);
            SCOPED_TRACE(rotation);
            HeifFile f = Grid(2, 3, width, 96);
            for (HeifItem& item : f.items)
                if (item.type == "hvc1")
                {
                    item.type = "jpeg";
                    item.data = jpeg;
                    item.properties = {f.AddProperty(testsupport::Ispe(64, 48))};
                }
            f.items.back().properties.push_back(f.AddProperty(testsupport::Irot(rotation)));
            YHeic heic;
            ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
            YImage expected;
            ASSERT_TRUE(heic.GetImage(expected, false, false));
            ASSERT_EQ(expected.GetWidth(), width);
            if (rotation == 270)
                expected.Rotate90CW();
            else if (rotation == 180)
                expected.Rotate180();
            else
                expected.Rotate90CCW();
            for (bool parallel : {true, false})
            {
                YImage image;
                ASSERT_TRUE(heic.GetImage(image, true, parallel));
                ASSERT_EQ(image.Size(), expected.Size());
                EXPECT_EQ(std::memcmp(image.GetData(), expected.GetData(), static_cast<std::size_t>(image.Size())), 0)
                    << parallel;
            }
        }
}

TEST(HeicFixtures, TilesLargerThanTheirIspeArePlacedByTheirDecodedSize)
{
    // Tiles coded 66 x 50 under an ispe of 64 x 48: the second column starts at 66, the second row at 50.
    HeifFile f = Grid(2, 2, 100, 80, -1, Tile("color=c=red", 4, 66, 50), Tile("color=c=blue", 4, 66, 50));
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
    for (bool parallel : {true, false})
    {
        SCOPED_TRACE(parallel);
        YImage image;
        ASSERT_TRUE(heic.GetImage(image, true, parallel));
        ASSERT_EQ(image.GetWidth(), 100u);
        EXPECT_TRUE(IsRed(Pixel(image, 65, 10)));
        EXPECT_TRUE(IsBlue(Pixel(image, 67, 10)));
        EXPECT_TRUE(IsBlue(Pixel(image, 67, 79)));
        EXPECT_TRUE(IsRed(Pixel(image, 10, 79)));
    }
}

namespace
{
// An Exif item holding a big-endian TIFF block with one IFD0 entry (orientation 6).
HeifItem ExifItem(std::uint32_t id)
{
    HeifItem exif;
    exif.id = id;
    exif.type = "Exif";
    testsupport::PutU32(exif.data, 0);
    exif.data.insert(exif.data.end(),
                     {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0});
    return exif;
}

Bytes SaveToJpeg(Bytes const& file, bool parallel, bool& ok)
{
    YHeic heic;
    EXPECT_EQ(ReadBytes(heic, file), 1);
    YMemoryBuffer jpeg;
    ok = heic.SaveToJPEG(jpeg, 85, parallel);
    Bytes bytes(static_cast<std::size_t>(jpeg.Size()));
    if (!bytes.empty())
    {
        jpeg.Seek2(0);
        jpeg.Read(bytes.data(), bytes.size());
    }
    return bytes;
}
} // namespace

TEST(HeicFixtures, ParallelJpegEqualsSequentialJpeg)
{
    // In parallel, rows are encoded while later tiles decode; the file must be the same as one encoded afterwards.
    struct Case
    {
        char const* name;
        bool exif;
        int rotation;
        bool largeTiles;
    } const cases[] = {{"plain", false, 0, false},
                       {"exif, turned", true, 90, false},
                       {"no exif, turned", false, 270, false},
                       {"tiles larger than their ispe", true, 0, true}};
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        HeifFile f = c.largeTiles ? Grid(2, 2, 100, 80, -1, Tile("testsrc", 4, 66, 50), Tile("smptebars", 4, 66, 50))
                                  : Grid(2, 3, 170, 80, -1, Tile("testsrc"), Tile("smptebars"));
        if (c.rotation)
            f.items.back().properties.push_back(f.AddProperty(testsupport::Irot(c.rotation)));
        if (c.exif)
        {
            f.items.push_back(ExifItem(200));
            f.references.push_back({"cdsc", 200, {100}});
        }
        Bytes const file = f.Build();
        bool okParallel = false, okSequential = false;
        Bytes const parallel = SaveToJpeg(file, true, okParallel);
        Bytes const sequential = SaveToJpeg(file, false, okSequential);
        ASSERT_TRUE(okParallel && okSequential);
        EXPECT_GT(parallel.size(), 1000u);
        EXPECT_TRUE(parallel == sequential);
    }
}

TEST(HeicFixtures, ParallelJpegOfAFailingTileFails)
{
    HeifFile f = Grid(2, 3, 170, 80, -1, Tile("testsrc"), Tile("smptebars"));
    f.items[4].data.resize(10); // tile 5 of 6 is cut
    f.items.push_back(ExifItem(200));
    f.references.push_back({"cdsc", 200, {100}});
    testsupport::LogCapture capture;
    bool ok = true;
    Bytes const jpeg = SaveToJpeg(f.Build(), true, ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(jpeg.empty());
    EXPECT_TRUE(capture.Contains("Save HEIC as JPEG - FAILED - no image to save - "));
}

namespace
{
// Little-endian TIFF data: directories laid out in the order added from offset 8, their values behind them, then
// the given number of bytes that nothing refers to.
class TiffBlock
{
public:
    struct Entry
    {
        std::uint16_t tag, type;
        std::uint32_t count;
        Bytes value;     // inline when at most 4 bytes
        int target = -1; // a LONG pointing at that directory
        Bytes blob;      // a LONG pointing at these bytes
    };
    int AddIFD()
    {
        m_IFDs.emplace_back();
        m_Next.push_back(-1);
        return static_cast<int>(m_IFDs.size()) - 1;
    }
    void Add(int ifd, Entry entry) { m_IFDs[ifd].push_back(std::move(entry)); }
    void Ascii(int ifd, std::uint16_t tag, std::string const& text)
    {
        Bytes value(text.begin(), text.end());
        value.push_back(0);
        Add(ifd, {tag, 2, static_cast<std::uint32_t>(value.size()), value, -1, {}});
    }
    void Short(int ifd, std::uint16_t tag, std::uint16_t value)
    {
        Add(ifd,
            {tag, 3, 1, {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8), 0, 0}, -1, {}});
    }
    void Pointer(int ifd, std::uint16_t tag, int target) { Add(ifd, {tag, 4, 1, {}, target, {}}); }
    void Thumb(int ifd, Bytes const& jpeg)
    {
        Short(ifd, 0x103, 6);
        Add(ifd, {0x201, 4, 1, {}, -1, jpeg});
        Add(ifd, {0x202, 4, 1, Le32(static_cast<std::uint32_t>(jpeg.size())), -1, {}});
    }
    void Next(int ifd, int target) { m_Next[ifd] = target; }

    Bytes Build(std::size_t unreferenced = 0) const
    {
        std::vector<std::uint32_t> at;
        std::uint32_t position = 8;
        for (auto const& ifd : m_IFDs)
        {
            at.push_back(position);
            position += static_cast<std::uint32_t>(2 + 12 * ifd.size() + 4);
        }
        Bytes out = {'I', 'I', 42, 0, 8, 0, 0, 0};
        Bytes values;
        auto const place = [&](Bytes const& bytes) {
            Bytes const offset = Le32(position + static_cast<std::uint32_t>(values.size()));
            values.insert(values.end(), bytes.begin(), bytes.end());
            return offset;
        };
        for (std::size_t i = 0; i < m_IFDs.size(); ++i)
        {
            Append(out, Le16(static_cast<std::uint16_t>(m_IFDs[i].size())));
            for (auto const& e : m_IFDs[i])
            {
                Append(out, Le16(e.tag));
                Append(out, Le16(e.type));
                Append(out, Le32(e.count));
                if (e.target >= 0)
                    Append(out, Le32(at[e.target]));
                else if (!e.blob.empty())
                    Append(out, place(e.blob));
                else if (e.value.size() > 4)
                    Append(out, place(e.value));
                else
                {
                    Bytes field = e.value;
                    field.resize(4);
                    Append(out, field);
                }
            }
            Append(out, Le32(m_Next[i] >= 0 ? at[m_Next[i]] : 0));
        }
        Append(out, values);
        out.resize(out.size() + unreferenced, 0xA5);
        return out;
    }

private:
    static Bytes Le16(std::uint16_t v) { return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}; }
    static Bytes Le32(std::uint32_t v)
    {
        return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
                static_cast<unsigned char>(v >> 24)};
    }
    static void Append(Bytes& out, Bytes const& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

    std::vector<std::vector<Entry>> m_IFDs;
    std::vector<int> m_Next;
};

// The single 64 x 48 item with an Exif item holding the TIFF data.
Bytes WithExif(Bytes const& tiff)
{
    HeifFile f = SingleItem();
    testsupport::AddExif(f, 2, 1, tiff);
    return f.Build();
}

// Orientation and a referenced block of padding bytes in IFD0: the TIFF data is 38 + padding bytes long.
Bytes PaddedTiff(std::uint32_t padding)
{
    TiffBlock block;
    int const ifd0 = block.AddIFD();
    block.Short(ifd0, 0x112, 6);
    block.Add(ifd0, {0x2BC, 7, padding, Bytes(padding, 0x20), -1, {}});
    return block.Build();
}

struct ExportedJpeg
{
    bool ok = false;
    Bytes bytes;
    bool hasExif = false;
    std::uint64_t exifSize = 0;
    std::uint32_t thumbSize = 0;
};

ExportedJpeg Export(Bytes const& file, std::unique_ptr<YExif>* model = nullptr,
                    std::unique_ptr<YMemoryBuffer>* holder = nullptr)
{
    ExportedJpeg result;
    result.bytes = SaveToJpeg(file, false, result.ok);
    auto jpeg = std::make_unique<YMemoryBuffer>();
    jpeg->Write(result.bytes.data(), result.bytes.size());
    jpeg->Seek2(0);
    auto exif = std::make_unique<YExif>();
    result.hasExif = exif->LoadFromJPEG(*jpeg);
    if (result.hasExif)
    {
        result.exifSize = exif->GetExifDataSize();
        result.thumbSize = exif->HasThumb() ? exif->GetThumbSize() : 0;
    }
    if (model && holder)
    {
        *model = std::move(exif);
        *holder = std::move(jpeg);
    }
    return result;
}
} // namespace

TEST(HeicExport, TheThumbnailBudgetIsWhatTheSegmentHolds)
{
    std::uint64_t const most = 65527; // TIFF data an APP1 segment can carry
    // The thumbnail at quality 80 as the export makes it for this picture.
    ExportedJpeg const probe = Export(WithExif(PaddedTiff(100)));
    ASSERT_TRUE(probe.ok && probe.hasExif);
    ASSERT_GT(probe.thumbSize, 0u);
    // Padding that makes TIFF data, IFD1 and thumbnail together exactly the most a segment holds, and either side.
    std::uint32_t const fill = static_cast<std::uint32_t>(100 + most - probe.exifSize);
    std::uint64_t largestWithThumb = 0;
    std::uint32_t refused = 0;
    for (std::uint32_t padding = fill - 2; padding <= fill + 2; ++padding)
    {
        SCOPED_TRACE(padding);
        ExportedJpeg const result = Export(WithExif(PaddedTiff(padding)));
        EXPECT_TRUE(result.ok);
        ASSERT_TRUE(result.hasExif);
        EXPECT_LE(result.exifSize, most);
        if (result.thumbSize == probe.thumbSize)
            largestWithThumb = std::max(largestWithThumb, result.exifSize);
        else
        {
            // Past the bound the thumbnail goes in at a lower quality.
            EXPECT_LT(result.thumbSize, probe.thumbSize);
            EXPECT_GT(result.thumbSize, 0u);
            ++refused;
        }
    }
    // The quality-80 thumbnail is kept up to the bound (the writer may align IFD1 by one byte), refused past it.
    EXPECT_GE(largestWithThumb, most - 1);
    EXPECT_GE(refused, 2u);

    // TIFF data that alone fills the segment: the thumbnail is dropped, the EXIF block kept.
    ExportedJpeg const alone = Export(WithExif(PaddedTiff(static_cast<std::uint32_t>(most - 38))));
    EXPECT_TRUE(alone.hasExif);
    EXPECT_EQ(alone.exifSize, most);
    EXPECT_EQ(alone.thumbSize, 0u);

    // One byte more, all of it referenced: the line and a plain JPEG.
    testsupport::LogCapture capture;
    ExportedJpeg const plain = Export(WithExif(PaddedTiff(static_cast<std::uint32_t>(most - 38 + 1))));
    EXPECT_TRUE(plain.ok);
    EXPECT_FALSE(plain.hasExif);
    EXPECT_TRUE(capture.Contains("Save HEIC as JPEG - FAILED - append thumb to EXIF - size - 65528 - "));
    YMemoryBuffer decoded;
    decoded.Write(plain.bytes.data(), plain.bytes.size());
    decoded.Seek2(0);
    YImage image;
    EXPECT_TRUE(image.LoadFromBuffer(decoded, decoded.Size(), false, L"jpg"));
    EXPECT_EQ(image.GetWidth(), 64u);
}

TEST(HeicExport, UnreferencedTrailingBytesGoBeforeTheExif)
{
    YImage small;
    small.SetDimensions(32, 24);
    small.SetFormat(static_cast<EPixelFormat>(15));
    small.AllocateMemory();
    std::memset(small.GetData(), 0x80, static_cast<std::size_t>(small.Size()));
    YMemoryBuffer thumbBuffer;
    ASSERT_TRUE(small.SaveToJPEG(thumbBuffer, 80));
    Bytes thumb(static_cast<std::size_t>(thumbBuffer.Size()));
    thumbBuffer.Seek2(0);
    thumbBuffer.Read(thumb.data(), thumb.size());

    // IFD0 -> IFD1 with its thumbnail, the Exif and GPS directories, then 150 KB nothing refers to.
    TiffBlock block;
    int const ifd0 = block.AddIFD();
    int const ifd1 = block.AddIFD();
    int const sub = block.AddIFD();
    int const gps = block.AddIFD();
    block.Ascii(ifd0, 0x10F, "Acme Optics");
    block.Short(ifd0, 0x112, 6);
    block.Pointer(ifd0, 0x8769, sub);
    block.Pointer(ifd0, 0x8825, gps);
    block.Next(ifd0, ifd1);
    block.Thumb(ifd1, thumb);
    block.Ascii(sub, 0x9003, "2024:05:06 07:08:09");
    block.Ascii(gps, 0x0001, "N");
    Bytes latitude;
    for (std::uint32_t v : {48u, 1u, 30u, 1u, 0u, 1u})
        for (int b = 0; b < 4; ++b)
            latitude.push_back(static_cast<unsigned char>(v >> (8 * b)));
    block.Add(gps, {0x0002, 5, 3, latitude, -1, {}});
    Bytes const tiff = block.Build(150 * 1024);

    {
        SCOPED_TRACE("fitting block keeps its bytes");
        Bytes const compact = block.Build(16);
        ExportedJpeg const kept = Export(WithExif(compact));
        EXPECT_TRUE(kept.hasExif);
        EXPECT_EQ(kept.exifSize, compact.size());
    }

    testsupport::LogCapture capture;
    std::unique_ptr<YExif> exif;
    std::unique_ptr<YMemoryBuffer> holder;
    ExportedJpeg const result = Export(WithExif(tiff), &exif, &holder);
    ASSERT_TRUE(result.ok);
    ASSERT_TRUE(result.hasExif);
    EXPECT_EQ(result.exifSize, block.Build().size());
    EXPECT_EQ(exif->GetCompanyName(), "Acme Optics");
    EXPECT_EQ(exif->GetOriginalDateTimeStr(), "2024:05:06 07:08:09");
    EXPECT_TRUE(exif->HasLatitude());
    EXPECT_NEAR(exif->GetLatitude().GetDouble(), 48.5, 1e-9);
    EXPECT_EQ(result.thumbSize, thumb.size());
    EXPECT_FALSE(capture.Contains("append thumb to EXIF"));
}
