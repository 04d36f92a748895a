#include "YGfx/YHeic.h"

#include "HeifWriter.h"
#include "HevcFixture.h"
#include "HevcPcm.h"
#include "LogCapture.h"
#include "PhotoFixtures.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YImage.h"
#include "YMedia/YFFmpeg/YFFmpeg.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using testsupport::HeifFile;
using testsupport::HevcItemParts;
using testsupport::ReadBytes;

namespace
{
// A red picture of 128 x 128 whose SPS has id 1 and whose PPS names it.
HevcItemParts LargeWithSPS1()
{
    return testsupport::RenumberParameterSets(testsupport::CodedPicture(128, 128, "color=c=red"), 1, 1);
}

// A blue picture of 64 x 64 that carries SPS id 0 and whose PPS names SPS `named`.
HevcItemParts SmallNaming(unsigned named)
{
    return testsupport::RenumberParameterSets(testsupport::CodedPicture(64, 64, "color=c=blue"), 0, named);
}

// Blue, green, red of a pixel.
std::array<int, 3> Pixel(YImage const& image, std::uint32_t x, std::uint32_t y)
{
    unsigned char const* p = image.GetData() + (static_cast<std::size_t>(y) * image.GetWidth() + x) * 3;
    return {p[0], p[1], p[2]};
}

bool IsBlue(std::array<int, 3> p)
{
    return p[0] > 200 && p[1] < 50 && p[2] < 50;
}

bool IsRed(std::array<int, 3> p)
{
    return p[2] > 200 && p[0] < 50 && p[1] < 50;
}
} // namespace

TEST(HeicKeptDecoder, LaterTilesNeverTakeTheFirstTilesSPS)
{
    // 1 x 3 tiles declared 64 x 64. The first carries the large picture (coded within a block of its declaration);
    // the later ones carry their own small SPS, and a PPS that names their own SPS or the first tile's.
    for (unsigned named : {0u, 1u})
        for (bool parallel : {false, true})
        {
            SCOPED_TRACE(named);
            SCOPED_TRACE(parallel);
            HeifFile f = testsupport::HeifGrid{1, 3, 192, 64, 64, 64, 3, {}, 100}.Build(SmallNaming(named));
            HevcItemParts const first = LargeWithSPS1();
            f.items[0].data = first.data;
            f.items[0].properties = {f.AddProperty(first.hvcC), f.AddProperty(testsupport::Ispe(64, 64))};
            YHeic heic;
            ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
            testsupport::LogCapture capture;
            YImage image;
            bool const decoded = heic.GetImage(image, true, parallel);
            if (named == 0)
            {
                // Assembled by decoded sizes: the second tile stands behind the first tile's 128 columns.
                ASSERT_TRUE(decoded);
                EXPECT_TRUE(IsRed(Pixel(image, 10, 10)));
                EXPECT_TRUE(IsBlue(Pixel(image, 130, 10)));
                EXPECT_TRUE(IsBlue(Pixel(image, 191, 63)));
                continue;
            }
            // Each later tile is refused before any decoder sees it: its PPS names an SPS it does not carry.
            EXPECT_FALSE(decoded);
            EXPECT_TRUE(capture.Contains(
                "picture parameter set names a sequence parameter set not held - unit 3 - PPS 0 - SPS 1"));
            EXPECT_FALSE(capture.Contains("Decode HEIC image item - FAILED - hvc1 decode"));
            EXPECT_FALSE(capture.Contains("over the decoded-bytes budget"));
        }
}

TEST(HeicKeptDecoder, ASecondFileNeverShowsTheFirst)
{
    // One imaging host decodes two files in turn: the large picture with SPS id 1, then a small one whose PPS names
    // SPS id 1 but which carries SPS id 0 only, declared at its size or not at all.
    HeifFile first;
    first.items.push_back(testsupport::PictureItem(first, 1, LargeWithSPS1(), 128, 128));
    for (std::uint32_t declared : {64u, 0u})
        for (unsigned named : {1u, 0u})
        {
            SCOPED_TRACE(declared);
            SCOPED_TRACE(named);
            HeifFile second;
            second.items.push_back(testsupport::PictureItem(second, 1, SmallNaming(named), declared, declared));
            if (declared == 0)
                second.items[0].properties.pop_back(); // no ispe
            YHeic one, two;
            ASSERT_EQ(ReadBytes(one, first.Build()), 1);
            ASSERT_EQ(ReadBytes(two, second.Build()), 1);
            YImage image;
            ASSERT_TRUE(one.GetImage(image, true, false));
            ASSERT_EQ(image.GetWidth(), 128u);
            testsupport::LogCapture capture;
            YImage other;
            bool const decoded = two.GetImage(other, true, false);
            EXPECT_FALSE(capture.Contains("128x128"));
            if (named == 0)
            {
                ASSERT_TRUE(decoded);
                EXPECT_EQ(other.GetWidth(), 64u);
                EXPECT_TRUE(IsBlue(Pixel(other, 32, 32)));
                continue;
            }
            // Refused before any decoder sees it, the kept one included.
            EXPECT_FALSE(decoded) << other.GetWidth() << "x" << other.GetHeight();
            EXPECT_TRUE(capture.Contains(
                "picture parameter set names a sequence parameter set not held - unit 3 - PPS 0 - SPS 1"));
            EXPECT_FALSE(capture.Contains("Decode HEIC image item - FAILED - hvc1 decode"));
        }
}

TEST(HeicKeptDecoder, APhotoDecodedAgainAndAgainReusesItsDecoders)
{
    HeifFile const f = testsupport::HeifGrid{2, 2, 128, 96, 64, 48, 4, {}, 100}.Build(
        testsupport::CodedPicture(64, 48, "color=c=red"), testsupport::CodedPicture(64, 48, "testsrc"));
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
    YImage first;
    ASSERT_TRUE(heic.GetImage(first, true, false));
    for (bool parallel : {false, true})
    {
        SCOPED_TRACE(parallel);
        unsigned long long const before = YFFmpeg::KeptDecoderUses();
        for (int i = 0; i < 3; ++i)
        {
            YImage image;
            ASSERT_TRUE(heic.GetImage(image, true, parallel));
            ASSERT_EQ(image.Size(), first.Size());
            EXPECT_EQ(std::memcmp(image.GetData(), first.GetData(), static_cast<std::size_t>(first.Size())), 0);
        }
        // One after another, every tile takes the decoder the tile before it left.
        if (!parallel)
            EXPECT_EQ(YFFmpeg::KeptDecoderUses() - before, 12u);
        else
            EXPECT_GT(YFFmpeg::KeptDecoderUses() - before, 0u);
    }
}

namespace
{
using testsupport::Bytes;

// A 128 x 64 picture in blocks of 16 coded as PCM samples in four slices of two rows each, whole or with only its
// first slice: the same parameter sets, the lower rows of the second never decoded.
HevcItemParts PcmFourSlices(bool whole)
{
    HevcItemParts const parts = testsupport::PcmPicture(testsupport::PcmSlices(128, 64, {0, 8, 16, 24}));
    if (whole)
        return parts;
    std::vector<Bytes> units = testsupport::ItemUnits(parts);
    units.resize(1);
    return testsupport::WithItemUnits(parts, units);
}

// The file's picture (or thumbnail) through the imaging road, in turn or in parallel, or as the export's JPEG.
struct Road
{
    char const* name;
    std::function<Bytes(Bytes const& file)> run;
};

Bytes Pixels(YImage const& image)
{
    return image.IsEmpty() ? Bytes() : Bytes(image.GetData(), image.GetData() + image.Size());
}

Bytes Picture(Bytes const& file, bool parallel)
{
    YHeic heic;
    EXPECT_EQ(ReadBytes(heic, file), 1);
    YImage image;
    EXPECT_TRUE(heic.GetImage(image, true, parallel));
    return Pixels(image);
}

// The frame, then its thumbnail.
Bytes Thumbnail(Bytes const& file)
{
    YHeic heic;
    EXPECT_EQ(ReadBytes(heic, file), 1);
    YImage image, thumb;
    EXPECT_TRUE(heic.GetImage(image, true, true));
    EXPECT_TRUE(heic.GetThumb(thumb, true, true));
    return Pixels(thumb);
}

Bytes Exported(Bytes const& file)
{
    YHeic heic;
    EXPECT_EQ(ReadBytes(heic, file), 1);
    YMemoryBuffer out;
    EXPECT_TRUE(heic.SaveToJPEG(out, 92, true));
    return Bytes(out.GetData(), out.GetData() + out.Size());
}

// The APP1 segment of a JPEG: the EXIF block with its thumbnail.
Bytes App1(Bytes const& jpeg)
{
    for (std::size_t i = 2; i + 4 <= jpeg.size();)
    {
        std::size_t const length = std::size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        if (jpeg[i + 1] == 0xE1)
            return Bytes(jpeg.begin() + static_cast<std::ptrdiff_t>(i),
                         jpeg.begin() + static_cast<std::ptrdiff_t>(std::min(jpeg.size(), i + 2 + length)));
        i += 2 + length;
    }
    return {};
}

Bytes Single(HevcItemParts const& parts, std::uint32_t width = 128, std::uint32_t height = 64)
{
    HeifFile f;
    f.items.push_back(testsupport::PictureItem(f, 1, parts, width, height));
    testsupport::AddExif(f, 2, 1, testsupport::TiffWithOrientation(1));
    return f.Build();
}

// A picture of other parameter sets decoded on this thread, so that its decoder is the one this thread's next decode
// finds kept.
void KeepAnotherDecoder()
{
    HeifFile f;
    f.items.push_back(testsupport::PictureItem(f, 1, testsupport::CodedPicture(64, 48, "color=c=red"), 64, 48));
    Picture(f.Build(), false);
}
} // namespace

// One host decodes files of different people in turn: a picture whose slices stop early, decoded through the decoder
// a complete picture of the same parameter sets left, shows no sample of that picture. It gives what it gives on a
// new decoder, on both roads: alone, as a grid tile beside complete ones, and as a thumbnail after its frame.
TEST(HeicKeptDecoder, APictureWhoseSlicesStopEarlyShowsNoEarlierFile)
{
    HevcItemParts const whole = PcmFourSlices(true), first = PcmFourSlices(false);
    Bytes const complete = Single(whole), partial = Single(first);
    Road const roads[] = {
        {"in turn", [](Bytes const& f) { return Picture(f, false); }},
        {"in parallel", [](Bytes const& f) { return Picture(f, true); }},
        {"exported", [](Bytes const& f) { return Exported(f); }},
    };
    Bytes firstRows;
    for (Road const& road : roads)
    {
        SCOPED_TRACE(road.name);
        KeepAnotherDecoder();
        unsigned long long before = YFFmpeg::KeptDecoderUses();
        Bytes const alone = road.run(partial);
        ASSERT_EQ(YFFmpeg::KeptDecoderUses(), before);
        if (firstRows.empty())
            firstRows = alone;
        Bytes const earlier = road.run(complete);
        ASSERT_NE(alone, earlier);
        before = YFFmpeg::KeptDecoderUses();
        EXPECT_EQ(road.run(partial), alone);
        EXPECT_EQ(YFFmpeg::KeptDecoderUses() - before, 1u) << "through the kept decoder";
        // The decoder is not kept after it.
        before = YFFmpeg::KeptDecoderUses();
        EXPECT_EQ(road.run(partial), alone);
        EXPECT_EQ(YFFmpeg::KeptDecoderUses(), before);
    }

    // A 1 x 3 grid of the complete picture, the picture whose slices stop early, and the complete one again: the
    // tiles as they decode alone, in turn and in parallel, and the export alike.
    Bytes const wholeRows = Picture(complete, false);
    HeifFile grid = testsupport::HeifGrid{1, 3, 384, 64, 128, 64, 3, {}, 100}.Build(whole);
    HevcItemParts const middle = first;
    grid.items[1].data = middle.data;
    Bytes const gridFile = grid.Build();
    Bytes expected;
    for (std::size_t row = 0; row < 64; ++row)
        for (Bytes const* tile : {&wholeRows, static_cast<Bytes const*>(&firstRows), &wholeRows})
            expected.insert(expected.end(), tile->begin() + static_cast<std::ptrdiff_t>(row * 128 * 3),
                            tile->begin() + static_cast<std::ptrdiff_t>((row + 1) * 128 * 3));
    for (bool parallel : {false, true})
    {
        SCOPED_TRACE(parallel ? "grid in parallel" : "grid in turn");
        for (int round = 0; round < 3; ++round)
            EXPECT_EQ(Picture(gridFile, parallel), expected);
    }
    Bytes const gridJpeg = Exported(gridFile);
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(Exported(gridFile), gridJpeg);

    // The thumbnail after its frame, whose sets it shares, and the export's EXIF thumbnail made from it: as beside a
    // frame of other sets.
    auto const withThumbnail = [&first](HevcItemParts const& frame) {
        HeifFile f;
        f.items.push_back(testsupport::PictureItem(f, 1, frame, 128, 64));
        f.items.push_back(testsupport::PictureItem(f, 2, first, 128, 64));
        f.items.back().hidden = true;
        f.references.push_back({"thmb", 2, {1}});
        testsupport::AddExif(f, 3, 1, testsupport::TiffWithOrientation(1));
        return f.Build();
    };
    Bytes const sharing = withThumbnail(whole);
    Bytes const apart = withThumbnail(testsupport::CodedPicture(128, 64, "color=c=blue"));
    KeepAnotherDecoder();
    Bytes const thumbAlone = Thumbnail(apart);
    ASSERT_EQ(thumbAlone, firstRows);
    Bytes const exifAlone = App1(Exported(apart));
    ASSERT_FALSE(exifAlone.empty());
    for (int round = 0; round < 3; ++round)
    {
        EXPECT_EQ(Thumbnail(sharing), thumbAlone);
        EXPECT_EQ(App1(Exported(sharing)), exifAlone);
    }
}

// A picture whose second slice begins beyond the blocks its first decoded ends at that gap: no filter reads the tables
// of the rows between, which no block of it wrote, and it gives what its first slice alone gives, on both roads, on a
// new decoder and after its twin without the gap (of the same parameter sets) in the same process. The twin keeps its
// own pixels before and after it.
TEST(HeicKeptDecoder, APictureWithAGapBetweenItsSlicesEndsAtTheGap)
{
    testsupport::GappedPicture const g = testsupport::SlicesWithAGap();
    Bytes const whole = Single(g.whole, 64, 48), gapped = Single(g.gapped, 64, 48),
                first = Single(g.firstAlone, 64, 48);
    Road const roads[] = {
        {"in turn", [](Bytes const& f) { return Picture(f, false); }},
        {"in parallel", [](Bytes const& f) { return Picture(f, true); }},
        {"exported", [](Bytes const& f) { return Exported(f); }},
    };
    for (Road const& road : roads)
    {
        SCOPED_TRACE(road.name);
        KeepAnotherDecoder();
        Bytes const expected = road.run(first);
        Bytes const twin = road.run(whole);
        ASSERT_NE(twin, expected);
        unsigned long long const before = YFFmpeg::KeptDecoderUses();
        EXPECT_EQ(road.run(gapped), expected);
        EXPECT_EQ(YFFmpeg::KeptDecoderUses() - before, 1u) << "through the decoder its twin left";
        EXPECT_EQ(road.run(whole), twin);
        KeepAnotherDecoder();
        EXPECT_EQ(road.run(gapped), expected);
        EXPECT_EQ(road.run(whole), twin);
    }
}
