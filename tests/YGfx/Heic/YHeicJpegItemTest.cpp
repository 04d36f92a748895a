// JPEG-coded items are read by libjpeg once. One it refuses from its header alone (four components), having read
// none of its scans, GDI+ reads once, after its scans are bounded; what libjpeg read and failed on, or whose scans
// cost too much, fails the item without GDI+ seeing the bytes.
#include "YGfx/YHeic.h"

#include "CraftedFiles.h"
#include "HeifWriter.h"
#include "JpegFixtures.h"
#include "LogCapture.h"
#include "PhotoFixtures.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YImage.h"
#include "YLimits.h"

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
// The picture as a single primary item, or as both tiles of a 1 x 2 grid (of four 8-bit channels when wide).
Bytes File(Bytes const& jpeg, unsigned width, unsigned height, bool grid, bool wide = false)
{
    HeifFile f;
    if (!grid)
    {
        f.items.push_back(JpegItem(f, 1, jpeg, width, height));
        return f.Build();
    }
    f.primary = 10;
    f.items.push_back(testsupport::GridItem(f, 10, 1, 2, 2 * width, height, false));
    if (wide)
        f.items.back().properties.push_back(f.AddProperty(testsupport::Pixi({8, 8, 8, 8})));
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

// A 64 x 48 picture of four components that differ along both sides.
Bytes CmykPattern(bool progressive)
{
    testsupport::JpegPicture pic;
    pic.width = 64;
    pic.height = 48;
    pic.components = 4;
    pic.progressive = progressive;
    pic.quality = 90;
    pic.row = [](unsigned y, unsigned char* row) {
        for (unsigned x = 0; x < 64; ++x)
        {
            row[4 * x] = static_cast<unsigned char>(x * 4);
            row[4 * x + 1] = static_cast<unsigned char>(y * 5);
            row[4 * x + 2] = static_cast<unsigned char>(255 - x * 3);
            row[4 * x + 3] = static_cast<unsigned char>(200 + (x + y) % 50);
        }
    };
    return testsupport::EncodeJpeg(pic);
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

TEST(HeicJpegItem, FourComponentItemsDecodeAsTheJpegFileLoads)
{
    // libjpeg refuses them from the header, before any scan is read; GDI+ then reads each once, as the general
    // loader does, garbage scans included (as it reads damaged data).
    testsupport::EmptyScans const cmyk{64, 48, 4, 12};
    struct
    {
        char const* what;
        Bytes jpeg;
    } const cases[] = {
        {"CMYK", testsupport::Cmyk(64, 48)},
        {"CMYK, patterned", CmykPattern(false)},
        {"CMYK, progressive", CmykPattern(true)},
        {"CMYK, scans of nothing", testsupport::EmptyScansJpeg(cmyk)},
        {"CMYK, garbage for scans", testsupport::WithScansReplaced(testsupport::EmptyScansJpeg(cmyk), Garbage(1024))},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.jpeg.empty());
        YImage alone;
        ASSERT_TRUE(LoadedAlone(c.jpeg, alone));
        ASSERT_EQ(alone.GetWidth(), 64u);
        ASSERT_EQ(alone.GetHeight(), 48u);
        YImage wideAlone;
        alone.ChangeFormat(wideAlone, PF_32bppBGRA, YImageTools::NoDiffusion);
        struct
        {
            char const* what;
            bool grid;
            bool wide;
        } const layouts[] = {{"single", false, false}, {"grid", true, false}, {"grid of four channels", true, true}};
        for (auto const& layout : layouts)
            for (bool parallel : {true, false})
            {
                SCOPED_TRACE(layout.what);
                SCOPED_TRACE(parallel);
                YHeic heic;
                ASSERT_EQ(ReadBytes(heic, File(c.jpeg, 64, 48, layout.grid, layout.wide)), 1);
                testsupport::LogCapture capture;
                YImage image;
                ASSERT_TRUE(heic.GetImage(image, true, parallel)) << capture.Text();
                EXPECT_EQ(image.GetWidth(), layout.grid ? 128u : 64u);
                EXPECT_EQ(image.GetHeight(), 48u);
                YImage const& expected = layout.wide ? wideAlone : alone;
                EXPECT_TRUE(RowsMatch(image, 0, expected));
                EXPECT_TRUE(!layout.grid || RowsMatch(image, 64, expected));
                // libjpeg's refusal once per item, and nothing else.
                EXPECT_EQ(capture.Count(L"JPEG error - unsupported output color count - 4"), layout.grid ? 2u : 1u)
                    << capture.Text();
                EXPECT_EQ(capture.Count(L"FAILED"), 0u) << capture.Text();
            }
    }
}

TEST(HeicJpegItem, WhatLibjpegReadOrWhoseScansCostTooMuchIsNeverHandedToGdiPlus)
{
    // GDI+ would read the cut-short picture (as the general loader shows) and refuse the others with a line of its
    // own.
    // Cut in the middle of its scan.
    Bytes colour = testsupport::EncodeJPEG(64, 48);
    std::size_t const header = testsupport::WithScansReplaced(colour, {}).size();
    ASSERT_GT(colour.size(), header + 100);
    colour.resize(header + (colour.size() - header) / 2);
    testsupport::EmptyScans const empty{3072, 3072, 3, 99};
    testsupport::EmptyScans const cmyk{2560, 2560, 4, 99};
    struct
    {
        char const* what;
        Bytes jpeg;
        unsigned side;
        std::vector<char const*> lines;
    } const cases[] = {
        {"colour, cut short", colour, 0, {"JPEG error - "}},
        {"many scans of nothing", testsupport::EmptyScansJpeg(empty), 3072, {"JPEG error - too much scan work - "}},
        {"CMYK, many scans of nothing",
         testsupport::EmptyScansJpeg(cmyk),
         2560,
         {"JPEG error - unsupported output color count - 4", "JPEG error - too much scan work - "}},
    };
    YImage cutShort;
    EXPECT_TRUE(LoadedAlone(colour, cutShort));
    for (auto const& c : cases)
        for (bool grid : {false, true})
            for (bool parallel : {true, false})
            {
                SCOPED_TRACE(c.what);
                SCOPED_TRACE(grid);
                SCOPED_TRACE(parallel);
                ASSERT_FALSE(c.jpeg.empty());
                unsigned const width = c.side != 0 ? c.side : 64, height = c.side != 0 ? c.side : 48;
                YHeic heic;
                ASSERT_EQ(ReadBytes(heic, File(c.jpeg, width, height, grid)), 1);
                testsupport::LogCapture capture;
                YImage image;
                EXPECT_FALSE(heic.GetImage(image, true, parallel));
                for (char const* line : c.lines)
                    EXPECT_TRUE(capture.Contains(line)) << line << capture.Text();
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

// A JPEG item whose frame header lies behind more than a mebibyte of APP segments has its front read whole, and
// decodes alone and as the tiles of a grid, on both roads.
TEST(HeicJpegItem, AHeaderBehindAMebibyteOfSegmentsDecodes)
{
    Bytes const plain = testsupport::EncodeJPEG(64, 48);
    Bytes const jpeg = testsupport::WithAppSegments(plain, 3u << 19);
    ASSERT_GT(jpeg.size() - plain.size(), YLimits::JpegItemFrontBytes);
    YImage alone;
    ASSERT_TRUE(LoadedAlone(plain, alone));
    for (bool grid : {false, true})
        for (bool parallel : {true, false})
        {
            SCOPED_TRACE(grid);
            SCOPED_TRACE(parallel);
            YHeic heic;
            ASSERT_EQ(ReadBytes(heic, File(jpeg, 64, 48, grid)), 1);
            testsupport::LogCapture capture;
            EXPECT_TRUE(heic.CanDecodeImage(true));
            YImage image;
            ASSERT_TRUE(heic.GetImage(image, true, parallel)) << capture.Text();
            EXPECT_EQ(image.GetWidth(), grid ? 128u : 64u);
            EXPECT_TRUE(RowsMatch(image, 0, alone));
            EXPECT_TRUE(!grid || RowsMatch(image, 64, alone));
            YMemoryBuffer out;
            EXPECT_TRUE(heic.SaveToJPEG(out, 92, parallel));
            EXPECT_GT(out.Size(), 0u);
            EXPECT_FALSE(capture.Contains("FAILED")) << capture.Text();
        }
}
