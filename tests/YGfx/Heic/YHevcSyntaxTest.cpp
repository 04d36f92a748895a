// The HEVC syntax the unit walk reads: a payload's bits without its emulation-prevention bytes, a sequence set read
// through everything its slices depend on, a picture set read with the sequence set the decoder holds, the bounds of
// tiles and entry points, and the messages of an SEI unit as HEVC codes them.
#include "YGfx/YHevcSyntax.h"

#include "HevcUnitWriter.h"
#include "YLimits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

using namespace hevcunits;

namespace
{
// What an SPS unit's payload says.
YHevcSyntax::ISequenceFields SequenceOf(Bytes const& unit, bool& read)
{
    YHevcSyntax::ISequenceFields fields;
    read = YHevcSyntax::ReadSequence(unit.data() + 2, unit.size() - 2, fields);
    return fields;
}

YHevcSyntax::ISequenceReading ReadingOf(Bytes const& unit)
{
    bool read = false;
    YHevcSyntax::ISequenceFields const fields = SequenceOf(unit, read);
    return YHevcSyntax::SequenceReading(fields, read);
}

// What a PPS unit's payload says, read with a sequence set (null: none).
YHevcSyntax::IPictureReading PictureOf(Bytes const& unit, YHevcSyntax::ISequenceReading const* sequence)
{
    YHevcSyntax::IBitReader bits(unit.data() + 2, unit.size() - 2);
    std::uint32_t id = 0;
    YHevcSyntax::IPictureReading reading;
    EXPECT_TRUE(YHevcSyntax::ReadPictureIds(bits, id, reading));
    YHevcSyntax::ReadPictureRest(bits, sequence, reading);
    return reading;
}

// How many messages an SEI unit holds, counted up to `most` and one more (with `prefix`, those FFmpeg reads bit by bit
// read too); -1 when one runs past the unit or cannot be read.
int Messages(Bytes const& unit, std::uint32_t most = YLimits::MaxItemSeiMessages, bool prefix = false)
{
    std::uint32_t count = 0;
    Bytes trimmed = unit;
    while (!trimmed.empty() && trimmed.back() == 0)
        trimmed.pop_back();
    if (!YHevcSyntax::CountSeiMessages(trimmed.data() + 2, trimmed.size() - 2, most, count, prefix))
        return -1;
    return static_cast<int>(count);
}
} // namespace

// 03 behind two zero bytes is no part of the payload, and the payload ends at its stop bit, as FFmpeg takes it: the
// last one bit once the zero bytes the unit ends in, and those of a 00 00 03 at its end, are dropped. Nothing is read
// from there on; what is left is counted without emulation prevention.
TEST(HevcSyntax, TheBitReaderDropsEmulationPreventionAndStopsAtTheStopBit)
{
    struct Case
    {
        char const* name;
        Bytes payload;
        std::uint64_t bits; // before the stop bit
        std::uint32_t last; // its last 7 bits or fewer
    } const cases[] = {
        {"an escape in the middle", {0x00, 0x00, 0x03, 0x01, 0xFF}, 31, 0x7F},
        {"03 behind one zero", {0x00, 0x03, 0x80}, 16, 0x03},
        {"zero bytes at the end", {0xA1, 0xA0, 0x00, 0x00}, 10, 0x06},
        {"00 00 03 at the end", {0x81, 0x00, 0x00, 0x03}, 7, 0x40},
        {"two of them", {0x81, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03}, 7, 0x40},
        {"a stop byte alone", {0x80}, 0, 0},
        {"nothing but zeros", {0x00, 0x00}, 0, 0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        YHevcSyntax::IBitReader bits(c.payload.data(), c.payload.size());
        EXPECT_EQ(bits.BitsLeft(), c.bits);
        std::uint32_t value = 0;
        unsigned const tail = static_cast<unsigned>(std::min<std::uint64_t>(c.bits, 7));
        ASSERT_TRUE(bits.Skip(c.bits - tail));
        EXPECT_EQ(bits.BitsLeft(), tail);
        ASSERT_TRUE(bits.Peek(tail, value));
        EXPECT_EQ(value, c.last);
        ASSERT_TRUE(bits.Bits(tail, value));
        EXPECT_EQ(value, c.last);
        EXPECT_EQ(bits.BitsLeft(), 0u);
        EXPECT_FALSE(bits.Bits(1, value));
        EXPECT_FALSE(bits.Skip(1));
    }
    // Read across the escape, and a part of the payload of a known size.
    unsigned char const bytes[] = {0x00, 0x00, 0x03, 0x01, 0xFF};
    YHevcSyntax::IBitReader across(bytes, sizeof(bytes));
    std::uint32_t value = 0;
    ASSERT_TRUE(across.Skip(17));
    ASSERT_TRUE(across.Bits(7, value));
    EXPECT_EQ(value, 1u);
    across.Limit(3);
    EXPECT_EQ(across.BitsLeft(), 3u);
    EXPECT_FALSE(across.Skip(4));
}

// Exp-Golomb codes as FFmpeg's readers take them: get_ue_golomb_long up to 31 zeros (32 or more refuse the code, and
// are told apart), get_ue_golomb up to 12, get_se_golomb up to 24 (beyond, it may read other bits), and
// get_se_golomb_long over the whole range of get_ue_golomb_long.
TEST(HevcSyntax, ExpGolombCodesAreReadAsFFmpegReadsThem)
{
    using testsupport::GolombForm;
    enum Reader
    {
        Long,
        Short,
        Signed,
        LongSigned
    };
    struct Case
    {
        char const* name;
        Reader reader;
        std::function<void(UnitWriter&)> write;
        bool read;
        std::int64_t value;
        bool overlong;
    } const cases[] = {
        {"0", Long, [](UnitWriter& w) { w.UE(0); }, true, 0, false},
        {"31 zeros, the largest", Long, [](UnitWriter& w) { w.UE(0xFFFFFFFEu); }, true, 0xFFFFFFFE, false},
        {"the 63-bit code of 5", Long, [](UnitWriter& w) { w.UE(5, GolombForm::ThirtyOneZeros); }, false, 0, true},
        {"40 zeros", Long, [](UnitWriter& w) { w.UE(5, GolombForm::FortyZeros); }, false, 0, true},
        {"cut short", Long, [](UnitWriter& w) { w.Put(0, 5).Put(1, 1).Put(0, 2); }, false, 0, false},
        {"12 zeros", Short, [](UnitWriter& w) { w.UE(8190); }, true, 8190, false},
        {"13 zeros", Short, [](UnitWriter& w) { w.UE(8191); }, false, 0, false},
        {"+3", Signed, [](UnitWriter& w) { w.SE(3); }, true, 3, false},
        {"-3", Signed, [](UnitWriter& w) { w.SE(-3); }, true, -3, false},
        {"24 zeros", Signed, [](UnitWriter& w) { w.UE((1u << 25) - 2); }, true, -((1 << 24) - 1), false},
        {"25 zeros", Signed, [](UnitWriter& w) { w.UE((1u << 25) - 1); }, false, 0, false},
        {"the largest, negative", LongSigned, [](UnitWriter& w) { w.UE(0xFFFFFFFEu); }, true, -0x7FFFFFFF, false},
        {"the largest, positive", LongSigned, [](UnitWriter& w) { w.UE(0xFFFFFFFDu); }, true, 0x7FFFFFFF, false},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        UnitWriter w(0);
        c.write(w);
        Bytes const unit = w.Done();
        YHevcSyntax::IBitReader bits(unit.data() + 2, unit.size() - 2);
        std::uint32_t code = 0;
        std::int32_t signedValue = 0;
        bool const unsignedCode = c.reader == Long || c.reader == Short;
        bool const read = c.reader == Long     ? bits.UE(code)
                          : c.reader == Short  ? bits.ShortUE(code)
                          : c.reader == Signed ? bits.SE(signedValue)
                                               : bits.LongSE(signedValue);
        std::int64_t const value = unsignedCode ? std::int64_t(code) : signedValue;
        EXPECT_EQ(read, c.read);
        if (read)
        {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(bits.Overlong(), c.overlong);
    }
}

// A sequence set is read through strong_intra_smoothing_enabled_flag: its profile (from the compatibility flags when
// general_profile_idc is 0), the picture order count's bits, sample adaptive offset, the pictures each short-term set
// names (a predicted one as derived from the set before it), the long-term list and temporal prediction, past
// scaling lists. One cut short keeps its sizes but cannot be used for slices.
TEST(HevcSyntax, ASequenceSetIsReadThroughWhatItsSlicesDependOn)
{
    Seq full;
    full.width = 640;
    full.height = 480;
    full.scalingLists = true;
    full.sao = true;
    full.temporalMvp = true;
    RefSet three;
    three.before = 2;
    three.after = 1;
    full.sets = {three, Predicted({{true, false}, {false, true}, {false, false}, {true, false}}), RefSet{}};
    full.longTerm = true;
    full.longTermSps = 3;
    bool read = false;
    YHevcSyntax::ISequenceFields const fields = SequenceOf(Sps(full), read);
    ASSERT_TRUE(read);
    EXPECT_TRUE(fields.m_Complete);
    EXPECT_EQ(fields.m_Profile, 1u);
    EXPECT_EQ(fields.m_CodedWidth, 640u);
    EXPECT_EQ(fields.m_CodedHeight, 480u);
    EXPECT_EQ(fields.m_CtbLog2, 4u);
    EXPECT_EQ(fields.m_Slices.m_PocBits, 8u);
    EXPECT_TRUE(fields.m_Slices.m_Sao);
    EXPECT_EQ(fields.m_Slices.m_ShortTermSets, 3u);
    EXPECT_EQ(fields.m_Slices.m_SetNames[0], 3u);
    EXPECT_EQ(fields.m_Slices.m_SetNames[1], 3u);
    EXPECT_EQ(fields.m_Slices.m_SetNames[2], 0u);
    EXPECT_TRUE(fields.m_Slices.m_LongTerm);
    EXPECT_EQ(fields.m_Slices.m_LongTermSps, 3u);
    EXPECT_TRUE(fields.m_Slices.m_TemporalMvp);

    YHevcSyntax::ISequenceReading const reading = ReadingOf(Sps(full));
    EXPECT_TRUE(reading.m_Usable);
    EXPECT_EQ(reading.m_WidthInCtbs, 40u);
    EXPECT_EQ(reading.m_HeightInCtbs, 30u);
    EXPECT_EQ(reading.Pixels(), 640u * 480u);
    EXPECT_TRUE(reading.m_ChromaPlanes);

    Seq compatible;
    compatible.profile = 0;
    compatible.compatible = 1u << (31 - 4);
    EXPECT_EQ(ReadingOf(Sps(compatible)).m_Profile, 4u);

    // Cut in its long-term list: its sizes read, its slices not.
    Bytes cut = Sps(full);
    cut.resize(cut.size() - 6);
    cut.push_back(0x80);
    YHevcSyntax::ISequenceFields const shorter = SequenceOf(cut, read);
    EXPECT_TRUE(read);
    EXPECT_FALSE(shorter.m_Complete);
    EXPECT_EQ(shorter.m_CodedWidth, 640u);
    EXPECT_FALSE(ReadingOf(cut).m_Usable);

    // A set of more than 31 predicted pictures, as FFmpeg refuses it.
    Seq many;
    RefSet fifteen;
    fifteen.before = 15;
    fifteen.after = 15;
    std::vector<std::pair<bool, bool>> all(31, {true, false});
    many.sets = {fifteen, Predicted(all), Predicted(std::vector<std::pair<bool, bool>>(32, {true, false}))};
    EXPECT_FALSE(SequenceOf(Sps(many), read).m_Complete);
    many.sets.pop_back();
    EXPECT_EQ(SequenceOf(Sps(many), read).m_Slices.m_SetNames[1], 31u);
}

// A picture set is read with the sequence set the decoder holds for its id: without one it cannot be used (the
// decoder keeps no such set), and its range extension, read only under the range extensions profile, may say its
// slices carry cu_chroma_qp_offset_enabled_flag. Its tiles are read as counted, beyond any level's too.
TEST(HevcSyntax, APictureSetIsReadWithItsSequenceSet)
{
    Seq main;
    main.width = 1024;
    main.height = 512;
    Seq range = main;
    range.profile = 4;
    YHevcSyntax::ISequenceReading const mainReading = ReadingOf(Sps(main)), rangeReading = ReadingOf(Sps(range));
    Pic p;
    p.dependent = true;
    p.wavefronts = true;
    p.loopFilterAcrossSlices = true;
    p.scalingLists = true;
    p.rangeExtension = true;
    p.chromaQpList = true;
    p.transformSkip = true;
    p.tiles.columns = 3;
    p.tiles.rows = 2;
    p.tiles.widths = {10, 20};
    p.tiles.heights = {5};
    Bytes const unit = Pps(p);

    YHevcSyntax::IPictureReading const underRange = PictureOf(unit, &rangeReading);
    EXPECT_TRUE(underRange.m_Usable);
    EXPECT_TRUE(underRange.m_ChromaQpList);
    EXPECT_TRUE(underRange.m_Dependent);
    EXPECT_TRUE(underRange.m_Wavefronts);
    EXPECT_TRUE(underRange.m_TilesEnabled);
    EXPECT_TRUE(underRange.m_LoopFilterAcrossSlices);
    EXPECT_EQ(underRange.m_Columns, 3u);
    EXPECT_EQ(underRange.m_Rows, 2u);
    EXPECT_FALSE(underRange.m_Uniform);
    EXPECT_EQ(underRange.m_Widths[1], 20u);
    EXPECT_EQ(underRange.m_Heights[0], 5u);
    EXPECT_TRUE(YHevcSyntax::TilesFit(rangeReading, underRange));
    // Wavefronts and tiles: the columns times the rows of coding tree blocks, less one.
    EXPECT_EQ(YHevcSyntax::MostEntryPoints(rangeReading, underRange), 3u * 32 - 1);

    YHevcSyntax::IPictureReading const underMain = PictureOf(unit, &mainReading);
    EXPECT_TRUE(underMain.m_Usable);
    EXPECT_FALSE(underMain.m_ChromaQpList);
    EXPECT_FALSE(PictureOf(unit, nullptr).m_Usable);

    Pic wide = p;
    wide.tiles.widths = {30, 34};
    EXPECT_FALSE(YHevcSyntax::TilesFit(mainReading, PictureOf(Pps(wide), &mainReading)));
    Pic tooMany;
    tooMany.tiles.columns = 700;
    tooMany.tiles.rows = 3;
    YHevcSyntax::IPictureReading const many = PictureOf(Pps(tooMany), &mainReading);
    EXPECT_TRUE(many.TooManyTiles());
    EXPECT_EQ(many.m_Columns, 700u);
    EXPECT_FALSE(many.m_Usable);

    Pic tiles;
    tiles.tiles.columns = 4;
    tiles.tiles.rows = 5;
    EXPECT_EQ(YHevcSyntax::MostEntryPoints(mainReading, PictureOf(Pps(tiles), &mainReading)), 19u);
    Pic wavefronts;
    wavefronts.wavefronts = true;
    EXPECT_EQ(YHevcSyntax::MostEntryPoints(mainReading, PictureOf(Pps(wavefronts), &mainReading)), 31u);
}

namespace
{
// hrd_parameters() with the common information: NAL ones of `cpbs` CPBs for each of `layers` sub-layers.
void PutHrd(UnitWriter& w, std::uint32_t cpbs, unsigned layers)
{
    w.Put(1, 1).Put(0, 1).Put(0, 1).Put(0, 8).Put(0, 15); // NAL parameters, no sub-picture ones
    for (unsigned i = 0; i < layers; ++i)
    {
        w.Put(1, 1).UE(0).UE(cpbs - 1); // a fixed rate and its duration, the CPBs
        for (std::uint32_t k = 0; k < cpbs; ++k)
            w.UE(0).UE(0).Put(0, 1);
    }
}

// A VPS's timing and one set of HRD parameters.
std::function<void(UnitWriter&)> HrdTiming(std::uint32_t cpbs, unsigned layers = 1)
{
    return [=](UnitWriter& w) {
        w.Put(1, 32).Put(25, 32).Put(0, 1).UE(1).UE(0); // the counts, one HRD, of layer set 0
        PutHrd(w, cpbs, layers);
    };
}

bool VideoKept(Bytes const& unit)
{
    YHevcSyntax::IBitReader bits(unit.data() + 2, unit.size() - 2);
    std::uint32_t id = 0;
    return YHevcSyntax::ReadVideoSet(bits, id);
}

// The flags of an SPS's VUI before its default display window: no aspect ratio, overscan, signal type or chroma
// locations; neutral chroma, field sequence and frame field info clear.
void VuiHead(UnitWriter& w)
{
    w.Put(0, 4).Put(0, 3);
}

// A VUI's timing (behind its head) with HRD parameters of `cpbs` CPBs.
std::function<void(UnitWriter&)> HrdVui(std::uint32_t cpbs)
{
    return [cpbs](UnitWriter& w) {
        w.Put(0, 1).Put(1, 1).Put(1, 32).Put(25, 32).Put(0, 1).Put(1, 1); // no window; the timing with the HRD
        PutHrd(w, cpbs, 1);
        w.Put(0, 1);
    };
}
} // namespace

// A VPS is read through vps_extension_flag as FFmpeg reads it, its HRD parameters included; FFmpeg keeps none whose
// reserved fields are not what it takes, of 8 sub-layers, whose sub-layers buffer more than 16 pictures, whose HRD has
// more than 32 CPBs, or that is cut short.
TEST(HevcSyntax, AVideoSetIsReadAsFFmpegReadsIt)
{
    auto const shape = [](auto change) {
        Vid v;
        change(v);
        return Vps(v);
    };
    Bytes cut = Vps();
    cut.erase(cut.begin() + 8, cut.end());
    cut.push_back(0x80);
    struct Case
    {
        char const* name;
        Bytes unit;
        bool kept;
    } const cases[] = {
        {"one layer", Vps(), true},
        {"reserved bits of 2", shape([](Vid& v) { v.three = 2; }), false},
        {"reserved bits of fffe", shape([](Vid& v) { v.ones = 0xFFFE; }), false},
        {"7 sub-layers", shape([](Vid& v) { v.subLayers = 6; }), true},
        {"8 sub-layers", shape([](Vid& v) { v.subLayers = 7; }), false},
        {"16 pictures", shape([](Vid& v) { v.buffering = 15; }), true},
        {"17 pictures", shape([](Vid& v) { v.buffering = 16; }), false},
        {"HRD of 32 CPBs", shape([](Vid& v) { v.timing = HrdTiming(32); }), true},
        {"HRD of 33 CPBs", shape([](Vid& v) { v.timing = HrdTiming(33); }), false},
        {"HRD of two sub-layers", shape([](Vid& v) {
             v.subLayers = 1;
             v.timing = HrdTiming(2, 2);
         }),
         true},
        {"cut short", cut, false},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VideoKept(c.unit), c.kept);
    }
    UnitWriter overlong(32);
    overlong.Put(0, 4).Put(3, 2).Put(0, 10).Put(0xFFFF, 16).Put(0, 3).Put(1, 5).Put(0, 88).Put(0, 1);
    Bytes const unit = overlong.UE(0, testsupport::GolombForm::ThirtyOneZeros).UE(0).UE(0).Put(0, 8).Put(0, 2).Done();
    YHevcSyntax::IBitReader bits(unit.data() + 2, unit.size() - 2);
    std::uint32_t id = 0;
    EXPECT_FALSE(YHevcSyntax::ReadVideoSet(bits, id));
    EXPECT_TRUE(bits.Overlong());
}

// A sequence set's VUI is read as FFmpeg reads it: once again in the older syntax without a default display window
// where the timing or the bitstream restriction would run out of bits, or nothing would be left behind it; a window
// flag followed by 20 zeros is taken for none. FFmpeg keeps no set whose VUI is cut short in the older syntax too, nor
// one whose HRD has more than 32 CPBs.
TEST(HevcSyntax, ASequenceSetsVuiIsReadAsFFmpegReadsIt)
{
    using testsupport::GolombForm;
    // What follows the VUI's flags before its default display window (VuiHead).
    using Write = std::function<void(UnitWriter&)>;
    struct Case
    {
        char const* name;
        Write rest;
        bool kept;
        bool overlong;
    } const cases[] = {
        {"timing, as encoders write it", [](UnitWriter& w) { w.Put(1, 2).Put(1001, 32).Put(30000, 32).Put(0, 3); },
         true, false},
        {"a bitstream restriction", [](UnitWriter& w) { w.Put(1, 3).Put(0, 3).UE(0).UE(0).UE(1).UE(15).UE(15); }, true,
         false},
        {"a default display window", [](UnitWriter& w) { w.Put(1, 1).UE(0).UE(4).UE(0).UE(2).Put(0, 2); }, true, false},
        // The timing flag where the window's would be, then the restriction: 9 bits where the timing takes 66.
        {"the older syntax", [](UnitWriter& w) { w.Put(1, 2).Put(0, 3).UE(0).UE(0).UE(0).UE(0).UE(0); }, true, false},
        {"the older syntax cut short", [](UnitWriter& w) { w.Put(1, 2); }, false, false},
        // A window flag before 20 zeros: the timing's flag, its count of 1 in 32 bits.
        {"a window flag FFmpeg takes for the timing's",
         [](UnitWriter& w) { w.Put(1, 1).Put(1, 32).Put(25, 32).Put(0, 3); }, true, false},
        {"HRD of 32 CPBs", HrdVui(32), true, false},
        {"HRD of 33 CPBs", HrdVui(33), false, false},
        {"a restriction's code of 31 zeros and 32 bits",
         [](UnitWriter& w) { w.Put(1, 3).Put(0, 3).UE(0, GolombForm::ThirtyOneZeros).UE(0).UE(0).UE(0).UE(0); }, false,
         true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Seq s;
        s.vui = [&c](UnitWriter& w) {
            VuiHead(w);
            c.rest(w);
        };
        Bytes const unit = Sps(s);
        YHevcSyntax::IBitReader bits(unit.data() + 2, unit.size() - 2);
        YHevcSyntax::ISequenceFields fields;
        ASSERT_TRUE(YHevcSyntax::ReadSequence(bits, fields));
        EXPECT_EQ(fields.m_Kept, c.kept);
        EXPECT_EQ(bits.Overlong(), c.overlong);
    }
}

// FFmpeg keeps a sequence set whose picture it allocates, of whole coding blocks, in coding tree blocks of 16 to 64
// pixels a side: the set's other pictures are refused.
TEST(HevcSyntax, ASequenceSetIsKeptAsFFmpegKeepsIt)
{
    struct Case
    {
        char const* name;
        std::uint32_t width;
        std::uint32_t height;
        unsigned ctbLog2;
        bool kept;
    } const cases[] = {
        {"64 x 48", 64, 48, 4, true},
        {"of coding blocks of 8 cut", 60, 48, 4, false},
        {"16384 x 8192", 16384, 8192, 6, true},
        {"16384 x 16384, which av_image_check_size refuses", 16384, 16384, 6, false},
        {"blocks of 8", 64, 48, 3, false},
        {"blocks of 128", 256, 256, 7, false},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        bool read = false;
        YHevcSyntax::ISequenceFields const fields = SequenceOf(Sps(0, c.width, c.height, c.ctbLog2), read);
        EXPECT_TRUE(read);
        EXPECT_EQ(fields.m_Kept, c.kept);
        EXPECT_EQ(YHevcSyntax::SequenceReading(fields, read).m_Usable, c.kept);
    }
}

namespace
{
// A PPS of ids 0 and 0 with the fields FFmpeg checks: the QP delta's depth (none when negative), the chroma QP
// offsets, the deblocking offsets (no control when both are 0), the parallel merge level, tile columns (none: 1), and
// num_ref_idx_l0_default_active_minus1 in the form given.
struct PictureShape
{
    int depth = -1;
    std::int32_t cb = 0;
    std::int32_t cr = 0;
    std::int32_t beta = 0;
    std::int32_t tc = 0;
    std::uint32_t merge = 0;
    std::uint32_t columns = 1;
    testsupport::GolombForm references = testsupport::GolombForm::Plain;
};

Bytes PictureSet(PictureShape const& p)
{
    UnitWriter w(34);
    w.UE(0).UE(0).Put(0, 7).UE(0, p.references).UE(0).SE(0).Put(0, 2).Put(p.depth >= 0 ? 1 : 0, 1);
    if (p.depth >= 0)
        w.UE(static_cast<std::uint32_t>(p.depth));
    w.SE(p.cb).SE(p.cr).Put(0, 4).Put(p.columns > 1 ? 1 : 0, 1).Put(0, 1);
    if (p.columns > 1)
        w.UE(p.columns - 1).UE(0).Put(1, 1).Put(1, 1);
    bool const control = p.beta != 0 || p.tc != 0;
    w.Put(0, 1).Put(control ? 1 : 0, 1);
    if (control)
        w.Put(0, 2).SE(p.beta).SE(p.tc);
    return w.Put(0, 2).UE(p.merge).Put(0, 2).Done();
}
} // namespace

// A picture set is kept as FFmpeg keeps it, read with its sequence set (1024 x 512 in coding tree blocks of 16, twice
// the coding blocks): a QP delta no deeper than that, chroma QP offsets of -12 to 12, deblocking offsets of -6 to 6, a
// parallel merge level within the coding tree block, tile counts get_ue_golomb reads (beyond them the tiles of any
// level), and no code of 32 zeros or more.
TEST(HevcSyntax, APictureSetIsKeptAsFFmpegKeepsIt)
{
    YHevcSyntax::ISequenceReading const sequence = ReadingOf(Sps(0, 1024, 512));
    auto const shape = [](auto change) {
        PictureShape p;
        change(p);
        return p;
    };
    struct Case
    {
        char const* name;
        PictureShape shape;
        bool usable;
    } const cases[] = {
        {"plain", {}, true},
        {"a QP delta as deep as may be", shape([](PictureShape& p) { p.depth = 1; }), true},
        {"one deeper", shape([](PictureShape& p) { p.depth = 2; }), false},
        {"chroma QP offsets of 12 and -12", shape([](PictureShape& p) { p.cb = 12, p.cr = -12; }), true},
        {"of 13", shape([](PictureShape& p) { p.cb = 13; }), false},
        {"of -13", shape([](PictureShape& p) { p.cr = -13; }), false},
        {"deblocking offsets of 6 and -6", shape([](PictureShape& p) { p.beta = 6, p.tc = -6; }), true},
        {"of -7", shape([](PictureShape& p) { p.tc = -7; }), false},
        {"a merge level of the coding tree block", shape([](PictureShape& p) { p.merge = 4; }), true},
        {"beyond it", shape([](PictureShape& p) { p.merge = 5; }), false},
        {"20 tile columns", shape([](PictureShape& p) { p.columns = 20; }), true},
        {"8192 of them, past get_ue_golomb", shape([](PictureShape& p) { p.columns = 8192; }), false},
        {"a 63-bit code behind its ids",
         shape([](PictureShape& p) { p.references = testsupport::GolombForm::ThirtyOneZeros; }), false},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        YHevcSyntax::IPictureReading const reading = PictureOf(PictureSet(c.shape), &sequence);
        EXPECT_EQ(reading.m_Usable, c.usable);
    }
}

// An SEI unit's messages are counted by their coded type and size (runs of ff bytes), sizes in bytes without
// emulation prevention, up to one more than asked; one that runs past the unit's data, into the byte of its stop bit,
// makes the unit unreadable.
TEST(HevcSyntax, SeiMessagesAreCountedAsHevcCodesThem)
{
    Message large;
    large.type = 600;
    large.payload.assign(600, 0x33);
    Message escaped;
    escaped.payload = {0x00, 0x00, 0x00, 0x00, 0x01};
    Message past = UserData();
    past.size = 19;
    Message empty;
    empty.payload.clear();
    EXPECT_EQ(Messages(SeiUnit({UserData()})), 1);
    EXPECT_EQ(Messages(SeiUnit({UserData(), large, escaped, empty})), 4);
    EXPECT_EQ(Messages(SeiUnit(std::vector<Message>(40, UserData())), 5), 6);
    EXPECT_EQ(Messages(SeiUnit({UserData(), past})), -1);
    // Beyond the count asked for, nothing more is read.
    EXPECT_EQ(Messages(SeiUnit({UserData(), past}), 0), 1);
    EXPECT_EQ(Messages(testsupport::EscapeUnit({39 << 1, 0x01, 0x80})), 0);
    EXPECT_EQ(Messages(testsupport::EscapeUnit({39 << 1, 0x01, 0xFF, 0xFF, 0x80})), -1);
}

namespace
{
// An SEI message of the type whose payload `write` writes (closed with a one and zeros).
Message Written(unsigned type, std::function<void(testsupport::hevcbits::BitWriter&)> const& write)
{
    testsupport::hevcbits::BitWriter w;
    write(w);
    Message m;
    m.type = type;
    m.payload = w.Close();
    return m;
}

// film_grain_characteristics() of luma alone over one interval, of `values` model values.
Message Grain(unsigned values)
{
    return Written(19, [values](testsupport::hevcbits::BitWriter& w) {
        w.Bits(0, 1 + 2 + 1 + 2 + 4); // not cancelled, its model, no colour description, the blending and the scale
        w.Bits(4, 3);                 // luma alone
        w.Bits(0, 8);                 // one interval
        w.Bits(values - 1, 3);
        w.Bits(0, 16);
        for (unsigned j = 0; j < values; ++j)
            w.SE(j % 2 == 0 ? 100 : -100);
        w.Bit(1);
    });
}

// frame_packing_arrangement() of the id, not cancelled.
Message Packing(testsupport::GolombForm form)
{
    return Written(45, [form](testsupport::hevcbits::BitWriter& w) {
        w.UE(7, form);
        w.Bits(0, 1 + 18);
    });
}

// active_parameter_sets() naming the SPS.
Message Active(std::uint32_t sps)
{
    return Written(129, [sps](testsupport::hevcbits::BitWriter& w) {
        w.Bits(0, 6);
        w.UE(0);
        w.UE(sps);
    });
}
} // namespace

// In a prefix unit, the messages FFmpeg reads bit by bit with Exp-Golomb codes are read as it reads them, within their
// payloads: film grain characteristics (of up to 6 model values), frame packing, active parameter sets (of SPS ids
// below 16); a code of 32 zeros or more, a payload cut short or a value FFmpeg refuses makes the unit unreadable. Of a
// suffix unit, or one FFmpeg does not read, the messages are only counted.
TEST(HevcSyntax, SeiPayloadsFFmpegReadsAreReadAsItReadsThem)
{
    // Its id and nothing more.
    Message cutShort = Packing(testsupport::GolombForm::Plain);
    cutShort.payload.resize(1);
    struct Case
    {
        char const* name;
        std::vector<Message> messages;
        bool readable;
    } const cases[] = {
        {"film grain", {testsupport::FilmGrain()}, true},
        {"6 model values", {Grain(6)}, true},
        {"7 model values", {Grain(7)}, false},
        {"frame packing", {Packing(testsupport::GolombForm::Plain)}, true},
        {"frame packing, its id of 31 zeros", {Packing(testsupport::GolombForm::ThirtyOneZeros)}, false},
        {"frame packing cut short", {cutShort, UserData()}, false},
        {"the active SPS 15", {Active(15)}, true},
        {"the active SPS 16", {Active(16)}, false},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes const unit = SeiUnit(c.messages);
        int const count = static_cast<int>(c.messages.size());
        EXPECT_EQ(Messages(unit, YLimits::MaxItemSeiMessages, true), c.readable ? count : -1);
        EXPECT_EQ(Messages(unit), count);
        EXPECT_EQ(Messages(SeiUnit(c.messages, true)), count);
    }
}
