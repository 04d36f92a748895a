// JPEG-coded items are read by libjpeg once: what it refuses fails the item, and GDI+ never gets the bytes.
#include "YGfx/YHeic.h"

#include "CraftedFiles.h"
#include "HeifWriter.h"
#include "JpegFixtures.h"
#include "LogCapture.h"
#include "PhotoFixtures.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using testsupport::Bytes;
using testsupport::HeifFile;
using testsupport::JpegItem;
using testsupport::ReadBytes;

namespace
{
// The picture as a single primary item, or as both tiles of a 1 x 2 grid.
Bytes File(Bytes const& jpeg, unsigned width, unsigned height, bool grid)
{
    HeifFile f;
    if (!grid)
    {
        f.items.push_back(JpegItem(f, 1, jpeg, width, height));
        return f.Build();
    }
    f.primary = 10;
    f.items.push_back(testsupport::GridItem(f, 10, 1, 2, 2 * width, height, false));
    for (std::uint32_t id : {1u, 2u})
    {
        f.items.push_back(JpegItem(f, id, jpeg, width, height));
        f.items.back().hidden = true;
    }
    f.references.push_back({"dimg", 10, {1, 2}});
    return f.Build();
}

Bytes Garbage(std::size_t size)
{
    Bytes out(size);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<unsigned char>((i * 29 + 3) % 239);
    return out;
}

// The JPEG file as the general loader decodes it.
bool LoadedAlone(Bytes const& jpeg, YImage& image)
{
    YMemoryBuffer b;
    b.Write(jpeg.data(), jpeg.size());
    b.SeekRead2(0);
    return image.LoadFromBuffer(b, b.Size(), false);
}

// Row y of the picture equals row y of the expected one, from column x on.
bool RowsMatch(YImage const& image, unsigned x, YImage const& expected)
{
    if (image.GetFormat() != expected.GetFormat() || image.GetHeight() != expected.GetHeight() ||
        image.GetWidth() < x + expected.GetWidth())
        return false;
    std::size_t const bpp = image.GetBytesPerPixel();
    std::size_t const rowBytes = expected.GetWidth() * bpp;
    for (unsigned y = 0; y < expected.GetHeight(); ++y)
        if (std::memcmp(image.GetData() + (std::size_t(y) * image.GetWidth() + x) * bpp,
                        expected.GetData() + y * rowBytes, rowBytes) != 0)
            return false;
    return true;
}
} // namespace

TEST(HeicJpegItem, ARefusedItemIsNeverHandedToGdiPlus)
{
    // GDI+ would read the CMYK pictures and fail on the others with a line of its own.
    testsupport::EmptyScans const cmyk{64, 48, 4, 12};
    testsupport::EmptyScans const empty{3072, 3072, 3, 99};
    struct
    {
        char const* what;
        Bytes jpeg;
        unsigned width;
        unsigned height;
        char const* line;
    } const cases[] = {
        {"CMYK", testsupport::Cmyk(64, 48), 64, 48, "JPEG error - unsupported output color count - 4"},
        {"CMYK, progressive", testsupport::EmptyScansJpeg(cmyk), 64, 48,
         "JPEG error - unsupported output color count - 4"},
        {"CMYK, garbage for scans", testsupport::WithScansReplaced(testsupport::EmptyScansJpeg(cmyk), Garbage(1024)),
         64, 48, "JPEG error - unsupported output color count - 4"},
        {"many scans of nothing", testsupport::EmptyScansJpeg(empty), 3072, 3072, "JPEG error - too much scan work - "},
    };
    for (auto const& c : cases)
        for (bool grid : {false, true})
            for (bool parallel : {true, false})
            {
                SCOPED_TRACE(c.what);
                SCOPED_TRACE(grid);
                SCOPED_TRACE(parallel);
                ASSERT_FALSE(c.jpeg.empty());
                YHeic heic;
                ASSERT_EQ(ReadBytes(heic, File(c.jpeg, c.width, c.height, grid)), 1);
                testsupport::LogCapture capture;
                YImage image;
                EXPECT_FALSE(heic.GetImage(image, true, parallel));
                EXPECT_TRUE(capture.Contains(c.line)) << capture.Text();
                EXPECT_FALSE(capture.Contains("GDI+")) << capture.Text();
            }
}

TEST(HeicJpegItem, OneCoefficientPerScanDecodes)
{
    // 66 scans over 2048 x 1536 pixels: past the work ratio for its size, far within the floor.
    testsupport::JpegPicture pic;
    pic.width = 2048;
    pic.height = 1536;
    pic.quality = 90;
    pic.row = [](unsigned y, unsigned char* row) {
        for (unsigned x = 0; x < 2048; ++x)
            for (unsigned c = 0; c < 3; ++c)
                row[3 * x + c] = static_cast<unsigned char>((x * (c + 3) + y * (5 - c)) ^ (x * y >> 4));
    };
    pic.scans = testsupport::OneCoefficientPerScan();
    Bytes const jpeg = testsupport::EncodeJpeg(pic);
    ASSERT_FALSE(jpeg.empty());
    YImage alone;
    ASSERT_TRUE(LoadedAlone(jpeg, alone));
    for (bool parallel : {true, false})
    {
        SCOPED_TRACE(parallel);
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, File(jpeg, 2048, 1536, false)), 1);
        testsupport::LogCapture capture;
        YImage image;
        ASSERT_TRUE(heic.GetImage(image, true, parallel)) << capture.Text();
        EXPECT_TRUE(RowsMatch(image, 0, alone));
        EXPECT_FALSE(capture.Contains("JPEG error")) << capture.Text();
    }
}

TEST(HeicJpegItem, ColourAndGreyItemsDecode)
{
    for (int components : {1, 3})
        for (bool progressive : {false, true})
        {
            SCOPED_TRACE(components);
            SCOPED_TRACE(progressive);
            testsupport::JpegPicture pic;
            pic.width = 64;
            pic.height = 48;
            pic.components = components;
            pic.progressive = progressive;
            pic.row = [components](unsigned y, unsigned char* row) {
                for (unsigned i = 0; i < 64u * components; ++i)
                    row[i] = static_cast<unsigned char>(i * 3 + y * 5);
            };
            YHeic heic;
            ASSERT_EQ(ReadBytes(heic, File(testsupport::EncodeJpeg(pic), 64, 48, false)), 1);
            YImage image;
            ASSERT_TRUE(heic.GetImage(image, true, false));
            EXPECT_EQ(image.GetWidth(), 64u);
            EXPECT_EQ(image.GetHeight(), 48u);
            EXPECT_EQ(image.GetFormat(), PF_24bppBGR);
        }
}
