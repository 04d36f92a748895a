// The high-quality bicubic scale against a plain two-dimensional reference of the same filter, and against the
// GDI+ path that draws the same interpolation.
#include "YGfx/YImage.h"
#include "YThreadTools/YBoostMultiExecutor.h"

#include "ThreadStarts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
// Reference: each output pixel is the weighted sum over every source pixel within the widened support, with
// weights recomputed per pixel, mirrored indices and double precision throughout.
double CubicA(double x)
{
    // Cubic convolution with a = -0.5. It gives 1 at 0 and 0 at 1 and 2, and dips below zero
    // between 1 and 2, for example -0.0625 at 1.5.
    x = std::fabs(x);
    if (x < 1)
        return (1.5 * x - 2.5) * x * x + 1;
    if (x < 2)
        return ((-0.5 * x + 2.5) * x - 4) * x + 2;
    return 0;
}

// Reflects with the edge sample repeated: for n = 5, -1 becomes 0, -2 becomes 1 and 5 becomes 4.
// It loops because a widened filter can overshoot a short side more than once: for n = 1, -2 goes
// to 1 and then to 0. n must be at least 1, or the loop never ends.
long long MirrorIndex(long long i, long long n)
{
    while (i < 0 || i >= n)
        i = i < 0 ? -i - 1 : 2 * n - 1 - i;
    return i;
}

struct ITap
{
    long long index;
    double weight;
};

// Lists the source samples and weights behind output position o along one axis. Going from 4 to 2,
// scale and f are 2 and the centre for o = 0 is 0.5, so j runs from -3 to 4 and gives eight taps,
// the negative ones mirrored back inside.
std::vector<ITap> Taps(unsigned srcLen, unsigned dstLen, unsigned o)
{
    double const scale = static_cast<double>(srcLen) / dstLen;
    // Widening the kernel when reducing lets all source pixels contribute; when enlarging it keeps
    // its natural width of two samples each way.
    double const f = scale > 1 ? scale : 1;
    double const centre = (o + 0.5) * scale - 0.5;
    std::vector<ITap> taps;
    double sum = 0;
    // Both ends are exclusive, since the kernel is zero at exactly two widths from the centre.
    for (long long j = static_cast<long long>(std::floor(centre - 2 * f)) + 1; j < centre + 2 * f; ++j)
    {
        double const w = CubicA((j - centre) / f);
        if (w != 0)
        {
            // Mirroring can list the same index more than once. The entries stay separate and
            // their weights add up in the final sum.
            taps.push_back({MirrorIndex(j, srcLen), w});
            sum += w;
        }
    }
    // The sampled weights need not add up to exactly 1, so dividing by their sum keeps flat areas
    // at their own level.
    for (ITap& t : taps)
        t.weight /= sum;
    return taps;
}

// Rounds halves up, then clamps, because the negative lobes can push a sum below 0 or above 255.
int Round(double v)
{
    double const r = std::floor(v + 0.5);
    return r < 0 ? 0 : (r > 255 ? 255 : static_cast<int>(r));
}

// Channels of one pixel of a 3- or 4-byte image, bytes in memory order (blue, green, red[, alpha]).
std::vector<unsigned char> ReferenceScale(YImage const& src, unsigned dw, unsigned dh)
{
    unsigned const sw = src.GetWidth(), sh = src.GetHeight(), bpp = src.GetBytesPerPixel();
    unsigned char const* p = src.GetData();
    // Rows are packed without padding here, and the source is indexed the same way.
    std::vector<unsigned char> out(static_cast<std::size_t>(dw) * dh * bpp);
    for (unsigned oy = 0; oy < dh; ++oy)
    {
        std::vector<ITap> const ty = Taps(sh, dh, oy);
        for (unsigned ox = 0; ox < dw; ++ox)
        {
            std::vector<ITap> const tx = Taps(sw, dw, ox);
            double acc[4] = {0, 0, 0, 0};
            for (ITap const& y : ty)
                for (ITap const& x : tx)
                {
                    unsigned char const* q = p + (static_cast<std::size_t>(y.index) * sw + x.index) * bpp;
                    double const w = x.weight * y.weight;
                    // Colour is weighted by alpha so that hidden colours of transparent pixels do
                    // not bleed into their neighbours.
                    double const k = bpp == 4 ? q[3] / 255.0 : 1.0;
                    for (unsigned c = 0; c < 3; ++c)
                        acc[c] += w * q[c] * k;
                    acc[3] += w * (bpp == 4 ? q[3] : 255);
                }
            unsigned char* o = &out[(static_cast<std::size_t>(oy) * dw + ox) * bpp];
            int const a = Round(acc[3]);
            // Undoes the alpha weighting with the rounded alpha. An opaque 200 mixed half and half
            // with a transparent pixel sums to 100 at alpha 128, and 100 * 255 / 128 gives 199.
            // Alpha 0 yields black instead of a division by zero.
            double const k = bpp == 4 ? (a == 0 ? 0.0 : 255.0 / a) : 1.0;
            for (unsigned c = 0; c < 3; ++c)
                o[c] = static_cast<unsigned char>(Round(acc[c] * k));
            if (bpp == 4)
                o[3] = static_cast<unsigned char>(a);
        }
    }
    return out;
}

// Noise over a diagonal ramp, so every tap matters and the edges differ from the middle; alpha stays well
// above 0, where unpremultiplying would magnify rounding.
void Fill(YImage& image, EPixelFormat format, unsigned w, unsigned h, unsigned seed)
{
    image.SetFormat(format);
    image.SetDimensions(w, h);
    image.AllocateMemory();
    unsigned const bpp = image.GetBytesPerPixel();
    unsigned char* p = image.GetData();
    std::uint32_t state = seed * 2654435761u + 1;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            for (unsigned c = 0; c < bpp; ++c)
            {
                // Unsigned arithmetic wraps, so the same seed reproduces the same picture on each
                // run.
                state = state * 1664525u + 1013904223u;
                unsigned const noise = state >> 26; // 0..63
                unsigned const ramp = (x * 150u / w + y * 40u / h + c * 17u) % 192u;
                // Neither branch overflows a byte: colour reaches at most 191 + 63 = 254, and
                // alpha lies between 96 and 255.
                p[(static_cast<std::size_t>(y) * w + x) * bpp + c] =
                    static_cast<unsigned char>(c == 3 ? 96 + (noise * 2 + ramp / 2) % 160 : ramp + noise);
            }
}

unsigned MaxDifference(unsigned char const* a, unsigned char const* b, std::size_t n)
{
    unsigned worst = 0;
    // Both buffers must hold n bytes, so the tests assert equal sizes before calling this.
    for (std::size_t i = 0; i < n; ++i)
        worst = std::max(worst, static_cast<unsigned>(std::abs(int(a[i]) - int(b[i]))));
    return worst;
}

struct ISizes
{
    unsigned sw, sh, dw, dh;
};

// Odd sizes, one-pixel sides, large reduction factors and enlargements.
ISizes const kSizes[] = {
    {37, 23, 5, 3},   {1, 1, 1, 1},     {1, 1, 3, 2}, {1, 57, 1, 4}, {63, 1, 7, 1},      {501, 3, 9, 1},
    {601, 433, 3, 2}, {13, 11, 29, 31}, {2, 2, 1, 1}, {3, 5, 3, 5},  {400, 300, 31, 23}, {255, 1, 1, 1},
};
} // namespace

TEST(ResizeHighQualityBicubic, WithinOneLevelOfReferenceAndGdiPlus)
{
    YBoostMultiExecutor pool(4);
    unsigned seed = 1;
    for (EPixelFormat format : {PF_24bppBGR, PF_32bppBGRA})
        for (ISizes const& s : kSizes)
        {
            SCOPED_TRACE(testing::Message()
                         << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh << " format " << format);
            YImage src;
            // The seed advances with each case, so no two cases share their noise.
            Fill(src, format, s.sw, s.sh, seed++);
            std::vector<unsigned char> const expected = ReferenceScale(src, s.dw, s.dh);

            YImage alone, pooled, gdi;
            src.Resize(alone, s.dw, s.dh, false, YImage::GDIPlusHighQualityBicubic);
            src.Resize(pooled, s.dw, s.dh, false, YImage::GDIPlusHighQualityBicubic, &pool);
            ASSERT_EQ(alone.GetFormat(), format);
            ASSERT_EQ(alone.GetWidth(), s.dw);
            ASSERT_EQ(alone.GetHeight(), s.dh);
            ASSERT_EQ(alone.Size(), expected.size());
            EXPECT_LE(MaxDifference(alone.GetData(), expected.data(), expected.size()), 1u);
            // Bands on the pool compute the same sums as one thread.
            ASSERT_EQ(pooled.Size(), expected.size());
            // Zero tolerance, unlike the reference check: the result must not depend on how the
            // rows were divided among threads.
            EXPECT_EQ(MaxDifference(alone.GetData(), pooled.GetData(), expected.size()), 0u);

            ASSERT_TRUE(src.ResizeGDIPlus(gdi, s.dw, s.dh, YImage::GDIPlusHighQualityBicubic));
            ASSERT_EQ(gdi.Size(), expected.size());
            EXPECT_LE(MaxDifference(alone.GetData(), gdi.GetData(), expected.size()), 1u);
        }
}

TEST(ResizeHighQualityBicubic, APoolThatGotNoThreadScalesOnTheCallingThread)
{
    // Work large enough to be cut in bands on a pool; the system gave the pool no thread.
    testsupport::ThreadStartLimit const limit(0);
    YBoostMultiExecutor pool(4);
    // Confirms that the start limit took effect; with working threads the rest would not exercise
    // the fallback.
    ASSERT_EQ(pool.GetThreadCount(), 0u);
    unsigned seed = 7;
    for (ISizes const& s : {ISizes{601, 433, 3, 2}, ISizes{1200, 900, 320, 240}})
    {
        SCOPED_TRACE(testing::Message() << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh);
        YImage src, alone, pooled;
        Fill(src, PF_24bppBGR, s.sw, s.sh, seed++);
        src.Resize(alone, s.dw, s.dh, false, YImage::GDIPlusHighQualityBicubic);
        // Bands left waiting for a worker would never be finished here, so the calling thread has
        // to do them.
        src.Resize(pooled, s.dw, s.dh, false, YImage::GDIPlusHighQualityBicubic, &pool);
        ASSERT_EQ(pooled.GetWidth(), s.dw);
        ASSERT_EQ(pooled.GetHeight(), s.dh);
        ASSERT_EQ(pooled.Size(), alone.Size());
        EXPECT_EQ(MaxDifference(alone.GetData(), pooled.GetData(), alone.Size()), 0u);
    }
}

TEST(ResizeHighQualityBicubic, FlatColourStaysFlatAndTransparentStaysBlack)
{
    // Overshoot of the negative lobes must cancel on flat input; fully transparent input gives transparent black.
    YImage flat, clear, out;
    flat.SetFormat(PF_24bppBGR);
    flat.SetDimensions(301, 203);
    flat.AllocateMemory();
    for (std::uint64_t i = 0; i < flat.Size(); i += 3)
    {
        // A weight sum that is off shows up here: 1 percent too much would turn 250 into 253.
        flat.GetData()[i] = 10;
        flat.GetData()[i + 1] = 128;
        flat.GetData()[i + 2] = 250;
    }
    flat.Resize(out, 320, 320, true, YImage::GDIPlusHighQualityBicubic);
    ASSERT_EQ(out.GetWidth(), 320u);
    // The width limits the fit: 203 * 320 / 301 is 215.8, truncated to 215.
    ASSERT_EQ(out.GetHeight(), 215u);
    for (std::uint64_t i = 0; i < out.Size(); i += 3)
    {
        ASSERT_EQ(out.GetData()[i], 10);
        ASSERT_EQ(out.GetData()[i + 1], 128);
        ASSERT_EQ(out.GetData()[i + 2], 250);
    }

    clear.SetFormat(PF_32bppBGRA);
    clear.SetDimensions(90, 70);
    clear.AllocateMemory();
    for (std::uint64_t i = 0; i < clear.Size(); ++i)
        clear.GetData()[i] = i % 4 == 3 ? 0 : 200;
    // The destination still holds the 24-bit result from above and has to take on the new format
    // and size. The colour bytes of 200 under alpha 0 must not come through.
    clear.Resize(out, 9, 7, false, YImage::GDIPlusHighQualityBicubic);
    for (std::uint64_t i = 0; i < out.Size(); ++i)
        ASSERT_EQ(out.GetData()[i], 0) << i;
}
