// The box trees of the shared sample files.
#include "BoxBytes.h"
#include "Expect.h"
#include "Samples.h"

#include "YMedia/YQT/YQT.h"
#include "YMedia/YQT/YQT_Atom_FileType_ftyp.h"
#include "YMedia/YQT/YQT_Atom_HEVCDecoderConfig_hvcC.h"
#include "YMedia/YQT/YQT_Atom_ImagePixelInfo_pixi.h"
#include "YMedia/YQT/YQT_Atom_ImageRotation_irot.h"
#include "YMedia/YQT/YQT_Atom_ImageSpatialExtents_ispe.h"
#include "YMedia/YQT/YQT_Atom_ItemInfoEntry_infe.h"
#include "YMedia/YQT/YQT_Atom_ItemInfo_iinf.h"
#include "YMedia/YQT/YQT_Atom_ItemLocation_iloc.h"
#include "YMedia/YQT/YQT_Atom_ItemProperties_iprp.h"
#include "YMedia/YQT/YQT_Atom_ItemRef_iref.h"
#include "YMedia/YQT/YQT_Atom_Meta_meta.h"
#include "YMedia/YQT/YQT_Atom_PrimaryItem_pitm.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

using namespace BoxBytes;

namespace
{
// A sample read into a tree, with lookups the HEIC model makes.
struct Sample
{
    explicit Sample(std::string const& name) : src(testsupport::SampleBytes(name))
    {
        // A fatal assertion needs a function that returns void, so the constructor records a plain
        // failure and the test goes on.
        if (src.bytes.empty())
            ADD_FAILURE() << "missing sample " << testsupport::Sample(name);
    }

    // Must run before the lookups below, which use the pointers set here without a check. Its
    // assertions leave this function alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
    // the test as well.
    void Read()
    {
        root.Read(src.buffer);
        meta = dynamic_cast<YQT_Atom_Meta_meta*>(root.GetChild(std::string("meta")));
        ASSERT_NE(meta, nullptr);
        iinf = dynamic_cast<YQT_Atom_ItemInfo_iinf const*>(meta->GetChild(std::string("iinf")));
        iloc = dynamic_cast<YQT_Atom_ItemLocation_iloc const*>(meta->GetChild(std::string("iloc")));
        iprp = dynamic_cast<YQT_Atom_ItemProperties_iprp const*>(meta->GetChild(std::string("iprp")));
        // Some files have no references, so this pointer may stay null and is not asserted;
        // References checks it.
        iref = dynamic_cast<YQT_Atom_ItemRef_iref const*>(meta->GetChild(std::string("iref")));
        ASSERT_NE(iinf, nullptr);
        ASSERT_NE(iloc, nullptr);
        ASSERT_NE(iprp, nullptr);
    }

    std::uint32_t Primary() const
    {
        auto const* pitm = dynamic_cast<YQT_Atom_PrimaryItem_pitm const*>(meta->GetChild(std::string("pitm")));
        // Returns 0 when there is no pitm box, which matches none of the IDs expected in these
        // tests.
        return pitm ? pitm->GetItemID() : 0;
    }

    std::string ItemType(std::uint32_t item) const
    {
        auto const* entry = iinf->GetItem(item);
        return entry ? entry->GetItemType() : std::string();
    }

    template <class T> T const* Property(std::uint32_t item) const
    {
        // The properties are tried in the order the iprp box lists them for the item. The first
        // one of the wanted class is returned, or null if none fits.
        for (auto const& property : iprp->GetItemProperties(item))
            if (auto const* box = dynamic_cast<T const*>(property.second))
                return box;
        return nullptr;
    }

    // (from item, to items) of the references of a type.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> References(std::string const& type) const
    {
        std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> result;
        // Without an iref the loop does not run and the list is empty, the same result as for a
        // type that does not occur.
        for (std::uint64_t i = 0; iref && i < iref->GetChildCount(); ++i)
        {
            auto const* reference = dynamic_cast<YQT_Atom_ItemTypeReferences const*>(iref->GetChild(i));
            if (reference && reference->GetID() == type)
                result.emplace_back(reference->GetBaseItemID(), reference->GetComponentsIDs());
        }
        return result;
    }

    Bytes ItemData(std::uint32_t item) const
    {
        YMemoryBuffer out;
        // The check is not fatal, as the function returns a value. After a failure the caller gets
        // whatever was written, often nothing.
        EXPECT_TRUE(iloc->GetData(item, out));
        return Content(out);
    }

    // Declared before the tree because members are destroyed in reverse order. Item data is
    // fetched from this buffer long after the boxes were read, so the buffer has to outlive them.
    Source src;
    YQT root;
    // These pointers refer to boxes that the root owns, so they are not deleted here.
    YQT_Atom_Meta_meta* meta = nullptr;
    YQT_Atom_ItemInfo_iinf const* iinf = nullptr;
    YQT_Atom_ItemLocation_iloc const* iloc = nullptr;
    YQT_Atom_ItemProperties_iprp const* iprp = nullptr;
    YQT_Atom_ItemRef_iref const* iref = nullptr;
};

// Length-prefixed NAL units that fill the data exactly.
bool IsLengthPrefixed(Bytes const& data)
{
    std::size_t position = 0;
    // Walks from prefix to prefix. For 0, 0, 0, 2 and two more bytes the position goes from 0 to
    // 6, the size, and the result is true. With a prefix of 3 it goes to 7 and the result is
    // false.
    while (position + 4 <= data.size())
    {
        // The first byte is widened before the shift, since a value of 128 or more shifted by 24
        // would not fit in an int.
        std::size_t const length = (std::size_t(data[position]) << 24) | (data[position + 1] << 16) |
                                   (data[position + 2] << 8) | data[position + 3];
        // Without this, a run of zero bytes would pass as a row of empty units.
        if (length == 0)
            return false;
        position += 4 + length;
    }
    // One to three bytes left over end the loop early, and the position then differs from the
    // size. Empty data would match at 0, so it is excluded.
    return position == data.size() && !data.empty();
}
} // namespace

TEST(YQT_Samples, PhoneGridIsReadCompletely)
{
    Sample s("iphone_grid_rot.heic");
    ASSERT_NO_FATAL_FAILURE(s.Read());
    EXPECT_EQ(s.src.buffer.Size(), s.src.bytes.size());

    auto const* ftyp = dynamic_cast<YQT_Atom_FileType_ftyp const*>(s.root.GetChild(std::string("ftyp")));
    ASSERT_NE(ftyp, nullptr);
    EXPECT_EQ(ftyp->GetType(), "heic");
    EXPECT_EQ(s.root.GetRootSequenceID(), 1);

    EXPECT_EQ(s.Primary(), 49u);
    EXPECT_EQ(s.ItemType(49), "grid");
    // The 51 items are 48 tiles, the grid (49), the thumbnail (50) and the Exif data (51).
    EXPECT_EQ(s.iinf->GetItems().size(), 51u);

    auto const dimg = s.References("dimg");
    ASSERT_EQ(dimg.size(), 1u);
    EXPECT_EQ(dimg[0].first, 49u);
    std::vector<std::uint32_t> tiles;
    // The tiles are compared in order, because a grid is filled in the order of its references. 48
    // is 6 rows of 8, which the description below stores as 5 and 7.
    for (std::uint32_t id = 1; id <= 48; ++id)
        tiles.push_back(id);
    EXPECT_EQ(dimg[0].second, tiles);
    // The references point from the helper item to the image: the thumbnail 50 and the Exif item
    // 51 both name the grid 49.
    EXPECT_EQ(s.References("thmb"), (decltype(dimg){{50, {49}}}));
    EXPECT_EQ(s.References("cdsc"), (decltype(dimg){{51, {49}}}));

    auto const* ispe = s.Property<YQT_Atom_ImageSpatialExtents_ispe>(49);
    ASSERT_NE(ispe, nullptr);
    // This is the size before rotation. It is smaller than the tiles laid out, 8 x 512 = 4096 by 6
    // x 512 = 3072, so the grid is cropped at its edges.
    EXPECT_EQ(ispe->GetWidth(), 4032u);
    EXPECT_EQ(ispe->GetHeight(), 3024u);
    auto const* irot = s.Property<YQT_Atom_ImageRotation_irot>(49);
    ASSERT_NE(irot, nullptr);
    // The angle is given in degrees, not as the count of quarter turns that the box stores.
    EXPECT_EQ(irot->GetAngle(), 270u);

    // The grid description lives in idat: version, flags, rows - 1, columns - 1, 16-bit width and height.
    EXPECT_EQ(s.ItemData(49), (Bytes{0, 0, 5, 7, 0x0F, 0xC0, 0x0B, 0xD0}));

    // Tiles: 512 x 512 HEVC items with 8-bit 4:2:0 parameter sets.
    for (std::uint32_t tile : {1u, 24u, 48u})
    {
        EXPECT_EQ(s.ItemType(tile), "hvc1");
        auto const* tileExtent = s.Property<YQT_Atom_ImageSpatialExtents_ispe>(tile);
        ASSERT_NE(tileExtent, nullptr);
        EXPECT_EQ(tileExtent->GetWidth(), 512u);
        EXPECT_TRUE(IsLengthPrefixed(s.ItemData(tile))) << tile;
    }
    auto const* hvcC = s.Property<YQT_Atom_HEVCDecoderConfig_hvcC>(1);
    ASSERT_NE(hvcC, nullptr);
    EXPECT_EQ(hvcC->GetConfig()->m_ChromaFormat, 1u);
    // The field holds the depth less 8, so 0 means 8 bits.
    EXPECT_EQ(hvcC->GetConfig()->m_BitDepthLumaMinus8, 0u);
    YMemoryBuffer stream;
    EXPECT_TRUE(hvcC->GetConfig()->GetParameterSet(HEVC_NAL_VPS, stream));
    EXPECT_TRUE(hvcC->GetConfig()->GetParameterSet(HEVC_NAL_SPS, stream));
    EXPECT_TRUE(hvcC->GetConfig()->GetParameterSet(HEVC_NAL_PPS, stream));
    Bytes const sets = Content(stream);
    ASSERT_GT(sets.size(), 6u);
    // A start code comes first, then 0x40, the first header byte of a VPS: type 32 shifted left by
    // one. The order follows the three calls above.
    EXPECT_EQ(Bytes(sets.begin(), sets.begin() + 5), (Bytes{0, 0, 0, 1, 0x40}));

    // Thumbnail: 320 x 240 stored, its own configuration and data.
    EXPECT_EQ(s.ItemType(50), "hvc1");
    auto const* thumbExtent = s.Property<YQT_Atom_ImageSpatialExtents_ispe>(50);
    ASSERT_NE(thumbExtent, nullptr);
    EXPECT_EQ(thumbExtent->GetWidth(), 320u);
    EXPECT_EQ(thumbExtent->GetHeight(), 240u);
    EXPECT_NE(s.Property<YQT_Atom_HEVCDecoderConfig_hvcC>(50), nullptr);
    EXPECT_TRUE(IsLengthPrefixed(s.ItemData(50)));

    // Exif: a 4-byte header offset, then the big-endian TIFF header behind "Exif\0\0".
    EXPECT_EQ(s.ItemType(51), "Exif");
    // The expected text is built with an explicit length of 10, as its zero bytes would end a
    // plain C string early.
    Bytes const exif = s.ItemData(51);
    ASSERT_GT(exif.size(), 14u);
    EXPECT_EQ(Bytes(exif.begin() + 4, exif.begin() + 14), Text(std::string("Exif\0\0MM\0*", 10)));

    std::ostringstream dump;
    s.root.Dump(dump);
    // The size agrees with 16-bit IDs: 8 for the header, 2 for the from-item, 2 for the count and
    // 48 x 2 for the tiles make 108.
    EXPECT_NE(dump.str().find("dimg @1217 size 108 from 49 to 48:"), std::string::npos) << dump.str();
    // Box and data size differ by 16, so this mdat has the long header with a 64-bit size.
    EXPECT_NE(dump.str().find("mdat @3980 size 788072 data 788056 skipped"), std::string::npos) << dump.str();
    EXPECT_EQ(s.src.buffer.Size(), s.src.bytes.size());
}

TEST(YQT_Samples, SingleImageWithXmp)
{
    Sample s("single_451x461.heic");
    ASSERT_NO_FATAL_FAILURE(s.Read());
    EXPECT_EQ(s.Primary(), 1u);
    EXPECT_EQ(s.ItemType(1), "hvc1");
    EXPECT_EQ(s.ItemType(2), "mime");
    EXPECT_EQ(s.iinf->GetItem(2)->GetContentType(), "application/rdf+xml");
    auto const* ispe = s.Property<YQT_Atom_ImageSpatialExtents_ispe>(1);
    ASSERT_NE(ispe, nullptr);
    // The stored size is even and one larger in each direction than the size in the file name.
    EXPECT_EQ(ispe->GetWidth(), 452u);
    EXPECT_EQ(ispe->GetHeight(), 462u);
    // The XMP item 2 describes image 1, so the reference runs from 2 to 1.
    EXPECT_EQ(s.References("cdsc"), (std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>>{{2, {1}}}));
    EXPECT_TRUE(s.References("thmb").empty());
    EXPECT_TRUE(IsLengthPrefixed(s.ItemData(1)));
    Bytes const xmp = s.ItemData(2);
    EXPECT_NE(std::string(xmp.begin(), xmp.end()).find("x:xmpmeta"), std::string::npos);
}

TEST(YQT_Samples, SmallGridKeepsItsDescriptionInIdat)
{
    Sample s("grid_29x100.heif");
    ASSERT_NO_FATAL_FAILURE(s.Read());
    EXPECT_EQ(s.Primary(), 2u);
    EXPECT_EQ(s.ItemType(2), "grid");
    EXPECT_EQ(s.References("dimg"), (std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>>{{2, {1}}}));
    auto const* ispe = s.Property<YQT_Atom_ImageSpatialExtents_ispe>(2);
    ASSERT_NE(ispe, nullptr);
    EXPECT_EQ(ispe->GetWidth(), 29u);
    EXPECT_EQ(ispe->GetHeight(), 100u);
    // Method 1 means that the offsets count from the idat payload and not from the start of the
    // file.
    EXPECT_EQ(s.iloc->GetItemLocation(2)->m_ConstructionMethod, 1u);
    // Rows and columns are stored less one, so the two zeros after version and flags mean a single
    // tile. 0x1D is 29 and 0x64 is 100, the same size as in the ispe.
    EXPECT_EQ(s.ItemData(2), (Bytes{0, 0, 0, 0, 0, 0x1D, 0, 0x64}));
    EXPECT_TRUE(IsLengthPrefixed(s.ItemData(1)));
}

TEST(YQT_Samples, TenBitImage)
{
    Sample s("tenbit_128x128.heif");
    ASSERT_NO_FATAL_FAILURE(s.Read());
    EXPECT_EQ(s.Primary(), 1u);
    auto const* pixi = s.Property<YQT_Atom_ImagePixelInfo_pixi>(1);
    ASSERT_NE(pixi, nullptr);
    // The pixi box states the full depth for each of three channels, while the configuration below
    // stores 10 as 2 above 8.
    EXPECT_EQ(pixi->GetPerChannelBitCount(), (std::vector<std::uint8_t>{10, 10, 10}));
    auto const* hvcC = s.Property<YQT_Atom_HEVCDecoderConfig_hvcC>(1);
    ASSERT_NE(hvcC, nullptr);
    EXPECT_EQ(hvcC->GetConfig()->m_BitDepthLumaMinus8, 2u);
    EXPECT_TRUE(IsLengthPrefixed(s.ItemData(1)));
}

TEST(YQT_Samples, TruncatedFileReadsButItsItemDataFails)
{
    Sample s("truncated.heic");
    // The mdat reaches past the end of the file: the tree still reads.
    ASSERT_NO_FATAL_FAILURE(s.Read());
    EXPECT_TRUE(s.root.GetChild(std::string("mdat"))->EndsPastBuffer());
    EXPECT_EQ(s.Primary(), 1u);
    bool failed = false;
    // Which items are cut off depends on where the file ends, so each one is tried and at least
    // one has to fail.
    for (auto const* entry : s.iinf->GetItems())
    {
        YMemoryBuffer out;
        std::uint64_t const before = s.src.buffer.CurrentOffset();
        Thrown t = Catch([&] { s.iloc->GetData(entry->GetItemID(), out); });
        if (t.kind != Thrown::None)
        {
            failed = true;
            EXPECT_EQ(t.kind, Thrown::Buffer);
            EXPECT_EQ(t.code, 25);
            // A failed fetch must leave no partial data in the output and must put the buffer back
            // where it was, so that the next item can be tried with the same buffer.
            EXPECT_EQ(out.Size(), 0u);
            EXPECT_EQ(s.src.buffer.CurrentOffset(), before);
        }
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(s.src.buffer.Size(), s.src.bytes.size());
}

TEST(YQT_Samples, CorruptedFileFailsAsProbablyCorrupted)
{
    Sample s("corrupted.heic");
    // The root is read directly, because Sample::Read would go on to look for boxes that a failed
    // read does not leave behind.
    Thrown t = Catch([&] { s.root.Read(s.src.buffer); });
    EXPECT_EQ(t.kind, Thrown::Box);
    EXPECT_EQ(t.code, Code(YQT_Error::ProbablyCorrupted));
    EXPECT_EQ(t.message, "Atom ID empty");
    // The exception ends the read before a meta box is attached to the root.
    EXPECT_EQ(s.root.GetChild(std::string("meta")), nullptr);
    EXPECT_EQ(s.src.buffer.Size(), s.src.bytes.size());
}
