// Memory a small file can claim: declared sizes against coded ones, thumbnails, tiles and the decoded-bytes budget.
#include "YGfx/YHeic.h"

#include "CraftedFiles.h"
#include "HeifWriter.h"
#include "HevcFixture.h"
#include "LogCapture.h"
#include "PhotoFixtures.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YImage.h"

#include <gtest/gtest.h>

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
        HeifFile f = JpegTileGrid(1, 2, huge, 64, 48);
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
        testsupport::LogCapture capture;
        YImage image;
        EXPECT_FALSE(heic.GetImage(image, true, parallel));
        EXPECT_TRUE(capture.Contains(line)) << capture.Text();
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
        // Tiles declared far larger than the canvas they lie in: their decoders would work past the budget.
        {"tiles declared past the budget", Grid(2, 2, 1024, 1024, ItemIds(4), 4, large, 32768, 32768),
         "Get HEIC image - FAILED - over the decoded-bytes budget - 1024x1024 - tiles - 2x2"},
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
