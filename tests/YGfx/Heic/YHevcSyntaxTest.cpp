// The HEVC syntax the unit walk reads: a payload's bits without its emulation-prevention bytes, a sequence set read
// through everything its slices depend on, a picture set read with the sequence set the decoder holds, the bounds of
// tiles and entry points, and the messages of an SEI unit as HEVC codes them.
#include "YGfx/YHevcSyntax.h"

#include "HevcUnitWriter.h"
#include "YLimits.h"

#include <gtest/gtest.h>

#include <cstdint>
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

// How many messages an SEI unit holds, counted up to `most` and one more; -1 when one runs past the unit.
int Messages(Bytes const& unit, std::uint32_t most = YLimits::MaxItemSeiMessages)
{
    std::uint32_t count = 0;
    Bytes trimmed = unit;
    while (!trimmed.empty() && trimmed.back() == 0)
        trimmed.pop_back();
    if (!YHevcSyntax::CountSeiMessages(trimmed.data() + 2, trimmed.size() - 2, most, count))
        return -1;
    return static_cast<int>(count);
}
} // namespace

// 03 behind two zero bytes is no part of the payload; Exp-Golomb codes of up to 31 zeros are read, and nothing is read
// past the end.
TEST(HevcSyntax, TheBitReaderDropsEmulationPreventionAndStopsAtTheEnd)
{
    unsigned char const bytes[] = {0x00, 0x00, 0x03, 0x01, 0xFF};
    YHevcSyntax::IBitReader bits(bytes, sizeof(bytes));
    std::uint32_t value = 0;
    ASSERT_TRUE(bits.Bits(16, value));
    EXPECT_EQ(value, 0u);
    ASSERT_TRUE(bits.Bits(8, value));
    EXPECT_EQ(value, 1u);
    ASSERT_TRUE(bits.Skip(4));
    ASSERT_TRUE(bits.Bits(4, value));
    EXPECT_EQ(value, 15u);
    EXPECT_FALSE(bits.Bits(1, value));

    YHevcSyntax::IBitReader across(bytes, sizeof(bytes));
    ASSERT_TRUE(across.Skip(17));
    ASSERT_TRUE(across.Bits(7, value));
    EXPECT_EQ(value, 1u);
    EXPECT_FALSE(across.Skip(9));

    // The largest code (31 zeros) and one zero more.
    UnitWriter largest(0);
    largest.UE(0xFFFFFFFEu);
    Bytes const code = largest.Done();
    YHevcSyntax::IBitReader ue(code.data() + 2, code.size() - 2);
    ASSERT_TRUE(ue.UE(value));
    EXPECT_EQ(value, 0xFFFFFFFEu);
    Bytes const zeros = testsupport::EscapeUnit({0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x80});
    YHevcSyntax::IBitReader tooLong(zeros.data() + 2, zeros.size() - 2);
    EXPECT_FALSE(tooLong.UE(value));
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
