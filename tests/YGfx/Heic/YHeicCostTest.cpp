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
        // More than the picture's own pixels, yet less than two mebibytes for one this small: a decoder's contexts
        // and tables take most of one.
        EXPECT_GT(edge, 64u * 48 * 3);
        EXPECT_LT(edge, 2ull << 20);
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
// for its chroma format, bit depth, block sizes and row width, whose decode then takes no more; a format that takes
// less is charged less.
TEST(HeicCost, APictureIsAdmittedAsItsFormatTakesIt)
{
    struct Row
    {
        char const* pixelFormat;
        bool wide;
        YHeicCost::IFormat format;
    } const rows[] = {
        {"yuvj420p", false, YHeicCost::IFormat::Hevc(1, 8, 5)},
        {"gray", false, YHeicCost::IFormat::Hevc(0, 8, 5)},
        {"yuv422p10le", false, YHeicCost::IFormat::Hevc(2, 10, 5)},
        {"yuv444p12le", false, YHeicCost::IFormat::Hevc(3, 12, 5)},
        {"yuv444p12le", true, YHeicCost::IFormat::Hevc(3, 12, 5)},
        {"yuvj420p", true, YHeicCost::IFormat::Hevc(1, 8, 5)},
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
    EXPECT_LT(EdgeBudget(Coded("gray", false), false), EdgeBudget(Coded("yuvj420p", false), false));
    EXPECT_GT(EdgeBudget(Coded("yuv444p12le", true), false), EdgeBudget(Coded("yuv444p12le", false), false));
}

// A decode is planned with the format and block sizes its hvcC's parameter sets give: an item that carries among its
// units a sequence parameter set (an unused one, id 1) of a dearer format or of smaller blocks is refused before it is
// decoded, with a line that says which.
TEST(HeicCost, AnItemsSetsDearerThanItsRecordsAreRefused)
{
    struct Row
    {
        char const* name;
        testsupport::HevcOptions options;
        char const* x265;
        char const* line;
    } const rows[] = {
        {"dearer format",
         {64, 48, "testsrc", "yuv444p12le"},
         "",
         "Decode HEIC image item - FAILED - parameter sets of a dearer format than the item's record - 4:4:4 12-bit - "
         "record - 4:2:0 8-bit"},
        {"smaller blocks",
         {64, 48, "testsrc", "yuvj420p"},
         "ctu=16",
         "Decode HEIC image item - FAILED - parameter sets of smaller blocks than the item's record - CTB 16, CB 8, TB "
         "4 - record - CTB 32, CB 8, TB 4"},
    };
    for (Row const& row : rows)
    {
        SCOPED_TRACE(row.name);
        Bytes const unit = testsupport::FirstUnitOfType(
            testsupport::RenumberParameterSets(testsupport::MakeHevcStream(row.options, row.x265), 1, 1), 33);
        testsupport::HeifFile f;
        f.items.push_back(testsupport::PictureItem(
            f, 1, testsupport::UnitsInFront(testsupport::CodedPicture(64, 48), unit, 1), 64, 48));
        YHeic heic;
        ASSERT_EQ(ReadBytes(heic, f.Build()), 1);
        EXPECT_TRUE(heic.CanDecodeImage(false));
        testsupport::LogCapture capture;
        YImage image;
        EXPECT_FALSE(heic.GetImage(image, false, false));
        EXPECT_TRUE(capture.Contains(row.line)) << capture.Text();
        EXPECT_FALSE(capture.Contains("over the decoded-bytes budget")) << capture.Text();
        EXPECT_FALSE(capture.Contains("CHPTR")) << capture.Text();
        YMemoryBuffer out;
        EXPECT_FALSE(heic.SaveToJPEG(out, 92, false));
        EXPECT_EQ(heic.BudgetLeft(), YHeic::DefaultBudgetBytes());
    }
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
// the converted rows) against its charge, for each chroma format and bit depth, coding tree blocks of 16, 32 and 64
// and both row widths: never more than the charge, and the format's own share of it (above the least any decode is
// charged) within 15 % of what it holds.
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
        for (std::uint32_t const ctbLog2 : {4u, 5u, 6u})
        {
            SCOPED_TRACE(1u << ctbLog2);
            testsupport::Bytes const stream =
                testsupport::MakeHevcStream({static_cast<int>(w), static_cast<int>(h), "color=c=blue", row.pixelFormat},
                                            "ctu=" + std::to_string(1u << ctbLog2));
            std::uint32_t codedWidth = 0, codedHeight = 0;
            YHeicCost::IFormat format;
            ASSERT_TRUE(YHeicItemStream::CodedSize(stream.data(), stream.size(), codedWidth, codedHeight, format));
            // x265 codes blocks down to 8 x 8, transforms down to 4 x 4.
            EXPECT_TRUE(format == YHeicCost::IFormat::Hevc(row.chroma, row.bitDepth, ctbLog2, 3, 2));
            for (auto const output : {YFFmpeg::IE_PF_BGR24, YFFmpeg::IE_PF_BGRA})
            {
                std::uint8_t const bitCount = output == YFFmpeg::IE_PF_BGRA ? 32 : 24;
                SCOPED_TRACE(bitCount);
                // The kit this thread takes then holds a small picture's decoder and rows, whatever the kits kept
                // before held.
                YFFmpeg::ReleaseKept();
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
                std::uint64_t const own = YHeicCost::HevcWorkBytes(codedWidth, codedHeight, format, bitCount);
                EXPECT_LE(held, charge);
                EXPECT_LE(held, own);
                EXPECT_LE(own, held + held / 100 * 15) << held;
            }
        }
    }
}

// The charge follows the blocks a stream codes in: tables kept per block cost less per pixel where blocks are larger,
// so a picture of larger blocks is charged less, never more, and one of many picture sets more.
TEST(HeicCost, APictureIsChargedAtItsOwnBlockSizes)
{
    std::uint64_t const w = 7008, h = 4672;
    YHeicCost::IFormat const at16 = YHeicCost::IFormat::Hevc(3, 12, 4, 3, 2);
    YHeicCost::IFormat const at32 = YHeicCost::IFormat::Hevc(3, 12, 5, 3, 2);
    YHeicCost::IFormat const at64 = YHeicCost::IFormat::Hevc(3, 12, 6, 3, 2);
    YHeicCost::IFormat const coarse = YHeicCost::IFormat::Hevc(3, 12, 6, 5, 4);
    YHeicCost::IFormat const sets = YHeicCost::IFormat::Hevc(3, 12, 6, 3, 2, 64);
    EXPECT_GT(YHeicCost::DecoderWorkBytes(w, h, at16, 32), YHeicCost::DecoderWorkBytes(w, h, at32, 32));
    EXPECT_GT(YHeicCost::DecoderWorkBytes(w, h, at32, 32), YHeicCost::DecoderWorkBytes(w, h, at64, 32));
    EXPECT_GT(YHeicCost::DecoderWorkBytes(w, h, at64, 32), YHeicCost::DecoderWorkBytes(w, h, coarse, 32));
    EXPECT_GT(YHeicCost::DecoderWorkBytes(w, h, sets, 32), YHeicCost::DecoderWorkBytes(w, h, at64, 32));
    // The dearest format when nothing is known: every block the smallest, every picture set in use.
    YHeicCost::IFormat const unknown;
    EXPECT_TRUE(YHeicCost::IFormat::Dearer(unknown, coarse) == unknown);
    EXPECT_TRUE(YHeicCost::IFormat::Dearer(at64, at16) == at16);
    EXPECT_GE(YHeicCost::DecoderWorkBytes(w, h, unknown, 32), YHeicCost::DecoderWorkBytes(w, h, sets, 32));
    // Sides FFmpeg does not take count as the nearest ones it takes.
    EXPECT_TRUE(YHeicCost::IFormat::Hevc(1, 8, 9, 9, 9) == YHeicCost::IFormat::Hevc(1, 8, 6, 6, 5));
    EXPECT_TRUE(YHeicCost::IFormat::Hevc(1, 8, 0, 0, 0) == YHeicCost::IFormat::Hevc(1, 8, 4, 3, 2));
    // The least any decode is charged stands below the format's own work: 4:2:0 at 8 bits, in blocks of 64.
    YHeicCost::IFormat const phone = YHeicCost::IFormat::Hevc(1, 8, 6, 3, 2);
    EXPECT_EQ(YHeicCost::DecoderWorkBytes(4032, 3024, phone, 24),
              YHeicCost::DecoderWorkBytes(4032, 3024, YHeicCost::IFormat::Jpeg(), 24));
}
