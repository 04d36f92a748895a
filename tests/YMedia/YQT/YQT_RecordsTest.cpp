// The HEVC configuration record, item references, file type and handler boxes, and the exception.
#include "BoxBytes.h"
#include "Expect.h"

#include "YMedia/YQT/YQT_Atom_FileType_ftyp.h"
#include "YMedia/YQT/YQT_Atom_HEVCDecoderConfig_hvcC.h"
#include "YMedia/YQT/YQT_Atom_Handler_hdlr.h"
#include "YMedia/YQT/YQT_Atom_ImageSpatialExtents_ispe.h"
#include "YMedia/YQT/YQT_Atom_ItemRef_iref.h"

#include <gtest/gtest.h>

using namespace BoxBytes;

namespace
{
// The 22 fixed bytes of a record with its reserved bits all ones, then the arrays.
Bytes Record(Bytes const& arrays, unsigned arrayCount)
{
    // The low bits carry the tested values: 0xFD holds chroma format 1 in its last two bits, and
    // 0x0F ends in binary 11, a length size minus one of 3. The array count is passed apart from
    // the arrays, so a caller must keep the two in step.
    return U8(1) + U8(0x01) + U32(0x60000000) + Bytes{0x90, 0, 0, 0, 0, 0} + U8(90) + U16(0xF000) + U8(0xFC) +
           U8(0xFD) + U16(0xF8F8) + U16(0) + U8(0x0F) + U8(arrayCount) + arrays;
}
Bytes Array(unsigned head, std::vector<Bytes> const& units)
{
    // The head byte holds the completeness flag in bit 7 and the NAL unit type in the low six
    // bits: 0xA1 is a complete array of type 33 (SPS), 0x22 an incomplete one of type 34 (PPS).
    // The unit count and each unit length take 16 bits.
    Bytes out = U8(head) + U16(static_cast<unsigned>(units.size()));
    for (Bytes const& unit : units)
        out = out + U16(static_cast<unsigned>(unit.size())) + unit;
    return out;
}
} // namespace

TEST(YHEVCDecoderConfig, ReadsFieldsAndParameterSetsInStartCodeForm)
{
    // The two SPS units differ in their last byte, so the output shows which one was picked.
    Bytes const vps{0x40, 0x01, 0xAA}, sps1{0x42, 0x01, 0xBB}, sps2{0x42, 0x01, 0xCC}, pps{0x44, 0x01};
    Source src(
        Box("hvcC", Record(Array(0xA0, {vps}) + Array(0xA1, {sps1, sps2}) + Array(0x22, {}) + Array(0x22, {pps}), 4)));
    // The PPS type appears in two arrays, the first without units, and the SPS array holds two
    // units. Both cases matter for the parameter set lookups below.
    YQT_Atom_HEVCDecoderConfig_hvcC hvcC;
    hvcC.Read(src.buffer);
    YHEVCDecoderConfig const* config = hvcC.GetConfig();
    EXPECT_EQ(config->m_ConfigurationVersion, 1u);
    EXPECT_EQ(config->m_GeneralProfileIdc, 1u);
    EXPECT_EQ(config->m_GeneralLevelIdc, 90u);
    EXPECT_EQ(config->m_ChromaFormat, 1u);
    EXPECT_EQ(config->m_LengthSizeMinusOne, 3u);
    EXPECT_EQ(config->m_GeneralConstraintIndicatorFlags.size(), 6u);
    ASSERT_EQ(config->m_NalArrays.size(), 4u);
    EXPECT_TRUE(config->m_NalArrays[0].m_ArrayCompleteness);

    YMemoryBuffer out;
    // The calls share one output, so each must append behind the last. The expected bytes hold
    // sps1 but not sps2, so a lookup takes the first unit of its type, and it passes over the PPS
    // array that has none. The SEI lookup returns false and adds nothing.
    EXPECT_TRUE(config->GetParameterSet(HEVC_NAL_VPS, out));
    EXPECT_TRUE(config->GetParameterSet(HEVC_NAL_SPS, out));
    EXPECT_TRUE(config->GetParameterSet(HEVC_NAL_PPS, out));
    EXPECT_FALSE(config->GetParameterSet(HEVC_NAL_SEI_PREFIX, out));
    EXPECT_EQ(Content(out), U32(1) + vps + U32(1) + sps1 + U32(1) + pps);

    // A second read replaces the list.
    src.buffer.Seek2(0);
    hvcC.Read(src.buffer);
    EXPECT_EQ(hvcC.GetConfig()->m_NalArrays.size(), 4u);
}

TEST(YHEVCDecoderConfig, AnEmptyUnitWritesTheStartCodeAlone)
{
    // The array has one unit of length zero. That counts as found, unlike an array without units,
    // so the result is true and the output is the four bytes 0, 0, 0, 1.
    Source src(Box("hvcC", Record(Array(0x21, {Bytes{}}), 1)));
    YQT_Atom_HEVCDecoderConfig_hvcC hvcC;
    hvcC.Read(src.buffer);
    YMemoryBuffer out;
    EXPECT_TRUE(hvcC.GetConfig()->GetParameterSet(HEVC_NAL_SPS, out));
    EXPECT_EQ(Content(out), U32(1));
    YMemoryBuffer none;
    Source empty(Box("hvcC", Record({}, 0)));
    // The same box object is read again, now from a record with no arrays. The lookup returns
    // false and leaves the output empty.
    hvcC.Read(empty.buffer);
    EXPECT_FALSE(hvcC.GetConfig()->GetParameterSet(HEVC_NAL_VPS, none));
    EXPECT_EQ(none.Size(), 0u);
}

TEST(YHEVCDecoderConfig, WritesTheLayoutItReads)
{
    // The two head bytes differ in bit 6 as well: 0xA0 has it clear, 0x61 has it set. Byte
    // equality after the round trip means that this bit is written as it was read, not forced to
    // one value.
    Bytes const bytes =
        Box("hvcC", Record(Array(0xA0, {Bytes{0x40, 0x01}}) + Array(0x61, {Bytes{0x42}, Bytes{0x42, 2}}), 2));
    Source src(bytes);
    YQT_Atom_HEVCDecoderConfig_hvcC hvcC;
    hvcC.Read(src.buffer);
    YMemoryBuffer out;
    hvcC.Write(out);
    EXPECT_EQ(Content(out), bytes);

    // A constructed record: reserved groups all ones, six zero constraint bytes, no arrays.
    YHEVCDecoderConfig constructed;
    YMemoryBuffer plain;
    // This calls Write on the configuration itself, not on the box, so no size and type come
    // first. The expected output is 23 bytes: 13 zeros up to the level, the fields with their
    // reserved bits set, and a zero array count at the end. The version stays 0 unless it is set.
    constructed.Write(plain);
    EXPECT_EQ(Content(plain),
              (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0, 0xFC, 0xFC, 0xF8, 0xF8, 0, 0, 0, 0}));
}

TEST(YHEVCDecoderConfig, AUnitLongerThanTheBufferIsRefusedBeforeAllocating)
{
    // The array announces one unit of 0xFFFF bytes, but two follow. The failure comes from the
    // buffer, with its code 25, and not from the box classes.
    Source src(Box("hvcC", Record(U8(0x20) + U16(1) + U16(0xFFFF) + Bytes{1, 2}, 1)));
    YQT_Atom_HEVCDecoderConfig_hvcC hvcC;
    Thrown t = Catch([&] { hvcC.Read(src.buffer); });
    EXPECT_EQ(t.kind, Thrown::Buffer);
    EXPECT_EQ(t.code, 25);
}

TEST(YQT_Atom_ItemRef_iref, ReadsNarrowAndWideReferences)
{
    struct Case
    {
        // The version sets the width of the item IDs: 16 bits for version 0, 32 bits for versions
        // 1 and 2. The count between the IDs has 16 bits in both forms.
        unsigned version;
        Bytes payload;
    };
    for (Case const& c : {Case{0, U16(1) + U16(2) + U16(2) + U16(3)}, Case{1, U32(1) + U16(2) + U32(2) + U32(3)},
                          Case{2, U32(1) + U16(2) + U32(2) + U32(3)}})
    {
        // Both children hold the same payload under different types. The type "abcd" shows that a
        // child is accepted under a type that names no known reference.
        Source src(FullBox("iref", c.version, 0, Box("dimg", c.payload) + Box("abcd", c.payload)));
        YQT_Atom_ItemRef_iref iref;
        iref.Read(src.buffer);
        ASSERT_EQ(iref.GetChildCount(), 2u);
        // GetChild can be called with an index or with a type name; the cast makes the index form
        // explicit.
        auto const* dimg = dynamic_cast<YQT_Atom_ItemTypeReferences const*>(iref.GetChild(std::uint64_t(0)));
        ASSERT_NE(dimg, nullptr);
        EXPECT_EQ(dimg->GetID(), "dimg");
        EXPECT_EQ(dimg->GetBaseItemID(), 1u);
        EXPECT_EQ(dimg->GetComponentsIDs(), (std::vector<std::uint32_t>{2, 3}));
        EXPECT_EQ(iref.GetChild(std::uint64_t(1))->GetID(), "abcd");

        YMemoryBuffer out;
        iref.Write(out);
        // Equal bytes for version 2 too mean that the version is written back as read, not lowered
        // to 1.
        EXPECT_EQ(Content(out), src.bytes);
    }
}

TEST(YQT_Atom_ItemRef_iref, EmptyAndCountZero)
{
    // Two boxes lie back to back, and each Read call takes one from where the last stopped. The
    // first ends right after version and flags; the second has a reference from item 5 to no
    // items.
    Source src(FullBox("iref", 0, 0, {}) + FullBox("iref", 0, 0, Box("thmb", U16(5) + U16(0))));
    YQT_Atom_ItemRef_iref iref;
    iref.Read(src.buffer);
    EXPECT_EQ(iref.GetChildCount(), 0u);
    iref.Read(src.buffer);
    auto const* thmb = dynamic_cast<YQT_Atom_ItemTypeReferences const*>(iref.GetChild(std::uint64_t(0)));
    ASSERT_NE(thmb, nullptr);
    EXPECT_TRUE(thmb->GetComponentsIDs().empty());
    // A reference that was neither read nor named reports the placeholder type "NOTS", which is
    // also what it writes as its type.
    YQT_Atom_ItemTypeReferences fresh(false);
    EXPECT_EQ(fresh.GetID(), "NOTS");
}

TEST(YQT_Atom_ItemRef_iref, NarrowAndWideReferencesKeepTheirWidth)
{
    Source src(FullBox("iref", 1, 0, Box("dimg", U32(1) + U16(2) + U32(2) + U32(70000))));
    YQT_Atom_ItemRef_iref wide;
    wide.Read(src.buffer);
    // Re-read the same reference as a 16-bit one and write it.
    Source narrow(Box("dimg", U16(1) + U16(2) + U16(2) + U16(3)));
    // The constructor argument selects the ID width: false for 16 bits, true for 32. A reference
    // built alone has no iref whose version could decide this.
    YQT_Atom_ItemTypeReferences reference(false);
    reference.Read(narrow.buffer);
    YMemoryBuffer ok;
    reference.Write(ok);
    EXPECT_EQ(Content(ok), narrow.bytes);

    auto const* child = dynamic_cast<YQT_Atom_ItemTypeReferences const*>(wide.GetChild(std::uint64_t(0)));
    ASSERT_NE(child, nullptr);
    // 70000 does not fit in 16 bits, so a wide reference read as narrow could not return it.
    EXPECT_EQ(child->GetComponentsIDs().back(), 70000u);
}

TEST(YQT_Atom_ItemRef_iref, ANarrowReferenceRefusesIDsAbove16Bits)
{
    YQT_Atom_ItemTypeReferences reference(false);
    reference.SetBaseItemID(1);
    // The first ID fits and the second does not, so the write fails in the middle of the list.
    reference.SetComponentsIDs({2, 70000});
    YMemoryBuffer out;
    Thrown t = Catch([&] { reference.Write(out); });
    EXPECT_EQ(t.code, Code(YQT_Error::WriteSizeTooBig));
    EXPECT_EQ(t.message, "Item id size size > 16bit");
    EXPECT_EQ(t.function, "DoWrite");
    // Behind the room left for the header: from-item, count and the first to-item.
    Bytes const written = Content(out);
    // The 14 bytes are 8 for the header, then 2 each for the from-item, the count and ID 2. A
    // failed write leaves these in the output, so a caller must discard it.
    ASSERT_EQ(written.size(), 14u);
    EXPECT_EQ(Bytes(written.begin() + 8, written.end()), U16(1) + U16(2) + U16(2));

    // 65536 is the first value above 16 bits. The list still holds 70000, but the message names
    // the from-item, so that one is checked first.
    reference.SetBaseItemID(65536);
    YMemoryBuffer again;
    t = Catch([&] { reference.Write(again); });
    EXPECT_EQ(t.message, "From item id size > 16bit");

    YQT_Atom_ItemTypeReferences wide(true);
    wide.SetBaseItemID(65536);
    wide.SetComponentsIDs({70000});
    YMemoryBuffer fine;
    wide.Write(fine);
    // The size of 18 is 8 for the header, 4 for the from-item, 2 for the count and 4 for the one
    // ID.
    EXPECT_EQ(Content(fine), RawBox(18, "NOTS", U32(65536) + U16(1) + U32(70000)));
}

TEST(YQT_Atom_ItemRef_iref, ChildrenRunningPastTheBoxFail)
{
    // The iref declares 20 bytes, but its child runs from offset 12 to 26. The 16 bytes behind it
    // keep the buffer long enough, so the overflow is one of the box and not of the buffer.
    Source src(RawBox(20, "iref", U32(0) + Box("dimg", U16(1) + U16(1) + U16(2))) + Bytes(16, 0));
    YQT_Atom_ItemRef_iref iref;
    Thrown t = Catch([&] { iref.Read(src.buffer); });
    EXPECT_EQ(t.code, Code(YQT_Error::ReadOverflow));
    // The error names the container whose limit was crossed, not the child that crossed it.
    EXPECT_EQ(t.atomID, "iref");
}

TEST(YQT_Atom_FileType_ftyp, ReadsBrandsAndKeepsAPartialBrandAsUnreadData)
{
    // One object reads three boxes in turn, so each result also shows that nothing is left from
    // the box before.
    Source src(Box("ftyp", Text("heic") + U32(0) + Text("mif1") + Text("heic")) + Box("ftyp", Text("mif1") + U32(5)) +
               Box("ftyp", Text("heic") + U32(0) + Text("mif1") + Bytes{1, 2}));
    YQT_Atom_FileType_ftyp ftyp;
    ftyp.Read(src.buffer);
    EXPECT_EQ(ftyp.GetType(), "heic");
    EXPECT_EQ(ftyp.GetCompatibleTypes(), (std::vector<std::string>{"mif1", "heic"}));
    ftyp.Read(src.buffer);
    EXPECT_EQ(ftyp.GetType(), "mif1");
    EXPECT_EQ(ftyp.GetMinorVersion(), 5u);
    EXPECT_TRUE(ftyp.GetCompatibleTypes().empty());
    ftyp.Read(src.buffer);
    EXPECT_EQ(ftyp.GetCompatibleTypes(), (std::vector<std::string>{"mif1"}));
    // Two bytes cannot form a four-character brand. They are held as unread data and the read does
    // not fail.
    ASSERT_NE(ftyp.GetUnreadData(), nullptr);
    EXPECT_EQ(ftyp.GetUnreadData()->Size(), 2u);
}

TEST(YQT_Atom_FileType_ftyp, SetTypeChecksTheNewBrand)
{
    YQT_Atom_FileType_ftyp ftyp;
    EXPECT_NO_THROW(ftyp.SetType("mif1"));
    EXPECT_EQ(ftyp.GetType(), "mif1");
    Thrown t = Catch([&] { ftyp.SetType("qt"); });
    EXPECT_EQ(t.message, "Assertion FAILED - m_Type.size() == 4");
    EXPECT_EQ(t.function, "SetType");
    // The refused brand must not replace the old one, so the check has to come before the
    // assignment.
    EXPECT_EQ(ftyp.GetType(), "mif1");

    YMemoryBuffer out;
    ftyp.Write(out);
    EXPECT_EQ(Content(out), Box("ftyp", Text("mif1") + U32(0)));
    // A new object has no four-character brand yet, so SetType or Read must come before Write.
    YQT_Atom_FileType_ftyp unset;
    t = Catch([&] { unset.Write(out); });
    EXPECT_EQ(t.message, "Assertion FAILED - m_Type.size() == 4");
    EXPECT_EQ(t.function, "DoWrite");
}

TEST(YQT_Atom_FileType_ftyp, DisplayTexts)
{
    EXPECT_EQ(YQT_Atom_FileType_ftyp::TypeToStr("heic"), "HEIC image");
    EXPECT_EQ(YQT_Atom_FileType_ftyp::TypeToStr("qt"), "Quick time video");
    EXPECT_EQ(YQT_Atom_FileType_ftyp::TypeToStr("qt  "), "qt  ");
    EXPECT_EQ(YQT_Atom_FileType_ftyp::CompatibleTypeToStr("hevm"), "L-HEVC encoded");
    EXPECT_EQ(YQT_Atom_FileType_ftyp::CompatibleTypeToStr("hevs"), "L-HEVC encoded");
    EXPECT_EQ(YQT_Atom_FileType_ftyp::CompatibleTypeToStr("mif1"), "Image and image collection");
    // A code without a text of its own comes back unchanged, so the caller has something to show
    // in each case.
    EXPECT_EQ(YQT_Atom_FileType_ftyp::CompatibleTypeToStr("xxxx"), "xxxx");
}

TEST(YQT_Atom_Handler_hdlr, DropsOneTrailingByteButKeepsTwo)
{
    // The head is a complete payload up to and including the name; the cases below differ in what
    // follows it.
    Bytes const head = U32(0) + Text("pict") + U32(0) + U32(0) + U32(0) + Str("name");
    Source one(FullBox("hdlr", 0, 0, head + U8(0)));
    YQT_Atom_Handler_hdlr hdlr;
    hdlr.Read(one.buffer);
    EXPECT_EQ(hdlr.GetHandlerType(), "pict");
    EXPECT_EQ(hdlr.GetName(), "name");
    // A single byte after the name leaves no unread data, while two bytes are held as such.
    EXPECT_EQ(hdlr.GetUnreadData(), nullptr);

    Source two(FullBox("hdlr", 0, 0, head + U16(0)));
    hdlr.Read(two.buffer);
    ASSERT_NE(hdlr.GetUnreadData(), nullptr);
    EXPECT_EQ(hdlr.GetUnreadData()->Size(), 2u);

    Source empty(FullBox("hdlr", 0, 0, U32(0) + Text("pict") + U32(0) + U32(0) + U32(0) + Str("")));
    hdlr.Read(empty.buffer);
    YMemoryBuffer out;
    hdlr.Write(out);
    // The object still held two unread bytes from the last read. Equal output shows that they do
    // not leak into this box.
    EXPECT_EQ(Content(out), empty.bytes);
}

namespace
{
// Gives the test a way to set the protected flags, which the box otherwise takes from its header.
class FlaggedExtents : public YQT_Atom_ImageSpatialExtents_ispe
{
public:
    void SetFlags(std::uint32_t flags) { m_Flags = flags; }
};
} // namespace

TEST(YQT_AtomEx, FlagsAbove24BitsAreRefusedWhenWritten)
{
    FlaggedExtents ispe;
    // This value fills all 24 bits that the flags have next to the 8-bit version.
    ispe.SetFlags(0xABCDEF);
    YMemoryBuffer out;
    ispe.Write(out);
    EXPECT_EQ(Content(out), FullBox("ispe", 0, 0xABCDEF, U32(0) + U32(0)));
    // This is 2 to the power of 24, one above the largest value that fits. Written unchecked, its
    // top bit would land in the version byte.
    ispe.SetFlags(0x1000000);
    YMemoryBuffer bad;
    Thrown t = Catch([&] { ispe.Write(bad); });
    EXPECT_EQ(t.code, Code(YQT_Error::InvalidFlagsSize));
    EXPECT_EQ(t.message, "Flags size is over 24bit");
    EXPECT_EQ(t.atomID, "ispe");
    EXPECT_EQ(t.function, "DoWrite");
}

TEST(YQT_Exception, CodeNamesAndRecordLines)
{
    // The 16 here is the data value of the record and has nothing to do with the error code -16
    // looked up next.
    YQT_Exception e("m", YQT_Error::ProbablyCorrupted, 16, "", "f", "file", 1);
    EXPECT_EQ(e.CodeToStr(-16), L"ProbablyCorrupted");
    // Error codes are negative, so zero and positive values get the text for an unknown error.
    EXPECT_EQ(e.CodeToStr(0), L"YQT_Error::UnknownError");
    EXPECT_EQ(e.CodeToStr(2), L"YQT_Error::UnknownError");
    EXPECT_EQ(e.CodeToStr(-1), L"ReadOverflow");
    std::wstring const record = e.Format("c", "cf", 2);
    // The data value is printed as 16 hexadecimal digits, so 16 ends in 10. An empty second value
    // still gets its line.
    EXPECT_NE(record.find(L"\n[Data       - 0x0000000000000010]\n[Data2      - ]"), std::wstring::npos);
    // The last line is 15 characters long and closes the record without a line break.
    EXPECT_EQ(record.substr(record.size() - 15), L"[Data2      - ]");

    // This constructor takes no error code, so the code stays 0. The data value has all 64 bits
    // set, to show that none are cut off.
    YQT_Exception big("m", ~0ull, "iloc");
    std::wstring const bigRecord = big.Format("c", "cf", 2);
    EXPECT_NE(bigRecord.find(L"[Data       - 0xffffffffffffffff]"), std::wstring::npos);
    EXPECT_NE(bigRecord.find(L"[Data2      - iloc]"), std::wstring::npos);
    EXPECT_EQ(big.Code(), 0);
}
