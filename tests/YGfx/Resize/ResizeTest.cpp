/*
 * Checks size fitting, the raw resampling helpers and the image-level resize in its different
 * modes. Images are allocated through one helper and filled with patterns whose reduced values can
 * be worked out by hand, then the output's size, format and pixels are compared. Several tests
 * reuse one destination across calls on purpose, so its earlier contents and size are part of what
 * the later checks prove.
 */
#include "YGfx/YImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Format and dimensions go in before the allocation, which needs both to know the size. The pixels
// are left for the caller to fill.
void Make(YImage& image, EPixelFormat format, unsigned w, unsigned h)
{
    image.SetFormat(format);
    image.SetDimensions(w, h);
    image.AllocateMemory();
}

// Red in the left half, green in the top half, blue a left-to-right ramp.
void FillQuadrantsAndRamp(YImage& image)
{
    unsigned const w = image.GetWidth(), h = image.GetHeight();
    // Treats the data as packed 3-byte pixels, so the image must be 24-bit. It must also be at
    // least two pixels wide, because the ramp divides by w - 1 to reach exactly 255 in the last
    // column.
    auto* p = reinterpret_cast<YBGR888*>(image.GetData());
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
        {
            YBGR888& q = p[static_cast<std::size_t>(y) * w + x];
            q.r = x < w / 2 ? 255 : 0;
            q.g = y < h / 2 ? 255 : 0;
            q.b = static_cast<unsigned char>(x * 255u / (w - 1));
        }
}

struct IAverage
{
    double b = 0, g = 0, r = 0;
};

// Means per channel over a half-open rectangle, with x1 and y1 excluded, of a 24-bit image. An
// empty rectangle would divide zero by zero.
IAverage Average(YImage const& image, unsigned x0, unsigned y0, unsigned x1, unsigned y1)
{
    auto const* p = reinterpret_cast<YBGR888 const*>(image.GetData());
    IAverage a;
    double n = 0;
    for (unsigned y = y0; y < y1; ++y)
        for (unsigned x = x0; x < x1; ++x)
        {
            YBGR888 const& q = p[static_cast<std::size_t>(y) * image.GetWidth() + x];
            a.b += q.b, a.g += q.g, a.r += q.r, n += 1;
        }
    a.b /= n, a.g /= n, a.r /= n;
    return a;
}

TEST(GetProportionalSize, Table)
{
    // With fit the result stays inside the box; without it the box is covered, so 4032x3024 gives
    // 4032 * 320 / 3024 = 426.67, truncated to 426. A zero side is derived from the other one. The
    // last two rows show that fitting is not repeatable: 3000x2000 gives 320x213, but fitting that
    // again gives 319, since 213 * 1.5 = 319.5.
    struct Case
    {
        unsigned a, b, w, h;
        bool fit;
        unsigned ew, eh;
    } const cases[] = {
        {4032, 3024, 320, 320, true, 320, 240}, {3024, 4032, 320, 320, true, 240, 320},
        {1920, 1080, 320, 320, true, 320, 180}, {4032, 3024, 320, 320, false, 426, 320},
        {640, 480, 320, 0, true, 320, 240},     {640, 480, 320, 0, false, 320, 240},
        {640, 480, 0, 240, true, 320, 240},     {640, 480, 0, 0, true, 1, 1},
        {10, 0, 10, 10, true, 1, 10},           {100, 1, 320, 320, true, 320, 3},
        {3000, 2000, 320, 320, true, 320, 213}, {3000, 2000, 320, 213, true, 319, 213},
    };
    for (auto const& c : cases)
    {
        // Both are in-out arguments, box on entry and size on return, so each case works on
        // copies.
        unsigned w = c.w, h = c.h;
        YImageTools::GetProportionalSize(c.a, c.b, w, h, c.fit);
        EXPECT_EQ(w, c.ew) << c.a << "x" << c.b << " into " << c.w << "x" << c.h;
        EXPECT_EQ(h, c.eh) << c.a << "x" << c.b << " into " << c.w << "x" << c.h;
    }
}

TEST(Resampling, NearestAndBilinearEdges)
{
    YBGR888 const src[2] = {{10, 20, 30}, {110, 120, 130}};
    YBGR888 dst[4] = {};
    // Takes the nearest pixel despite its name: positions 0, 0.5, 1 and 1.5 truncate to 0, 0, 1
    // and 1.
    YImageTools::ResizeLinear(src, dst, 2, 1, 4, 1);
    EXPECT_EQ(dst[0].b, 10);
    EXPECT_EQ(dst[1].b, 10);
    EXPECT_EQ(dst[2].b, 110);
    EXPECT_EQ(dst[3].b, 110);

    YImageTools::ResizeBilinear(src, dst, 2, 1, 4, 1);
    EXPECT_EQ(dst[0].b, 10);
    // Position 1 * 2 / 4 = 0.5 lies halfway between 10 and 110. The last output falls at 1.5, past
    // the final pixel, and repeats it.
    EXPECT_EQ(dst[1].b, 60);
    EXPECT_EQ(dst[2].b, 110);
    EXPECT_EQ(dst[3].b, 110);

    // A zero destination side writes nothing
    YBGR888 guard[4] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    YImageTools::ResizeLinear(src, guard, 2, 1, 0, 4);
    YImageTools::ResizeLinear(src, guard, 0, 1, 4, 1);
    EXPECT_EQ(guard[0].b, 1);

    // Four identical RGB565 pixels at 0.25 each: each field is 4 x truncate(field / 4)
    unsigned short const same[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    float const w[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    unsigned short const blended = YImageTools::ITemplateHelper<unsigned short, 4>::PixelBlend(same, w);
    // Truncation happens per sample: 31 / 4 = 7.75 becomes 7 and four of them give 28, while 63 /
    // 4 becomes 15 and gives 60.
    EXPECT_EQ(blended >> 11, 28);
    EXPECT_EQ((blended >> 5) & 0x3F, 60);

    // A sampler coordinate just below zero stays inside the image
    YBGR888 const one[1] = {{7, 8, 9}};
    YImageTools::IImageData<YBGR888 const> const view(1, 1, one);
    // Rounding -1e-9 down gives -1, which would address memory before the single pixel.
    EXPECT_EQ(YImageTools::GetPixelBilinear(-1e-9f, -1e-9f, view).b, 7);
}

TEST(Resampling, NearestIndexStaysInsideLargeSources)
{
    // Float index rounding on a source above 2^24 pixels must never read past the end
    unsigned const sw = 4097, sh = 4097;
    // 4097 squared is 16785409, just above 2^24, where a float can no longer hold each integer.
    // The uniform fill makes the chosen pixel irrelevant as long as it lies inside the source.
    std::vector<unsigned short> src(static_cast<std::size_t>(sw) * sh, 0x1234);
    std::vector<unsigned short> dst(static_cast<std::size_t>(4095) * 4095);
    YImageTools::ResizeLinear(src.data(), dst.data(), sw, sh, 4095, 4095);
    EXPECT_EQ(dst.back(), 0x1234);
}

TEST(Resize, ThumbnailOfALargePhotoKeepsRegions)
{
    // The export's thumbnail at full size; the other modes on a smaller photo of the same shape.
    YImage large, small;
    Make(large, PF_24bppBGR, 4032, 3024);
    FillQuadrantsAndRamp(large);
    Make(small, PF_24bppBGR, 1280, 960);
    FillQuadrantsAndRamp(small);
    for (auto mode : {YImage::GDIPlusHighQualityBicubic, YImage::Bilinear, YImage::Nearest, YImage::GDIPlusBicubic,
                      YImage::GDIPlusBilinear, YImage::GDIPlusHighQualityBilinear})
    {
        YImage const& source = mode == YImage::GDIPlusHighQualityBicubic ? large : small;
        double const sw = source.GetWidth();
        YImage thumb;
        source.Resize(thumb, 320, 320, true, mode);
        ASSERT_EQ(thumb.GetWidth(), 320u) << mode;
        ASSERT_EQ(thumb.GetHeight(), 240u) << mode;
        ASSERT_EQ(thumb.GetFormat(), PF_24bppBGR) << mode;
        // The regions keep 20 pixels away from the colour borders at column 160 and row 120, so
        // the filters cannot mix quadrants and a tolerance of 1 is enough.
        struct Region
        {
            unsigned x0, y0, x1, y1;
            double r, g;
        } const regions[] = {{20, 20, 140, 100, 255, 255},
                             {180, 20, 300, 100, 0, 255},
                             {20, 140, 140, 220, 255, 0},
                             {180, 140, 300, 220, 0, 0}};
        for (auto const& reg : regions)
        {
            IAverage const a = Average(thumb, reg.x0, reg.y0, reg.x1, reg.y1);
            EXPECT_NEAR(a.r, reg.r, 1.0) << mode << " region " << reg.x0 << "," << reg.y0;
            EXPECT_NEAR(a.g, reg.g, 1.0) << mode << " region " << reg.x0 << "," << reg.y0;
            // The ramp's mean over the columns of the region
            double const expected = ((reg.x0 + reg.x1) / 2.0) * sw / 320.0 * 255.0 / (sw - 1);
            // For columns 20 to 140 of the large photo the centre is 80, which maps to 1008 and a
            // level of 63.8. One thumbnail column is worth about 0.8 levels, so the tolerance of 8
            // allows for modes that sample at slightly different positions.
            EXPECT_NEAR(a.b, expected, 8.0) << mode << " region " << reg.x0 << "," << reg.y0;
        }
    }
}

TEST(Resize, ModesAndFormats)
{
    YImage s16;
    Make(s16, PF_16bppRGB565, 3000, 2000);
    std::fill_n(reinterpret_cast<unsigned short*>(s16.GetData()), 3000 * 2000, static_cast<unsigned short>(0xF800));
    YImage d;
    s16.Resize(d, 320, 320, true, YImage::Bilinear);
    // One less than the nearest mode gives below. It equals the size obtained when 320x213 is
    // fitted a second time, so the expected width depends on the mode.
    EXPECT_EQ(d.GetWidth(), 319u);
    EXPECT_EQ(d.GetHeight(), 213u);
    EXPECT_EQ(d.GetFormat(), PF_16bppRGB565);
    s16.Resize(d, 320, 320, true, YImage::Nearest);
    EXPECT_EQ(d.GetWidth(), 320u);
    EXPECT_EQ(d.GetHeight(), 213u);
    s16.Resize(d, 320, 320, true, YImage::GDIPlusHighQualityBicubic);
    EXPECT_EQ(d.GetFormat(), PF_16bppRGB565);
    EXPECT_EQ(reinterpret_cast<unsigned short const*>(d.GetData())[100], 0xF800);

    // A mode above 5 leaves zeros, never stale bytes
    YImage s24;
    Make(s24, PF_24bppBGR, 64, 48);
    std::memset(s24.GetData(), 0x80, s24.Size());
    YImage dst;
    Make(dst, PF_24bppBGR, 32, 24);
    // The destination already has the requested size, so bytes that were not cleared would show as
    // 0x55.
    std::memset(dst.GetData(), 0x55, dst.Size());
    s24.Resize(dst, 32, 24, false, static_cast<YImage::IEResizeMode>(6));
    EXPECT_EQ(dst.GetWidth(), 32u);
    for (std::uint64_t i = 0; i < dst.Size(); ++i)
        ASSERT_EQ(dst.GetData()[i], 0) << i;

    // An empty source leaves the destination untouched
    YImage empty;
    empty.Resize(dst, 10, 10, false, YImage::Nearest);
    // Still the width from the previous resize, so this check depends on the order of the blocks.
    EXPECT_EQ(dst.GetWidth(), 32u);

    // 32-bit keeps its alpha through GDI+
    YImage s32;
    Make(s32, PF_32bppBGRA, 50, 50);
    std::memset(s32.GetData(), 0x40, s32.Size());
    s32.Resize(dst, 25, 25, false, YImage::GDIPlusHighQualityBicubic);
    EXPECT_EQ(dst.GetFormat(), PF_32bppBGRA);
    // Alpha must match exactly, while colour may be off by one because weighting by a low alpha
    // and back can round.
    EXPECT_EQ(dst.GetData()[3], 0x40);
    EXPECT_NEAR(dst.GetData()[0], 0x40, 1);
}

TEST(Resize, PadAndCrop)
{
    YImage src;
    Make(src, PF_24bppBGR, 400, 200);
    std::memset(src.GetData(), 0xFF, src.Size());
    YImage dst;
    // Non-zero start values show that the call really writes both margins.
    unsigned h = 7, v = 7;
    src.ResizeAndPaddOrCrop(dst, 300, 300, h, v, true, YImage::Nearest);
    EXPECT_EQ(h, 0u);
    // The image scales to 300x150, and v reports the whole remaining 150 rows, not the 75 on each
    // side.
    EXPECT_EQ(v, 150u);
    // Reads the blue byte of pixel 150, the middle column. It captures dst by reference, so it
    // sees whichever result was written last.
    auto row = [&](unsigned y) { return dst.GetData()[static_cast<std::size_t>(y) * 300 * 3 + 450]; };
    EXPECT_EQ(row(0), 0);
    EXPECT_EQ(row(74), 0);
    // The image occupies rows 75 to 224; the rows on either side of each border catch a shift by
    // one.
    EXPECT_EQ(row(75), 255);
    EXPECT_EQ(row(224), 255);
    EXPECT_EQ(row(225), 0);
    EXPECT_EQ(row(299), 0);

    src.ResizeAndPaddOrCrop(dst, 300, 300, h, v, true, YImage::GDIPlusHighQualityBicubic);
    EXPECT_EQ(v, 150u);
    EXPECT_EQ(row(10), 0);
    EXPECT_EQ(row(150), 255);

    // Without padding the image has to cover the frame, so 400x200 grows to 600x300, the surplus
    // width is cut and both margins become 0.
    src.ResizeAndPaddOrCrop(dst, 300, 300, h, v, false, YImage::Bilinear);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(row(0), 255);
    EXPECT_EQ(row(299), 255);

    unsigned mh = 9, mv = 9;
    // At width 1 the exact height would be half a pixel. The call reports failure and must leave
    // the margins at their earlier values.
    EXPECT_FALSE(src.ResizeGDIPlus(dst, 1, 500, mh, mv, YImage::GDIPlusBilinear, YImage::Pad));
    EXPECT_EQ(mh, 9u);
    EXPECT_EQ(mv, 9u);
}
} // namespace
