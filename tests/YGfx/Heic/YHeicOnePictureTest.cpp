// An image item codes one picture that needs nothing outside the item. On both roads (the imaging decoder's picture
// and the export), alone and as the tiles of a grid: slices that name references, floods of SEI messages, entry
// points beyond what the picture has, tile grids of parameter sets no slice names, and copies of slice segments are
// refused before FFmpeg decodes anything; film grain is never laid over the picture; honest pictures of many slices
// decode as their slices decode alone.
#include "YGfx/YHeic.h"

#include "HeifWriter.h"
#include "HevcFixture.h"
#include "LogCapture.h"
#include "PhotoFixtures.h"
#include "ThreadStarts.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YHeicItemStream.h"
#include "YGfx/YImage.h"
#include "YLimits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using testsupport::Bytes;
using testsupport::HeifFile;
using testsupport::HevcItemParts;
using testsupport::PictureReferences;
using testsupport::UnitsInFront;
using testsupport::WithEntryPoints;
using testsupport::WithReferences;
using testsupport::WithSliceSegmentCopies;

namespace
{
// The item alone, declared width x height, or named by every cell of a 2 x 2 grid of such cells.
Bytes File(HevcItemParts const& parts, std::uint32_t width, std::uint32_t height, bool grid)
{
    if (grid)
        return testsupport::HeifGrid{2, 2, 2 * width, 2 * height, width, height, 1, {1, 1, 1, 1}, 2}
            .Build(parts)
            .Build();
    HeifFile f;
    f.items.push_back(testsupport::PictureItem(f, 1, parts, width, height));
    return f.Build();
}

// A decoded picture's size and 24-bit pixels.
struct Picture
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes pixels;

    bool operator==(Picture const& other) const
    {
        return width == other.width && height == other.height && pixels == other.pixels;
    }
};

Picture Of(YImage const& image)
{
    Picture p;
    p.width = image.GetWidth();
    p.height = image.GetHeight();
    if (!image.IsEmpty())
        p.pixels.assign(image.GetData(), image.GetData() + image.Size());
    return p;
}

// What both roads make of a file: the imaging decoder's picture, tiles in parallel and in turn, and the export's
// JPEG; the log of both.
struct Roads
{
    bool decoded[2] = {false, false};
    Picture image[2];
    bool exported = false;
    Bytes jpeg;
    std::wstring log;

    bool Logged(std::string const& fragment) const
    {
        return log.find(std::wstring(fragment.begin(), fragment.end())) != std::wstring::npos;
    }
};

Roads BothRoads(Bytes const& file)
{
    Roads r;
    YHeic heic;
    if (testsupport::ReadBytes(heic, file) != 1)
    {
        ADD_FAILURE() << "the file does not read";
        return r;
    }
    testsupport::LogCapture capture;
    for (int parallel : {1, 0})
    {
        YImage image;
        r.decoded[parallel] = heic.GetImage(image, true, parallel != 0);
        r.image[parallel] = Of(image);
    }
    YMemoryBuffer out;
    r.exported = heic.SaveToJPEG(out, 92, true);
    r.jpeg.assign(out.GetData(), out.GetData() + out.Size());
    EXPECT_EQ(heic.BudgetLeft(), YHeic::DefaultBudgetBytes());
    r.log = capture.Text();
    return r;
}

// Refused on both roads with the line, before the decoder was handed anything; what the roads made of it.
Roads ExpectRefused(Bytes const& file, std::string const& line)
{
    Roads r = BothRoads(file);
    EXPECT_FALSE(r.decoded[0]);
    EXPECT_FALSE(r.decoded[1]);
    EXPECT_FALSE(r.exported);
    EXPECT_TRUE(r.Logged(line)) << r.log;
    EXPECT_FALSE(r.Logged("CHPTR - FAILED")) << "refused before the decoder: " << r.log;
    return r;
}

// Decoded on both roads, the picture alike tiles in parallel and in turn; the picture.
Picture ExpectDecoded(Bytes const& file)
{
    Roads const r = BothRoads(file);
    EXPECT_TRUE(r.decoded[0]);
    EXPECT_TRUE(r.decoded[1]);
    EXPECT_TRUE(r.exported);
    EXPECT_FALSE(r.Logged("FAILED")) << r.log;
    EXPECT_TRUE(r.image[0] == r.image[1]);
    return r.image[1];
}

// An item of 64 x 48, and the line that refuses it (empty: it decodes).
struct Case
{
    char const* name;
    HevcItemParts parts;
    std::string line;
};

// Each case alone and named by a grid: refused with its line, or decoded (alone, to the reference where one is
// given).
void ExpectEach(std::vector<Case> const& cases, Picture const* reference = nullptr)
{
    for (Case const& c : cases)
        for (bool grid : {false, true})
        {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(grid ? "in a grid" : "alone");
            Bytes const file = File(c.parts, 64, 48, grid);
            if (!c.line.empty())
            {
                ExpectRefused(file, c.line);
                continue;
            }
            Picture const picture = ExpectDecoded(file);
            if (reference && !grid)
            {
                EXPECT_TRUE(picture == *reference);
            }
        }
}

// 64 x 48 colour bars in blocks of 16 (4 x 3 of them), with wavefronts.
HevcItemParts Bars(std::string const& pixelFormat = "yuvj420p", std::string const& x265Params = "ctu=16")
{
    return testsupport::CodedPicture({64, 48, "testsrc", pixelFormat}, x265Params);
}

PictureReferences InHeader(unsigned unitType, unsigned before, unsigned after, bool used)
{
    PictureReferences r;
    r.unitType = unitType;
    r.header = {before, after, used};
    return r;
}

PictureReferences BySps(unsigned unitType, std::vector<testsupport::ShortTermSet> const& sets, std::uint32_t index)
{
    PictureReferences r;
    r.unitType = unitType;
    r.inHeader = false;
    r.spsSets = sets;
    r.spsIndex = index;
    return r;
}

PictureReferences LongTerm(unsigned unitType, unsigned entries, bool used)
{
    PictureReferences r = InHeader(unitType, 0, 0, true);
    r.longTerm = entries;
    r.longTermUsed = used;
    return r;
}
} // namespace

// An item holds no other picture to refer to: a slice segment of a picture that is no IRAP picture is refused, and so
// is a slice that is not intra, or whose reference picture set names any picture, used by it or not (a set in its
// header, the SPS's set chosen by index, long-term entries), on BLA and CRA pictures. Sets an SPS declares that no
// slice selects, and a selected set that names nothing, decode as the IDR picture they were made from.
TEST(HeicOnePicture, SlicesThatNameReferencesAreRefused)
{
    HevcItemParts const bars = Bars();
    std::string const named = "slice segment names reference pictures - unit 5 - ";
    std::string const own = named + "its own short-term set - ";
    Picture const idr = ExpectDecoded(File(bars, 64, 48, false));
    ExpectEach(
        {
            {"a TRAIL_R picture", WithReferences(bars, InHeader(1, 0, 0, true)),
             "slice segment of a picture that is no IRAP picture - unit 5 - NAL unit type 1"},
            {"15 earlier pictures in a CRA picture's header", WithReferences(bars, InHeader(21, 15, 0, true)),
             own + "15"},
            {"15 earlier and 15 later in a BLA picture's", WithReferences(bars, InHeader(16, 15, 15, true)),
             own + "30"},
            {"one picture a CRA picture does not use", WithReferences(bars, InHeader(21, 1, 0, false)), own + "1"},
            {"one later picture not used", WithReferences(bars, InHeader(17, 0, 1, false)), own + "1"},
            {"the SPS's only set, chosen without bits", WithReferences(bars, BySps(18, {{2, 0, true}}, 0)),
             named + "short-term set 0 of its SPS - 2"},
            {"the SPS's second set by index, in a CRA picture",
             WithReferences(bars, BySps(21, {{0, 0, true}, {3, 1, false}}, 1)),
             named + "short-term set 1 of its SPS - 4"},
            {"long-term entries", WithReferences(bars, LongTerm(16, 2, true)), named + "long-term - 2"},
            {"a long-term entry a CRA picture does not use", WithReferences(bars, LongTerm(21, 1, false)),
             named + "long-term - 1"},
            {"libx265's P picture", testsupport::PredictedPicture({64, 48, "testsrc", "yuvj420p"}, "ctu=16"),
             "slice segment of a picture that is no IRAP picture - unit 4 - NAL unit type 1"},
            {"sets of an IDR picture's SPS", WithReferences(bars, BySps(19, {{2, 0, true}, {1, 1, false}}, 0)), ""},
            {"an empty set in a CRA picture's header", WithReferences(bars, InHeader(21, 0, 0, true)), ""},
            {"the SPS's empty set among others, in a CRA picture",
             WithReferences(bars, BySps(21, {{0, 0, true}, {4, 0, true}}, 0)), ""},
        },
        &idr);
}

// FFmpeg reads an Exp-Golomb code of 32 zeros or more, which no conforming set holds, as the value of the 32 bits
// behind its 31st zero: a parameter set with such a code, in its id, behind its ids or in an SPS's conformance window,
// is refused. So are a slice segment of a type FFmpeg skips (reserved) or drops (RASL) ahead of the picture's first,
// and a segment that begins a second picture. The same sets with plain codes decode as the picture does.
TEST(HeicOnePicture, CodesAndSegmentsFFmpegReadsOtherwiseAreRefused)
{
    using testsupport::GolombForm;
    using testsupport::PictureSetCodes;
    HevcItemParts const bars = Bars();
    auto const pps = [&](PictureSetCodes const& codes) {
        return UnitsInFront(bars, testsupport::TiledPictureSet(bars, 0, 0, 1, 1, codes), 1);
    };
    auto const unusedSps = [&](GolombForm window) {
        return UnitsInFront(bars, testsupport::SequenceSet(bars, 1, 64, 48, window), 1);
    };
    auto const decoy = [&](unsigned type) { return UnitsInFront(bars, testsupport::DecoySegment(bars, type), 1); };
    std::string const overlong = " cannot be read - unit 4 - Exp-Golomb code of 32 zeros or more";
    std::string const decoyed = "slice segment of a picture that is no IRAP picture - unit 4 - NAL unit type ";
    Picture const idr = ExpectDecoded(File(bars, 64, 48, false));
    ExpectEach(
        {
            {"the PPS again, plain", pps({}), ""},
            {"its id the 63-bit code", pps({GolombForm::ThirtyOneZeros}), "picture parameter set" + overlong},
            {"its id of 40 zeros", pps({GolombForm::FortyZeros}), "picture parameter set" + overlong},
            {"a code behind its ids the 63-bit code", pps({GolombForm::Plain, GolombForm::ThirtyOneZeros}),
             "picture parameter set" + overlong + " - PPS 0"},
            {"of 40 zeros", pps({GolombForm::Plain, GolombForm::FortyZeros}),
             "picture parameter set" + overlong + " - PPS 0"},
            {"an unused SPS, plain", unusedSps(GolombForm::Plain), ""},
            {"an unused SPS's conformance window of 63-bit codes", unusedSps(GolombForm::ThirtyOneZeros),
             "sequence parameter set" + overlong + " - SPS 1"},
            {"of codes of 40 zeros", unusedSps(GolombForm::FortyZeros),
             "sequence parameter set" + overlong + " - SPS 1"},
            {"a segment of reserved type 22 ahead of the first", decoy(22), decoyed + "22"},
            {"of reserved type 10", decoy(10), decoyed + "10"},
            {"of a RASL picture", decoy(8), decoyed + "8"},
            {"of a CRA picture", decoy(21), "slice segment begins another picture - unit 6"},
            {"a second picture", WithSliceSegmentCopies(bars, {-1}), "slice segment begins another picture - unit 6"},
        },
        &idr);
}

namespace
{
// The item with the units put behind its own.
HevcItemParts WithUnitsBehind(HevcItemParts const& parts, std::vector<Bytes> const& more)
{
    std::vector<Bytes> units = testsupport::ItemUnits(parts);
    units.insert(units.end(), more.begin(), more.end());
    return testsupport::WithItemUnits(parts, units);
}
} // namespace

// FFmpeg keeps every SEI message it reads, and one unit may hold any number: an item carries at most
// YLimits::MaxItemSeiMessages of them, its prefix and suffix units together (the bars carry libx265's one), and a
// message that runs past its unit is refused.
TEST(HeicOnePicture, SeiMessagesAreCountedPerItem)
{
    HevcItemParts const bars = Bars();
    std::size_t const room = YLimits::MaxItemSeiMessages - 1;
    std::string const tooMany = "too many SEI messages - unit ";
    // A message of 32 bytes in a unit that holds 16.
    Bytes cut = testsupport::SeiUnit({{5, Bytes(16, 0x41)}});
    cut[3] = 32;
    ExpectEach({
        {"messages to the bound in one unit", UnitsInFront(bars, testsupport::UserDataSei(room), 1), ""},
        {"one message more", UnitsInFront(bars, testsupport::UserDataSei(room + 1), 1), tooMany},
        {"100 000 messages in one unit", UnitsInFront(bars, testsupport::UserDataSei(100000), 1), tooMany},
        {"units of one message to the bound", UnitsInFront(bars, testsupport::UserDataSei(1), room), ""},
        {"one unit more", UnitsInFront(bars, testsupport::UserDataSei(1), room + 1), tooMany},
        {"suffix units behind the slice",
         WithUnitsBehind(bars, std::vector<Bytes>(room + 1, testsupport::SeiUnit({{5, Bytes(16, 0x42)}}, true))),
         tooMany},
        {"a message that runs past its unit", UnitsInFront(bars, cut, 1), "SEI message runs past its unit - unit 4"},
    });
}

// Film grain a picture carries is handed over with it, never drawn into it: a limited-range picture (whose grain
// FFmpeg would draw) decodes and exports as it does without its film-grain message. Segments that would end the
// picture again behind it, each drawing the grain over the whole picture once more, begin other pictures: refused.
TEST(HeicOnePicture, FilmGrainIsNeverDrawn)
{
    HevcItemParts const plain = Bars("yuv420p", "ctu=16:wpp=0");
    Bytes const grain = testsupport::SeiUnit({testsupport::FilmGrain()});
    struct Case
    {
        char const* name;
        HevcItemParts grained;
        HevcItemParts without;
        std::string line; // empty: both decode
    } const cases[] = {
        {"one picture", UnitsInFront(plain, grain, 1), plain, ""},
        {"picture ends again and again", testsupport::WithPictureEnds(UnitsInFront(plain, grain, 1), 40),
         testsupport::WithPictureEnds(plain, 40), "slice segment begins another picture - unit "},
    };
    for (Case const& c : cases)
        for (bool grid : {false, true})
        {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(grid ? "in a grid" : "alone");
            if (!c.line.empty())
            {
                ExpectRefused(File(c.grained, 64, 48, grid), c.line);
                ExpectRefused(File(c.without, 64, 48, grid), c.line);
                continue;
            }
            Roads const grained = BothRoads(File(c.grained, 64, 48, grid));
            Roads const without = BothRoads(File(c.without, 64, 48, grid));
            for (int parallel : {0, 1})
            {
                ASSERT_TRUE(grained.decoded[parallel]) << grained.log;
                ASSERT_TRUE(without.decoded[parallel]) << without.log;
                EXPECT_TRUE(grained.image[parallel] == without.image[parallel]);
            }
            EXPECT_TRUE(grained.exported);
            EXPECT_EQ(grained.jpeg, without.jpeg);
        }
}

// A slice segment lists at most as many entry points as its picture has substreams less one (with wavefronts its
// rows of coding tree blocks, with tiles and wavefronts the tile columns times the rows), each offset in at most 32
// bits. The bars in blocks of 16 have 3 rows: the encoder lists 2.
TEST(HeicOnePicture, EntryPointsStayWithinThePicture)
{
    HevcItemParts const bars = Bars();
    HevcItemParts const tiled = testsupport::WithRecordPps(bars, testsupport::TiledPictureSet(bars, 0, 0, 2, 2));
    std::string const tooMany = "slice segment lists too many entry points - unit 5 - ";
    Picture const own = ExpectDecoded(File(bars, 64, 48, false));
    ExpectEach(
        {
            {"the encoder's own", bars, ""},
            {"rewritten at the limit", WithEntryPoints(bars, 2), ""},
            {"offsets of 32 bits", WithEntryPoints(bars, 2, 31), ""},
            {"one past the limit", WithEntryPoints(bars, 3), tooMany + "3 - at most 2"},
            {"a million of one bit", WithEntryPoints(bars, 1000000, 0), tooMany + "1000000 - at most 2"},
            {"offsets of 33 bits", WithEntryPoints(bars, 2, 32),
             "slice segment entry point offsets too long - unit 5 - 33 bits"},
            {"tiles and wavefronts, one past the limit", WithEntryPoints(tiled, 6), tooMany + "6 - at most 5"},
        },
        &own);
}

namespace
{
// The item behind an SPS of a side x side picture (id 1; none with side 0) and PPSs 1 to `sets` naming it (else the
// item's own SPS), each with columns x rows tiles.
HevcItemParts BesideUnusedSets(HevcItemParts const& parts, std::uint32_t side, unsigned sets, std::uint32_t columns,
                               std::uint32_t rows)
{
    std::vector<Bytes> units;
    if (side != 0)
        units.push_back(testsupport::SequenceSet(parts, 1, side, side));
    for (unsigned id = 1; id <= sets; ++id)
        units.push_back(testsupport::TiledPictureSet(parts, id, side != 0 ? 1 : 0, columns, rows));
    for (Bytes const& unit : testsupport::ItemUnits(parts))
        units.push_back(unit);
    return testsupport::WithItemUnits(parts, units);
}
} // namespace

// FFmpeg builds the tables of every PPS it reads for the picture of the SPS it names, whether a slice names the PPS
// or not: every PPS is held to the level's tiles and to its picture, and its tables are counted in the item's work
// (a PPS costs its SPS's picture, in pixels, against YLimits::FileWorkPerCodedPixel times the pixels the item's hvcC
// codes or YLimits::FileWorkFloor).
TEST(HeicOnePicture, ParameterSetsNoSliceNamesAreBoundedAsIfNamed)
{
    HevcItemParts const bars = Bars();
    struct Case
    {
        char const* name;
        HevcItemParts parts;
        std::uint32_t side; // declared
        bool grid;
        std::string line; // empty: decodes
    } const cases[] = {
        {"63 PPSs of a tile a block beside an unused SPS of 11520 x 11520", BesideUnusedSets(bars, 11520, 63, 720, 720),
         11520, false, "picture parameter set has more tiles than any level allows - unit 5 - PPS 1 - 720x720"},
        {"a PPS of 21 tile columns", BesideUnusedSets(bars, 1024, 1, 21, 1), 1024, false,
         "picture parameter set has more tiles than any level allows - unit 5 - PPS 1 - 21x1"},
        {"a PPS of 21 tile columns in a grid", BesideUnusedSets(bars, 1024, 1, 21, 1), 1024, true,
         "picture parameter set has more tiles than any level allows - unit 5 - PPS 1 - 21x1"},
        {"a PPS of more tile rows than its picture has blocks", BesideUnusedSets(bars, 256, 1, 1, 17), 256, false,
         "picture parameter set's tiles do not fit its picture - unit 5 - PPS 1"},
        {"63 PPSs within the level's tiles beside an unused SPS of 8192 x 8192",
         BesideUnusedSets(bars, 8192, 63, 20, 22), 8192, false, "picture parameter sets work too much - unit "},
        {"PPSs no slice names with tiles within the level", BesideUnusedSets(bars, 0, 63, 4, 3), 0, false, ""},
        {"the same in a grid", BesideUnusedSets(bars, 0, 63, 4, 3), 0, true, ""},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes const file = c.side == 0 ? File(c.parts, 64, 48, c.grid) : File(c.parts, c.side, c.side, c.grid);
        if (c.line.empty())
        {
            ExpectDecoded(file);
            continue;
        }
        ExpectRefused(file, c.line);
    }
}

namespace
{
// The bands' own pictures, one under the other.
Picture Stacked(testsupport::SlicedPicture const& sliced, std::uint32_t width)
{
    Picture stacked;
    stacked.width = width;
    for (std::size_t k = 0; k < sliced.bands.size(); ++k)
    {
        YHeic heic;
        YImage image;
        EXPECT_EQ(testsupport::ReadBytes(heic, File(sliced.bands[k], width, sliced.heights[k], false)), 1);
        EXPECT_TRUE(heic.GetImage(image, true, false));
        Picture const band = Of(image);
        EXPECT_EQ(band.height, sliced.heights[k]);
        stacked.height += band.height;
        stacked.pixels.insert(stacked.pixels.end(), band.pixels.begin(), band.pixels.end());
    }
    return stacked;
}
} // namespace

// Pictures of many slices of whole rows of coding blocks, as an encoder places them, decode whole on both roads, each
// slice as it decodes alone: 1024 x 1024 in 32 and 64 slices in blocks of 16 (with 64, one a row), alone and named
// by a grid; and an 8 x 6 grid of 512 x 512 tiles, each of one slice a row of blocks of 16.
TEST(HeicOnePicture, HonestPicturesOfManySlicesDecode)
{
    for (std::uint32_t slices : {32u, 64u})
    {
        SCOPED_TRACE(slices);
        testsupport::SlicedPicture const sliced =
            testsupport::CodedInSlices({1024, 1024, "testsrc", "yuvj420p"}, 16, slices);
        Picture const whole = ExpectDecoded(File(sliced.whole, 1024, 1024, false));
        Picture const stacked = Stacked(sliced, 1024);
        EXPECT_TRUE(whole == stacked);
        EXPECT_EQ(ExpectDecoded(File(sliced.whole, 1024, 1024, true)).width, 2048u);
    }
    testsupport::SlicedPicture const tile = testsupport::CodedInSlices({512, 512, "testsrc", "yuvj420p"}, 16, 32);
    Picture const alone = ExpectDecoded(File(tile.whole, 512, 512, false));
    Picture const stacked = Stacked(tile, 512);
    EXPECT_TRUE(alone == stacked);
    Picture const grid =
        ExpectDecoded(testsupport::HeifGrid{6, 8, 4096, 3072, 512, 512, 48, {}, 49}.Build(tile.whole).Build());
    ASSERT_EQ(grid.width, 4096u);
    ASSERT_EQ(grid.height, 3072u);
    // Every cell shows the tile.
    for (std::uint32_t cell = 0; cell < 48; ++cell)
        for (std::uint32_t row = 0; row < 512; row += 37)
        {
            unsigned char const* shown =
                grid.pixels.data() + ((std::size_t(cell / 8) * 512 + row) * 4096 + std::size_t(cell % 8) * 512) * 3;
            EXPECT_EQ(std::memcmp(shown, alone.pixels.data() + std::size_t(row) * 512 * 3, 512 * 3), 0)
                << "cell " << cell << " row " << row;
        }
}

// Copies of a slice segment decode the picture again: copies at its address 0 are out of order, and copies at rising
// addresses, or in pictures that start again, reach beyond what an item may work (alone, FileWorkFloor pixels here;
// as one of a grid's 256 tiles, its part of the floor), alone or spread over the tiles of a grid.
TEST(HeicOnePicture, CopiesOfSliceSegmentsStayRefused)
{
    std::size_t const copies = YLimits::MaxItemSliceSegments - 1;
    // 2048 x 2048 and 512 x 512 in blocks of 64 (1024 and 64 of them), without wavefronts.
    HevcItemParts const large = testsupport::CodedPicture({2048, 2048, "color=c=blue", "yuvj420p"}, "wpp=0");
    HevcItemParts const small = testsupport::CodedPicture({512, 512, "color=c=blue", "yuvj420p"}, "wpp=0");
    std::string const reach = "slice segments reach too far - unit ";
    std::uint64_t const alone = YHeicItemStream::IItemWork(2048 * 2048).Most();
    std::uint64_t const tile = YHeicItemStream::IItemWork(512 * 512, 256).Most();
    ASSERT_EQ(alone, YLimits::FileWorkFloor);
    auto const grid = [](HevcItemParts const& tile) {
        return testsupport::HeifGrid{16, 16, 8192, 8192, 512, 512, 1, std::vector<std::uint32_t>(256, 1), 2}
            .Build(tile)
            .Build();
    };
    struct Case
    {
        char const* name;
        Bytes file;
        std::string line;
        std::uint64_t most; // what the refused item may work, for reach
    } const cases[] = {
        {"copies at address 0", File(WithSliceSegmentCopies(large, std::vector<int>(copies, 0)), 2048, 2048, false),
         "slice segment out of order - unit 6 - address 0", 0},
        {"copies at rising addresses",
         File(WithSliceSegmentCopies(large, testsupport::RisingAddresses(1, int(copies))), 2048, 2048, false), reach,
         alone},
        {"pictures that start again",
         File(WithSliceSegmentCopies(large, testsupport::PicturesStartingAgain(int(copies) / 2, copies)), 2048, 2048,
              false),
         reach, alone},
        {"a 16 x 16 grid of tiles of copies at address 0",
         grid(WithSliceSegmentCopies(small, std::vector<int>(copies, 0))),
         "slice segment out of order - unit 6 - address 0", 0},
        {"a 16 x 16 grid of tiles of pictures that start again",
         grid(WithSliceSegmentCopies(small, testsupport::PicturesStartingAgain(63, copies))), reach, tile},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Roads const r = ExpectRefused(c.file, c.line);
        if (c.line == reach)
        {
            EXPECT_TRUE(r.Logged(" - at most " + std::to_string(c.most) + " pixels for the item")) << r.log;
        }
    }
}

namespace
{
// Both roads with the model's worker pool given at most `threads` threads (none: as many as it asks for).
Roads BothRoads(Bytes const& file, unsigned long long threads)
{
    if (threads == ~0ull)
        return BothRoads(file);
    testsupport::ThreadStartLimit const limit(threads);
    return BothRoads(file);
}
} // namespace

// What an item's decode may work beyond its picture is fixed from its request before the first unit is walked: an
// item alone may work YLimits::FileWorkFloor, each tile of a 2 x 2 grid a quarter of it (more than its factor's worth
// of its picture here). So a grid gives one answer whatever the worker pool's threads, tiles within their part
// decoding and tiles beyond it refused, while such a tile alone decodes. The tiles' parameter sets code 2048 x 2048,
// their slices a 64 x 64 picture: each segment decodes one block, while the walk counts its reach to the end of the
// 2048 x 2048 picture.
TEST(HeicOnePicture, EachItemWorksWithinItsPartOfTheRequest)
{
    std::uint64_t const picture = 2048 * 2048;
    std::uint64_t const alone = YHeicItemStream::IItemWork(picture).Most();
    std::uint64_t const part = YHeicItemStream::IItemWork(picture, 4).Most();
    ASSERT_EQ(part, YLimits::FileWorkFloor / 4);
    // The most copies within the part (in blocks of 64); one more is within what the item may work alone.
    int const within = testsupport::RisingCopiesWithin(2048, 64, part);
    ASSERT_LT(within, testsupport::RisingCopiesWithin(2048, 64, alone));
    HevcItemParts const blocks = testsupport::ResizeParameterSets(
        testsupport::CodedPicture({64, 64, "testsrc", "yuvj420p"}, "wpp=0"), 2048, 2048, 2048, 2048);
    HevcItemParts const fits = WithSliceSegmentCopies(blocks, testsupport::RisingAddresses(1, within));
    HevcItemParts const passes = WithSliceSegmentCopies(blocks, testsupport::RisingAddresses(1, within + 1));
    std::string const refused = " - at most " + std::to_string(part) + " pixels for the item";
    for (unsigned long long threads : {0ull, 2ull, ~0ull})
    {
        SCOPED_TRACE(threads);
        // Pixels no segment decodes are left as the decoder's frame held them: only the answers are compared.
        Roads const fitting = BothRoads(File(fits, 2048, 2048, true), threads);
        EXPECT_TRUE(fitting.decoded[0] && fitting.decoded[1] && fitting.exported) << fitting.log;
        Roads const past = BothRoads(File(passes, 2048, 2048, true), threads);
        EXPECT_FALSE(past.decoded[0] || past.decoded[1] || past.exported);
        EXPECT_TRUE(past.Logged("slice segments reach too far - unit ")) << past.log;
        EXPECT_TRUE(past.Logged(refused)) << past.log;
        EXPECT_FALSE(past.Logged("CHPTR - FAILED")) << past.log;
    }
    Roads const single = BothRoads(File(passes, 2048, 2048, false));
    EXPECT_TRUE(single.decoded[0] && single.decoded[1] && single.exported) << single.log;
}
