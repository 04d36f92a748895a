// The box frame: header forms, size checks, left-over bytes, children, nesting and writing.
#include "BoxBytes.h"
#include "Expect.h"

#include "YLimits.h"
#include "YMedia/YQT/YQT.h"
#include "YMedia/YQT/YQT_Atom_ImageRotation_irot.h"
#include "YMedia/YQT/YQT_Atom_ImageSpatialExtents_ispe.h"
#include "YMedia/YQT/YQT_Atom_ItemPropertyContainer_ipco.h"
#include "YMedia/YQT/YQT_Atom_Meta_meta.h"
#include "YMedia/YQT/YQT_Atom_Unknown.h"

#include <gtest/gtest.h>

using namespace BoxBytes;

// Feeds hand-built box bytes through the box classes and checks what comes out: parsed fields,
// final buffer position, kept children or the exact failure. Each test wraps its bytes in a
// Source, reads them with a concrete box or a YQT root, and uses Catch where a throw is expected.
// Reading starts at the buffer's current position, so tests that read again or start mid-buffer
// seek first. The write tests compare the output with the input byte for byte.
TEST(YQT_Atom, ReadsA32BitHeaderAndLeavesThePositionAtTheEnd)
{
    // One byte of padding puts the box at 1. Its size is 8 header bytes, 4 of version and flags
    // and 8 of payload, 20 in all, so reading must stop at 21, before the 0xAA.
    Source src(Bytes{0xEE} + FullBox("ispe", 0, 0, U32(4032) + U32(3024)) + U8(0xAA));
    src.buffer.Seek2(1);
    YQT_Atom_ImageSpatialExtents_ispe ispe;
    ispe.Read(src.buffer);
    EXPECT_EQ(ispe.GetID(), "ispe");
    EXPECT_EQ(ispe.GetStartOffset(), 1u);
    EXPECT_EQ(ispe.GetSize(), 20u);
    EXPECT_FALSE(ispe.Is64BitSize());
    EXPECT_EQ(ispe.GetWidth(), 4032u);
    EXPECT_EQ(ispe.GetHeight(), 3024u);
    EXPECT_EQ(src.buffer.CurrentOffset(), 21u);
    EXPECT_EQ(ispe.GetUnreadData(), nullptr);
}

TEST(YQT_Atom, A64BitSizeCountsTheWholeHeaderAndIsWrittenBackTheSameWay)
{
    Source src(Box64("irot", U8(3)));
    YQT_Atom_ImageRotation_irot irot;
    irot.Read(src.buffer);
    EXPECT_TRUE(irot.Is64BitSize());
    // The 64-bit form has a 16-byte header (size marker 1, type, 8-byte size), so one payload byte
    // makes 17.
    EXPECT_EQ(irot.GetSize(), 17u);
    // The stored value counts quarter turns: 3 gives 270.
    EXPECT_EQ(irot.GetAngle(), 270u);

    YMemoryBuffer out;
    irot.Write(out);
    EXPECT_EQ(Content(out), src.bytes);
}

TEST(YQT_Atom, ReadAtomIDPeeksWithoutMoving)
{
    Source src(U8(0) + Box64("iinf", {}) + RawBox(12, "ab\0c", U32(0)));
    src.buffer.Seek2(1);
    EXPECT_EQ(YQT_Atom::ReadAtomID(src.buffer), "iinf");
    EXPECT_EQ(src.buffer.CurrentOffset(), 1u);
    // The second box starts at 17, after one padding byte and the 16-byte header of the empty
    // iinf.
    src.buffer.Seek2(17);
    EXPECT_EQ(YQT_Atom::ReadAtomID(src.buffer), "ab");
    EXPECT_EQ(src.buffer.CurrentOffset(), 17u);
}

struct BadHeader
{
    char const* name;
    Bytes bytes;
    char const* message;
};

class YQT_AtomBadHeader : public ::testing::TestWithParam<BadHeader>
{
};

TEST_P(YQT_AtomBadHeader, IsRefusedAsProbablyCorrupted)
{
    // The zero padding keeps bytes available after each short header, so the refusal comes from
    // the header check and not from reaching the end of the buffer.
    Source src(GetParam().bytes + Bytes(32, 0));
    std::uint64_t const size = src.buffer.Size();
    YQT_Atom_ImageRotation_irot irot;
    Thrown t = Catch([&] { irot.Read(src.buffer); });
    EXPECT_EQ(t.kind, Thrown::Box);
    EXPECT_EQ(t.code, Code(YQT_Error::ProbablyCorrupted));
    EXPECT_EQ(t.message, GetParam().message);
    EXPECT_EQ(t.function, "Read");
    EXPECT_EQ(src.buffer.Size(), size);
}

// The two sizes below the header are one short of their form: 7 against 8 bytes and 15 against 16.
// EmptyType passes an explicit length of 4, since a plain literal would end at its leading zero
// byte.
INSTANTIATE_TEST_SUITE_P(
    Headers, YQT_AtomBadHeader,
    ::testing::Values(BadHeader{"SizeZero", RawBox(0, "irot", {}), "Atom size is zero"},
                      BadHeader{"SizeZero64", U32(1) + Text("irot") + U64(0), "Atom size is zero"},
                      BadHeader{"EmptyType", RawBox(9, std::string("\0rot", 4), U8(3)), "Atom ID empty"},
                      BadHeader{"SizeBelowHeader", RawBox(7, "irot", {}), "Atom size smaller than its header"},
                      BadHeader{"Size64BelowHeader", U32(1) + Text("irot") + U64(15),
                                "Atom size smaller than its header"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(YQT_Atom, ABoxEndingPastTheBufferIsAReadPastTheEndAndNeverGrowsIt)
{
    // The buffer holds 17 bytes, so each declared size ends beyond it, from slightly too long up
    // to the largest 64-bit value.
    for (std::uint64_t size : {std::uint64_t(64), std::uint64_t(1) << 40, ~std::uint64_t(0)})
    {
        Source src(U32(1) + Text("irot") + U64(size) + U8(3));
        YQT_Atom_ImageRotation_irot irot;
        Thrown t = Catch([&] { irot.Read(src.buffer); });
        EXPECT_EQ(t.kind, Thrown::Buffer) << size;
        EXPECT_EQ(t.code, 25) << size;
        EXPECT_EQ(src.buffer.Size(), 17u);
    }
}

TEST(YQT_Atom, BytesLeftOverAreKeptAsUnreadData)
{
    Source src(Box("irot", Bytes{0x01, 0x77}) + U8(0xEE));
    YQT_Atom_ImageRotation_irot irot;
    irot.Read(src.buffer);
    EXPECT_EQ(irot.GetAngle(), 90u);
    ASSERT_NE(irot.GetUnreadData(), nullptr);
    YMemoryBuffer unread(*irot.GetUnreadData());
    EXPECT_EQ(Content(unread), Bytes{0x77});
    // The box is 10 bytes long. The angle takes one payload byte and 0x77 is left over, but the
    // position still moves to the end of the box and not into the 0xEE after it.
    EXPECT_EQ(src.buffer.CurrentOffset(), 10u);
}

TEST(YQT_Atom, APayloadReaderRunningPastTheSizeFails)
{
    // ispe reads 12 payload bytes but the box declares 16 in all.
    Source src(RawBox(16, "ispe", U32(0) + U32(1) + U32(2)) + Bytes(8, 0));
    YQT_Atom_ImageSpatialExtents_ispe ispe;
    Thrown t = Catch([&] { ispe.Read(src.buffer); });
    EXPECT_EQ(t.kind, Thrown::Box);
    EXPECT_EQ(t.code, Code(YQT_Error::ReadOverflow));
    EXPECT_EQ(t.message, "Read more bytes than size");
    // 8 header bytes plus the 12 that ispe reads make 20, past the declared 16. The bytes exist in
    // the buffer, so this is a box failure and not a buffer one.
    EXPECT_EQ(t.data, 20u);
    EXPECT_EQ(t.atomID, "ispe");
}

TEST(YQT_Atom, AChildRunningPastItsParentEndsTheLoopWithAnOverflow)
{
    // The ipco claims 8 payload bytes; its child is 20 bytes long and lies inside the buffer.
    Source src(RawBox(16, "ipco", {}) + FullBox("ispe", 0, 0, U32(1) + U32(2)) + Bytes(16, 0));
    YQT_Atom_ItemPropertyContainer_ipco ipco;
    Thrown t = Catch([&] { ipco.Read(src.buffer); });
    EXPECT_EQ(t.kind, Thrown::Box);
    EXPECT_EQ(t.code, Code(YQT_Error::ReadOverflow));
    // The child spans 8 to 28 and reads correctly by its own size; it is the parent, ending at 16,
    // that reports the overflow. The child has already been added by then, hence the count of 1.
    EXPECT_EQ(t.atomID, "ipco");
    EXPECT_EQ(ipco.GetChildCount(), 1u);
}

TEST(YQT_Atom, ChildrenAreFoundByTypeAndIndex)
{
    Source src(
        FullBox("meta", 0, 0,
                Box("irot", U8(1)) + FullBox("iloc", 0, 0, U16(0) + U16(0)) + FullBox("iloc", 1, 0, U16(0) + U16(0))));
    YQT_Atom_Meta_meta meta;
    meta.Read(src.buffer);
    ASSERT_EQ(meta.GetChildCount(), 3u);
    // Lookup by type returns the first match, here index 1 of the two iloc boxes. It is
    // case-sensitive and gives null when nothing matches, whereas a bad index throws.
    EXPECT_EQ(meta.GetChild(std::string("iloc")), meta.GetChild(std::uint64_t(1)));
    EXPECT_EQ(meta.GetChild(std::string("ILOC")), nullptr);
    EXPECT_EQ(meta.GetChild(std::string("pitm")), nullptr);

    Thrown t = Catch([&] { meta.GetChild(std::uint64_t(3)); });
    EXPECT_EQ(t.code, Code(YQT_Error::InvalidChildIndex));
    EXPECT_EQ(t.message, "Invalid child index");
    EXPECT_EQ(t.data, 3u);
    EXPECT_EQ(t.atomID, "meta");
    EXPECT_EQ(t.function, "GetChild");

    // A root that has read nothing has no children, so even index 0 is refused, and the reported
    // ID is empty.
    YQT root;
    t = Catch([&] { root.GetChild(std::uint64_t(0)); });
    EXPECT_EQ(t.code, Code(YQT_Error::InvalidChildIndex));
    EXPECT_EQ(t.atomID, "");
}

TEST(YQT_Atom, ABoxWithChildrenAndNoPayloadHasNoChildren)
{
    Source src(Box("ipco", {}));
    YQT_Atom_ItemPropertyContainer_ipco ipco;
    ipco.Read(src.buffer);
    EXPECT_EQ(ipco.GetChildCount(), 0u);
}

TEST(YQT_Atom, ATypeCutShortByAZeroByteIsAnUnknownBox)
{
    // The explicit length keeps the byte after the zero, so the type field is a full 4 bytes and
    // the child is 9 bytes long. The ID ends at the zero, and "hv" matches no known type.
    Source src(Box("ipco", RawBox(9, std::string("hv\0C", 4), U8(5))));
    YQT_Atom_ItemPropertyContainer_ipco ipco;
    ipco.Read(src.buffer);
    ASSERT_EQ(ipco.GetChildCount(), 1u);
    EXPECT_EQ(ipco.GetChild(std::uint64_t(0))->GetID(), "hv");
    EXPECT_NE(dynamic_cast<YQT_Atom_Unknown const*>(ipco.GetChild(std::uint64_t(0))), nullptr);
}

namespace
{
// Wraps one irot in depth meta boxes, so a depth of 2 gives meta, meta, irot: three boxes on the
// path.
Bytes NestedMeta(unsigned depth)
{
    Bytes box = Box("irot", U8(0));
    for (unsigned i = 0; i < depth; ++i)
        box = FullBox("meta", 0, 0, box);
    return box;
}
} // namespace

TEST(YQT_Atom, NestingDepthIsCapped)
{
    {
        // MaxBoxDepth - 1 metas plus the innermost irot make exactly MaxBoxDepth nested boxes,
        // which must still read.
        Source src(NestedMeta(YLimits::MaxBoxDepth - 1));
        YQT root;
        EXPECT_NO_THROW(root.Read(src.buffer));
    }
    Source src(NestedMeta(YLimits::MaxBoxDepth + 5));
    YQT root;
    Thrown t = Catch([&] { root.Read(src.buffer); });
    EXPECT_EQ(t.kind, Thrown::Box);
    EXPECT_EQ(t.code, Code(YQT_Error::ProbablyCorrupted));
    EXPECT_EQ(t.message, "Atom nesting too deep");
    // The depth count is back at zero after the failure.
    Source again(NestedMeta(YLimits::MaxBoxDepth - 1));
    // This is a new object, so only a count kept outside the failed root could make this read
    // fail.
    YQT second;
    EXPECT_NO_THROW(second.Read(again.buffer));
}

TEST(YQT_Atom, RereadingStartsFromAnEmptyBox)
{
    Source src(Box("ipco", Box("irot", U8(1)) + Box("irot", U8(2))));
    YQT_Atom_ItemPropertyContainer_ipco ipco;
    ipco.Read(src.buffer);
    // The first read left the position at the end. Without clearing the box, the second read would
    // bring the count to 4.
    src.buffer.Seek2(0);
    ipco.Read(src.buffer);
    EXPECT_EQ(ipco.GetChildCount(), 2u);
}

TEST(YQT_Atom, WritingWithChildrenGivesTheBytesBack)
{
    Bytes const bytes = FullBox("meta", 0, 0, Box("ipco", Box("irot", U8(3)) + FullBox("ispe", 0, 0, U32(7) + U32(9))));
    Source src(bytes);
    YQT_Atom_Meta_meta meta;
    meta.Read(src.buffer);
    YMemoryBuffer out;
    meta.Write(out);
    // Equality covers the size fields too: ipco must come out as 8 + 9 + 20 = 37 bytes and meta as
    // 12 + 37 = 49.
    EXPECT_EQ(Content(out), bytes);
}
