// Item properties: iprp, ipco, ipma and the image property boxes.
#include "BoxBytes.h"
#include "Expect.h"

#include "YMedia/YQT/YQT_Atom_CleanAperture_clap.h"
#include "YMedia/YQT/YQT_Atom_ImageMirror_imir.h"
#include "YMedia/YQT/YQT_Atom_ImagePixelInfo_pixi.h"
#include "YMedia/YQT/YQT_Atom_ImageRelativeLocation_rloc.h"
#include "YMedia/YQT/YQT_Atom_ImageRotation_irot.h"
#include "YMedia/YQT/YQT_Atom_ImageSpatialExtents_ispe.h"
#include "YMedia/YQT/YQT_Atom_ItemProperties_iprp.h"
#include "YMedia/YQT/YQT_Atom_ItemPropertyMap_ipma.h"

#include <gtest/gtest.h>

using namespace BoxBytes;

namespace
{
// Checks how items are linked to their properties and how the single property boxes are decoded.
// In an iprp box, ipco holds the properties in order, and ipma gives each item a list of positions
// in it, counted from 1, each with an essential flag. GetItemProperties joins the two when it is
// called. The helper's container puts irot at 1, ispe at 2 and colr at 3. The later tests read
// property boxes directly and often write them back to show that no bits are lost.
Bytes ThreeProperties()
{
    return Box("ipco", Box("irot", U8(1)) + FullBox("ispe", 0, 0, U32(1) + U32(2)) + Box("colr", Text("nclx")));
}

// GetItemProperties as (essential, type) pairs.
std::vector<std::pair<bool, std::string>> Properties(YQT_Atom_ItemProperties_iprp const& iprp, unsigned item)
{
    std::vector<std::pair<bool, std::string>> result;
    for (auto const& property : iprp.GetItemProperties(item))
        result.emplace_back(property.first, property.second->GetID());
    return result;
}
} // namespace

TEST(YQT_Atom_ItemProperties_iprp, ResolvesNarrowAndWideAssociations)
{
    using P = std::vector<std::pair<bool, std::string>>;
    // Flag bit 0 selects the width of an association. In both widths the top bit is the essential
    // flag and the rest is the index: 0x81 and 0x8001 both mean essential, position 1.
    for (Bytes const& ipma : {FullBox("ipma", 0, 0, U32(1) + U16(1) + U8(2) + U8(0x81) + U8(0x03)),
                              FullBox("ipma", 0, 1, U32(1) + U16(1) + U8(2) + U16(0x8001) + U16(0x0003))})
    {
        Source src(Box("iprp", ThreeProperties() + ipma));
        YQT_Atom_ItemProperties_iprp iprp;
        iprp.Read(src.buffer);
        EXPECT_EQ(Properties(iprp, 1), (P{{true, "irot"}, {false, "colr"}}));
        // An item the map does not mention has no properties, which is not an error.
        EXPECT_TRUE(iprp.GetItemProperties(2).empty());
    }
}

TEST(YQT_Atom_ItemProperties_iprp, RefusesIndexesOutsideTheContainer)
{
    struct Case
    {
        std::uint8_t association;
        bool ok;
        std::uint64_t data;
    };
    // Three properties exist, so 3 is the last valid index. The error reports the position counted
    // from 0, giving 3 for index 4, and 0x84 gives the same because the essential bit is removed
    // first.
    for (Case c : {Case{0x03, true, 0}, Case{0x04, false, 3}, Case{0x84, false, 3}})
    {
        Source src(Box("iprp", ThreeProperties() + FullBox("ipma", 0, 0, U32(1) + U16(1) + U8(1) + U8(c.association))));
        YQT_Atom_ItemProperties_iprp iprp;
        iprp.Read(src.buffer);
        // Reading accepts a bad index; it is found only when the item's properties are resolved.
        Thrown t = Catch([&] { iprp.GetItemProperties(1); });
        if (c.ok)
        {
            EXPECT_EQ(t.kind, Thrown::None);
            continue;
        }
        EXPECT_EQ(t.code, Code(YQT_Error::InvalidChildIndex));
        EXPECT_EQ(t.message, "Property map indexes unexisting property");
        EXPECT_EQ(t.data, c.data);
        EXPECT_EQ(t.atomID, "iprp");
    }
}

TEST(YQT_Atom_ItemProperties_iprp, IndexZeroAssociatesNoProperty)
{
    using P = std::vector<std::pair<bool, std::string>>;
    // 6, 4, 0, 5 as a phone writes them, in the narrow and the wide form, essential bit set or not.
    Bytes const six = Box("ipco", Box("irot", U8(1)) + FullBox("ispe", 0, 0, U32(1) + U32(2)) +
                                      Box("colr", Text("nclx")) + Box("xxx4", {}) + Box("xxx5", {}) + Box("xxx6", {}));
    struct Row
    {
        char const* name;
        Bytes ipma;
        P expected;
    };
    // Zero is skipped without ending the list, so the 5 behind it still counts. 0x85 is essential
    // with index 5, while 0x80 is essential with index 0 and gives nothing. The results keep the
    // order of the map, not of the container.
    Row const rows[] = {
        {"narrow",
         FullBox("ipma", 0, 0, U32(1) + U16(1) + U8(4) + U8(6) + U8(4) + U8(0) + U8(5)),
         {{false, "xxx6"}, {false, "xxx4"}, {false, "xxx5"}}},
        {"narrow, essential", FullBox("ipma", 0, 0, U32(1) + U16(1) + U8(2) + U8(0x85) + U8(0x80)), {{true, "xxx5"}}},
        {"wide, essential zero",
         FullBox("ipma", 0, 1, U32(1) + U16(1) + U8(4) + U16(6) + U16(4) + U16(0x8000) + U16(5)),
         {{false, "xxx6"}, {false, "xxx4"}, {false, "xxx5"}}},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Source src(Box("iprp", six + row.ipma));
        YQT_Atom_ItemProperties_iprp iprp;
        iprp.Read(src.buffer);
        EXPECT_EQ(Properties(iprp, 1), row.expected);
    }
}

TEST(YQT_Atom_ItemProperties_iprp, WithoutMapOrContainerIsAnAssertion)
{
    Source src(Box("iprp", {}));
    YQT_Atom_ItemProperties_iprp iprp;
    iprp.Read(src.buffer);
    Thrown t = Catch([&] { iprp.GetItemProperties(1); });
    EXPECT_EQ(t.kind, Thrown::Other);
    // Both parts are missing here, and the map is the one tested first.
    EXPECT_EQ(t.message, "Assertion FAILED - m_pItemMap");

    // A map with no entries is enough to pass the first test and reach the one for the container.
    Source noContainer(Box("iprp", FullBox("ipma", 0, 0, U32(0))));
    iprp.Read(noContainer.buffer);
    t = Catch([&] { iprp.GetItemProperties(1); });
    EXPECT_EQ(t.message, "Assertion FAILED - m_pItemProperties");
}

TEST(YQT_Atom_ItemProperties_iprp, TheLastMapWinsAndRepeatedItemsAppend)
{
    Source src(
        Box("iprp", ThreeProperties() + FullBox("ipma", 0, 0, U32(1) + U16(1) + U8(1) + U8(1)) +
                        FullBox("ipma", 1, 0, U32(2) + U32(65536) + U8(1) + U8(2) + U32(65536) + U8(1) + U8(3))));
    YQT_Atom_ItemProperties_iprp iprp;
    iprp.Read(src.buffer);
    // Item 1 is only in the first map, which the second replaces as a whole; maps are not merged.
    EXPECT_TRUE(iprp.GetItemProperties(1).empty());
    using P = std::vector<std::pair<bool, std::string>>;
    // Within one map the two entries for 65536 are joined in order: index 2, then index 3.
    EXPECT_EQ(Properties(iprp, 65536), (P{{false, "ispe"}, {false, "colr"}}));
}

TEST(YQT_Atom_ItemPropertyMap_ipma, WritesWhatItRead)
{
    // Item 4 has no associations, yet its entry must be written again. 0xFFFF in the wide form is
    // the essential bit with the largest index, 32767, and no container is needed to read or write
    // it.
    for (Bytes const& bytes : {FullBox("ipma", 0, 0, U32(2) + U16(1) + U8(2) + U8(0x81) + U8(0x03) + U16(4) + U8(0)),
                               FullBox("ipma", 1, 1, U32(1) + U32(70000) + U8(1) + U16(0xFFFF))})
    {
        Source src(bytes);
        YQT_Atom_ItemPropertyMap_ipma ipma;
        ipma.Read(src.buffer);
        YMemoryBuffer out;
        ipma.Write(out);
        EXPECT_EQ(Content(out), bytes);
    }
}

TEST(YQT_Atom_ItemPropertyMap_ipma, AnEntryCountBeyondTheBoxStopsAtItsEnd)
{
    // The zeros behind the box would parse as endless empty entries of three bytes each, so only
    // the end of the box can stop the loop.
    Source src(FullBox("ipma", 0, 0, U32(0xFFFFFFFF) + U16(1) + U8(0)) + Bytes(4096, 0));
    YQT_Atom_ItemPropertyMap_ipma ipma;
    Thrown t = Catch([&] { ipma.Read(src.buffer); });
    EXPECT_EQ(t.code, Code(YQT_Error::ReadOverflow));
}

TEST(YQT_ImageProperties, IspeAndRloc)
{
    // Two boxes share one buffer, and each read leaves it at the start of the next. The sizes are
    // big-endian: 0x0FC0 is 4032 and 0x0BD0 is 3024.
    Source src(FullBox("ispe", 0, 0, Bytes{0, 0, 0x0F, 0xC0, 0, 0, 0x0B, 0xD0}) +
               FullBox("rloc", 0, 0, U32(16) + U32(32)));
    YQT_Atom_ImageSpatialExtents_ispe ispe;
    ispe.Read(src.buffer);
    EXPECT_EQ(ispe.GetWidth(), 4032u);
    EXPECT_EQ(ispe.GetHeight(), 3024u);
    YQT_Atom_ImageRelativeLocation_rloc rloc;
    rloc.Read(src.buffer);
    EXPECT_EQ(rloc.GetHOffset(), 16u);
    EXPECT_EQ(rloc.GetVOffset(), 32u);
    rloc.SetHOffset(1);
    rloc.SetVOffset(2);
    YMemoryBuffer out;
    rloc.Write(out);
    EXPECT_EQ(Content(out), FullBox("rloc", 0, 0, U32(1) + U32(2)));
}

TEST(YQT_ImageProperties, IrotKeepsEveryBitOfItsByte)
{
    struct Case
    {
        std::uint8_t stored;
        unsigned angle;
    };
    // Only the low two bits count, in steps of 90 degrees: 0xFD ends in 01 and gives 90. The upper
    // six bits have no effect on the angle but must be written back.
    for (Case c : {Case{0x03, 270}, Case{0xFF, 270}, Case{0xFD, 90}, Case{0x00, 0}, Case{0x02, 180}})
    {
        Source src(Box("irot", U8(c.stored)));
        YQT_Atom_ImageRotation_irot irot;
        irot.Read(src.buffer);
        EXPECT_EQ(irot.GetAngle(), c.angle);
        YMemoryBuffer out;
        irot.Write(out);
        EXPECT_EQ(Content(out), src.bytes);
    }
    Source src(Box("irot", U8(0xFC)));
    YQT_Atom_ImageRotation_irot irot;
    irot.Read(src.buffer);
    // Setting 180 puts 10 into the low two bits and keeps the rest, so 0xFC becomes 0xFE.
    irot.SetAngle(180);
    EXPECT_EQ(irot.GetAngle(), 180u);
    YMemoryBuffer out;
    irot.Write(out);
    EXPECT_EQ(Content(out), Box("irot", U8(0xFE)));
}

TEST(YQT_ImageProperties, AnIrotWithAnExtraByteKeepsItAsUnreadData)
{
    Source src(Box("irot", Bytes{0x01, 0x02}));
    YQT_Atom_ImageRotation_irot irot;
    irot.Read(src.buffer);
    EXPECT_EQ(irot.GetAngle(), 90u);
    // A surplus byte does not fail the read. It is kept apart from the decoded field.
    ASSERT_NE(irot.GetUnreadData(), nullptr);
    EXPECT_EQ(irot.GetUnreadData()->Size(), 1u);
}

TEST(YQT_ImageProperties, ImirAxisIsTheTopBit)
{
    Source src(Box("imir", U8(0x80)) + Box("imir", U8(0x01)) + Box("imir", U8(0x05)));
    YQT_Atom_ImageMirror_imir imir;
    imir.Read(src.buffer);
    EXPECT_EQ(imir.GetType(), YQT_Atom_ImageMirror_imir::Axis1);
    imir.Read(src.buffer);
    EXPECT_EQ(imir.GetType(), YQT_Atom_ImageMirror_imir::Axis0);
    imir.Read(src.buffer);
    imir.SetType(YQT_Atom_ImageMirror_imir::Axis1);
    YMemoryBuffer out;
    imir.Write(out);
    // Changing the axis leaves the other bits as they were read: 0x05 becomes 0x85, and 0x05 again
    // below.
    EXPECT_EQ(Content(out), Box("imir", U8(0x85)));
    imir.SetType(YQT_Atom_ImageMirror_imir::Axis0);
    // Going back to the start makes the second write replace the first. Both boxes have the same
    // length, so nothing of the old one remains.
    out.Seek2(0);
    imir.Write(out);
    EXPECT_EQ(Content(out), Box("imir", U8(0x05)));
}

TEST(YQT_ImageProperties, PixiListsBitsPerChannel)
{
    Source src(FullBox("pixi", 0, 0, Bytes{3, 8, 8, 8}) + FullBox("pixi", 0, 0, Bytes{0}));
    YQT_Atom_ImagePixelInfo_pixi pixi;
    pixi.Read(src.buffer);
    EXPECT_EQ(pixi.GetPerChannelBitCount(), (std::vector<std::uint8_t>{8, 8, 8}));
    YMemoryBuffer out;
    pixi.Write(out);
    EXPECT_EQ(Content(out), FullBox("pixi", 0, 0, Bytes{3, 8, 8, 8}));
    pixi.Read(src.buffer);
    // The second box declares zero channels, so the three values of the first must be gone.
    EXPECT_TRUE(pixi.GetPerChannelBitCount().empty());
}

TEST(YQT_ImageProperties, APayloadShorterThanTheLayoutFails)
{
    // The four bytes behind the box could pass for the missing height. Using them has to end in an
    // overflow and not in a plausible size.
    Source src(FullBox("ispe", 0, 0, U32(1)) + U32(2));
    YQT_Atom_ImageSpatialExtents_ispe ispe;
    Thrown t = Catch([&] { ispe.Read(src.buffer); });
    EXPECT_EQ(t.code, Code(YQT_Error::ReadOverflow));
}

TEST(YQT_ImageProperties, ClapFractionsAndTheRectangleTheyShow)
{
    // 3000/2 x 2000/1, offsets -100/1 and 9/2, of a 4000 x 3000 picture.
    Bytes const payload =
        U32(3000) + U32(2) + U32(2000) + U32(1) + U32(static_cast<std::uint32_t>(-100)) + U32(1) + U32(9) + U32(2);
    // The second box has only two of the eight 32-bit fields and is read at the end of the test.
    Source src(Box("clap", payload) + Box("clap", U32(1) + U32(1)));
    YQT_Atom_CleanAperture_clap clap;
    clap.Read(src.buffer);
    ASSERT_TRUE(clap.IsValid());
    EXPECT_EQ(clap.GetWidth().m_Numerator, 3000u);
    EXPECT_EQ(clap.GetVerticalOffset().m_Denominator, 2u);
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
    // The offsets move the centre of the rectangle relative to the centre of the picture.
    // Horizontally that is 2000 - 750 - 100 = 1150 for the left edge.
    ASSERT_TRUE(clap.GetRect(4000, 3000, left, top, width, height));
    EXPECT_EQ(width, 1500u);
    EXPECT_EQ(height, 2000u);
    EXPECT_EQ(left, 4000u / 2 - 1500 / 2 - 100); // centred, moved 100 left
    EXPECT_EQ(top, 505u);                        // 4.5 + 1499.5 - 999.5 rounds to 505
    // A width of 1500 does not fit into a picture 1000 wide, so no rectangle is given.
    EXPECT_FALSE(clap.GetRect(1000, 3000, left, top, width, height));
    YMemoryBuffer out;
    clap.Write(out);
    EXPECT_EQ(Content(out), Box("clap", payload));

    // A box too short for its fields is read without error and shows nothing.
    clap.Read(src.buffer);
    // The same object held valid fractions a moment ago; the short box must clear them, or the old
    // rectangle would still be shown.
    EXPECT_FALSE(clap.IsSet());
    EXPECT_FALSE(clap.GetRect(4000, 3000, left, top, width, height));
}
