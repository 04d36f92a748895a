// Memory a small file can claim: declared sizes against coded ones, thumbnails, tiles and the decoded-bytes budget.
#include "YGfx/YHeic.h"

#include "HeifWriter.h"
#include "HevcFixture.h"
#include "LogCapture.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YImage.h"

#include <gtest/gtest.h>

using testsupport::Bytes;
using testsupport::CodedPicture;
using testsupport::HeifFile;
using testsupport::ItemIds;
using testsupport::PictureItem;

namespace
{
int ReadBytes(YHeic& heic, Bytes const& bytes)
{
    auto buffer = std::make_unique<YMemoryBuffer>();
    buffer->Write(bytes.data(), bytes.size());
    buffer->Seek2(0);
    return heic.ReadOwn(std::move(buffer));
}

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
        {32, 24, "Decode HEIC image item - FAILED - hvc1 decode"},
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
