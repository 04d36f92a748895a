// What decoding costs: sizes multiply and add without wrapping, a cost that would wrap is more than any budget
// holds, and a model admits a picture exactly when its budget holds what the decode then takes.
#include "YGfx/YHeicCost.h"

#include "CraftedFiles.h"
#include "HeifWriter.h"
#include "HevcFixture.h"
#include "JpegFixtures.h"
#include "LogCapture.h"
#include "PhotoFixtures.h"
#include "YBuffer/YMemoryBuffer.h"
#include "YGfx/YHeic.h"
#include "YGfx/YHeicItemStream.h"
#include "YGfx/YHeicSource.h"
#include "YGfx/YImage.h"
#include "YLimits.h"
#include "YMedia/YFFmpeg/YFFmpeg.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator counts what it handed out; glibc's statistics then say nothing.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using testsupport::Bytes;
using testsupport::ReadBytes;

namespace
{
// The smallest budget with which a model admits the file's primary image (turned when rotate is set), found by
// bisection; 0 when not even 4 GiB admit it.
unsigned long long EdgeBudget(Bytes const& file, bool rotate)
{
    auto const admits = [&](unsigned long long budget) {
        YHeic heic(budget);
        return ReadBytes(heic, file) == 1 && heic.CanDecodeImage(rotate);
    };
    unsigned long long low = 0, high = 4ull << 30;
    if (admits(low) || !admits(high))
        return 0;
    while (high - low > 1)
    {
        unsigned long long const middle = low + (high - low) / 2;
        (admits(middle) ? high : low) = middle;
    }
    return high;
}

// A single picture of the kind, coded and declared width x height.
Bytes Picture(std::string const& kind, int width, int height)
{
    if (kind == "jpeg")
    {
        testsupport::JpegPicture picture;
        picture.width = static_cast<unsigned>(width);
        picture.height = static_cast<unsigned>(height);
        picture.level = 90;
        return testsupport::JpegPrimaryPicture(testsupport::EncodeJpeg(picture), width, height);
    }
    testsupport::HeifFile f;
    f.items.push_back(testsupport::PictureItem(f, 1, testsupport::CodedPicture(width, height), width, height));
    return f.Build();
}

// A 64 x 48 grid of two 32 x 48 JPEG tiles.
Bytes JpegGrid()
{
    testsupport::JpegPicture tile;
    tile.width = 32;
    tile.height = 48;
    tile.level = 200;
    return testsupport::JpegTileGrid(1, 2, testsupport::EncodeJpeg(tile), 32, 48).Build();
}
} // namespace

TEST(HeicCost, ProductsAndSumsSaturateInsteadOfWrapping)
{
    std::uint64_t const most = YHeicCost::TooMuch;
    struct Row
    {
        std::uint64_t a;
        std::uint64_t b;
        std::uint64_t product;
        std::uint64_t sum;
    };
    Row const rows[] = {
        {0, most, 0, most},
        {1, most, most, most},
        {4294967295u, 2973438648u, 4294967295ull * 2973438648ull, 4294967295ull + 2973438648ull},
        {4294967296ull, 4294967296ull, most, 8589934592ull},
        {most / 2, 2, most - 1, most / 2 + 2},
        {most / 2 + 1, 2, most, most / 2 + 3},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.a);
        EXPECT_EQ(YHeicCost::Mul(row.a, row.b), row.product);
        EXPECT_EQ(YHeicCost::Mul(row.b, row.a), row.product);
        EXPECT_EQ(YHeicCost::Add(row.a, row.b), row.sum);
    }
}

TEST(HeicCost, CostsOfSizesThatWouldWrapAreTooMuch)
{
    std::uint32_t const w = 4294967295u, h = 2973438648u;
    EXPECT_FALSE(YHeicCost::SidesWithin(w, h));
    EXPECT_FALSE(YHeicCost::SidesWithin(YLimits::MaxImageSide + 1ull, 1));
    EXPECT_TRUE(YHeicCost::SidesWithin(YLimits::MaxImageSide, YLimits::MaxImageSide));
    // w x h x 3 wraps to about 0.95 GB in 64 bits.
    EXPECT_EQ(YHeicCost::PictureBytes(w, h, 24), YHeicCost::TooMuch);
    EXPECT_EQ(YHeicCost::DecoderWorkBytes(w, w, YHeicCost::IFormat(), 32), YHeicCost::TooMuch);
    EXPECT_EQ(YHeicCost::MostDecoderWorkBytes(w, h, YHeicCost::IFormat(), 32), YHeicCost::TooMuch);
    EXPECT_EQ(YHeicCost::TileBytes(w, h, 32, YHeicCost::IFormat()), YHeicCost::TooMuch);
    EXPECT_EQ(YHeicCost::TilesAtOnce(YHeicCost::TooMuch, YLimits::MaxDecodedBytesPerImage, 8), 0u);
}

// BGR pictures hold three bytes a pixel, BGRA ones four.
TEST(HeicCost, APictureHoldsItsPixels)
{
    EXPECT_EQ(YHeicCost::PictureBytes(64, 48, 24), 64u * 48 * 3);
    EXPECT_EQ(YHeicCost::PictureBytes(64, 48, 32), 64u * 48 * 4);
    EXPECT_EQ(YHeicCost::PictureBytes(0, 48, 32), 0u);
}

// Tiles decode at once as far as the bytes left hold them, never more than asked, and all of them when they cost
// nothing.
TEST(HeicCost, TilesAtOnceAreThoseTheBytesLeftHold)
{
    struct Row
    {
        std::uint64_t perTile;
        std::uint64_t left;
        std::size_t most;
        std::size_t atOnce;
    };
    Row const rows[] = {{100, 350, 8, 3}, {100, 350, 2, 2}, {100, 99, 8, 0}, {100, 100, 8, 1}, {0, 0, 5, 5}};
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.left);
        EXPECT_EQ(YHeicCost::TilesAtOnce(row.perTile, row.left, row.most), row.atOnce);
    }
}

// The budget that just admits a picture is enough to decode it, sequentially and in parallel, and is all given back
// afterwards; a byte less refuses it with the over-budget line before anything is decoded.
TEST(HeicCost, APictureAtTheEdgeOfItsBudgetDecodesAndAByteLessRefusesIt)
{
    struct Row
    {
        char const* name;
        Bytes file;
    };
    Row const rows[] = {
        {"hvc1", Picture("hvc1", 64, 48)},
        {"jpeg", Picture("jpeg", 64, 48)},
        {"grid", testsupport::TurnedPicture(0, Bytes(), true)},
        {"jpeg grid", JpegGrid()},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        unsigned long long const edge = EdgeBudget(row.file, false);
        ASSERT_NE(edge, 0u);
        // More than the picture's own pixels, yet less than a mebibyte for one this small.
        EXPECT_GT(edge, 64u * 48 * 3);
        EXPECT_LT(edge, 1ull << 20);
        for (bool parallel : {false, true})
        {
            SCOPED_TRACE(parallel);
            YHeic heic(edge);
            ASSERT_EQ(ReadBytes(heic, row.file), 1);
            testsupport::LogCapture capture;
            YImage image;
            ASSERT_TRUE(heic.GetImage(image, false, parallel)) << capture.Text();
            EXPECT_EQ(image.GetWidth(), 64u);
            EXPECT_EQ(image.GetHeight(), 48u);
            EXPECT_EQ(heic.BudgetLeft(), edge);
            EXPECT_TRUE(capture.Lines(LOG_CH_ERROR).empty()) << capture.Text();
        }
        YHeic heic(edge - 1);
        ASSERT_EQ(ReadBytes(heic, row.file), 1);
        testsupport::LogCapture capture;
        EXPECT_FALSE(heic.CanDecodeImage(false));
        unsigned long long const copied = YHeicSource::CopiedBytes();
        YImage image;
        EXPECT_FALSE(heic.GetImage(image, false, true));
        EXPECT_TRUE(image.IsEmpty());
        EXPECT_EQ(YHeicSource::CopiedBytes(), copied);
        EXPECT_EQ(capture.Count(L"Get HEIC image - FAILED - over the decoded-bytes budget - 64x48"), 2u)
            << capture.Text();
    }
}

namespace
{
// A 64 x 48 picture coded in the pixel format, of 32-bit pixels when `wide` (its pixi has four channels).
Bytes Coded(std::string const& pixelFormat, bool wide)
{
    testsupport::HeifFile f;
    f.items.push_back(
        testsupport::PictureItem(f, 1, testsupport::CodedPicture({64, 48, "testsrc", pixelFormat}, ""), 64, 48));
    if (wide)
        f.items.back().properties.push_back(f.AddProperty(testsupport::Pixi({8, 8, 8, 8})));
    return f.Build();
}
} // namespace

// A picture is admitted as its format takes it: the budget that just admits it holds its pixels and its decoder's work
// for its chroma format, bit depth and row width, whose decode then takes no more; the least charge stands for the
// formats that take less.
TEST(HeicCost, APictureIsAdmittedAsItsFormatTakesIt)
{
    struct Row
    {
        char const* pixelFormat;
        bool wide;
        YHeicCost::IFormat format;
    } const rows[] = {
        {"yuvj420p", false, YHeicCost::IFormat::Hevc(1, 8)},
        {"gray", false, YHeicCost::IFormat::Hevc(0, 8)},
        {"yuv422p10le", false, YHeicCost::IFormat::Hevc(2, 10)},
        {"yuv444p12le", false, YHeicCost::IFormat::Hevc(3, 12)},
        {"yuv444p12le", true, YHeicCost::IFormat::Hevc(3, 12)},
        {"yuvj420p", true, YHeicCost::IFormat::Hevc(1, 8)},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.pixelFormat);
        SCOPED_TRACE(row.wide);
        std::uint8_t const bitCount = row.wide ? 32 : 24;
        Bytes const file = Coded(row.pixelFormat, row.wide);
        unsigned long long const edge = EdgeBudget(file, false);
        EXPECT_EQ(edge, YHeicCost::PictureBytes(64, 48, bitCount) +
                            YHeicCost::MostDecoderWorkBytes(64, 48, row.format, bitCount));
        YHeic heic(edge);
        ASSERT_EQ(ReadBytes(heic, file), 1);
        YImage image;
        ASSERT_TRUE(heic.GetImage(image, false, false));
        EXPECT_EQ(image.GetBytesPerPixel(), bitCount / 8u);
        EXPECT_EQ(heic.BudgetLeft(), edge);
    }
    EXPECT_EQ(EdgeBudget(Coded("gray", false), false), EdgeBudget(Coded("yuvj420p", false), false));
    EXPECT_GT(EdgeBudget(Coded("yuv444p12le", true), false), EdgeBudget(Coded("yuv444p12le", false), false));
}

// A decode is planned with the format its hvcC's parameter sets give: an item that carries among its units a sequence
// parameter set of a dearer format (an unused one, id 1, of 4:4:4 at 12 bits) is refused before it is decoded.
TEST(HeicCost, AnItemsSetsDearerThanItsRecordsAreRefused)
{
    Bytes const dearer = testsupport::FirstUnitOfType(
        testsupport::RenumberParameterSets(testsupport::MakeHevcStream({64, 48, "testsrc", "yuv444p12le"}), 1, 1), 33);
    testsupport::HeifFile f;
    f.items.push_back(testsupport::PictureItem(
        f, 1, testsupport::UnitsInFront(testsupport::CodedPicture(64, 48), dearer, 1), 64, 48));
    YHeic heic;
    ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
    EXPECT_TRUE(heic.CanDecodeImage(false));
    testsupport::LogCapture capture;
    YImage image;
    EXPECT_FALSE(heic.GetImage(image, false, false));
    EXPECT_TRUE(capture.Contains("Decode HEIC image item - FAILED - over the decoded-bytes budget - 64x48"))
        << capture.Text();
    EXPECT_FALSE(capture.Contains("CHPTR")) << capture.Text();
    YMemoryBuffer out;
    EXPECT_FALSE(heic.SaveToJPEG(out, 92, false));
    EXPECT_EQ(heic.BudgetLeft(), YHeic::DefaultBudgetBytes());
}

// A picture one coding block wider or taller than the one a budget just holds is refused by it.
TEST(HeicCost, OneCodingBlockMoreThanTheBudgetHoldsIsRefused)
{
    for (char const* kind : {"hvc1", "jpeg"})
    {
        SCOPED_TRACE(kind);
        unsigned long long const edge = EdgeBudget(Picture(kind, 64, 48), false);
        ASSERT_NE(edge, 0u);
        struct Size
        {
            int width;
            int height;
            wchar_t const* line;
        };
        Size const larger[] = {{128, 48, L"Get HEIC image - FAILED - over the decoded-bytes budget - 128x48"},
                               {64, 112, L"Get HEIC image - FAILED - over the decoded-bytes budget - 64x112"}};
        for (Size const& size : larger)
        {
            SCOPED_TRACE(size.width);
            YHeic heic(edge);
            ASSERT_EQ(ReadBytes(heic, Picture(kind, size.width, size.height)), 1);
            testsupport::LogCapture capture;
            EXPECT_FALSE(heic.CanDecodeImage(false));
            EXPECT_EQ(capture.Count(size.line), 1u) << capture.Text();
        }
    }
}

// A single picture turned by its file needs room for the turned copy as well; a grid turns its tiles as it copies
// them in, and needs no more.
TEST(HeicCost, ATurnNeedsRoomForItsCopyUnlessTheTilesTurn)
{
    for (bool grid : {false, true})
    {
        SCOPED_TRACE(grid);
        Bytes const turned = testsupport::TurnedPicture(90, Bytes(), grid);
        unsigned long long const upright = EdgeBudget(turned, false);
        unsigned long long const edge = EdgeBudget(turned, true);
        ASSERT_NE(upright, 0u);
        ASSERT_NE(edge, 0u);
        if (grid)
            EXPECT_EQ(edge, upright);
        else
            EXPECT_GE(edge, upright + 64u * 48 * 3);
        YHeic heic(edge);
        ASSERT_EQ(ReadBytes(heic, turned), 1);
        YImage image;
        ASSERT_TRUE(heic.GetImage(image, true, true));
        EXPECT_EQ(image.GetWidth(), 48u);
        EXPECT_EQ(image.GetHeight(), 64u);
        EXPECT_EQ(heic.BudgetLeft(), edge);
    }
}

namespace
{
// Bytes the process's allocator has handed out and not taken back.
std::uint64_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 const info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}
} // namespace

// What a decode holds while its rows are handed over (FFmpeg's frame, motion field, loop-filter lines and tables, and
// the converted rows, in blocks of 16, the smallest) against its charge, for each chroma format and bit depth and both
// row widths: within the charge, and close to it where the format takes more than the least any decode is charged.
// 4:4:4 at 12 bits holds more than that least.
TEST(HeicCost, ADecodeHoldsNoMoreThanItsFormatsCharge)
{
    ASSERT_TRUE(YFFmpeg::Load());
    struct Row
    {
        char const* pixelFormat;
        std::uint32_t chroma, bitDepth;
    } const rows[] = {
        {"gray", 0, 8},    {"gray12le", 0, 12},    {"yuvj420p", 1, 8}, {"yuv420p10le", 1, 10},
        {"yuv422p", 2, 8}, {"yuv422p12le", 2, 12}, {"yuv444p", 3, 8},  {"yuv444p12le", 3, 12},
    };
    std::uint32_t const w = 1536, h = 1024;
    testsupport::Bytes const small = testsupport::MakeHevcStream({64, 64, "color=c=red", "yuvj420p"});
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.pixelFormat);
        testsupport::Bytes const stream = testsupport::MakeHevcStream(
            {static_cast<int>(w), static_cast<int>(h), "color=c=blue", row.pixelFormat}, "ctu=16");
        std::uint32_t codedWidth = 0, codedHeight = 0;
        YHeicCost::IFormat format;
        ASSERT_TRUE(YHeicItemStream::CodedSize(stream.data(), stream.size(), codedWidth, codedHeight, format));
        EXPECT_TRUE(format == YHeicCost::IFormat::Hevc(row.chroma, row.bitDepth));
        for (auto const output : {YFFmpeg::IE_PF_BGR24, YFFmpeg::IE_PF_BGRA})
        {
            std::uint8_t const bitCount = output == YFFmpeg::IE_PF_BGRA ? 32 : 24;
            SCOPED_TRACE(bitCount);
            // The kit this thread takes then holds a small picture's decoder and rows.
            YMemoryBuffer in(small.data(), small.size(), true), out;
            YFFmpeg::IFrameInfo info;
            ASSERT_TRUE(YFFmpeg::ConvertHEICPartToRAW(in, output, info, out));
            std::uint64_t const before = HeapInUse();
            std::uint64_t held = 0;
            YFFmpeg::IPixelSink const sink = [&](unsigned char const*, unsigned long long, long long, long long) {
                held = HeapInUse() - before;
                return true;
            };
            YMemoryBuffer input(stream.data(), stream.size(), true);
            ASSERT_TRUE(YFFmpeg::ConvertHEICPartToPixels(input, output, info, sink));
            std::uint64_t const charge = YHeicCost::DecoderWorkBytes(codedWidth, codedHeight, format, bitCount);
            std::uint64_t const least =
                YHeicCost::DecoderWorkBytes(codedWidth, codedHeight, YHeicCost::IFormat::Jpeg(), 24);
            EXPECT_LE(held, charge);
            if (charge > least)
            {
                EXPECT_GE(held, charge / 10 * 8);
            }
            if (row.chroma == 3 && row.bitDepth == 12)
            {
                EXPECT_GT(held, least);
            }
        }
    }
}
