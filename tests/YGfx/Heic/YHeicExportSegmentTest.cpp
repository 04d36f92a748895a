// The JPEG export of a file with its own thumbnail writes the EXIF segment while encoding the picture; the file
// is the one that inserting the segment into the encoded picture gives.
#include "YGfx/YHeic.h"

#include "BufferBytes.h"
#include "HeifWriter.h"
#include "HevcFixture.h"
#include "LogCapture.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YExif.h"
#include "YGfx/YImage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

// A picture of 128 x 48 (one item, or a grid of two 64 x 48 tiles, the second broken unless tileDecodes), an Exif
// item and a 32 x 24 thumbnail item, broken unless thumbDecodes.
Bytes File(bool grid, bool thumbDecodes, bool tileDecodes = true)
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
            t.data = tileDecodes || id == 10 ? tile.data : Bytes(40, 0x11);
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

void Read(YHeic& heic, Bytes const& bytes)
{
    auto buffer = std::make_unique<YMemoryBuffer>();
    buffer->Write(bytes.data(), bytes.size());
    buffer->Seek2(0);
    EXPECT_EQ(heic.ReadOwn(std::move(buffer)), 1);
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
    Read(heic, bytes);
    YMemoryBuffer out;
    EXPECT_TRUE(heic.SaveToJPEG(out, 92, multithread));
    e.file = testsupport::BufferBytes(out);

    YImage image;
    YMemoryBuffer plain;
    EXPECT_TRUE(heic.GetImage(image, false, multithread));
    EXPECT_TRUE(image.SaveToJPEG(plain, 92));
    Bytes const alone = testsupport::BufferBytes(plain);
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
    // Without a usable thumbnail item the thumbnail is the decoded picture, which is smaller than 320 x 320.
    Check({"broken thumbnail item", false, true, false, 128});
}

TEST(HeicExportSegment, AGridEqualsThePictureWithTheSegmentInserted)
{
    Check({"rows encoded as they decode", true, true, true, 32});
    Check({"one tile after another", true, false, true, 32});
}

namespace
{
struct Attempt
{
    bool saved = false;
    Bytes file;
    std::vector<std::wstring> lines; // without the times of exception records and failure lines
};

Attempt Save(Bytes const& bytes, bool multithread, Bytes const& before)
{
    YHeic heic;
    Read(heic, bytes);
    YMemoryBuffer out;
    out.Write(before.data(), before.size());
    Attempt a;
    testsupport::LogCapture capture;
    a.saved = heic.SaveToJPEG(out, 92, multithread);
    a.file = testsupport::BufferBytes(out);
    for (std::wstring line : capture.Bare())
    {
        if (line.rfind(L"[Time", 0) == 0)
            continue;
        std::size_t const timer = line.rfind(L" - 00:");
        a.lines.push_back(timer == std::wstring::npos ? line : line.substr(0, timer));
    }
    return a;
}
} // namespace

// Tiles decoding on the pool while the thumbnail decodes on the calling thread give what one tile after another
// with the thumbnail first gives: the same file, the same answer, the same lines.
TEST(HeicExportSegment, ThumbnailMadeWhileTilesDecodeAnswersAsInTurn)
{
    // A thumbnail item that does not decode: the thumbnail is the picture itself, the segment inserted.
    Check({"broken thumbnail item, rows encoded as they decode", true, true, false, 128});
    Attempt const parallel = Save(File(true, false), true, {});
    Attempt const inTurn = Save(File(true, false), false, {});
    EXPECT_TRUE(parallel.saved);
    EXPECT_EQ(parallel.file, inTurn.file);
    EXPECT_FALSE(parallel.lines.empty());
    EXPECT_EQ(parallel.lines, inTurn.lines);

    // A picture that fails after a good thumbnail: false, and the output keeps what it held.
    Bytes const before = {'k', 'e', 'p', 't'};
    for (bool multithread : {true, false})
    {
        SCOPED_TRACE(multithread);
        Attempt const failed = Save(File(true, true, false), multithread, before);
        EXPECT_FALSE(failed.saved);
        EXPECT_EQ(failed.file, before);
        ASSERT_FALSE(failed.lines.empty());
        EXPECT_EQ(failed.lines.back(), L"Save HEIC as JPEG - FAILED - no image to save");
    }
}
