// An image item codes one picture that needs nothing outside the item. On both roads (the imaging decoder's picture
// and the export), alone and as the tiles of a grid: slices that name references, floods of SEI messages, entry
// points beyond what the picture has, tile grids of parameter sets no slice names, and copies of slice segments are
// refused before FFmpeg decodes anything; film grain is never laid over the picture; honest pictures of many slices
// decode as their slices decode alone.
#include "YGfx/YHeic.h"

#include "HeifWriter.h"
#include "HevcFixture.h"
#include "HevcPcm.h"
#include "LogCapture.h"
#include "PhotoFixtures.h"
#include "YMedia/YFFmpeg/YFFmpeg.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YHeicItemStream.h"
#include "YGfx/YImage.h"
#include "YLimits.h"

#include <gtest/gtest.h>

#include <algorithm>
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
// or not: every PPS is held to the level's tiles and to its picture, and its tables are counted against the item's
// (a PPS costs its SPS's picture, in pixels, against YLimits::MaxItemPictureSetTables pictures of the largest the
// item may code).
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

namespace
{
// 64 x 48 in blocks of 16 (4 x 3 of them), without wavefronts.
HevcItemParts Blocks16()
{
    return testsupport::CodedPicture({64, 48, "testsrc", "yuvj420p"}, "ctu=16:wpp=0");
}

// What the thumbnail road makes of a 64 x 48 picture whose thumbnail item is the parts, declared 64 x 48: the
// picture decodes, the thumbnail as it would alone; the log of the thumbnail's decode.
struct ThumbnailRoad
{
    bool picture = false;
    bool thumbnail = false;
    bool exported = false;
    std::wstring log;

    bool Logged(std::string const& fragment) const
    {
        return log.find(std::wstring(fragment.begin(), fragment.end())) != std::wstring::npos;
    }
};

ThumbnailRoad AsThumbnail(HevcItemParts const& parts)
{
    HeifFile f;
    f.items.push_back(testsupport::PictureItem(f, 1, Bars(), 64, 48));
    f.items.push_back(testsupport::PictureItem(f, 2, parts, 64, 48));
    f.references.push_back({"thmb", 2, {1}});
    ThumbnailRoad r;
    YHeic heic;
    if (testsupport::ReadBytes(heic, f.Build()) != 1)
    {
        ADD_FAILURE() << "the file does not read";
        return r;
    }
    YImage image;
    r.picture = heic.GetImage(image, true, true);
    testsupport::LogCapture capture;
    YImage thumb;
    r.thumbnail = heic.GetThumb(thumb, true, true);
    r.log = capture.Text();
    YMemoryBuffer out;
    r.exported = heic.SaveToJPEG(out, 92, true);
    return r;
}

// The item whose hvcC holds its VPS, an SPS of id 1 for a width x height picture and a PPS of id 1 naming it, and
// whose own SPS and PPS (of ids 0) stand in front of its units: the hvcC declares one picture, the sets its slices
// name code another.
HevcItemParts RecordDeclaring(HevcItemParts const& parts, std::uint32_t width, std::uint32_t height)
{
    std::vector<Bytes> record, units;
    for (Bytes const& set : testsupport::RecordUnits(parts))
        (((set[0] >> 1) & 63u) == 32 ? record : units).push_back(set);
    record.push_back(testsupport::SequenceSet(parts, 1, width, height));
    record.push_back(testsupport::TiledPictureSet(parts, 1, 1, 1, 1));
    for (Bytes const& unit : testsupport::ItemUnits(parts))
        units.push_back(unit);
    return testsupport::WithItemUnits(testsupport::WithRecordUnits(parts, record), units);
}
} // namespace

// The decoder decodes each slice segment from where it begins to where its data ends or the picture does, and its slice
// call is the bridge's: it runs the segments the walk found, each from where the walk says it begins, and refuses a
// segment that begins at a block already decoded and any segment once the picture's blocks are all decoded; the decode
// then fails. So a segment of no data at QP 0, which decodes from its address to the picture's end at the dearest a
// block can be, and copies of it or of the encoder's own segment, cost one picture's work at most: refused at the
// second segment, on both roads, alone, in a grid and as the thumbnail. Segments that each decode their own blocks
// deliver the picture; a copy at the same address is out of order for the walk.
TEST(HeicOnePicture, EverySegmentDecodesBlocksOfItsOwn)
{
    HevcItemParts const blocks = Blocks16();
    // The encoder's segment in a picture of twice its rows: it decodes the upper half and ends there.
    HevcItemParts const half = testsupport::ResizeParameterSets(blocks, 64, 96, 64, 96);
    std::string const after = "CHPTR - FAILED - execute - slice segment after the picture's last block - segment 2";
    std::string const inside = "CHPTR - FAILED - execute - slice segment at a block already decoded - segment 2";
    struct Case
    {
        char const* name;
        HevcItemParts parts;
        std::uint32_t height;
        std::string line; // empty: decodes
    } const cases[] = {
        {"a segment of no data", testsupport::WithNoDataSegments(blocks, {}), 48, ""},
        {"a segment of no data and copies at rising addresses",
         testsupport::WithNoDataSegments(blocks, testsupport::RisingAddresses(1, 11)), 48, after},
        {"the encoder's segment and copies of no data at rising addresses",
         testsupport::WithNoDataSegments(blocks, testsupport::RisingAddresses(1, 11), 0, true), 48, after},
        {"a segment that begins inside the blocks the one before decoded", WithSliceSegmentCopies(half, {6}), 96,
         inside},
        {"a segment that begins where the one before ended", WithSliceSegmentCopies(half, {12}), 96, ""},
        {"a copy at the same address", WithSliceSegmentCopies(blocks, {0}), 48,
         "slice segment out of order - unit 6 - address 0"},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (bool grid : {false, true})
        {
            SCOPED_TRACE(grid ? "in a grid" : "alone");
            Roads const r = BothRoads(File(c.parts, 64, c.height, grid));
            bool const decodes = c.line.empty();
            EXPECT_EQ(r.decoded[0], decodes);
            EXPECT_EQ(r.decoded[1], decodes);
            EXPECT_EQ(r.exported, decodes);
            if (decodes)
            {
                EXPECT_FALSE(r.Logged("FAILED")) << r.log;
            }
            else
            {
                EXPECT_TRUE(r.Logged(c.line)) << r.log;
            }
        }
        if (c.height != 48)
            continue;
        ThumbnailRoad const t = AsThumbnail(c.parts);
        EXPECT_TRUE(t.picture);
        EXPECT_TRUE(t.exported);
        EXPECT_EQ(t.thumbnail, c.line.empty());
        if (!c.line.empty())
        {
            EXPECT_TRUE(t.Logged(c.line)) << t.log;
        }
    }
}

// A picture its item declares that its own parameter sets do not code is refused before the decoder runs: an hvcC
// whose sets declare 2048 x 2048 while the sets its slices name, carried among its units, code 64 x 48, alone, in a
// grid and as the thumbnail; an ispe other than what the sets code, for a picture alone (a grid places its tiles by
// the size their hvcC declares). Both roads.
TEST(HeicOnePicture, ADeclaredPictureTheSetsDoNotCodeIsRefusedBeforeTheDecoder)
{
    HevcItemParts const blocks = Blocks16();
    HevcItemParts const declaring = RecordDeclaring(blocks, 2048, 2048);
    std::string const line = "Decode HEIC image item - FAILED - decoded size differs from the declared size - 64x48";
    struct Case
    {
        char const* name;
        HevcItemParts parts;
        std::uint32_t width, height;
        bool grid;
    } const cases[] = {
        {"an hvcC declaring 2048 x 2048", declaring, 2048, 2048, true},
        {"an ispe of 96 x 48", blocks, 96, 48, false},
        {"an ispe of 64 x 32", blocks, 64, 32, false},
    };
    for (Case const& c : cases)
        for (bool grid : c.grid ? std::vector<bool>{false, true} : std::vector<bool>{false})
        {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(grid ? "in a grid" : "alone");
            Roads const r = ExpectRefused(File(c.parts, c.width, c.height, grid), line);
            if (!grid)
            {
                YHeic heic;
                ASSERT_EQ(testsupport::ReadBytes(heic, File(c.parts, c.width, c.height, false)), 1);
                YImage image;
                EXPECT_FALSE(heic.GetImage(image, true, false));
                EXPECT_EQ(YFFmpeg::SegmentWorkOfLastDecode().m_Calls, 0u);
                EXPECT_EQ(YFFmpeg::FramesAskedByLastDecode(), 0u);
            }
        }
    // The same 64 x 48 stream behind an hvcC of its own sets decodes.
    ExpectDecoded(File(RecordDeclaring(blocks, 64, 48), 64, 48, false));
    ThumbnailRoad const t = AsThumbnail(declaring);
    EXPECT_TRUE(t.picture && t.exported && !t.thumbnail);
}

// FFmpeg reads the zero bytes in front of 00 00 01 E0 as the data of the unit before them, which the walk reads
// without: a unit that begins with E0 behind another is refused, in front of the item's units or among them.
TEST(HeicOnePicture, AUnitBeginningE0BehindAnotherIsRefused)
{
    HevcItemParts const blocks = Blocks16();
    Bytes const e0 = {0xE0, 0x01, 0x80};
    std::vector<Bytes> units = testsupport::ItemUnits(blocks);
    std::vector<Bytes> among = units;
    among.insert(among.end() - 1, e0);
    ExpectEach({
        {"in front of the item's units", UnitsInFront(blocks, e0, 1),
         "NAL unit makes the decoder read the zero bytes in front of it - unit 4"},
        {"among them", testsupport::WithItemUnits(blocks, among),
         "NAL unit makes the decoder read the zero bytes in front of it - unit " + std::to_string(3 + units.size())},
    });
}

namespace
{
// Raster addresses of `count` slices of a picture of `blocks` blocks beginning at uneven places: the first at 0, the
// others spread by a stride that is no divisor of a row.
std::vector<std::uint32_t> UnevenStarts(std::uint32_t blocks, std::uint32_t count)
{
    std::vector<std::uint32_t> starts;
    for (std::uint32_t k = 0; k < count; ++k)
        starts.push_back(static_cast<std::uint32_t>((std::uint64_t(k) * blocks + k * k % 7) / count));
    return starts;
}

std::vector<std::uint32_t> RowStarts(std::uint32_t across, std::uint32_t rows)
{
    std::vector<std::uint32_t> starts;
    for (std::uint32_t row = 0; row < rows; ++row)
        starts.push_back(row * across);
    return starts;
}
} // namespace

// Legal pictures of many slice segments decode on both roads, alone and in a grid, at the pixels of the same picture
// in one segment: every block coded as PCM samples, so each shape decodes to the same picture only when every block
// is decoded, once, from its own segment. 600 slices of a row of blocks each, a slice and 599 dependent segments, 45
// slices that begin anywhere in a row, one slice a tile over 20 x 22 tiles.
TEST(HeicOnePicture, LegalShapesOfManySegmentsDecodeEveryBlock)
{
    using testsupport::PcmPicture;
    using testsupport::PcmSlices;
    struct Case
    {
        char const* name;
        testsupport::PcmLayout layout;
    } const cases[] = {
        {"600 slices of a row each", PcmSlices(256, 9600, RowStarts(16, 600))},
        {"a slice and 599 dependent segments", PcmSlices(256, 9600, RowStarts(16, 600), true)},
        {"45 slices beginning anywhere", PcmSlices(512, 512, UnevenStarts(32 * 32, 45))},
        {"a slice a tile over 20 x 22 tiles", testsupport::PcmTileSlices(640, 704, 20, 22)},
        {"slices and dependent segments over 4 x 3 tiles of uneven sizes",
         [] {
             testsupport::PcmLayout l = testsupport::PcmTileSlices(256, 192, 4, 3);
             l.columns = {1, 7, 3, 5};
             l.rows = {5, 1, 6};
             // Tiles begin at blocks 0, 1, 8, 11, 80, 81, 88, 91, 96, 97, 104 and 107; segments within them at
             // 36, 144 and 141. A dependent segment that begins a tile starts from the contexts' initial states.
             l.segments = {{0, false},  {1, false},  {36, true},  {8, true},    {11, false},
                           {80, false}, {81, true},  {88, false}, {91, true},   {96, false},
                           {144, true}, {97, false}, {104, true}, {107, false}, {141, true}};
             return l;
         }()},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        testsupport::PcmLayout whole;
        whole.width = c.layout.width;
        whole.height = c.layout.height;
        Picture const reference = ExpectDecoded(File(PcmPicture(whole), whole.width, whole.height, false));
        ASSERT_EQ(reference.width, whole.width);
        HevcItemParts const parts = PcmPicture(c.layout);
        EXPECT_TRUE(ExpectDecoded(File(parts, whole.width, whole.height, false)) == reference);
        Picture const grid = ExpectDecoded(File(parts, whole.width, whole.height, true));
        EXPECT_EQ(grid.width, 2 * whole.width);
    }
}

// A conformance window that cuts columns on the left is cut whole, by a few chroma samples (which FFmpeg would leave
// in the frame, its rows then off their alignment) as by many, alone or with other sides, in every chroma format and
// depth. Declared as the window, or as the coded picture with a clean aperture of the window (as phones declare what
// their streams crop), the picture shows on both roads what its twin shows, the same stream without the window cropped
// by that aperture alone: the same pixels and the same JPEG. A grid of such tiles shows them in every cell. Declared as
// the coded picture alone, it is refused before the decoder runs, as a window cutting on the right is.
TEST(HeicOnePicture, AWindowCuttingColumnsOnTheLeftIsCutWhole)
{
    using testsupport::WindowDeclared;
    struct Case
    {
        char const* format;
        testsupport::ConformanceWindow window;
    } const cases[] = {
        {"yuv444p", {1, 0, 0, 0}},     {"yuv444p", {8, 3, 2, 5}}, {"yuv444p", {40, 0, 0, 0}},
        {"yuv420p", {1, 0, 0, 0}},     {"yuv420p", {8, 0, 1, 2}}, {"yuv420p", {3, 5, 0, 0}},
        {"yuv422p", {3, 1, 0, 0}},     {"gray", {5, 0, 0, 0}},    {"yuv420p10le", {4, 2, 0, 0}},
        {"yuv444p10le", {7, 0, 1, 0}},
    };
    for (Case const& c : cases)
    {
        testsupport::ConformanceWindow const& w = c.window;
        SCOPED_TRACE(std::string(c.format) + " window " + std::to_string(w.left) + " " + std::to_string(w.right) + " " +
                     std::to_string(w.top) + " " + std::to_string(w.bottom));
        std::uint32_t width = 0, height = 0;
        testsupport::WindowSize(c.format, w, width, height);
        Roads const twin = BothRoads(testsupport::WindowedPicture(c.format, w, WindowDeclared::ApertureAlone));
        ASSERT_TRUE(twin.decoded[1] && twin.exported) << twin.log;
        ASSERT_EQ(twin.image[1].width, width);
        ASSERT_EQ(twin.image[1].height, height);
        for (WindowDeclared how : {WindowDeclared::Window, WindowDeclared::CodedWithAperture})
        {
            SCOPED_TRACE(how == WindowDeclared::Window ? "declared as the window" : "declared with an aperture");
            Roads const r = BothRoads(testsupport::WindowedPicture(c.format, w, how));
            EXPECT_TRUE(r.decoded[0] && r.decoded[1] && r.exported) << r.log;
            EXPECT_TRUE(r.image[0] == twin.image[1]);
            EXPECT_TRUE(r.image[1] == twin.image[1]);
            EXPECT_EQ(r.jpeg, twin.jpeg);
        }
        HevcItemParts const windowed =
            testsupport::WithConformanceWindow(testsupport::CodedPicture({64, 48, "testsrc", c.format}, ""), w);
        Picture const grid = ExpectDecoded(File(windowed, width, height, true));
        ASSERT_EQ(grid.width, 2 * width);
        ASSERT_EQ(grid.height, 2 * height);
        std::size_t const row = std::size_t(width) * 3;
        for (std::uint32_t y = 0; y < grid.height; ++y)
            for (std::uint32_t x : {0u, width})
            {
                unsigned char const* cell = grid.pixels.data() + (std::size_t(y) * grid.width + x) * 3;
                unsigned char const* shown = twin.image[1].pixels.data() + (y % height) * row;
                ASSERT_TRUE(std::equal(shown, shown + row, cell)) << "row " << y << ", column " << x;
            }
        ExpectRefused(testsupport::WindowedPicture(c.format, w, WindowDeclared::Coded),
                      "Decode HEIC image item - FAILED - decoded size differs from the declared size - " +
                          std::to_string(width) + "x" + std::to_string(height) + " - declared - 64x48");
    }
}

// A clean aperture of the window's size standing elsewhere than the window (a column or a whole side away, the window
// cutting on the left, on the right, at the top or at the bottom) is cut from the coded picture: both roads show, as
// their own pictures and in the JPEG, what its twin shows, the same stream without the window cropped by that
// aperture alone, and not what the window shows. Standing on the window, the picture shows what its twin shows, as
// before. A coded picture that does not hold the aperture, or is not the picture declared, is refused before the
// decoder runs.
TEST(HeicOnePicture, AnApertureOfTheWindowsSizeElsewhereIsCutFromTheCodedPicture)
{
    using testsupport::WindowDeclared;
    struct Case
    {
        char const* format;
        testsupport::ConformanceWindow window;
        // Where the aperture stands, in pixels.
        std::uint32_t left, top;
    } const cases[] = {
        {"yuv444p", {1, 0, 0, 0}, 0, 0}, {"yuv420p", {4, 0, 0, 0}, 0, 0}, {"yuv420p", {0, 4, 0, 0}, 8, 0},
        {"yuv444p", {0, 1, 0, 0}, 1, 0}, {"yuv444p", {3, 5, 0, 0}, 4, 0}, {"yuv420p", {0, 0, 1, 0}, 0, 0},
        {"yuv420p", {0, 0, 0, 2}, 0, 2}, {"yuv444p", {2, 1, 3, 0}, 1, 2}, {"yuv420p10le", {2, 0, 0, 0}, 0, 0},
    };
    for (Case const& c : cases)
    {
        testsupport::ConformanceWindow const& w = c.window;
        SCOPED_TRACE(std::string(c.format) + " window " + std::to_string(w.left) + " " + std::to_string(w.right) + " " +
                     std::to_string(w.top) + " " + std::to_string(w.bottom) + ", aperture at " +
                     std::to_string(c.left) + "," + std::to_string(c.top));
        std::uint32_t width = 0, height = 0;
        testsupport::WindowSize(c.format, w, width, height);
        Roads const twin =
            BothRoads(testsupport::WindowedPictureWithApertureAt(c.format, w, c.left, c.top, "testsrc", false));
        ASSERT_TRUE(twin.decoded[1] && twin.exported) << twin.log;
        ASSERT_EQ(twin.image[1].width, width);
        ASSERT_EQ(twin.image[1].height, height);
        Roads const itsTwin = BothRoads(testsupport::WindowedPicture(c.format, w, WindowDeclared::ApertureAlone));
        // The same stream on the window, then elsewhere: a decoder kept from the one is not the other's.
        Roads const onTheWindow =
            BothRoads(testsupport::WindowedPicture(c.format, w, WindowDeclared::CodedWithAperture));
        Roads const r = BothRoads(testsupport::WindowedPictureWithApertureAt(c.format, w, c.left, c.top));
        EXPECT_TRUE(r.decoded[0] && r.decoded[1] && r.exported) << r.log;
        EXPECT_FALSE(r.Logged("FAILED")) << r.log;
        EXPECT_TRUE(r.image[0] == twin.image[1]);
        EXPECT_TRUE(r.image[1] == twin.image[1]);
        EXPECT_EQ(r.jpeg, twin.jpeg);
        EXPECT_TRUE(onTheWindow.decoded[0] && onTheWindow.decoded[1] && onTheWindow.exported) << onTheWindow.log;
        EXPECT_TRUE(onTheWindow.image[0] == itsTwin.image[1]);
        EXPECT_TRUE(onTheWindow.image[1] == itsTwin.image[1]);
        EXPECT_EQ(onTheWindow.jpeg, itsTwin.jpeg);
        EXPECT_FALSE(onTheWindow.image[1] == twin.image[1]) << "the window shows other pixels than the aperture";
    }

    // Coded 56 x 48 in 4:4:4, its window cutting 2 columns on the left; declared 64 x 48 with a clean aperture of the
    // window's size 8 columns in, which reaches beyond the coded picture. Coded 64 x 48, its window cutting 8
    // columns on the left; declared 60 x 48 with the aperture at the left edge: the coded picture is not the one
    // declared.
    struct Refused
    {
        int codedWidth;
        testsupport::ConformanceWindow window;
        std::uint32_t declaredWidth, left;
        char const* line;
    } const refused[] = {
        {56, {2, 0, 0, 0}, 64, 8, "clean aperture outside the decoded picture - 54x48 at 8,0 - decoded - 54x48 at 2,0"},
        {64, {8, 0, 0, 0}, 60, 0, "decoded size differs from the declared size - 64x48 - declared - 60x48"},
    };
    for (Refused const& c : refused)
    {
        SCOPED_TRACE(c.line);
        std::uint32_t const width = static_cast<std::uint32_t>(c.codedWidth) - c.window.left - c.window.right;
        HeifFile f;
        f.items.push_back(testsupport::PictureItem(
            f, 1,
            testsupport::WithConformanceWindow(testsupport::CodedPicture({c.codedWidth, 48, "testsrc", "yuv444p"}, ""),
                                               c.window),
            c.declaredWidth, 48));
        f.items.back().properties.push_back(
            f.AddProperty(testsupport::Clap(width, 48, c.declaredWidth, 48, c.left, 0)));
        ExpectRefused(f.Build(), std::string("Decode HEIC image item - FAILED - ") + c.line);
    }
}
