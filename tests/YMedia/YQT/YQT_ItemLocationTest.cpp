// The item location box: layouts by version, extent order and item data extraction.
#include "BoxBytes.h"
#include "Expect.h"

#include "YMedia/YQT/YQT_Atom_ItemLocation_iloc.h"
#include "YMedia/YQT/YQT_Atom_Meta_meta.h"

#include <gtest/gtest.h>

using namespace BoxBytes;

namespace
{
// A file whose byte at position i is i & 0xFF, with the iloc box at its start.
Bytes FileWith(Bytes const& iloc, std::size_t size = 2048)
{
    // Filler starts at the box's own length, so an extent has to lie behind the box for its bytes
    // to match Range.
    Bytes file = iloc;
    for (std::size_t i = file.size(); i < size; ++i)
        file.push_back(static_cast<std::uint8_t>(i));
    return file;
}

// The bytes expected from an extent in the filler. Values repeat every 256 positions: Range(300,
// 3) is 44, 45, 46.
Bytes Range(std::size_t from, std::size_t count)
{
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes.push_back(static_cast<std::uint8_t>(from + i));
    return bytes;
}
} // namespace

TEST(YQT_Atom_ItemLocation_iloc, Version0CopiesExtentsInFileOrder)
{
    // The first field holds one size per hex digit, from the top: offset, length, base offset and,
    // from version 1 on, extent index. 0x4400 means 4-byte offsets and lengths, with no base and
    // no index stored.
    Bytes const iloc = FullBox(
        "iloc", 0, 0, U16(0x4400) + U16(1) + /*item*/ U16(7) + U16(0) + U16(2) + U32(100) + U32(10) + U32(50) + U32(5));
    Source src(FileWith(iloc));
    YQT_Atom_ItemLocation_iloc box;
    box.Read(src.buffer);
    EXPECT_EQ(box.GetOffsetSize(), 4u);
    EXPECT_EQ(box.GetLengthSize(), 4u);
    ASSERT_EQ(box.GetLocations().size(), 1u);
    EXPECT_EQ(box.GetLocations()[0].m_ItemID, 7u);

    YMemoryBuffer out;
    Bytes const before{1, 2, 3, 4, 5};
    out.Write(before.data(), before.size());
    EXPECT_TRUE(box.GetData(7, out));
    // GetData appends, so the five earlier bytes stay in front. The extents follow as they are
    // listed, 100 before 50, and are not sorted by offset.
    EXPECT_EQ(Content(out), before + Range(100, 10) + Range(50, 5));
    EXPECT_EQ(src.buffer.Size(), 2048u);
}

// With 0x4444 each extent also carries a 4-byte index. The one at 300 is listed first with index
// 2, the one at 200 second with index 1, so the data must start with the two bytes from 200.
TEST(YQT_Atom_ItemLocation_iloc, Version1SortsExtentsByIndex)
{
    Bytes const iloc = FullBox("iloc", 1, 0,
                               U16(0x4444) + U16(1) + U16(3) + U16(0) + U16(0) + U32(0) + U16(2) + U32(2) + U32(300) +
                                   U32(3) + U32(1) + U32(200) + U32(2));
    Source src(FileWith(iloc));
    YQT_Atom_ItemLocation_iloc box;
    box.Read(src.buffer);
    YMemoryBuffer out;
    EXPECT_TRUE(box.GetData(3, out));
    EXPECT_EQ(Content(out), Range(200, 2) + Range(300, 3));
}

TEST(YQT_Atom_ItemLocation_iloc, BaseOffsetIsAddedToEveryExtent)
{
    Bytes const iloc =
        FullBox("iloc", 0, 0, U16(0x4440) + U16(1) + U16(1) + U16(0) + U32(1000) + U16(1) + U32(24) + U32(4));
    Source src(FileWith(iloc));
    YQT_Atom_ItemLocation_iloc box;
    box.Read(src.buffer);
    YMemoryBuffer out;
    box.GetData(1, out);
    // 1000 + 24 = 1024. If the base were ignored, the read would start at 24, inside the iloc box
    // itself, and give other bytes.
    EXPECT_EQ(Content(out), Range(1024, 4));
}

// Version 2 widens the item count and the item ID to 32 bits. The 0x8800 sizes separately make
// offsets and lengths 8 bytes wide.
TEST(YQT_Atom_ItemLocation_iloc, Version2ReadsWideIDsAndCounts)
{
    Bytes const iloc =
        FullBox("iloc", 2, 0, U16(0x8800) + U32(1) + U32(65536) + U16(0x0000) + U16(0) + U16(1) + U64(60) + U64(3));
    Source src(FileWith(iloc));
    YQT_Atom_ItemLocation_iloc box;
    box.Read(src.buffer);
    ASSERT_EQ(box.GetLocations().size(), 1u);
    EXPECT_EQ(box.GetLocations()[0].m_ItemID, 65536u);
    YMemoryBuffer out;
    EXPECT_TRUE(box.GetData(65536, out));
    EXPECT_EQ(Content(out), Range(60, 3));
}

TEST(YQT_Atom_ItemLocation_iloc, ConstructionFieldSplitsIntoReservedAndMethod)
{
    Bytes const iloc =
        FullBox("iloc", 1, 0,
                U16(0x4400) + U16(2) + U16(1) + U16(0xF000) + U16(0) + U16(0) + U16(2) + U16(0x0002) + U16(0) + U16(0));
    Source src(FileWith(iloc));
    YQT_Atom_ItemLocation_iloc box;
    box.Read(src.buffer);
    ASSERT_EQ(box.GetLocations().size(), 2u);
    EXPECT_EQ(box.GetLocations()[0].m_ConstructionReserved, 15u);
    EXPECT_EQ(box.GetLocations()[0].m_ConstructionMethod, 0u);
    YMemoryBuffer out;
    // An item without extents exists but is empty, so the call succeeds and writes nothing.
    EXPECT_TRUE(box.GetData(1, out));
    EXPECT_EQ(out.Size(), 0u);

    // Method 2 passes the read and is refused only when the data is asked for, so one such item
    // does not make the others unreachable.
    Thrown t = Catch([&] { box.GetData(2, out); });
    EXPECT_EQ(t.code, Code(YQT_Error::UnsupportedDataLocation));
    EXPECT_EQ(t.message, "Only file and idat offsets are supported");
    EXPECT_EQ(t.data, 2u);
    EXPECT_EQ(t.atomID, "iloc item location");
    EXPECT_EQ(t.function, "GetData");
}

TEST(YQT_Atom_ItemLocation_iloc, MissingItemsAndDuplicateIDs)
{
    Bytes const iloc = FullBox("iloc", 0, 0,
                               U16(0x4400) + U16(2) + U16(5) + U16(0) + U16(1) + U32(110) + U32(1) + U16(5) + U16(0) +
                                   U16(1) + U32(120) + U32(1));
    Source src(FileWith(iloc));
    YQT_Atom_ItemLocation_iloc box;
    box.Read(src.buffer);
    YMemoryBuffer out;
    // An unknown ID is reported by the return value, not by a throw, and the output is left alone.
    EXPECT_FALSE(box.GetData(6, out));
    EXPECT_EQ(out.Size(), 0u);
    EXPECT_TRUE(box.GetData(5, out));
    // With a repeated ID the first entry is used, the one at 110. The iinf index does the opposite
    // and keeps the last.
    EXPECT_EQ(Content(out), Range(110, 1));
}

TEST(YQT_Atom_ItemLocation_iloc, IdatItemsNeedTheirMeta)
{
    // The 1 after the item ID is the construction method that places the data in the idat box of
    // the enclosing meta. Read on its own, the iloc has no meta to get an idat from, even though
    // its file source is set.
    Bytes const iloc =
        FullBox("iloc", 1, 0, U16(0x4400) + U16(1) + U16(1) + U16(1) + U16(0) + U16(1) + U32(0) + U32(2));
    Source src(FileWith(iloc));
    YQT_Atom_ItemLocation_iloc box;
    box.Read(src.buffer);
    YMemoryBuffer out;
    Thrown t = Catch([&] { box.GetData(1, out); });
    EXPECT_EQ(t.code, Code(YQT_Error::SourceBufferNotSet));
    EXPECT_EQ(t.message, "idat atom not set");
    EXPECT_EQ(t.data, 1u);
}

TEST(YQT_Atom_ItemLocation_iloc, AnEntryWithoutOwnerOrSourceFails)
{
    YQT_Atom_ItemLocation_iloc::IItemLocation orphan;
    YMemoryBuffer out;
    // The owner is tested before its source: a fresh entry has no owner, and once it gets one the
    // next check finds that this owner never read anything.
    Thrown t = Catch([&] { orphan.GetData(out); });
    EXPECT_EQ(t.code, Code(YQT_Error::SourceBufferNotSet));
    EXPECT_EQ(t.message, "No parent set");

    YQT_Atom_ItemLocation_iloc never;
    orphan.m_pOwner = &never;
    t = Catch([&] { orphan.GetData(out); });
    EXPECT_EQ(t.message, "Source buffer not set");
}

TEST(YQT_Atom_ItemLocation_iloc, AnUnsupportedFieldSizeFailsTheRead)
{
    // 0x3400 asks for 3-byte offsets. The refusal comes from the buffer's integer read, hence the
    // Buffer kind and not a Box error.
    Bytes const iloc = FullBox("iloc", 0, 0, U16(0x3400) + U16(1) + U16(1) + U16(0) + U16(1) + Bytes(8, 0));
    Source src(FileWith(iloc));
    YQT_Atom_ItemLocation_iloc box;
    Thrown t = Catch([&] { box.Read(src.buffer); });
    EXPECT_EQ(t.kind, Thrown::Buffer);
    EXPECT_EQ(t.code, 2);
    EXPECT_EQ(t.message, "Unsupported size");
}

TEST(YQT_Atom_ItemLocation_iloc, AnUnknownVersionReadsEntriesWithoutIDs)
{
    // For an unknown version the count is still 32 bits wide, but no ID or construction field is
    // read. Each entry is then just two 16-bit fields, the second being an extent count of zero,
    // and the IDs stay 0.
    Bytes const iloc = FullBox("iloc", 3, 0, U16(0x4400) + U32(2) + U16(0) + U16(0) + U16(0) + U16(0));
    Source src(FileWith(iloc));
    YQT_Atom_ItemLocation_iloc box;
    box.Read(src.buffer);
    ASSERT_EQ(box.GetLocations().size(), 2u);
    EXPECT_EQ(box.GetLocations()[0].m_ItemID, 0u);
    EXPECT_EQ(box.GetLocations()[1].m_ItemID, 0u);
}

// Item data: every extent is checked before the source is touched.
struct BadExtent
{
    char const* name;
    // Added to both extents of the item, so in rows with a nonzero base the first extent is out of
    // range as well.
    std::uint64_t base;
    std::uint64_t offset;
    std::uint64_t length;
};

class YQT_ItemExtentPastSource : public ::testing::TestWithParam<BadExtent>
{
};

TEST_P(YQT_ItemExtentPastSource, ThrowsAndLeavesSourceAndOutputAlone)
{
    BadExtent const& bad = GetParam();
    // Two extents: a good one first, then the bad one.
    Bytes const iloc = FullBox("iloc", 0, 0,
                               U16(0x8880) + U16(1) + U16(1) + U16(0) + U64(bad.base) + U16(2) + U64(0) + U64(4) +
                                   U64(bad.offset) + U64(bad.length));
    Source src(FileWith(iloc, 512));
    YQT_Atom_ItemLocation_iloc box;
    box.Read(src.buffer);
    // An arbitrary position away from the start, so that any seek on the source that is not undone
    // shows up below.
    src.buffer.Seek2(77);
    YMemoryBuffer out;
    Thrown t = Catch([&] { box.GetData(1, out); });
    // The rows may fail in different checks, so only the fact of a throw is fixed, not its kind.
    EXPECT_NE(t.kind, Thrown::None);
    EXPECT_EQ(src.buffer.Size(), 512u);
    EXPECT_EQ(src.buffer.CurrentOffset(), 77u);
    // With a zero base the first extent is valid, and its four bytes must still not appear. This
    // fails if extents are copied while they are being checked.
    EXPECT_EQ(out.Size(), 0u);
}

// The source has 512 bytes. 500 + 13 ends at 513, and a start at 513 fails even with length 0. The
// wrapping rows look valid in plain 64-bit sums: the largest value plus 2 gives 1, and 8 plus the
// largest value less 4 gives 3. The last row is far out of range without wrapping.
INSTANTIATE_TEST_SUITE_P(Extents, YQT_ItemExtentPastSource,
                         ::testing::Values(BadExtent{"EndPastSource", 0, 500, 13},
                                           BadExtent{"StartPastSource", 0, 513, 0},
                                           BadExtent{"BasePlusOffsetWraps", ~0ull, 2, 1},
                                           BadExtent{"EndWraps", 0, 8, ~0ull - 4},
                                           BadExtent{"BaseAlonePastSource", 1ull << 40, 0, 1}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(YQT_Atom_ItemLocation_iloc, AnExtentPastTheSourceIsTheBuffersReadOverflow)
{
    Bytes const iloc = FullBox("iloc", 0, 0, U16(0x4400) + U16(1) + U16(1) + U16(0) + U16(1) + U32(1000) + U32(100));
    Source src(FileWith(iloc, 1050));
    YQT_Atom_ItemLocation_iloc box;
    box.Read(src.buffer);
    YMemoryBuffer out;
    // The extent starts inside the 1050 bytes but would end at 1100.
    Thrown t = Catch([&] { box.GetData(1, out); });
    EXPECT_EQ(t.kind, Thrown::Buffer);
    EXPECT_EQ(t.code, 25);
}

TEST(YQT_Atom_ItemLocation_iloc, AnItemLargerThanItsSourceIsRefused)
{
    // 40 extents that each cover the same 100 bytes of a 200-byte file.
    Bytes extents;
    for (int i = 0; i < 40; ++i)
        extents = extents + U32(50) + U32(100);
    Bytes const iloc = FullBox("iloc", 0, 0, U16(0x4400) + U16(1) + U16(1) + U16(0) + U16(40) + extents);
    // FileWith pads this source to 400 bytes. Each extent, 50 to 150, fits by itself, but together
    // they ask for 4000 bytes. Only a check on the total can stop a small file from growing into a
    // huge output.
    Source src(FileWith(iloc, 400));
    YQT_Atom_ItemLocation_iloc box;
    box.Read(src.buffer);
    YMemoryBuffer out;
    Thrown t = Catch([&] { box.GetData(1, out); });
    EXPECT_EQ(t.kind, Thrown::Box);
    EXPECT_EQ(t.code, Code(YQT_Error::ProbablyCorrupted));
    EXPECT_EQ(out.Size(), 0u);
}

TEST(YQT_Atom_ItemLocation_iloc, IdatExtentsAreCheckedAgainstThePayload)
{
    Bytes const iloc =
        FullBox("iloc", 1, 0, U16(0x4400) + U16(1) + U16(1) + U16(1) + U16(0) + U16(1) + U32(2) + U32(3));
    // The idat payload has 4 bytes and the extent ends at 2 + 3 = 5. The bytes behind the meta box
    // would let a check against the whole source pass, so the limit has to be the payload.
    Source src(FullBox("meta", 0, 0, iloc + Box("idat", Bytes{1, 2, 3, 4})) + Bytes(64, 0));
    YQT_Atom_Meta_meta meta;
    meta.Read(src.buffer);
    auto const* box = dynamic_cast<YQT_Atom_ItemLocation_iloc const*>(meta.GetChild(std::string("iloc")));
    ASSERT_NE(box, nullptr);
    YMemoryBuffer out;
    Thrown t = Catch([&] { box->GetData(1, out); });
    EXPECT_EQ(t.kind, Thrown::Buffer);
    EXPECT_EQ(out.Size(), 0u);
}

// Declared extent counts are checked against the box before anything is read.
TEST(YQT_Atom_ItemLocation_iloc, AnExtentCountBeyondTheBoxIsRefusedBeforeReading)
{
    // 65535 extents of 8 bytes need 524280 bytes. The source has 1048576, so only the limit of the
    // box can refuse the count.
    Bytes const iloc = FullBox("iloc", 0, 0, U16(0x4400) + U16(1) + U16(1) + U16(0) + U16(0xFFFF) + U32(0) + U32(1));
    Source src(FileWith(iloc, 1 << 20));
    YQT_Atom_ItemLocation_iloc box;
    Thrown t = Catch([&] { box.Read(src.buffer); });
    EXPECT_EQ(t.kind, Thrown::Box);
    EXPECT_EQ(t.code, Code(YQT_Error::ReadOverflow));
    EXPECT_EQ(t.message, "Read more bytes than size");
    // The entry is already in the list when its count is refused, so a failed read leaves it
    // behind with no extents.
    ASSERT_EQ(box.GetLocations().size(), 1u);
    EXPECT_TRUE(box.GetLocations()[0].m_Extents.empty());
}

// With all sizes 0 an extent takes no bytes, so a count cannot be measured against the space left
// in the box. One extent is accepted; 60000 are refused as corrupt.
TEST(YQT_Atom_ItemLocation_iloc, ExtentsWithoutFieldsAllowOnlyOne)
{
    Bytes const one = FullBox("iloc", 0, 0, U16(0x0000) + U16(1) + U16(1) + U16(0) + U16(1));
    Source ok(FileWith(one));
    YQT_Atom_ItemLocation_iloc box;
    box.Read(ok.buffer);
    ASSERT_EQ(box.GetLocations()[0].m_Extents.size(), 1u);

    Bytes const many = FullBox("iloc", 0, 0, U16(0x0000) + U16(1) + U16(1) + U16(0) + U16(60000));
    Source bad(FileWith(many));
    Thrown t = Catch([&] { box.Read(bad.buffer); });
    EXPECT_EQ(t.kind, Thrown::Box);
    EXPECT_EQ(t.code, Code(YQT_Error::ProbablyCorrupted));
}

TEST(YQT_Atom_ItemLocation_iloc, AnItemCountBeyondTheBoxStopsAtItsEnd)
{
    // Version 2 declares four billion entries in a box that holds one.
    Bytes const iloc = FullBox("iloc", 2, 0, U16(0x4400) + U32(0xFFFFFFFF) + U32(1) + U16(0) + U16(0) + U16(0));
    Source src(FileWith(iloc, 1 << 16));
    YQT_Atom_ItemLocation_iloc box;
    Thrown t = Catch([&] { box.Read(src.buffer); });
    EXPECT_EQ(t.kind, Thrown::Box);
    EXPECT_EQ(t.code, Code(YQT_Error::ReadOverflow));
    // Filler behind the box could be parsed as more entries, so the bound allows one beyond the
    // real entry before the overflow stops the loop.
    EXPECT_LE(box.GetLocations().size(), 2u);
}

TEST(YQT_Atom_ItemLocation_iloc, WritingIsNotImplemented)
{
    YQT_Atom_ItemLocation_iloc box;
    YMemoryBuffer out;
    // The throw does not depend on content: a box that never read anything is refused too.
    Thrown t = Catch([&] { box.Write(out); });
    EXPECT_EQ(t.code, Code(YQT_Error::WriteNotImplemented));
    EXPECT_EQ(t.message, "Write not yet implemented");
    EXPECT_EQ(t.atomID, "iloc");
    EXPECT_EQ(t.function, "DoWriteEx");
}
