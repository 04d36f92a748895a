// The tree root, the box factory and the unknown, idat and meta boxes.
#include "BoxBytes.h"
#include "Expect.h"

#include "YMedia/YQT/YQT.h"
#include "YMedia/YQT/YQT_Atom_Factory.h"
#include "YMedia/YQT/YQT_Atom_FileType_ftyp.h"
#include "YMedia/YQT/YQT_Atom_HEVCDecoderConfig_hvcC.h"
#include "YMedia/YQT/YQT_Atom_ImageSpatialExtents_ispe.h"
#include "YMedia/YQT/YQT_Atom_ItemData_idat.h"
#include "YMedia/YQT/YQT_Atom_ItemLocation_iloc.h"
#include "YMedia/YQT/YQT_Atom_Meta_meta.h"
#include "YMedia/YQT/YQT_Atom_Unknown.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <typeinfo>
#include <vector>

using namespace BoxBytes;

TEST(YQT_Atom_Factory, CreatesTheClassOfEachListedTypeAndUnknownBoxesOtherwise)
{
    YQT_Atom_Factory const* factory = YQT_Atom_Factory::Get();
    for (char const* type : {"ftyp", "meta", "hdlr", "iloc", "pitm", "infe", "iinf", "iref", "iprp", "ipco", "ipma",
                             "imir", "ispe", "irot", "pixi", "rloc", "hvcC", "idat"})
    {
        // The factory hands over a plain pointer, and the caller has to delete the box.
        std::unique_ptr<YQT_Atom> box(factory->CreateAtom(type, false));
        EXPECT_EQ(box->GetID(), type);
        // Of the listed types, idat is the one whose object also casts to YQT_Atom_Unknown. A test
        // for an unknown box by such a cast therefore matches idat too.
        EXPECT_EQ(dynamic_cast<YQT_Atom_Unknown*>(box.get()) != nullptr, std::string(type) == "idat") << type;
    }
    std::unique_ptr<YQT_Atom> upper(factory->CreateAtom("HVCC", true));
    EXPECT_NE(dynamic_cast<YQT_Atom_Unknown*>(upper.get()), nullptr);
    // The box does not take over the type it was asked for; it reports "UNKN" until a header has
    // been read into it.
    EXPECT_EQ(upper->GetID(), "UNKN");
    std::unique_ptr<YQT_Atom> mixed(factory->CreateAtom("hvcc", true));
    // Types are compared with their case, so "hvcc" does not give the hvcC class.
    EXPECT_EQ(dynamic_cast<YQT_Atom_HEVCDecoderConfig_hvcC*>(mixed.get()), nullptr);
}

TEST(YQT_Atom_Factory, IsCreatedOnceWhateverTheThreads)
{
    // The vector has its full size before the threads start, and each thread writes its own
    // element, so no lock is needed. The results are read after all threads have been joined.
    std::vector<YQT_Atom_Factory*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = YQT_Atom_Factory::Get(); });
    for (auto& thread : threads)
        thread.join();
    for (YQT_Atom_Factory* factory : seen)
        EXPECT_EQ(factory, YQT_Atom_Factory::Get());
}

TEST(YQT, AnEmptyBufferOrOneAtItsEndReadsAsNoBoxes)
{
    Source empty(Bytes{});
    YQT root;
    EXPECT_NO_THROW(root.Read(empty.buffer));
    EXPECT_EQ(root.GetChildCount(), 0u);

    Source src(Box("free", {}));
    // The box is 8 bytes long, so this puts the position right at the end, where a header read
    // would fail.
    src.buffer.Seek2(8);
    root.Read(src.buffer);
    EXPECT_EQ(root.GetChildCount(), 0u);
    EXPECT_EQ(root.GetRootSequenceID(), 0);
}

TEST(YQT, CountsTopLevelMetaBoxes)
{
    Source src(FullBox("meta", 0, 0, {}) + Box("free", {}) + FullBox("meta", 0, 0, {}));
    YQT root;
    root.Read(src.buffer);
    EXPECT_EQ(root.GetChildCount(), 3u);
    // The sequence ID grows by one for each meta box at the top level; the free box between them
    // adds to the child count alone.
    EXPECT_EQ(root.GetRootSequenceID(), 2);
}

TEST(YQT, SkipsTopLevelUnknownBoxesAndKeepsNestedOnes)
{
    Bytes const mdat = Box("mdat", Bytes(100, 0x11));
    // The same mdat appears once at the top level and once inside the meta, as the two places are
    // handled differently.
    Source src(Box("ftyp", Text("heic") + U32(0) + Text("mif1")) + mdat + FullBox("meta", 0, 0, mdat));
    YQT root;
    root.Read(src.buffer);
    ASSERT_EQ(root.GetChildCount(), 3u);
    auto const* top = dynamic_cast<YQT_Atom_Unknown const*>(root.GetChild(std::uint64_t(1)));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->GetID(), "mdat");
    // The ftyp takes 20 bytes (8 of header and three fields of 4), and the mdat header takes 8, so
    // its data begins at 28.
    EXPECT_EQ(top->GetDataOffset(), 28u);
    EXPECT_EQ(top->GetDataSize(), 100u);
    auto const* meta = dynamic_cast<YQT_Atom_Meta_meta const*>(root.GetChild(std::string("meta")));
    ASSERT_NE(meta, nullptr);
    auto const* nested = dynamic_cast<YQT_Atom_Unknown const*>(meta->GetChild(std::string("mdat")));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(nested->GetDataSize(), 100u);
    EXPECT_EQ(src.buffer.CurrentOffset(), src.buffer.Size());
}

TEST(YQT, ATrailingMdatReachingPastTheEndStopsTheReadAtTheEnd)
{
    // The mdat starts at offset 16, so the larger sizes test the arithmetic for its end. 16 plus
    // 0xFFFFFFF0 is 0 in 32 bits, and 16 plus the largest 64-bit value wraps to 15, before the box
    // itself.
    for (std::uint64_t declared : {std::uint64_t(1000), std::uint64_t(0xFFFFFFF0), ~std::uint64_t(0)})
    {
        // A size above 32 bits needs the long header: the size field holds 1 and the real size
        // follows the type as 64 bits.
        Bytes mdat = declared <= 0xFFFFFFFF ? RawBox(static_cast<std::uint32_t>(declared), "mdat", Bytes(10, 1))
                                            : U32(1) + Text("mdat") + U64(declared) + Bytes(10, 1);
        Source src(Box("ftyp", Text("heic") + U32(0)) + mdat);
        YQT root;
        ASSERT_NO_THROW(root.Read(src.buffer)) << declared;
        ASSERT_EQ(root.GetChildCount(), 2u);
        EXPECT_TRUE(root.GetChild(std::uint64_t(1))->EndsPastBuffer());
        // The cut payload is skipped, not stored, and the position stops at the end of the buffer.
        EXPECT_EQ(root.GetChild(std::uint64_t(1))->GetUnreadData(), nullptr);
        EXPECT_EQ(src.buffer.CurrentOffset(), src.bytes.size());
        EXPECT_EQ(src.buffer.Size(), src.bytes.size());
    }
}

TEST(YQT, AnUnknownBoxPastTheEndInsideAContainerIsAReadPastTheEnd)
{
    // Inside a container the payload of an unknown box is read rather than skipped, so the missing
    // bytes matter here. The meta declares a huge size, so it does not stop the mdat before the
    // buffer does.
    Source src(U32(0x7FFFFFFF) + Text("meta") + U32(0) + RawBox(500, "mdat", Bytes(10, 1)));
    YQT root;
    Thrown t = Catch([&] { root.Read(src.buffer); });
    EXPECT_EQ(t.kind, Thrown::Buffer);
    EXPECT_EQ(t.code, 25);
    // The buffer must report its full size again even after an exception, or later reads would see
    // a shorter file.
    EXPECT_EQ(src.buffer.Size(), src.bytes.size());

    // The same mdat inside a meta that itself fits the buffer.
    Source inner(FullBox("meta", 0, 0, RawBox(500, "mdat", Bytes(10, 1))));
    YQT second;
    t = Catch([&] { second.Read(inner.buffer); });
    EXPECT_EQ(t.kind, Thrown::Buffer);
    EXPECT_EQ(t.code, 25);
}

TEST(YQT, ASkippedBoxSmallerThanItsHeaderIsCorruptAndNeverLoops)
{
    // A size of 4 is below the 8 bytes of the header. Moving to the declared end would go back
    // into the header just read, so the size has to be checked before the skip.
    Source src(Box("ftyp", Text("heic") + U32(0)) + RawBox(4, "mdat", Bytes(12, 0)));
    YQT root;
    Thrown t = Catch([&] { root.Read(src.buffer); });
    EXPECT_EQ(t.kind, Thrown::Box);
    EXPECT_EQ(t.code, Code(YQT_Error::ProbablyCorrupted));
    EXPECT_EQ(t.atomID, "mdat");
    // The ftyp read before the failure stays in the tree, and the failing box is not added.
    EXPECT_EQ(root.GetChildCount(), 1u);
}

TEST(YQT, TrailingBytesShorterThanAHeaderFailAsAReadPastTheEnd)
{
    // Three bytes are left after the first box, too few for the size field alone. The root does
    // not treat them as padding.
    Source src(Box("free", {}) + Bytes{0, 0, 0});
    YQT root;
    Thrown t = Catch([&] { root.Read(src.buffer); });
    EXPECT_EQ(t.kind, Thrown::Buffer);
    EXPECT_EQ(t.code, 25);
    EXPECT_EQ(root.GetChildCount(), 1u);
}

TEST(YQT, ReadAppendsAndWriteIsRefused)
{
    Source src(Box("free", {}) + Box("skip", {}));
    YQT root;
    root.Read(src.buffer);
    // The position is at the end, so this call adds nothing. After the seek to 0 the same two
    // boxes are added again, which makes four. A caller who wants a new tree needs a new root.
    root.Read(src.buffer);
    EXPECT_EQ(root.GetChildCount(), 2u);
    src.buffer.Seek2(0);
    root.Read(src.buffer);
    EXPECT_EQ(root.GetChildCount(), 4u);

    YMemoryBuffer out;
    Thrown t = Catch([&] { root.Write(out); });
    EXPECT_EQ(t.code, Code(YQT_Error::WriteNotImplemented));
    EXPECT_EQ(t.message, "QT write not yet supported");
    EXPECT_EQ(t.atomID, "ROOT");
    // The refusal comes before anything is written, so the output stays empty.
    EXPECT_EQ(out.Size(), 0u);
}

TEST(YQT_Atom_Unknown, KeepsOrSkipsItsPayload)
{
    Source src(Box("abcd", Bytes{1, 2, 3}) + Box("efgh", {}));
    // The constructor argument decides whether the payload is stored (true) or skipped (false). A
    // box must have stored it to be written again.
    YQT_Atom_Unknown kept(true);
    kept.Read(src.buffer);
    EXPECT_EQ(kept.GetID(), "abcd");
    EXPECT_EQ(kept.GetDataSize(), 3u);
    YMemoryBuffer out;
    kept.Write(out);
    EXPECT_EQ(Content(out), Box("abcd", Bytes{1, 2, 3}));

    YQT_Atom_Unknown empty(true);
    empty.Read(src.buffer);
    EXPECT_EQ(empty.GetDataSize(), 0u);

    src.buffer.Seek2(0);
    YQT_Atom_Unknown skipped(false);
    skipped.Read(src.buffer);
    // Skipping still moves the position past the whole box: 8 bytes of header and 3 of payload.
    EXPECT_EQ(src.buffer.CurrentOffset(), 11u);
    YMemoryBuffer none;
    Thrown t = Catch([&] { skipped.Write(none); });
    // The skipped bytes are gone, so Write fails instead of producing a box without its payload.
    EXPECT_EQ(t.code, Code(YQT_Error::WriteNotCachedUnknownAtom));
    EXPECT_EQ(t.message, "Write unknown atom");
    EXPECT_EQ(t.atomID, "abcd");
}

TEST(YQT_Atom_ItemData_idat, KeepsItsPayloadAtTopLevelToo)
{
    Source src(Box("idat", Bytes{9, 8, 7, 6}));
    YQT root;
    root.Read(src.buffer);
    // Unlike an mdat, an idat at the top level has its payload stored, which GetData hands out.
    auto const* idat = dynamic_cast<YQT_Atom_ItemData_idat const*>(root.GetChild(std::string("idat")));
    ASSERT_NE(idat, nullptr);
    ASSERT_NE(idat->GetData(), nullptr);
    EXPECT_EQ(idat->GetData()->Size(), 4u);
    EXPECT_EQ(Content(*idat->GetData()), (Bytes{9, 8, 7, 6}));
}

// In the iloc, 0x4400 gives 4-byte offsets and lengths with no base offset. The values after it
// are one item, ID 1, construction method 1 (data in idat), data reference 0, and one extent.
TEST(YQT_Atom_Meta_meta, LinksItsIlocToItsIdatInEitherOrder)
{
    // Item 1 lies at offset 1 of the idat payload, 2 bytes long.
    Bytes const iloc =
        FullBox("iloc", 1, 0, U16(0x4400) + U16(1) + U16(1) + U16(1) + U16(0) + U16(1) + U32(1) + U32(2));
    Bytes const idat = Box("idat", Bytes{10, 11, 12, 13});
    // With the iloc first, the idat does not exist yet when the iloc is read. The link therefore
    // cannot depend on the order of the children.
    for (Bytes const& payload : {iloc + idat, idat + iloc})
    {
        Source src(FullBox("meta", 0, 0, payload));
        YQT_Atom_Meta_meta meta;
        meta.Read(src.buffer);
        auto const* loc = dynamic_cast<YQT_Atom_ItemLocation_iloc const*>(meta.GetChild(std::string("iloc")));
        ASSERT_NE(loc, nullptr);
        YMemoryBuffer out;
        EXPECT_TRUE(loc->GetData(1, out));
        // Offset 1 is counted from the start of the idat payload, not of the file, so 10 is passed
        // over and 11 and 12 are returned.
        EXPECT_EQ(Content(out), (Bytes{11, 12}));
    }
}

TEST(YQT_Atom_Meta_meta, WithoutIlocReadsAndLinksNothing)
{
    Source src(FullBox("meta", 0, 0, Box("idat", {})));
    YQT_Atom_Meta_meta meta;
    EXPECT_NO_THROW(meta.Read(src.buffer));
    // The link step has to cope with a missing iloc; the idat is still added as a child.
    EXPECT_EQ(meta.GetChildCount(), 1u);
}
