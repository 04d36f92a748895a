// The JPEG export of a file with its own thumbnail writes the EXIF segment while encoding the picture; the file
// is the one that inserting the segment into the encoded picture gives.
#include "YGfx/YHeic.h"

#include "HeifWriter.h"
#include "HevcFixture.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YImage.h"

#include <gtest/gtest.h>

#include <memory>

using testsupport::Bytes;
using testsupport::HeifFile;
using testsupport::HeifItem;

namespace
{
testsupport::HevcItemParts Coded(int width, int height)
{
    return testsupport::SplitAnnexB(testsupport::MakeHevcStream({width, height, "testsrc", "yuvj420p"}));
}

// Orientation 6 in IFD0.
Bytes Tiff()
{
    return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0};
}

// A picture of 128 x 48 (one item, or a grid of two 64 x 48 tiles), an Exif item and a 32 x 24 thumbnail item
// whose data is the given one (a broken thumbnail when it is empty).
Bytes File(bool grid, bool thumbDecodes)
{
    HeifFile f;
    f.primary = 1;
    if (grid)
    {
        testsupport::HevcItemParts const tile = Coded(64, 48);
        std::uint16_t const hv = f.AddProperty(tile.hvcC), is = f.AddProperty(testsupport::Ispe(64, 48));
        HeifItem g;
        g.id = 1;
        g.type = "grid";
        g.data = testsupport::GridPayload(1, 2, 128, 48);
        g.properties = {f.AddProperty(testsupport::Ispe(128, 48))};
        f.items.push_back(g);
        for (std::uint32_t id : {10u, 11u})
        {
            HeifItem t;
            t.id = id;
            t.type = "hvc1";
            t.hidden = true;
            t.data = tile.data;
            t.properties = {hv, is};
            f.items.push_back(t);
        }
        f.references.push_back({"dimg", 1, {10, 11}});
    }
    else
    {
        testsupport::HevcItemParts const picture = Coded(128, 48);
        HeifItem p;
        p.id = 1;
        p.type = "hvc1";
        p.data = picture.data;
        p.properties = {f.AddProperty(picture.hvcC), f.AddProperty(testsupport::Ispe(128, 48))};
        f.items.push_back(p);
    }
    testsupport::HevcItemParts const small = Coded(32, 24);
    HeifItem thumb;
    thumb.id = 2;
    thumb.type = "hvc1";
    thumb.data = thumbDecodes ? small.data : Bytes(40, 0x11);
    thumb.properties = {f.AddProperty(small.hvcC), f.AddProperty(testsupport::Ispe(32, 24))};
    f.items.push_back(thumb);
    f.references.push_back({"thmb", 2, {1}});
    testsupport::AddExif(f, 3, 1, Tiff());
    return f.Build();
}

Bytes Content(YBuffer& buffer)
{
    Bytes out(static_cast<std::size_t>(buffer.Size()));
    buffer.Seek2(0);
    if (!out.empty())
        buffer.Read(out.data(), out.size());
    return out;
}

struct Exported
{
    Bytes file;    // the export
    Bytes spliced; // its APP1 segment inserted into the picture encoded alone
    unsigned thumbWidth = 0;
};

Exported Export(Bytes const& bytes, bool multithread)
{
    Exported e;
    YHeic heic;
    auto buffer = std::make_unique<YMemoryBuffer>();
    buffer->Write(bytes.data(), bytes.size());
    buffer->Seek2(0);
    EXPECT_EQ(heic.ReadOwn(std::move(buffer)), 1);
    YMemoryBuffer out;
    EXPECT_TRUE(heic.SaveToJPEG(out, 92, multithread));
    e.file = Content(out);

    YImage image;
    YMemoryBuffer plain;
    EXPECT_TRUE(heic.GetImage(image, false, multithread));
    EXPECT_TRUE(image.SaveToJPEG(plain, 92));
    Bytes const alone = Content(plain);
    if (e.file.size() < 6 || alone.size() < 2 || e.file[2] != 0xFF || e.file[3] != 0xE1)
        return e;
    std::size_t const segment = 2 + ((e.file[4] << 8) | e.file[5]);
    e.spliced.assign(e.file.begin(), e.file.begin() + 2 + segment);
    e.spliced.insert(e.spliced.end(), alone.begin() + 2, alone.end());

    YExif read;
    out.Seek2(0);
    YMemoryBuffer thumb;
    if (read.LoadFromJPEG(out) && read.GetThumb(thumb))
    {
        YImage small;
        thumb.Seek2(0);
        if (small.LoadFromBuffer(thumb, thumb.Size(), false, L"jpg"))
            e.thumbWidth = small.GetWidth();
    }
    return e;
}

struct Case
{
    char const* name;
    bool grid;
    bool multithread;
    bool thumbDecodes;
    unsigned thumbWidth;
};

void Check(Case const& c)
{
    SCOPED_TRACE(c.name);
    Exported const e = Export(File(c.grid, c.thumbDecodes), c.multithread);
    ASSERT_FALSE(e.spliced.empty());
    EXPECT_EQ(e.file, e.spliced);
    EXPECT_EQ(e.thumbWidth, c.thumbWidth);
}
} // namespace

TEST(HeicExportSegment, ASingleItemEqualsThePictureWithTheSegmentInserted)
{
    Check({"single item", false, false, true, 32});
    // Without a usable thumbnail item the thumbnail is the decoded picture enlarged to fit 320 x 320.
    Check({"broken thumbnail item", false, true, false, 320});
}

TEST(HeicExportSegment, AGridEqualsThePictureWithTheSegmentInserted)
{
    Check({"rows encoded as they decode", true, true, true, 32});
    Check({"one tile after another", true, false, true, 32});
}
