// The box reader over a file buffer, the export road's source.
#include "BoxBytes.h"
#include "Expect.h"
#include "Samples.h"

#include "YBuffer/YFileBuffer.h"
#include "YMedia/YQT/YQT.h"
#include "YMedia/YQT/YQT_Atom_ItemLocation_iloc.h"
#include "YMedia/YQT/YQT_Atom_Meta_meta.h"
#include "YMedia/YQT/YQT_Atom_PrimaryItem_pitm.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace BoxBytes;

namespace
{
// Runs the box reader over files on disk and checks the item data that comes out. Each test opens
// a sample, reads the whole tree into a root and reaches iloc through meta. Extraction happens
// after the tree has been read and still draws on the file, which is why the buffer is declared
// before the root and outlives it. The size taken before reading is compared at the end, so
// neither step may change it.
std::string InternalPath(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

YQT_Atom_ItemLocation_iloc const* Iloc(YQT const& root)
{
    auto const* meta = dynamic_cast<YQT_Atom_Meta_meta const*>(root.GetChild(std::string("meta")));
    return meta ? dynamic_cast<YQT_Atom_ItemLocation_iloc const*>(meta->GetChild(std::string("iloc"))) : nullptr;
}
} // namespace

TEST(YQT_FileBuffer, ReadsTheTreeAndItemDataLikeMemory)
{
    YFileBuffer file;
    file.OpenForRead(InternalPath(testsupport::Sample("iphone_grid_rot.heic")));
    std::uint64_t const size = file.Size();
    YQT root;
    root.Read(file);
    auto const* meta = dynamic_cast<YQT_Atom_Meta_meta const*>(root.GetChild(std::string("meta")));
    ASSERT_NE(meta, nullptr);
    auto const* pitm = dynamic_cast<YQT_Atom_PrimaryItem_pitm const*>(meta->GetChild(std::string("pitm")));
    ASSERT_NE(pitm, nullptr);
    EXPECT_EQ(pitm->GetItemID(), 49u);
    auto const* iloc = Iloc(root);
    ASSERT_NE(iloc, nullptr);
    YMemoryBuffer exif;
    EXPECT_TRUE(iloc->GetData(51, exif));
    EXPECT_EQ(exif.Size(), 1730u);
    YMemoryBuffer tile;
    EXPECT_TRUE(iloc->GetData(48, tile));
    EXPECT_EQ(tile.Size(), 10140u);
    EXPECT_EQ(file.Size(), size);
}

TEST(YQT_FileBuffer, ATruncatedFileFailsItsItemDataCleanly)
{
    YFileBuffer file;
    file.OpenForRead(InternalPath(testsupport::Sample("truncated.heic")));
    std::uint64_t const size = file.Size();
    YQT root;
    root.Read(file);
    auto const* iloc = Iloc(root);
    ASSERT_NE(iloc, nullptr);
    bool failed = false;
    for (auto const& item : iloc->GetLocations())
    {
        YMemoryBuffer out;
        // A throw is expected for some items only, so each is caught on its own and the loop goes
        // on to the next.
        Thrown t = Catch([&] { iloc->GetData(item.m_ItemID, out); });
        if (t.kind != Thrown::None)
        {
            failed = true;
            EXPECT_EQ(t.code, 25);
            // A failed item must leave no partial data in the output.
            EXPECT_EQ(out.Size(), 0u);
        }
    }
    // Without this the test would also pass if no item threw or the list were empty.
    EXPECT_TRUE(failed);
    EXPECT_EQ(file.Size(), size);
}
