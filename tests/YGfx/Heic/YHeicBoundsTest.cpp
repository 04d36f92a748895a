// Memory a small file can claim: declared sizes against coded ones, thumbnails, tiles and the decoded-bytes budget.
#include "YGfx/YHeic.h"

#include "HeifWriter.h"
#include "HevcFixture.h"
#include "LogCapture.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YImage.h"

#include <gtest/gtest.h>

using testfix::Bytes;
using testfix::HeifFile;
using testfix::HeifItem;

namespace
{
testfix::HevcItemParts Coded(int width, int height, std::string const& source = "testsrc")
{
    return testfix::SplitAnnexB(testfix::MakeHevcStream({width, height, source, "yuvj420p"}));
}

int ReadBytes(YHeic& heic, Bytes const& bytes)
{
    auto buffer = std::make_unique<YMemoryBuffer>();
    buffer->Write(bytes.data(), bytes.size());
    buffer->Seek2(0);
    return heic.ReadOwn(std::move(buffer));
}

HeifItem Picture(HeifFile& f, std::uint32_t id, testfix::HevcItemParts const& parts, std::uint32_t declaredWidth,
                 std::uint32_t declaredHeight)
{
    HeifItem item;
    item.id = id;
    item.type = "hvc1";
    item.data = parts.data;
    item.properties = {f.AddProperty(parts.hvcC), f.AddProperty(testfix::Ispe(declaredWidth, declaredHeight))};
    return item;
}

// A rows x columns grid whose dimg names the tiles in order; tiles carry their declared size.
HeifFile Grid(int rows, int columns, std::uint32_t width, std::uint32_t height, std::vector<std::uint32_t> const& refs,
              int distinctTiles, testfix::HevcItemParts const& tile, std::uint32_t tileWidth, std::uint32_t tileHeight)
{
    HeifFile f;
    f.primary = 100000;
    std::uint16_t const hv = f.AddProperty(tile.hvcC);
    std::uint16_t const is = f.AddProperty(testfix::Ispe(tileWidth, tileHeight));
    for (int k = 1; k <= distinctTiles; ++k)
    {
        HeifItem t;
        t.id = static_cast<std::uint32_t>(k);
        t.type = "hvc1";
        t.hidden = true;
        t.data = tile.data;
        t.properties = {hv, is};
        f.items.push_back(t);
    }
    HeifItem grid;
    grid.id = 100000;
    grid.type = "grid";
    grid.inIdat = true;
    grid.data = testfix::GridPayload(rows, columns, width, height, width > 0xFFFF || height > 0xFFFF);
    grid.properties = {f.AddProperty(testfix::Ispe(width, height))};
    f.items.push_back(grid);
    f.references.push_back({"dimg", 100000, refs});
    return f;
}

std::vector<std::uint32_t> Sequence(int count)
{
    std::vector<std::uint32_t> ids;
    for (int k = 1; k <= count; ++k)
        ids.push_back(static_cast<std::uint32_t>(k));
    return ids;
}
} // namespace

// A single picture decodes only at the size its file declares, so the size a client is told first stays true.
TEST(HeicBounds, ASinglePictureUnlikeItsDeclaredSizeFails)
{
    auto const coded = Coded(64, 48);
    struct Row
    {
        std::uint32_t width;
        std::uint32_t height;
        char const* line;
    };
    Row const rows[] = {
        {4096, 4096, "Decode HEIC image item - FAILED - decoded size differs from the declared size - 64x48"},
        {32, 24, "Decode HEIC image item - FAILED - hvc1 decode"},
        {32768, 32768, "Get HEIC image - FAILED - over the decoded-bytes budget - 32768x32768"},
        {64, 48, nullptr},
    };
    for (auto const& row : rows)
    {
        SCOPED_TRACE(row.width);
        HeifFile f;
        f.items.push_back(Picture(f, 1, coded, row.width, row.height));
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
        EXPECT_EQ(heic.GetWidth(), row.width);
        LogCapture capture;
        YImage image;
        EXPECT_EQ(heic.GetImage(image, true, false), row.line == nullptr);
        if (row.line)
        {
            EXPECT_TRUE(capture.Contains(row.line)) << capture.Text();
            EXPECT_TRUE(image.IsEmpty() || image.GetWidth() == row.width);
        }
        else
            EXPECT_EQ(image.GetWidth(), 64u);
    }
}

// A thumbnail larger than its picture or than 4096 on a side is no thumbnail.
TEST(HeicBounds, OversizedThumbnailsCountAsNone)
{
    auto const main = Coded(64, 48);
    auto const small = Coded(32, 24, "color=c=green");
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
        f.items.push_back(Picture(f, 1, main, 64, 48));
        f.items.push_back(Picture(f, 2, small, row.width, row.height));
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
    auto const big = Coded(64, 48, "color=c=red");
    HeifFile oversized = Grid(4, 4, 64, 48, Sequence(16), 16, big, 16, 12);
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

    HeifFile larger = Grid(2, 2, 32, 24, Sequence(4), 4, Coded(512, 512), 16, 12);
    YHeic heicLarger;
    ASSERT_EQ(ReadBytes(heicLarger, larger.Build()), 1);
    YImage image;
    EXPECT_FALSE(heicLarger.GetImage(image, true, true));

    HeifFile huge = Grid(2, 2, 30000, 30000, Sequence(4), 4, big, 15000, 15000);
    YHeic heicHuge;
    ASSERT_EQ(ReadBytes(heicHuge, huge.Build()), 1);
    LogCapture capture;
    EXPECT_FALSE(heicHuge.GetImage(image, true, true));
    EXPECT_TRUE(capture.Contains("Get HEIC image - FAILED - over the decoded-bytes budget - 30000x30000"));
}

// One tile named a thousand times fills its grid with no more memory than the canvas.
TEST(HeicBounds, OneTileReferencedOverAndOver)
{
    auto const tile = Coded(64, 48, "color=c=blue");
    HeifFile f = Grid(40, 40, 64 * 40, 48 * 40, std::vector<std::uint32_t>(1600, 1), 1, tile, 64, 48);
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
    YImage image;
    ASSERT_TRUE(heic.GetImage(image, true, true));
    EXPECT_EQ(image.GetWidth(), 64u * 40);
}
