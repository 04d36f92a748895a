#include "YMedia/YFFmpeg/YFFmpeg.h"

#include "HevcFixture.h"
#include "HevcPcm.h"
#include "LogCapture.h"
#include "YLimits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using testsupport::Bytes;

namespace
{
struct Decoded
{
    bool ok = false;
    YFFmpeg::IFrameInfo info;
    Bytes pixels;
};

Decoded Decode(Bytes const& stream, YFFmpeg::ISegmentPlan const* segments = nullptr)
{
    Decoded d;
    YFFmpeg::IPixelSink const sink = [&d](unsigned char const* rows, unsigned long long stride, long long width,
                                          long long height) {
        for (long long y = 0; y < height; ++y)
            d.pixels.insert(d.pixels.end(), rows + y * stride, rows + y * stride + width * 3);
        return true;
    };
    d.ok = YFFmpeg::ConvertHEICPacketToPixels(
        stream.size(),
        [&stream](unsigned char* data) {
            std::copy(stream.begin(), stream.end(), data);
            return true;
        },
        YFFmpeg::IE_PF_BGR24, d.info, sink, 0, segments);
    return d;
}

// The units of an Annex-B stream, each from its 00 00 01 to the next one.
std::vector<Bytes> Units(Bytes const& s)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 3 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1)
            starts.push_back(i);
    starts.push_back(s.size());
    std::vector<Bytes> units;
    for (std::size_t k = 0; k + 1 < starts.size(); ++k)
        units.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                           s.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]));
    return units;
}

Bytes Join(std::vector<Bytes> const& units)
{
    Bytes out;
    for (auto const& unit : units)
        out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

unsigned TypeOf(Bytes const& unit)
{
    return (unit[3] >> 1) & 63;
}

// The unit with its nuh_layer_id changed.
Bytes InLayer(Bytes unit, unsigned layer)
{
    unit[3] = static_cast<unsigned char>((unit[3] & 0xFE) | (layer >> 5));
    unit[4] = static_cast<unsigned char>(((layer & 31) << 3) | (unit[4] & 7));
    return unit;
}

// The first unit of a type.
Bytes UnitOf(Bytes const& stream, unsigned type)
{
    for (auto const& unit : Units(stream))
        if (TypeOf(unit) == type)
            return unit;
    return {};
}

// The stream's units with the first of a type replaced (an empty replacement drops it).
Bytes Replaced(Bytes const& stream, unsigned type, Bytes const& replacement)
{
    std::vector<Bytes> units = Units(stream);
    for (auto it = units.begin(); it != units.end(); ++it)
        if (TypeOf(*it) == type)
        {
            if (replacement.empty())
                units.erase(it);
            else
                *it = replacement;
            break;
        }
    return Join(units);
}

Bytes Picture(int size, std::string const& source = "testsrc")
{
    return testsupport::MakeHevcStream({size, size, source, "yuvj420p"});
}

// The plan of a picture libx265 codes in one slice segment of blocks of 64: only a planned picture leaves a decoder
// kept for the next stream of its sets.
YFFmpeg::ISegmentPlan OneSegment(int width, int height)
{
    return {static_cast<unsigned long long>((width + 63) / 64) * static_cast<unsigned long long>((height + 63) / 64),
            {0}};
}
YFFmpeg::ISegmentPlan const kOneBlock = OneSegment(64, 64);

class KeptDecoder : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(YFFmpeg::Load()); }
};
} // namespace

TEST_F(KeptDecoder, RenumberedParameterSetsDecodeAsBefore)
{
    Bytes const stream = Picture(64);
    EXPECT_EQ(testsupport::RenumberParameterSets(stream, 0, 0), stream) << "x265 numbers its sets 0";
    Bytes const renumbered = testsupport::RenumberParameterSets(stream, 5, 5);
    ASSERT_NE(renumbered, stream);
    Decoded const a = Decode(stream);
    Decoded const b = Decode(renumbered);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(b.info.width, 64);
    EXPECT_EQ(b.pixels, a.pixels);
}

TEST_F(KeptDecoder, ParameterSetsOfAnEarlierPictureAreNotLent)
{
    // A picture whose SPS has id 1, then a smaller one that carries SPS id 0 but whose PPS names SPS id 1.
    Bytes const large = testsupport::RenumberParameterSets(Picture(128, "color=c=red"), 1, 1);
    Bytes const small = testsupport::RenumberParameterSets(Picture(64), 0, 1);
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        Decoded const first = Decode(large);
        ASSERT_TRUE(first.ok);
        ASSERT_EQ(first.info.width, 128);
        testsupport::LogCapture capture;
        Decoded const second = Decode(small);
        EXPECT_FALSE(second.ok) << second.info.width << "x" << second.info.height;
        EXPECT_TRUE(second.pixels.empty());
        EXPECT_TRUE(capture.Contains("CHPTR - FAILED - decode frame"));
    }
    // The same picture naming its own SPS still decodes, at its own size, after the large one.
    ASSERT_TRUE(Decode(large).ok);
    Decoded const own = Decode(testsupport::RenumberParameterSets(Picture(64), 0, 0));
    ASSERT_TRUE(own.ok);
    EXPECT_EQ(own.info.width, 64);
    EXPECT_EQ(own.info.height, 64);
}

TEST_F(KeptDecoder, ReusedOnlyForTheSameParameterSets)
{
    Bytes const base = Picture(64);
    Bytes const vps = UnitOf(base, 32), sps = UnitOf(base, 33), pps = UnitOf(base, 34);
    Bytes const other = Picture(64, "color=c=blue");
    Bytes const withTrailingPPS = Join({base, pps});
    Bytes const withLayerSPS =
        Join({vps, sps, InLayer(sps, 1), pps, Replaced(Replaced(Replaced(base, 32, {}), 33, {}), 34, {})});
    struct Case
    {
        char const* name;
        Bytes stream;
        bool reused;
    } const cases[] = {
        {"the same stream", base, true},
        {"another picture coded alike", other, true},
        {"its SPS renumbered", testsupport::RenumberParameterSets(base, 1, 1), false},
        {"its PPS repeated behind the picture", withTrailingPPS, false},
        {"an SPS of layer 1 besides", withLayerSPS, false},
        {"its sets twice", Join({vps, sps, pps, base}), false},
    };
    ASSERT_EQ(UnitOf(other, 33), sps) << "the fixture's pictures share their sets";
    Decoded const expected = Decode(base, &kOneBlock);
    ASSERT_TRUE(expected.ok);
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The first decode leaves a decoder for the base stream's sets; the second may reuse it.
        ASSERT_TRUE(Decode(base, &kOneBlock).ok);
        unsigned long long const before = YFFmpeg::KeptDecoderUses();
        Decoded const d = Decode(c.stream, &kOneBlock);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(YFFmpeg::KeptDecoderUses() - before, c.reused ? 1u : 0u);
        EXPECT_EQ(d.info.width, 64);
        if (c.stream != other)
        {
            EXPECT_EQ(d.pixels, expected.pixels);
        }
    }
}

TEST_F(KeptDecoder, ADecoderServesMatchingPicturesInARow)
{
    Bytes const stream = Picture(96);
    YFFmpeg::ISegmentPlan const plan = OneSegment(96, 96);
    Decoded const first = Decode(stream, &plan);
    ASSERT_TRUE(first.ok);
    unsigned long long const before = YFFmpeg::KeptDecoderUses();
    for (int i = 0; i < 4; ++i)
    {
        Decoded const again = Decode(stream, &plan);
        ASSERT_TRUE(again.ok);
        EXPECT_EQ(again.pixels, first.pixels);
    }
    EXPECT_EQ(YFFmpeg::KeptDecoderUses() - before, 4u);
}

TEST_F(KeptDecoder, SetsTooLargeToRememberLeaveNoDecoder)
{
    // The picture's PPS repeated until its sets are just within, or just beyond, what a kept decoder remembers. The
    // PPS is padded with zeros (which a decoder drops from a unit's end, and the record keeps), so that its copies
    // reach that size within the units a kept decoder's stream may hold.
    Bytes const base = Picture(64);
    std::vector<Bytes> units = Units(base);
    Bytes pps = UnitOf(base, 34);
    pps.insert(pps.end(), 100, 0);
    std::size_t setBytes = 0;
    for (auto const& unit : units)
        if (TypeOf(unit) >= 32 && TypeOf(unit) <= 34)
            setBytes += unit.size() - 3 + 4; // without the start code, with the record's length
    std::size_t const copies = (YLimits::MaxKeptParameterSetBytes - setBytes) / (pps.size() - 3 + 4);
    ASSERT_LT(copies + units.size(), YLimits::MaxItemUnits);
    for (std::size_t extra : {copies, copies + 1})
    {
        SCOPED_TRACE(extra);
        std::vector<Bytes> stream = units;
        auto const at = std::find_if(stream.begin(), stream.end(), [](Bytes const& u) { return TypeOf(u) == 34; });
        stream.insert(at, extra, pps);
        Bytes const packet = Join(stream);
        ASSERT_TRUE(Decode(packet, &kOneBlock).ok);
        unsigned long long const before = YFFmpeg::KeptDecoderUses();
        ASSERT_TRUE(Decode(packet, &kOneBlock).ok);
        EXPECT_EQ(YFFmpeg::KeptDecoderUses() - before, extra == copies ? 1u : 0u);
    }
}

TEST_F(KeptDecoder, NoDecoderIsKeptAfterAPacketOfManyUnitsOrBytes)
{
    // A decoder keeps tables for every unit of its packets, and a buffer of its largest packet's size. The picture
    // behind access unit delimiters until its stream holds as many units as an item may, or one more; and followed
    // by a filler unit until its packet is as large as a kept decoder's may be, or a byte larger.
    Bytes const base = Picture(64);
    Bytes const delimiter = {0, 0, 1, 0x46, 0x01, 0x50};
    auto const delimited = [&](std::size_t units) {
        std::vector<Bytes> stream(units - Units(base).size(), delimiter);
        stream.push_back(base);
        return Join(stream);
    };
    auto const filled = [&](std::size_t bytes) {
        Bytes filler = {0, 0, 1, 38 << 1, 0x01};
        filler.insert(filler.end(), bytes - base.size() - filler.size() - 1, 0xFF);
        filler.push_back(0x80);
        return Join({base, filler});
    };
    struct Case
    {
        char const* name;
        Bytes stream;
        bool kept;
    } const cases[] = {
        {"units to the bound", delimited(YLimits::MaxItemUnits), true},
        {"one unit more", delimited(YLimits::MaxItemUnits + 1), false},
        {"a packet at the bound", filled(YLimits::MaxKeptDecoderPacketBytes), true},
        {"a byte more", filled(YLimits::MaxKeptDecoderPacketBytes + 1), false},
    };
    Decoded const expected = Decode(base, &kOneBlock);
    ASSERT_TRUE(expected.ok);
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Decoded const first = Decode(c.stream, &kOneBlock);
        ASSERT_TRUE(first.ok);
        EXPECT_EQ(first.pixels, expected.pixels);
        unsigned long long const before = YFFmpeg::KeptDecoderUses();
        ASSERT_TRUE(Decode(c.stream, &kOneBlock).ok);
        EXPECT_EQ(YFFmpeg::KeptDecoderUses() - before, c.kept ? 1u : 0u);
    }
}

TEST_F(KeptDecoder, SelfContainedMeansBaseLayerSetsBeforeThePicture)
{
    Bytes const base = Picture(64);
    Bytes const vps = UnitOf(base, 32), sps = UnitOf(base, 33), pps = UnitOf(base, 34);
    Bytes const rest = Replaced(Replaced(Replaced(base, 32, {}), 33, {}), 34, {});
    Bytes const delimiter = {0, 0, 1, 0x46, 0x01, 0x50}; // access unit delimiter
    struct Case
    {
        char const* name;
        Bytes stream;
        bool expected;
    } const cases[] = {
        {"as coded", base, true},
        {"behind a delimiter", Join({delimiter, base}), true},
        {"a layer-1 SPS besides the base one", Join({vps, InLayer(sps, 1), sps, pps, rest}), true},
        {"the only SPS in layer 1", Join({vps, InLayer(sps, 1), pps, rest}), false},
        {"the only VPS in layer 1", Join({InLayer(vps, 1), sps, pps, rest}), false},
        {"the only PPS in layer 63", Join({vps, sps, InLayer(pps, 63), rest}), false},
        {"the PPS behind the picture", Join({vps, sps, rest, pps}), false},
        {"no SPS", Join({vps, pps, rest}), false},
        {"no units", {}, false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(YFFmpeg::CarriesParameterSets(c.stream.data(), c.stream.size()), c.expected) << c.name;
}

namespace
{
// The item's stream as its decoder receives it: its hvcC's parameter sets, then its units.
Bytes Stream(testsupport::HevcItemParts const& parts)
{
    std::vector<Bytes> units = testsupport::RecordUnits(parts);
    for (Bytes const& unit : testsupport::ItemUnits(parts))
        units.push_back(unit);
    return testsupport::JoinAnnexB(units);
}

testsupport::PictureReferences InHeader(unsigned unitType, unsigned before, bool used)
{
    testsupport::PictureReferences r;
    r.unitType = unitType;
    r.header = {before, 0, used};
    return r;
}
} // namespace

// Every frame the decoder makes comes through the bridge's count, which refuses any beyond the picture's own: a
// stream handed straight to the bridge whose slice names pictures it does not hold (for which FFmpeg makes up a frame
// each) fails at the first such frame, through a new decoder or a kept one, while the same picture naming none
// decodes with one frame.
TEST_F(KeptDecoder, FramesBeyondThePicturesAreRefused)
{
    testsupport::HevcItemParts const picture = testsupport::CodedPicture(64, 48, "testsrc");
    testsupport::PictureReferences bySpsIndex;
    bySpsIndex.inHeader = false;
    bySpsIndex.spsSets = {{15, 0, true}};
    testsupport::PictureReferences longTerm = InHeader(1, 0, true);
    longTerm.longTerm = 15;
    struct Case
    {
        char const* name;
        Bytes stream;
        bool decodes;
    } const cases[] = {
        {"the intra picture", Stream(picture), true},
        {"as TRAIL_R naming 15 earlier pictures", Stream(testsupport::WithReferences(picture, InHeader(1, 15, true))),
         false},
        {"as CRA naming 15 it does not use", Stream(testsupport::WithReferences(picture, InHeader(21, 15, false))),
         false},
        {"the SPS's set of 15 chosen by index", Stream(testsupport::WithReferences(picture, bySpsIndex)), false},
        {"15 long-term entries", Stream(testsupport::WithReferences(picture, longTerm)), false},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture capture;
        Decoded const d = Decode(c.stream, &kOneBlock);
        EXPECT_EQ(d.ok, c.decodes);
        EXPECT_EQ(YFFmpeg::FramesAskedByLastDecode(), c.decodes ? 1u : 2u);
        EXPECT_EQ(capture.Contains("CHPTR - FAILED - get buffer - frames beyond the picture's - at most 1"),
                  !c.decodes);
        EXPECT_EQ(capture.Contains("CHPTR - FAILED - decode frame - "), !c.decodes);
    }

    // A kept decoder counts each decode afresh: the picture again and again, then as TRAIL_R with its sets unchanged
    // (the kept decoder takes it), then the picture once more.
    Bytes const clean = Stream(picture);
    Bytes const naming = Stream(testsupport::WithReferences(picture, InHeader(1, 15, true)));
    ASSERT_EQ(UnitOf(naming, 33), UnitOf(clean, 33));
    ASSERT_TRUE(Decode(clean, &kOneBlock).ok);
    unsigned long long const before = YFFmpeg::KeptDecoderUses();
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE(Decode(clean, &kOneBlock).ok);
        EXPECT_EQ(YFFmpeg::FramesAskedByLastDecode(), 1u);
    }
    EXPECT_FALSE(Decode(naming, &kOneBlock).ok);
    EXPECT_EQ(YFFmpeg::FramesAskedByLastDecode(), 2u);
    EXPECT_EQ(YFFmpeg::KeptDecoderUses() - before, 4u);
    ASSERT_TRUE(Decode(clean, &kOneBlock).ok);
    EXPECT_EQ(YFFmpeg::FramesAskedByLastDecode(), 1u);
}

// The decoder's slice calls are the bridge's: with a plan of where the picture's slice segments begin, it runs each
// segment from there, and refuses a call beyond the plan's segments, a segment that would begin at a block already
// decoded, any segment once the picture's blocks are all decoded, and any after a segment that stopped where the plan
// says the next begins or before (the plan then disagrees with the decoder); the decode then fails. A segment that
// would begin beyond the blocks decoded is not run, nor any after it, and the picture ends there. A 64 x 48 picture
// in blocks of 16 (12 of them) in three slices of a row each (coded as PCM samples), the same without its middle
// slice, and a segment of no data with copies at rising addresses; through new decoders and kept ones, each decode
// counted afresh.
TEST_F(KeptDecoder, SliceCallsRunThePlansSegmentsAndNoMore)
{
    Bytes const sliced = testsupport::PcmStream(testsupport::PcmSlices(64, 48, {0, 4, 8}));
    std::vector<Bytes> units = Units(sliced);
    ASSERT_EQ(units.size(), 6u);
    Bytes const again = Join({units[0], units[1], units[2], units[3], units[4], units[4], units[5]});
    units.erase(units.begin() + 4);
    Bytes const gapped = Join(units);
    Bytes const copies = Stream(
        testsupport::WithNoDataSegments(testsupport::CodedPicture({64, 48, "testsrc", "yuvj420p"}, "ctu=16:wpp=0"),
                                        testsupport::RisingAddresses(1, 11)));
    std::vector<unsigned long long> rising;
    for (unsigned long long at = 0; at < 12; ++at)
        rising.push_back(at);
    struct Case
    {
        char const* name;
        Bytes const& stream;
        YFFmpeg::ISegmentPlan plan;
        char const* refusal; // null: decodes
        unsigned long long calls, run, blocks;
        char const* note = nullptr; // a line logged besides
    } const cases[] = {
        {"the three slices", sliced, {12, {0, 4, 8}}, nullptr, 3, 3, 12},
        {"a plan of two", sliced, {12, {0, 4}}, "slice segment beyond those of the stream - segment 3", 3, 2, 8},
        {"a plan whose second begins inside the first",
         sliced,
         {12, {0, 2, 8}},
         "slice segment at a block already decoded - segment 2",
         3,
         1,
         4},
        {"a slice again where the plan says the next begins",
         again,
         {12, {0, 4, 8, 9}},
         "slice segment decoded from another block than its own - segment 3",
         4,
         3,
         8},
        {"a slice missing between two",
         gapped,
         {12, {0, 8}},
         nullptr,
         2,
         1,
         4,
         "slice segment begins beyond the blocks decoded - segment 2 - at block 8 - the picture ends at block 4"},
        {"a plan whose second begins beyond where the first ends",
         sliced,
         {12, {0, 8, 9}},
         nullptr,
         3,
         1,
         4,
         "slice segment begins beyond the blocks decoded - segment 2 - at block 8 - the picture ends at block 4"},
        {"no data and copies",
         copies,
         {12, rising},
         "slice segment after the picture's last block - segment 2",
         12,
         1,
         12},
    };
    for (int round = 0; round < 2; ++round)
        for (Case const& c : cases)
        {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(round == 0 ? "first" : "again");
            testsupport::LogCapture capture;
            Decoded const d = Decode(c.stream, &c.plan);
            YFFmpeg::ISegmentWork const work = YFFmpeg::SegmentWorkOfLastDecode();
            EXPECT_EQ(d.ok, c.refusal == nullptr);
            EXPECT_EQ(work.m_Calls, c.calls);
            EXPECT_EQ(work.m_Run, c.run);
            EXPECT_EQ(work.m_Blocks, c.blocks);
            EXPECT_EQ(work.m_Refused, c.refusal != nullptr);
            if (c.refusal)
            {
                EXPECT_TRUE(capture.Contains(std::string("CHPTR - FAILED - execute - ") + c.refusal)) << capture.Text();
                EXPECT_TRUE(capture.Contains("CHPTR - FAILED - decode frame - "));
            }
            if (c.note)
            {
                EXPECT_TRUE(capture.Contains(std::string("CHPTR - WARN - execute - ") + c.note)) << capture.Text();
            }
        }
    // Without a plan the decoder runs what it finds: the copies decode the picture once each.
    Decoded const unplanned = Decode(copies);
    EXPECT_TRUE(unplanned.ok);
    EXPECT_EQ(YFFmpeg::SegmentWorkOfLastDecode().m_Calls, 12u);
}

// A kept decoder hands out the frames, tables and loop-filter lines of its earlier pictures. A picture its segments
// leave incomplete (the first slice alone, a slice missing between two, the last slice failing) decodes through it to
// what it decodes to on a new decoder: samples no segment wrote are those of a new frame, never the earlier picture's.
// The decoder is not kept after it. A 128 x 64 picture in blocks of 16 (32 of them) in four slices of two rows each,
// coded as PCM samples, after the complete picture of the same sets.
TEST_F(KeptDecoder, AnIncompletePictureShowsNoSampleOfAnEarlierOne)
{
    std::vector<Bytes> const units = Units(testsupport::PcmStream(testsupport::PcmSlices(128, 64, {0, 8, 16, 24})));
    ASSERT_EQ(units.size(), 7u);
    auto const stream = [&units](std::vector<std::size_t> const& slices, bool cutLast = false) {
        std::vector<Bytes> kept(units.begin(), units.begin() + 3);
        for (std::size_t slice : slices)
            kept.push_back(units[3 + slice]);
        if (cutLast)
            kept.back().resize(kept.back().size() / 2);
        return Join(kept);
    };
    YFFmpeg::ISegmentPlan const whole{32, {0, 8, 16, 24}};
    Bytes const complete = stream({0, 1, 2, 3});
    struct Case
    {
        char const* name;
        Bytes stream;
        YFFmpeg::ISegmentPlan plan;
    } const cases[] = {
        {"the first slice alone", stream({0}), {32, {0}}},
        {"the second and third slices missing", stream({0, 3}), {32, {0, 24}}},
        {"the last slice cut short", stream({0, 1}, true), {32, {0, 8}}},
    };
    Decoded const reference = Decode(complete, &whole);
    ASSERT_TRUE(reference.ok);
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // On a new decoder: the kit's decoder was made for other sets.
        ASSERT_TRUE(Decode(Picture(64), &kOneBlock).ok);
        unsigned long long before = YFFmpeg::KeptDecoderUses();
        Decoded const alone = Decode(c.stream, &c.plan);
        ASSERT_TRUE(alone.ok);
        ASSERT_EQ(YFFmpeg::KeptDecoderUses(), before);
        std::size_t const rowBytes = 128 * 3;
        ASSERT_EQ(alone.pixels.size(), 64 * rowBytes);
        EXPECT_TRUE(std::equal(alone.pixels.begin(), alone.pixels.begin() + 16 * rowBytes, reference.pixels.begin()));
        // Rows 32 to 47 no segment decodes.
        EXPECT_FALSE(std::equal(alone.pixels.begin() + 32 * rowBytes, alone.pixels.begin() + 48 * rowBytes,
                                reference.pixels.begin() + 32 * rowBytes));
        // Through the decoder the complete picture leaves.
        ASSERT_TRUE(Decode(complete, &whole).ok);
        before = YFFmpeg::KeptDecoderUses();
        Decoded const after = Decode(c.stream, &c.plan);
        ASSERT_TRUE(after.ok);
        EXPECT_EQ(YFFmpeg::KeptDecoderUses() - before, 1u);
        EXPECT_EQ(after.pixels, alone.pixels);
        // Not kept after it.
        before = YFFmpeg::KeptDecoderUses();
        ASSERT_TRUE(Decode(c.stream, &c.plan).ok);
        EXPECT_EQ(YFFmpeg::KeptDecoderUses(), before);
    }
}

// A segment that fails stops the picture: the next is refused as after a failed segment, and the decode fails.
TEST_F(KeptDecoder, ASegmentAfterOneThatFailedIsRefusedSo)
{
    std::vector<Bytes> units = Units(testsupport::PcmStream(testsupport::PcmSlices(128, 64, {0, 8, 16, 24})));
    ASSERT_EQ(units.size(), 7u);
    units[4].resize(units[4].size() / 2);
    YFFmpeg::ISegmentPlan const plan{32, {0, 8, 16, 24}};
    testsupport::LogCapture capture;
    Decoded const d = Decode(Join(units), &plan);
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(capture.Contains("CHPTR - FAILED - execute - slice segment after a segment that failed - segment 3"))
        << capture.Text();
    EXPECT_FALSE(capture.Contains("after the picture's last block")) << capture.Text();
}
