// Item information entries, the item information box and the primary item box.
#include "BoxBytes.h"
#include "Expect.h"

#include "YMedia/YQT/YQT_Atom_ItemInfoEntry_infe.h"
#include "YMedia/YQT/YQT_Atom_ItemInfo_iinf.h"
#include "YMedia/YQT/YQT_Atom_PrimaryItem_pitm.h"

#include <gtest/gtest.h>

using namespace BoxBytes;

namespace
{
// Feeds hand-built infe, iinf and pitm boxes to their readers and compares the fields, the thrown
// errors and the bytes written back. Payloads are joined field by field, so the layout of each
// version can be read off the test. Entries are first read alone and then nested in iinf, which
// indexes them by item ID. Several tests read twice into one object, so a second read has to
// replace what the first one left.
Bytes Infe2(unsigned id, std::string const& type, std::string const& name = "")
{
    return FullBox("infe", 2, 0, U16(id) + U16(0) + Text(type) + Str(name));
}
} // namespace

TEST(YQT_Atom_ItemInfoEntry_infe, Version2EndsAfterTheNameForImageItems)
{
    Source src(Infe2(49, "grid", "Grid"));
    YQT_Atom_ItemInfoEntry_infe infe;
    infe.Read(src.buffer);
    EXPECT_EQ(infe.GetItemID(), 49u);
    EXPECT_EQ(infe.GetItemType(), "grid");
    EXPECT_EQ(infe.GetItemName(), "Grid");
    // Only the mime and uri types carry further strings, so for a grid both stay empty.
    EXPECT_EQ(infe.GetContentType(), "");
    EXPECT_EQ(infe.GetItemUriType(), "");
}

TEST(YQT_Atom_ItemInfoEntry_infe, MimeEntriesHaveAnOptionalContentEncoding)
{
    Source without(FullBox("infe", 2, 0, U16(2) + U16(0) + Text("mime") + Str("XMP") + Str("application/rdf+xml")));
    YQT_Atom_ItemInfoEntry_infe infe;
    // The box ends right after the content type. The missing encoding is read as an empty string
    // and is not an overflow.
    infe.Read(without.buffer);
    EXPECT_EQ(infe.GetContentType(), "application/rdf+xml");
    EXPECT_EQ(infe.GetContentEncoding(), "");

    Source with(FullBox("infe", 2, 0, U16(2) + U16(0) + Text("mime") + Str("") + Str("text/plain") + Str("gzip")));
    infe.Read(with.buffer);
    EXPECT_EQ(infe.GetContentEncoding(), "gzip");
    // Nothing is left over, so the optional string was consumed as a field and not kept as unread
    // bytes.
    EXPECT_EQ(infe.GetUnreadData(), nullptr);
}

TEST(YQT_Atom_ItemInfoEntry_infe, UriEntriesAndVersion3WideIDs)
{
    // 65536 is the first ID that needs more than 16 bits. A 16-bit read of this big-endian field
    // would return 1 and shift every later field by two bytes.
    Source src(FullBox("infe", 3, 0, U32(65536) + U16(0) + Text("uri ") + Str("n") + Str("urn:x")));
    YQT_Atom_ItemInfoEntry_infe infe;
    infe.Read(src.buffer);
    EXPECT_EQ(infe.GetItemID(), 65536u);
    EXPECT_EQ(infe.GetItemUriType(), "urn:x");
}

TEST(YQT_Atom_ItemInfoEntry_infe, Version4IsRefused)
{
    Source src(FullBox("infe", 4, 0, U16(1) + U16(0) + Text("hvc1") + Str("")));
    YQT_Atom_ItemInfoEntry_infe infe;
    Thrown t = Catch([&] { infe.Read(src.buffer); });
    EXPECT_EQ(t.code, Code(YQT_Error::UnknownAtomVersion));
    EXPECT_EQ(t.message, "Unknown atom version");
    EXPECT_EQ(t.atomID, "infe");
    EXPECT_EQ(t.function, "DoReadEx");
}

TEST(YQT_Atom_ItemInfoEntry_infe, Version0And1ReadThreeStringsAndTheFdelExtension)
{
    // Field order of the extension: two strings, two 64-bit lengths, a count byte of 2, then that
    // many 32-bit group IDs.
    Bytes const fdel = Str("loc") + Str("md5") + U64(1234) + U64(99) + U8(2) + U32(7) + U32(8);
    Bytes const bytes =
        FullBox("infe", 1, 0, U16(9) + U16(1) + Str("name") + Str("type") + Str("enc") + Text("fdel") + fdel);
    Source src(bytes);
    YQT_Atom_ItemInfoEntry_infe infe;
    infe.Read(src.buffer);
    EXPECT_EQ(infe.GetItemID(), 9u);
    EXPECT_EQ(infe.GetItemName(), "name");
    EXPECT_EQ(infe.GetContentType(), "type");
    EXPECT_EQ(infe.GetContentEncoding(), "enc");
    // These versions have no type field, so the type stays empty.
    EXPECT_EQ(infe.GetItemType(), "");
    EXPECT_EQ(infe.GetExtension().m_ContentLength, 1234u);
    EXPECT_EQ(infe.GetExtension().m_GroupIDs, (std::vector<std::uint32_t>{7, 8}));

    YMemoryBuffer out;
    infe.Write(out);
    EXPECT_EQ(Content(out), bytes);

    // The four characters after the three strings select the extension. An unknown code is
    // refused, and the message repeats it.
    Source other(FullBox("infe", 1, 0, U16(9) + U16(1) + Str("") + Str("") + Str("") + Text("xyzw")));
    Thrown t = Catch([&] { infe.Read(other.buffer); });
    EXPECT_EQ(t.code, Code(YQT_Error::UnknownElement));
    EXPECT_EQ(t.message, "Unknown info extension - xyzw");
}

TEST(YQT_Atom_ItemInfoEntry_infe, WritesBackWhatItRead)
{
    // The mime case ends in an encoding that is present but empty. It has to be written again, or
    // the box would come back shorter than it was.
    for (Bytes const& bytes : {Infe2(1, "hvc1"), FullBox("infe", 0, 0, U16(3) + U16(0) + Str("a") + Str("") + Str("")),
                               FullBox("infe", 2, 0, U16(2) + U16(0) + Text("mime") + Str("") + Str("t") + Str("")),
                               FullBox("infe", 3, 0, U32(70000) + U16(0) + Text("uri ") + Str("") + Str("u"))})
    {
        Source src(bytes);
        YQT_Atom_ItemInfoEntry_infe infe;
        infe.Read(src.buffer);
        YMemoryBuffer out;
        infe.Write(out);
        EXPECT_EQ(Content(out), bytes);
    }
}

TEST(YQT_Atom_ItemInfoEntry_infe, AVersion0EntryCutShortReadsOnAndOverflows)
{
    // No content encoding inside the box: the read goes on into the next bytes.
    Source src(Box("infe", U8(0) + U24(0) + U16(1) + U16(0) + Str("n") + Str("t")) + Box("free", Bytes(4, 1)));
    YQT_Atom_ItemInfoEntry_infe infe;
    // The free box starts with its size, 12, whose first byte is zero. The string therefore ends
    // one byte past the infe box, and that single byte is enough for the overflow.
    Thrown t = Catch([&] { infe.Read(src.buffer); });
    EXPECT_EQ(t.code, Code(YQT_Error::ReadOverflow));
}

// ID 2 occurs twice. Both boxes remain children, giving a count of 3, but the index keeps the
// later one, so item 2 is Exif. The item list has one entry per ID in ascending order, not in file
// order.
TEST(YQT_Atom_ItemInfo_iinf, IndexesEntriesByID)
{
    Source src(FullBox("iinf", 0, 0, U16(3) + Infe2(2, "hvc1") + Infe2(1, "grid") + Infe2(2, "Exif")));
    YQT_Atom_ItemInfo_iinf iinf;
    iinf.Read(src.buffer);
    EXPECT_EQ(iinf.GetChildCount(), 3u);
    ASSERT_NE(iinf.GetItem(2), nullptr);
    EXPECT_EQ(iinf.GetItem(2)->GetItemType(), "Exif");
    EXPECT_EQ(iinf.GetItem(3), nullptr);
    auto const items = iinf.GetItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->GetItemID(), 1u);
    EXPECT_EQ(items[1]->GetItemID(), 2u);
}

TEST(YQT_Atom_ItemInfo_iinf, CountsAndWriting)
{
    Source none(FullBox("iinf", 0, 0, U16(0)));
    YQT_Atom_ItemInfo_iinf iinf;
    iinf.Read(none.buffer);
    EXPECT_EQ(iinf.GetChildCount(), 0u);
    EXPECT_TRUE(iinf.GetItems().empty());

    // Version 1 has a 32-bit count, and it counts boxes, not items: the free box makes it 3 while
    // only two items are listed. The free box must also survive the round trip.
    Bytes const bytes = FullBox("iinf", 1, 0, U32(3) + Infe2(1, "hvc1") + Infe2(2, "hvc1") + Box("free", {}));
    Source src(bytes);
    iinf.Read(src.buffer);
    EXPECT_EQ(iinf.GetItems().size(), 2u);
    YMemoryBuffer out;
    iinf.Write(out);
    EXPECT_EQ(Content(out), bytes);
}

TEST(YQT_Atom_ItemInfo_iinf, ACountBeyondTheBoxFailsWithoutRunningAway)
{
    Source src(FullBox("iinf", 1, 0, U32(0xFFFFFFFF) + Infe2(1, "hvc1")) + Infe2(2, "hvc1") + Bytes(64, 0));
    YQT_Atom_ItemInfo_iinf iinf;
    Thrown t = Catch([&] { iinf.Read(src.buffer); });
    EXPECT_EQ(t.code, Code(YQT_Error::ReadOverflow));
    // A valid entry follows directly after the box, so one child from outside may be taken before
    // the overflow is noticed, but no more.
    EXPECT_LE(iinf.GetChildCount(), 2u);
}

TEST(YQT_Atom_PrimaryItem_pitm, IDWidthFollowsTheVersion)
{
    Source v0(FullBox("pitm", 0, 0, Bytes{0xFF, 0xFF}));
    YQT_Atom_PrimaryItem_pitm pitm;
    pitm.Read(v0.buffer);
    EXPECT_EQ(pitm.GetItemID(), 65535u);
    Source v1(FullBox("pitm", 1, 0, U32(65536)));
    // Reading version 1 into the same object must also replace the stored version, or the write
    // below would use the 16-bit form, which cannot hold 65536.
    pitm.Read(v1.buffer);
    EXPECT_EQ(pitm.GetItemID(), 65536u);
    YMemoryBuffer out;
    pitm.Write(out);
    EXPECT_EQ(Content(out), v1.bytes);
}
