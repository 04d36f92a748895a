// High-quality bicubic scaling of whole 24- and 32-bit images: cubic convolution (a = -0.5) whose support is
// widened by the reduction factor, source indices mirrored at the edges, colours filtered premultiplied by
// alpha. The weights are computed once per axis; each band of output rows is filtered vertically into one
// float row, then horizontally, so bands are independent and run in parallel on a worker pool.
#include "YGfx/YImageTools.h"

#include "YThreadTools/YBoostMultiExecutor.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
float Cubic(float x)
{
    x = std::fabs(x);
    if (x < 1.0f)
        return (1.5f * x - 2.5f) * x * x + 1.0f;
    if (x < 2.0f)
        return ((-0.5f * x + 2.5f) * x - 4.0f) * x + 2.0f;
    return 0.0f;
}

// Index inside [0, n), mirrored at both edges.
std::uint32_t Mirror(long long i, std::uint32_t n)
{
    long long const period = 2LL * n;
    long long m = i % period;
    if (m < 0)
        m += period;
    return static_cast<std::uint32_t>(m < n ? m : period - 1 - m);
}

// Per output position: its taps (source index and normalised weight) at m_First[o] .. m_First[o + 1].
struct ITaps
{
    std::vector<std::size_t> m_First;
    std::vector<std::uint32_t> m_Index;
    std::vector<float> m_Weight;

    ITaps(std::uint32_t srcLen, std::uint32_t dstLen)
    {
        double const scale = static_cast<double>(srcLen) / dstLen;
        double const f = std::max(1.0, scale);
        double const support = 2.0 * f;
        m_First.reserve(static_cast<std::size_t>(dstLen) + 1);
        for (std::uint32_t o = 0; o < dstLen; ++o)
        {
            std::size_t const start = m_Weight.size();
            m_First.push_back(start);
            double const centre = (o + 0.5) * scale - 0.5;
            long long const lo = static_cast<long long>(std::floor(centre - support)) + 1;
            long long const hi = static_cast<long long>(std::ceil(centre + support)) - 1;
            float sum = 0;
            for (long long j = lo; j <= hi; ++j)
            {
                float const w = Cubic(static_cast<float>((j - centre) / f));
                if (w == 0.0f)
                    continue;
                m_Index.push_back(Mirror(j, srcLen));
                m_Weight.push_back(w);
                sum += w;
            }
            if (m_Weight.size() == start)
            {
                m_Index.push_back(Mirror(static_cast<long long>(std::floor(centre + 0.5)), srcLen));
                m_Weight.push_back(1.0f);
                sum = 1.0f;
            }
            for (std::size_t i = start; i < m_Weight.size(); ++i)
                m_Weight[i] /= sum;
        }
        m_First.push_back(m_Weight.size());
    }
};

unsigned char ToByte(float v)
{
    float const r = std::floor(v + 0.5f);
    return static_cast<unsigned char>(r <= 0.0f ? 0.0f : (r >= 255.0f ? 255.0f : r));
}

// Adds w times one source row to the float row; 32-bit colours are premultiplied by their alpha first.
void AddRow(float* acc, YBGR888 const* row, std::uint32_t width, float w)
{
    unsigned char const* p = &row->b;
    std::size_t const n = static_cast<std::size_t>(width) * 3;
    for (std::size_t i = 0; i < n; ++i)
        acc[i] += w * static_cast<float>(p[i]);
}

void AddRow(float* acc, YBGRA8888 const* row, std::uint32_t width, float w)
{
    for (std::uint32_t x = 0; x < width; ++x)
    {
        YBGRA8888 const p = row[x];
        float const a = static_cast<float>(p.a);
        float const k = a / 255.0f;
        float* o = acc + static_cast<std::size_t>(x) * 4;
        o[0] += w * (static_cast<float>(p.b) * k);
        o[1] += w * (static_cast<float>(p.g) * k);
        o[2] += w * (static_cast<float>(p.r) * k);
        o[3] += w * a;
    }
}

void Store(float const* v, YBGR888& out)
{
    out = YBGR888{ToByte(v[0]), ToByte(v[1]), ToByte(v[2])};
}

void Store(float const* v, YBGRA8888& out)
{
    unsigned char const a = ToByte(v[3]);
    float const k = a == 0 ? 0.0f : 255.0f / static_cast<float>(a);
    out = YBGRA8888{ToByte(v[0] * k), ToByte(v[1] * k), ToByte(v[2] * k), a};
}

template <typename T> struct IBicubicJob
{
    static constexpr std::size_t C = sizeof(T);
    T const* m_Source;
    T* m_Destination;
    std::uint32_t m_SW, m_DW;
    ITaps const& m_X;
    ITaps const& m_Y;

    // Output rows [y0, y1), with a float row of m_SW * C values as scratch.
    void Rows(std::uint32_t y0, std::uint32_t y1, float* acc) const
    {
        std::size_t const n = static_cast<std::size_t>(m_SW) * C;
        for (std::uint32_t oy = y0; oy < y1; ++oy)
        {
            std::fill(acc, acc + n, 0.0f);
            for (std::size_t t = m_Y.m_First[oy]; t < m_Y.m_First[oy + 1]; ++t)
                AddRow(acc, m_Source + static_cast<std::size_t>(m_Y.m_Index[t]) * m_SW, m_SW, m_Y.m_Weight[t]);
            T* out = m_Destination + static_cast<std::size_t>(oy) * m_DW;
            for (std::uint32_t ox = 0; ox < m_DW; ++ox)
            {
                float v[C] = {};
                for (std::size_t t = m_X.m_First[ox]; t < m_X.m_First[ox + 1]; ++t)
                {
                    float const w = m_X.m_Weight[t];
                    float const* s = acc + static_cast<std::size_t>(m_X.m_Index[t]) * C;
                    for (std::size_t c = 0; c < C; ++c)
                        v[c] += w * s[c];
                }
                Store(v, out[ox]);
            }
        }
    }
};

// Waits for a group of pool tasks on every way out of the scope.
struct IWaitForGroup
{
    YBoostMultiExecutorBase& m_Pool;
    unsigned long long m_Group;
    ~IWaitForGroup() { m_Pool.WaitUntilDone(m_Group); }
};

template <typename T>
void Bicubic(T const* source, T* destination, std::uint32_t sw, std::uint32_t sh, std::uint32_t dw, std::uint32_t dh,
             YBoostMultiExecutorBase* pool)
{
    if (source == nullptr || destination == nullptr || sw == 0 || sh == 0 || dw == 0 || dh == 0)
        return;
    ITaps const tx(sw, dw), ty(sh, dh);
    IBicubicJob<T> const job{source, destination, sw, dw, tx, ty};
    std::size_t const rowValues = static_cast<std::size_t>(sw) * IBicubicJob<T>::C;

    // Small work stays on the calling thread, as does all work of a pool without a thread; otherwise a few bands
    // per worker even out a busy machine.
    std::uint64_t const work = static_cast<std::uint64_t>(ty.m_Index.size()) * sw;
    std::uint32_t bands = 1;
    if (pool != nullptr && work >= (1u << 18))
        bands = static_cast<std::uint32_t>(std::min<std::uint64_t>(dh, std::max(1ull, pool->GetThreadCount() * 3)));
    std::vector<float> scratch(rowValues * bands);
    if (bands <= 1)
    {
        job.Rows(0, dh, scratch.data());
        return;
    }
    unsigned long long const group = YBoostMultiExecutorBase::NewGroupID();
    IWaitForGroup const wait{*pool, group};
    for (std::uint32_t b = 0; b < bands; ++b)
    {
        std::uint32_t const y0 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(dh) * b / bands);
        std::uint32_t const y1 = static_cast<std::uint32_t>(static_cast<std::uint64_t>(dh) * (b + 1) / bands);
        float* acc = scratch.data() + rowValues * b;
        pool->Add([&job, y0, y1, acc] { job.Rows(y0, y1, acc); }, group);
    }
}
} // namespace

void YImageTools::ResizeHighQualityBicubic(YBGR888 const* source, YBGR888* destination, std::uint32_t sw,
                                           std::uint32_t sh, std::uint32_t dw, std::uint32_t dh,
                                           YBoostMultiExecutorBase* pool)
{
    Bicubic(source, destination, sw, sh, dw, dh, pool);
}

void YImageTools::ResizeHighQualityBicubic(YBGRA8888 const* source, YBGRA8888* destination, std::uint32_t sw,
                                           std::uint32_t sh, std::uint32_t dw, std::uint32_t dh,
                                           YBoostMultiExecutorBase* pool)
{
    Bicubic(source, destination, sw, sh, dw, dh, pool);
}
