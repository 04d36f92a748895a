/*
 * Checks pixel conversion at two levels: YImageTools calls on bare pixels and rows, and the YImage
 * methods for changing format, greying and loading raw data. The image tests set format, then
 * dimensions, then allocate, and only then write bytes, because the block is sized from the first
 * two. Expected values are mostly literals worked out by hand, so a change in rounding, truncation
 * or clamping shows up as a wrong number. The dithering tests go through a small helper that
 * reduces a list of pixels to 16 bits under a given diffusion mode.
 */
#include "ImageLabels.h"

#include "YGfx/YImageTools.h"
#include "exceptions/YException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(Convert, Rgb565ExpandsWithTheSinglePrecisionFactors)
{
    struct Case
    {
        unsigned short pixel;
        unsigned char b, g, r;
    };
    // 0x0821 holds 1 in each field, which expands to 8 for the 5-bit channels (255 / 31 = 8.2) and
    // to 4 for green (255 / 63 = 4.05). A full green field must come out as 254 while full red and
    // blue reach 255, so an exact integer formula such as 63 * 255 / 63 would fail here.
    Case const cases[] = {{0xFFFF, 255, 254, 255}, {0xF800, 0, 0, 255}, {0x07E0, 0, 254, 0},
                          {0x0821, 8, 4, 8},       {0x001F, 255, 0, 0}, {0x0000, 0, 0, 0}};
    for (Case const& c : cases)
    {
        YBGR888 bgr{};
        YImageTools::Convert(&c.pixel, &bgr, 1, 1);
        EXPECT_EQ(bgr.b, c.b) << std::hex << c.pixel;
        EXPECT_EQ(bgr.g, c.g) << std::hex << c.pixel;
        EXPECT_EQ(bgr.r, c.r) << std::hex << c.pixel;
        // The type of the output pixel selects the channel order, so the same 16-bit value must
        // give the same named channels in both layouts.
        YRGB888 rgb{};
        YImageTools::Convert(&c.pixel, &rgb, 1, 1);
        EXPECT_EQ(rgb.r, c.r);
        EXPECT_EQ(rgb.g, c.g);
        EXPECT_EQ(rgb.b, c.b);
    }
}

TEST(Convert, AlphaScalesTheColourExceptWhenZero)
{
    struct Case
    {
        YBGRA8888 in;
        YBGR888 out;
    };
    // Alpha 128 roughly halves the colour: 200 * 128 / 255 = 100.4, stored as 100. Alpha 0 is the
    // exception: scaling by it would give black, but the colour must come through unchanged.
    Case const cases[] = {{{200, 100, 50, 0}, {200, 100, 50}},
                          {{200, 100, 50, 255}, {200, 100, 50}},
                          {{200, 100, 50, 128}, {100, 50, 25}}};
    for (Case const& c : cases)
    {
        YBGR888 out{};
        YImageTools::Convert(&c.in, &out, 1, 1);
        EXPECT_EQ(out.b, c.out.b) << int(c.in.a);
        EXPECT_EQ(out.g, c.out.g) << int(c.in.a);
        EXPECT_EQ(out.r, c.out.r) << int(c.in.a);
    }
    YBGR888 const bgr{1, 2, 3};
    // Starts zeroed, so the 255 expected in alpha must have been written by the conversion.
    YBGRA8888 bgra{};
    YImageTools::Convert(&bgr, &bgra, 1, 1);
    EXPECT_EQ(bgra.b, 1);
    EXPECT_EQ(bgra.g, 2);
    EXPECT_EQ(bgra.r, 3);
    EXPECT_EQ(bgra.a, 255);
}

TEST(ChangeFormat, PairsOfTheTable)
{
    // One pixel (blue 200, green 100, red 50) through each pair.
    YImage bgr;
    bgr.SetFormat(PF_24bppBGR);
    bgr.SetDimensions(1, 1);
    bgr.AllocateMemory();
    unsigned char const px[3] = {200, 100, 50};
    std::memcpy(bgr.GetData(), px, 3);

    YImage bgra;
    bgr.ChangeFormat(bgra, PF_32bppBGRA, YImageTools::NoDiffusion);
    ASSERT_EQ(bgra.GetFormat(), PF_32bppBGRA);
    EXPECT_EQ(std::vector<unsigned char>(bgra.GetData(), bgra.GetData() + 4),
              (std::vector<unsigned char>{200, 100, 50, 255}));

    YImage r565;
    bgr.ChangeFormat(r565, PF_16bppRGB565, YImageTools::NoDiffusion);
    unsigned short v;
    // Copied out with memcpy because the image holds plain bytes. The fields are 50 >> 3 = 6, 100
    // >> 2 = 25 and 200 >> 3 = 25, which pack to 0x3339.
    std::memcpy(&v, r565.GetData(), 2);
    EXPECT_EQ(v, ((50 >> 3) << 11) | ((100 >> 2) << 5) | (200 >> 3));

    YImage wide;
    // The source here is the already reduced image, so the low bits are gone and the result is
    // compared with the expanded fields 25, 25 and 6 rather than with 200, 100 and 50.
    r565.ChangeFormat(wide, PF_32bppBGRA, YImageTools::NoDiffusion);
    EXPECT_EQ(wide.GetData()[0], YImageTools::Expand5(200 >> 3));
    EXPECT_EQ(wide.GetData()[1], YImageTools::Expand6(100 >> 2));
    EXPECT_EQ(wide.GetData()[2], YImageTools::Expand5(50 >> 3));
    EXPECT_EQ(wide.GetData()[3], 255);

    // Half alpha makes the in-place overload show that dropping the alpha channel also scales the
    // colour: 200, 100, 50 becomes 100, 50, 25.
    bgra.GetData()[3] = 128;
    bgra.ChangeFormat(PF_24bppBGR, YImageTools::NoDiffusion);
    EXPECT_EQ(bgra.GetBytesPerPixel(), 3u);
    EXPECT_EQ(std::vector<unsigned char>(bgra.GetData(), bgra.GetData() + 3),
              (std::vector<unsigned char>{100, 50, 25}));
}

TEST(ChangeFormat, SameFormatLeavesTheDestinationAlone)
{
    YImage source, target;
    testsupport::Fill(source, PF_24bppBGR, 2, 1, "ab");
    testsupport::Fill(target, PF_32bppBGRA, 1, 1, "z");
    // The requested format equals the source's own, so the call returns without copying anything.
    // A caller can't rely on the target holding the picture afterwards.
    source.ChangeFormat(target, PF_24bppBGR, YImageTools::NoDiffusion);
    EXPECT_EQ(target.GetFormat(), PF_32bppBGRA);
    EXPECT_EQ(testsupport::Labels(target), "z");
}

TEST(ChangeFormat, Bgr565TargetIsRefusedAfterReshaping)
{
    YImage source, target;
    testsupport::Fill(source, PF_24bppBGR, 2, 1, "ab");
    try
    {
        // The target is shaped before the pixel conversion is chosen, so it has changed by the
        // time the exception arrives. It reports RGB565 because SetFormat stores BGR565 under that
        // format.
        source.ChangeFormat(target, PF_16bppBGR565, YImageTools::NoDiffusion);
        ADD_FAILURE() << "no throw";
    }
    catch (YException const& e)
    {
        EXPECT_STREQ(e.Message(), "Internal error - unknown image format");
        // The code carries the numeric value of the refused format; 12 is 16bppBGR565.
        EXPECT_EQ(e.Code(), 12);
    }
    EXPECT_EQ(target.GetFormat(), PF_16bppRGB565);
    EXPECT_EQ(target.GetWidth(), 2u);
}

TEST(Grayscale, WeightsPerFormat)
{
    struct Case
    {
        unsigned char b, g, r;
        unsigned char gray;
    };
    // The three pure colours give 76 + 28 + 150 = 254, yet white must give 255. Cutting each
    // channel to an integer before adding would therefore fail on the last case.
    Case const cases[] = {{0, 0, 255, 76}, {255, 0, 0, 28}, {0, 255, 0, 150}, {255, 255, 255, 255}};
    for (Case const& c : cases)
    {
        YImage source, gray;
        source.SetFormat(PF_32bppBGRA);
        source.SetDimensions(1, 1);
        source.AllocateMemory();
        // The alpha value 77 must pass through unweighted.
        unsigned char const px[4] = {c.b, c.g, c.r, 77};
        std::memcpy(source.GetData(), px, 4);
        source.ToGrayscale(gray);
        EXPECT_EQ(std::vector<unsigned char>(gray.GetData(), gray.GetData() + 4),
                  (std::vector<unsigned char>{c.gray, c.gray, c.gray, 77}));
    }
    struct Case16
    {
        unsigned short in, out;
    };
    // The grey level has 5 bits and the green field is twice that level. Pure red gives 9, so the
    // fields are 9, 18, 9, or 0x4A49; white gives 31, 62, 31, or 0xFFDF, with the lowest green bit
    // clear.
    for (Case16 c : {Case16{0xF800, 0x4A49}, Case16{0xFFFF, 0xFFDF}})
    {
        YImage source, gray;
        source.SetFormat(PF_16bppRGB565);
        source.SetDimensions(1, 1);
        source.AllocateMemory();
        std::memcpy(source.GetData(), &c.in, 2);
        source.ToGrayscale(gray);
        unsigned short out;
        std::memcpy(&out, gray.GetData(), 2);
        EXPECT_EQ(out, c.out) << std::hex << c.in;
    }
}

namespace
{
// The output has one entry per source pixel, so w * h must equal src.size(); a larger product
// would run past both vectors.
std::vector<unsigned short> Reduce(std::vector<YBGR888> const& src, std::uint32_t w, std::uint32_t h,
                                   YImageTools::IEErrorDiffusion mode)
{
    std::vector<unsigned short> out(src.size());
    YImageTools::Convert_To_16Bit(src.data(), out.data(), w, h, mode);
    return out;
}
} // namespace

TEST(Dither, PlainTruncationAndErrorDiffusion)
{
    // (b 7, g 3, r 7) truncates to 0; its error reaches the right neighbour under diffusion.
    std::vector<YBGR888> const row = {{7, 3, 7}, {4, 2, 4}};
    EXPECT_EQ(Reduce(row, 2, 1, YImageTools::NoDiffusion), (std::vector<unsigned short>{0, 0}));
    // Floyd-Steinberg: the right neighbour gets (7 * 7) >> 4 = 3 and (7 * 3) >> 4 = 1: (7, 3, 7) still reduces to 0.
    EXPECT_EQ(Reduce(row, 2, 1, YImageTools::FloydSteinberg), (std::vector<unsigned short>{0, 0}));
    // By8 spreads twice as much: (7*7)>>3 = 6, (7*3)>>3 = 2 -> (10, 4, 10) -> fields 1, 1, 1.
    EXPECT_EQ(Reduce(row, 2, 1, YImageTools::FloydSteinbergBy8),
              (std::vector<unsigned short>{0, (1 << 11) | (1 << 5) | 1}));
}

TEST(Dither, KernelsReachTheirNeighbours)
{
    // A 3x2 image whose first pixel carries error 7 per channel; every other pixel sits at 4 (b, r) and 2 (g).
    std::vector<YBGR888> img(6, YBGR888{4, 2, 4});
    img[0] = YBGR888{7, 3, 7};
    // Shows the three fields as decimal digits, red then green then blue, so 111 means 1 in each.
    // It reads clearly only while the fields stay below 10, as they do here.
    auto fields = [](unsigned short v) { return (v >> 11) * 100 + ((v >> 5) & 0x3F) * 10 + (v & 0x1F); };
    // Kernel6241By8: right (6*7)>>3 = 5 -> 9 -> 1; below (4*7)>>3 = 3 -> 7 -> 0; below-right (1*7)>>3 = 0.
    std::vector<unsigned short> k = Reduce(img, 3, 2, YImageTools::Kernel6241By8);
    // Green has its own, smaller error: 2 + ((6 * 3) >> 3) = 4, the lowest value that gives field
    // 1.
    EXPECT_EQ(fields(k[1]), 111);
    // Index 3 is the first pixel of the second row, directly below the one that carries the error.
    EXPECT_EQ(fields(k[3]), 0);
    // Sierra-2: right (4*7)>>4 = 1, two right (3*7)>>4 = 1, below (3*7)>>4 = 1 -> 5 -> 0 on every channel.
    std::vector<unsigned short> s = Reduce(img, 3, 2, YImageTools::Sierra2);
    for (unsigned short v : s)
        EXPECT_EQ(v, 0);
}

TEST(Dither, ClampingNegativeErrorsAndAlpha)
{
    // Alpha plays no part.
    std::vector<YBGRA8888> a = {{255, 255, 255, 0}, {254, 254, 254, 0}};
    std::vector<YBGRA8888> b = a;
    b[0].a = 255;
    // If alpha scaled the colour as it does in Convert, 17 would darken 254 to about 16 and the
    // outputs would differ.
    b[1].a = 17;
    std::vector<unsigned short> outA(2), outB(2);
    YImageTools::Convert_To_16Bit(a.data(), outA.data(), 2, 1, YImageTools::FloydSteinberg);
    YImageTools::Convert_To_16Bit(b.data(), outB.data(), 2, 1, YImageTools::FloydSteinberg);
    EXPECT_EQ(outA, outB);
    // Clamped at 255: 254 + (7 * 7) >> 3 = 260 must not wrap around to 4.
    std::vector<YBGR888> high = {{7, 0, 7}, {0, 0, 254}};
    EXPECT_EQ(Reduce(high, 2, 1, YImageTools::FloydSteinbergBy8)[1], 31 << 11);
    // Negative error: red 248 expands back to 255 (error -7); (7 * -7) >> 4 = -4, rounded toward minus infinity,
    // so 11 becomes 7 (field 0), not 8; and 3 - 4 clamps to 0 instead of wrapping.
    std::vector<YBGR888> low = {{0, 0, 248}, {0, 0, 11}};
    EXPECT_EQ(Reduce(low, 2, 1, YImageTools::FloydSteinberg)[1], 0);
    // Here the sum is -1; kept in a byte it would turn into 255 and give field 31.
    std::vector<YBGR888> wrap = {{0, 0, 248}, {0, 0, 3}};
    EXPECT_EQ(Reduce(wrap, 2, 1, YImageTools::FloydSteinberg)[1], 0);
    // Single column: diffusion only downwards, no out-of-row writes (ASan watches the working rows).
    std::vector<YBGR888> column(4, YBGR888{7, 3, 7});
    std::vector<unsigned short> out(4);
    // No output value is compared: the run itself is the check. With a width of 1, the left and
    // right neighbours of a pixel all lie outside the row.
    for (auto mode : {YImageTools::FloydSteinberg, YImageTools::Sierra2})
        YImageTools::Convert_To_16Bit(column.data(), out.data(), 1, 4, mode);
}

TEST(Dither, UnknownModeThrows)
{
    YBGR888 px{0, 0, 0};
    unsigned short out = 0;
    try
    {
        YImageTools::Convert_To_16Bit(&px, &out, 1, 1, static_cast<YImageTools::IEErrorDiffusion>(5));
        ADD_FAILURE() << "no throw";
    }
    catch (YException const& e)
    {
        EXPECT_STREQ(e.Message(), "Internal error - unknown error diffusion filter - ");
        // The refused mode travels in the code, not in the message text, which ends at the dash.
        EXPECT_EQ(e.Code(), 5);
        EXPECT_STREQ(e.Function(), "Convert_To_16Bit");
    }
}

TEST(LoadRaw, FromMemoryIn24And32Bits)
{
    // Two rows of 2 * 3 = 6 bytes with no padding; the image must hold them back to back in the
    // same order.
    unsigned char const rows24[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    YImage image;
    ASSERT_TRUE(image.LoadRaw(rows24, PF_24bppBGR, 2, 2));
    EXPECT_EQ(std::vector<unsigned char>(image.GetData(), image.GetData() + 12),
              std::vector<unsigned char>(rows24, rows24 + 12));
    unsigned char const rows32[] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Loads into the image that already holds the 24-bit picture, so the format and shape must be
    // replaced along with the pixels.
    ASSERT_TRUE(image.LoadRaw(rows32, PF_32bppBGRA, 2, 1));
    EXPECT_EQ(image.GetFormat(), PF_32bppBGRA);
    EXPECT_EQ(std::vector<unsigned char>(image.GetData(), image.GetData() + 8),
              std::vector<unsigned char>(rows32, rows32 + 8));
    // Needs 2 * 2 = 4 of the 8 bytes. BGR565 is taken here but stored as RGB565.
    ASSERT_TRUE(image.LoadRaw(rows32, PF_16bppBGR565, 2, 1));
    EXPECT_EQ(image.GetFormat(), PF_16bppRGB565);
    // LoadRaw answers false for this format, where SetFormat throws.
    EXPECT_FALSE(image.LoadRaw(rows32, PF_24bppRGB, 1, 1));
}
