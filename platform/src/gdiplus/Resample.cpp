// Separable resampling for Graphics::DrawImage: nearest, bilinear and bicubic kernels; the high-quality
// modes widen the kernel by the reduction factor so every source pixel contributes. Filtering works on
// premultiplied channels in single precision.
#include "GdiplusInternal.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Gdiplus::detail
{
namespace
{
// Nearest is handled wholly inside BuildTaps and must not be passed to KernelValue, which treats
// anything but Linear as Cubic.
enum class IKernel
{
    Nearest,
    Linear,
    Cubic,
};

// Weight of a source pixel at distance x. Both kernels give 1 at 0 and 0 at other whole distances,
// so an unscaled copy keeps its pixels. Cubic gives 0.5625 at 0.5 and -0.0625 at 1.5; these
// negative weights can push results outside 0 to 255.
float KernelValue(IKernel k, float x)
{
    x = std::fabs(x);
    if (k == IKernel::Linear)
        return x < 1.0f ? 1.0f - x : 0.0f;
    // Cubic convolution with a = -0.5
    if (x < 1.0f)
        return (1.5f * x - 2.5f) * x * x + 1.0f;
    if (x < 2.0f)
        return ((-0.5f * x + 2.5f) * x - 4.0f) * x + 2.0f;
    return 0.0f;
}

// Index inside [0, n): mirrored at the edges, or clamped.
int Fold(long long i, int n, bool mirror)
{
    if (!mirror)
        return static_cast<int>(std::clamp<long long>(i, 0, n - 1));
    // The mirrored pattern repeats every 2n and doubles the edge pixel. With n = 4, -1 gives 0, -2
    // gives 1, 4 gives 3 and 5 gives 2. The remainder of a negative index is negative in C++,
    // hence the correction.
    long long const period = 2LL * n;
    long long m = i % period;
    if (m < 0)
        m += period;
    return static_cast<int>(m < n ? m : period - 1 - m);
}

// For each output position, the contributing source indices and normalised weights.
struct ITaps
{
    std::vector<int> first; // offset into index/weight per output
    std::vector<int> count;
    std::vector<int> index;
    std::vector<float> weight;
};

// The scale comes from the full lengths while only outputs outBegin to outEnd - 1 are built, so
// clipping does not shift the picture. dstLen must not be zero.
ITaps BuildTaps(int srcLen, int dstLen, int outBegin, int outEnd, IKernel kernel, bool widen, bool mirror)
{
    ITaps t;
    double const scale = static_cast<double>(srcLen) / dstLen;
    // Widening applies only to reduction: from 1000 to 100 pixels the kernel stretches tenfold,
    // while enlarging keeps its normal width.
    double const f = widen ? std::max(1.0, scale) : 1.0;
    double const support = kernel == IKernel::Linear ? 1.0 : 2.0;
    int const n = outEnd - outBegin;
    t.first.resize(static_cast<std::size_t>(n));
    t.count.resize(static_cast<std::size_t>(n));
    for (int o = outBegin; o < outEnd; ++o)
    {
        std::size_t const k = static_cast<std::size_t>(o - outBegin);
        t.first[k] = static_cast<int>(t.index.size());
        // Maps pixel centres, not corners. From 4 to 2 pixels the scale is 2 and output 0 is
        // centred at 0.5, between source pixels 0 and 1. Plain linear weighs these 0.5 each;
        // widened, it takes -1 to 2 with 0.125, 0.375, 0.375 and 0.125.
        double const centre = (o + 0.5) * scale - 0.5;
        if (kernel == IKernel::Nearest)
        {
            // From 10 to 4 pixels this picks 1, 3, 6 and 8. Mirroring plays no part here, so the
            // index is clamped.
            t.index.push_back(Fold(static_cast<long long>(std::floor((o + 0.5) * scale)), srcLen, false));
            t.weight.push_back(1.0f);
            t.count[k] = 1;
            continue;
        }
        // Takes the whole positions strictly inside the kernel's reach, since the weight at its
        // very end is 0.
        long long const lo = static_cast<long long>(std::floor(centre - support * f)) + 1;
        long long const hi = static_cast<long long>(std::ceil(centre + support * f)) - 1;
        float sum = 0;
        std::size_t const start = t.weight.size();
        for (long long j = lo; j <= hi; ++j)
        {
            float const w = KernelValue(kernel, static_cast<float>((j - centre) / f));
            if (w == 0.0f)
                continue;
            t.index.push_back(Fold(j, srcLen, mirror));
            t.weight.push_back(w);
            sum += w;
        }
        // Without any weight the nearest source pixel stands alone, so the division below never
        // meets an empty sum.
        if (t.weight.size() == start)
        {
            t.index.push_back(Fold(static_cast<long long>(std::floor(centre + 0.5)), srcLen, mirror));
            t.weight.push_back(1.0f);
            sum = 1.0f;
        }
        // Makes the weights add up to 1, so an even area keeps its value; a widened kernel sums to
        // roughly f before this.
        for (std::size_t i = start; i < t.weight.size(); ++i)
            t.weight[i] /= sum;
        t.count[k] = static_cast<int>(t.weight.size() - start);
    }
    return t;
}

// Rounds to nearest and clamps before the cast, because cubic weights can overshoot and converting
// an out-of-range float is undefined.
std::uint8_t ToByte(float v)
{
    float const r = std::floor(v + 0.5f);
    return static_cast<std::uint8_t>(r <= 0.0f ? 0.0f : (r >= 255.0f ? 255.0f : r));
}
} // namespace

// Filters in two passes: source rows are first reduced or stretched to the output width, then each
// output row is a weighted sum of such rows. The result is written over the target pixels, without
// blending. An output area that is empty after clipping counts as success.
Status Resample(IPixels const& source, Rect const& srcRect, IPixels& target, Rect const& dstRect,
                InterpolationMode mode, bool mirrorEdges)
{
    // Modes not named in the switch use this plain linear kernel.
    IKernel kernel = IKernel::Linear;
    bool widen = false;
    switch (mode)
    {
    case InterpolationModeNearestNeighbor:
        kernel = IKernel::Nearest;
        break;
    case InterpolationModeBicubic:
        kernel = IKernel::Cubic;
        break;
    case InterpolationModeHighQualityBilinear:
        widen = true;
        break;
    case InterpolationModeHighQuality:
    case InterpolationModeHighQualityBicubic:
        kernel = IKernel::Cubic;
        widen = true;
        break;
    default:
        break;
    }

    // Output area clipped to the target; the mapping keeps the whole destination rectangle.
    long long const ox0 = std::max<long long>(0, dstRect.X);
    long long const oy0 = std::max<long long>(0, dstRect.Y);
    // Widened before adding, so that X + Width cannot overflow.
    long long const ox1 = std::min<long long>(static_cast<long long>(dstRect.X) + dstRect.Width, target.width);
    long long const oy1 = std::min<long long>(static_cast<long long>(dstRect.Y) + dstRect.Height, target.height);
    if (ox0 >= ox1 || oy0 >= oy1)
        return Ok;
    int const outW = static_cast<int>(ox1 - ox0);
    try
    {
        // A destination starting at X = -10 begins with output 10; the ten columns left of the
        // target are never computed.
        ITaps const tx = BuildTaps(srcRect.Width, dstRect.Width, static_cast<int>(ox0 - dstRect.X),
                                   static_cast<int>(ox1 - dstRect.X), kernel, widen, mirrorEdges);
        ITaps const ty = BuildTaps(srcRect.Height, dstRect.Height, static_cast<int>(oy0 - dstRect.Y),
                                   static_cast<int>(oy1 - dstRect.Y), kernel, widen, mirrorEdges);

        // Horizontally filtered source rows, computed on demand and dropped once no output row needs them.
        std::vector<std::vector<float>> rows(static_cast<std::size_t>(srcRect.Height));
        std::vector<ARGB> argb(static_cast<std::size_t>(srcRect.Width));
        std::vector<float> pre(static_cast<std::size_t>(srcRect.Width) * 4);
        std::size_t const srcBpp = GetPixelFormatSize(source.format);
        // Returns row r filtered to the output width, computing it on first use. An empty vector
        // means not computed, which works because outW is at least 1 here. argb and pre are
        // scratch space shared by all calls.
        auto filtered = [&](int r) -> std::vector<float> const& {
            std::vector<float>& out = rows[static_cast<std::size_t>(r)];
            if (!out.empty())
                return out;
            std::uint8_t const* in =
                source.Row(static_cast<UINT>(srcRect.Y + r)) + static_cast<std::size_t>(srcRect.X) * srcBpp / 8;
            DecodeRow(source.format, in, static_cast<UINT>(srcRect.Width), source.palette, argb.data());
            for (std::size_t i = 0; i < argb.size(); ++i)
            {
                ARGB const p = argb[i];
                float const a = static_cast<float>(p >> 24);
                float const k = a / 255.0f;
                // Channels are held as blue, green, red, alpha. Scaling by alpha keeps the colour
                // of transparent pixels from bleeding into their neighbours.
                pre[4 * i] = static_cast<float>(p & 0xFF) * k;
                pre[4 * i + 1] = static_cast<float>((p >> 8) & 0xFF) * k;
                pre[4 * i + 2] = static_cast<float>((p >> 16) & 0xFF) * k;
                pre[4 * i + 3] = a;
            }
            out.assign(static_cast<std::size_t>(outW) * 4, 0.0f);
            for (int o = 0; o < outW; ++o)
            {
                float acc[4] = {0, 0, 0, 0};
                int const first = tx.first[static_cast<std::size_t>(o)];
                int const cnt = tx.count[static_cast<std::size_t>(o)];
                for (int t = 0; t < cnt; ++t)
                {
                    float const w = tx.weight[static_cast<std::size_t>(first + t)];
                    float const* s = &pre[static_cast<std::size_t>(tx.index[static_cast<std::size_t>(first + t)]) * 4];
                    acc[0] += w * s[0];
                    acc[1] += w * s[1];
                    acc[2] += w * s[2];
                    acc[3] += w * s[3];
                }
                std::copy(acc, acc + 4, &out[static_cast<std::size_t>(o) * 4]);
            }
            return out;
        };

        std::vector<float> acc(static_cast<std::size_t>(outW) * 4);
        std::vector<ARGB> outRow(static_cast<std::size_t>(outW));
        std::size_t const dstBpp = GetPixelFormatSize(target.format);
        // Rows below this index have been released. Should mirroring call for one again, filtered
        // finds it empty and computes it anew.
        int lowestKept = 0;
        for (long long oy = oy0; oy < oy1; ++oy)
        {
            std::size_t const k = static_cast<std::size_t>(oy - oy0);
            int const first = ty.first[k];
            int const cnt = ty.count[k];
            int minRow = srcRect.Height;
            for (int t = 0; t < cnt; ++t)
                minRow = std::min(minRow, ty.index[static_cast<std::size_t>(first + t)]);
            for (; lowestKept < minRow; ++lowestKept)
                std::vector<float>().swap(rows[static_cast<std::size_t>(lowestKept)]);

            std::fill(acc.begin(), acc.end(), 0.0f);
            for (int t = 0; t < cnt; ++t)
            {
                float const w = ty.weight[static_cast<std::size_t>(first + t)];
                std::vector<float> const& row = filtered(ty.index[static_cast<std::size_t>(first + t)]);
                for (std::size_t i = 0; i < acc.size(); ++i)
                    acc[i] += w * row[i];
            }
            for (int o = 0; o < outW; ++o)
            {
                float const* p = &acc[static_cast<std::size_t>(o) * 4];
                std::uint8_t const a = ToByte(p[3]);
                // Undoes the premultiplication; alpha 0 has no colour to recover and would divide
                // by zero. Opaque red mixed evenly with a transparent pixel has 127.5 in red and
                // alpha: alpha rounds to 128 and red comes back as 254.
                float const k = a == 0 ? 0.0f : 255.0f / static_cast<float>(a);
                outRow[static_cast<std::size_t>(o)] =
                    Color::MakeARGB(a, ToByte(p[2] * k), ToByte(p[1] * k), ToByte(p[0] * k));
            }
            EncodeRow(target.format, outRow.data(), static_cast<UINT>(outW),
                      target.Row(static_cast<UINT>(oy)) + static_cast<std::size_t>(ox0) * dstBpp / 8);
        }
    }
    catch (std::bad_alloc const&)
    {
        // Rows are allocated during the loop, so output rows written before a failure stay in the
        // target.
        return OutOfMemory;
    }
    return Ok;
}
} // namespace Gdiplus::detail
