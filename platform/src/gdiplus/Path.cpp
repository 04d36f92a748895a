// Paths of lines and arcs, and their filling and stroking with optional anti-aliasing.
#include "GdiplusInternal.h"

#include <algorithm>
#include <cmath>

namespace Gdiplus
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
// Most points one arc is flattened to.
constexpr int kMaxArcSegments = 1024;

// Sample offsets inside a pixel whose centre is at integer coordinates.
constexpr double kOffsets4[4] = {-0.375, -0.125, 0.125, 0.375};
constexpr double kOffsets1[1] = {0.0};

// AddLine stores its coordinates unchecked, so NaN and infinities can be in a path; Segments uses
// this test to keep them out of the rasterisers.
bool Finite(PointF const& p)
{
    return std::isfinite(p.X) && std::isfinite(p.Y);
}

// A directed line piece. Filling depends on the direction, because the sign of y1 - y0 decides how
// a crossing changes the winding number.
struct ISegment
{
    double x0, y0, x1, y1;
};

// The segments of every figure; closed figures (or all, when closing) get their closing segment.
std::vector<ISegment> Segments(std::vector<GraphicsPath::IFigure> const& figures, bool closeAll)
{
    std::vector<ISegment> out;
    for (auto const& f : figures)
    {
        std::size_t const n = f.points.size();
        // A lone point has no segment, so it neither fills nor strokes.
        if (n < 2)
            continue;
        // Four points give three segments when open and four when closed; the modulo below leads
        // the fourth back to point 0.
        std::size_t const count = (f.closed || closeAll) ? n : n - 1;
        for (std::size_t i = 0; i < count; ++i)
        {
            PointF const& a = f.points[i];
            PointF const& b = f.points[(i + 1) % n];
            if (Finite(a) && Finite(b))
                out.push_back({a.X, a.Y, b.X, b.Y});
        }
    }
    return out;
}

// Clamped integer range [lo, hi] of pixel indices within [0, size).
bool PixelRange(double lo, double hi, UINT size, UINT& first, UINT& last)
{
    // Written as a negation so that a NaN bound is refused too. The zero size must go here, before
    // size - 1 is used as an upper limit.
    if (!(lo <= hi) || size == 0)
        return false;
    // Rounds outward and clamps while still in double, since converting a negative or too large
    // double to UINT is undefined. With size 10, the range -2.5 to 3.2 becomes pixels 0 to 4.
    double const f = std::max(0.0, std::floor(lo));
    double const l = std::min(static_cast<double>(size) - 1.0, std::ceil(hi));
    // The range lies wholly outside: from 12 with size 10, f is 12 and l is 9.
    if (f > l)
        return false;
    first = static_cast<UINT>(f);
    last = static_cast<UINT>(l);
    return true;
}

// Blends one finished row and zeroes the part used, as the callers keep one coverage buffer for
// all rows. Both bounds are inclusive, so 5 to 7 is three pixels.
void FlushRow(detail::IPixels& px, UINT y, std::vector<std::uint8_t>& coverage, UINT first, UINT last, ARGB color)
{
    if (first > last)
        return;
    detail::BlendSpan(px, y, first, last - first + 1, color, coverage.data() + first);
    std::fill(coverage.begin() + first, coverage.begin() + last + 1, 0);
}

// Projects the point on the segment's line and clamps the position to the ends, which gives
// strokes round caps and joins. For (0,0)-(10,0) and the point (13,4), t is 1.3, clamped to 1, and
// the distance is 5. A segment of zero length keeps t at 0 and acts as a dot.
double DistanceToSegment(double px, double py, ISegment const& s)
{
    double const dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    double const len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    double const ex = s.x0 + t * dx - px, ey = s.y0 + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}
} // namespace

// Gives the figure that receives new points, creating it only when points are about to be added,
// so repeated StartFigure calls leave no empty figures. The reference points into m_Figures and
// must not be kept across a later call that may append a figure.
GraphicsPath::IFigure& GraphicsPath::Current()
{
    if (m_StartNew || m_Figures.empty())
    {
        m_Figures.emplace_back();
        m_StartNew = false;
    }
    return m_Figures.back();
}

// Only notes the wish; the next Current call creates the figure. The previous figure stays open.
Status GraphicsPath::StartFigure()
{
    m_StartNew = true;
    return Ok;
}

Status GraphicsPath::CloseFigure()
{
    // With m_StartNew set, the last figure is already finished and must keep its state: a line,
    // StartFigure and then CloseFigure leave that line open.
    if (!m_Figures.empty() && !m_StartNew)
        m_Figures.back().closed = true;
    m_StartNew = true;
    return Ok;
}

Status GraphicsPath::CloseAllFigures()
{
    // Unlike CloseFigure, this also closes figures that StartFigure left open earlier.
    for (auto& f : m_Figures)
        f.closed = true;
    m_StartNew = true;
    return Ok;
}

Status GraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2)
{
    // The points of a figure are joined in order, so a line that starts elsewhere than the last
    // point gets a connecting segment. If it starts at that point, the point is stored twice and
    // the segment between has zero length.
    IFigure& f = Current();
    f.points.emplace_back(x1, y1);
    f.points.emplace_back(x2, y2);
    return Ok;
}

Status GraphicsPath::AddArc(RectF const& rect, REAL startAngle, REAL sweepAngle)
{
    return AddArc(rect.X, rect.Y, rect.Width, rect.Height, startAngle, sweepAngle);
}

Status GraphicsPath::AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle)
{
    // Checked before Current is called, so a refused arc leaves the path as it was.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || !std::isfinite(height) ||
        !std::isfinite(startAngle) || !std::isfinite(sweepAngle))
        return InvalidParameter;
    double const a = width / 2.0, b = height / 2.0;
    double const cx = x + a, cy = y + b;
    double const sweep = std::clamp(static_cast<double>(sweepAngle), -360.0, 360.0);
    // Estimates the arc length from the larger half axis and takes about one segment per two
    // units, within 4 to kMaxArcSegments. A quarter of a circle of diameter 100 is about 78.5
    // long, giving 40 segments and 41 points.
    double const length = std::abs(sweep) / 360.0 * 2.0 * kPi * std::max(std::abs(a), std::abs(b));
    int const n = static_cast<int>(std::clamp(std::ceil(length / 2.0), 4.0, static_cast<double>(kMaxArcSegments)));
    IFigure& f = Current();
    for (int i = 0; i <= n; ++i)
    {
        // The angle is that of the ray from the centre; the point is where the ray meets the ellipse.
        double const t = (startAngle + sweep * i / n) * kPi / 180.0;
        // Turns the ray angle into the ellipse parameter, as the two differ when a and b do. With
        // a = 20, b = 10 and 45 degrees, phi is about 63.4 degrees and the offset is (8.94, 8.94),
        // which is on the 45 degree ray.
        double const phi = std::atan2(a * std::sin(t), b * std::cos(t));
        f.points.emplace_back(static_cast<REAL>(cx + a * std::cos(phi)), static_cast<REAL>(cy + b * std::sin(phi)));
    }
    return Ok;
}

// Counts flattened points, so an arc adds its segment count plus one. The sum is capped before the
// cast so that it fits INT.
INT GraphicsPath::GetPointCount() const
{
    std::size_t n = 0;
    for (auto const& f : m_Figures)
        n += f.points.size();
    return static_cast<INT>(std::min<std::size_t>(n, 0x7FFFFFFF));
}

namespace detail
{
// Scanline fill: each sample line is cut with all edges, the crossings are sorted by x, and the
// spans found inside add hits to their pixels. After the sample lines of a row, the hits become
// coverage and the row is blended once.
void FillFigures(IPixels& px, std::vector<GraphicsPath::IFigure> const& figures, FillMode mode, bool antiAlias,
                 ARGB color)
{
    std::vector<ISegment> const edges = Segments(figures, true);
    if (edges.empty() || px.width == 0 || px.height == 0)
        return;
    double minY = edges[0].y0, maxY = edges[0].y0;
    for (auto const& e : edges)
    {
        minY = std::min({minY, e.y0, e.y1});
        maxY = std::max({maxY, e.y0, e.y1});
    }
    UINT firstRow = 0, lastRow = 0;
    // Pixel centres are at integers, so row y reaches from y - 0.5 to y + 0.5; the margin keeps
    // rows that are only partly touched.
    if (!PixelRange(minY - 0.5, maxY + 0.5, px.height, firstRow, lastRow))
        return;
    double const* offsets = antiAlias ? kOffsets4 : kOffsets1;
    int const nOff = antiAlias ? 4 : 1;
    unsigned const samples = static_cast<unsigned>(nOff * nOff);
    std::vector<std::uint16_t> hits(px.width, 0);
    std::vector<std::uint8_t> coverage(px.width, 0);
    std::vector<std::pair<double, int>> crossings;
    for (UINT row = firstRow; row <= lastRow; ++row)
    {
        UINT lo = px.width, hi = 0;
        for (int sy = 0; sy < nOff; ++sy)
        {
            double const ys = row + offsets[sy];
            crossings.clear();
            for (auto const& e : edges)
            {
                double const top = std::min(e.y0, e.y1), bottom = std::max(e.y0, e.y1);
                // The half-open test counts a vertex between two edges once: at ys = 5, edges
                // spanning 0 to 5 and 5 to 9 give only the second. Horizontal edges never pass, so
                // the division below has no zero divisor.
                if (!(ys >= top && ys < bottom))
                    continue;
                double const x = e.x0 + (ys - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
                crossings.emplace_back(x, e.y1 > e.y0 ? 1 : -1);
            }
            std::sort(crossings.begin(), crossings.end());
            int winding = 0;
            for (std::size_t i = 0; i + 1 < crossings.size(); ++i)
            {
                // For two nested squares of the same direction the winding runs 1, 2, 1, so the
                // winding mode fills all three spans, while the alternate mode skips the middle
                // one and leaves a hole.
                winding += crossings[i].second;
                bool const inside = mode == FillModeAlternate ? (i % 2) == 0 : winding != 0;
                if (!inside)
                    continue;
                double const xa = crossings[i].first, xb = crossings[i + 1].first;
                for (int sx = 0; sx < nOff; ++sx)
                {
                    // Pixels whose sample i + offset lies in [xa, xb).
                    UINT first = 0, last = 0;
                    // With offset 0, a span from 2.0 to 5.0 takes pixels 2, 3 and 4, and a
                    // neighbour starting at 5.0 takes pixel 5, so no sample counts twice. A span
                    // between two samples gives a reversed range, which PixelRange refuses.
                    if (!PixelRange(std::ceil(xa - offsets[sx]), std::ceil(xb - offsets[sx]) - 1.0, px.width, first,
                                    last))
                        continue;
                    for (UINT xi = first; xi <= last; ++xi)
                        ++hits[xi];
                    lo = std::min(lo, first);
                    hi = std::max(hi, last);
                }
            }
        }
        // lo and hi keep their reversed start values when no sample of the row was hit.
        if (lo > hi)
            continue;
        for (UINT xi = lo; xi <= hi; ++xi)
        {
            // Eight of 16 samples give 8 * 255 / 16 = 127. The hits are cleared here for the next
            // row.
            coverage[xi] = static_cast<std::uint8_t>(std::min(255u, hits[xi] * 255u / samples));
            hits[xi] = 0;
        }
        FlushRow(px, row, coverage, lo, hi, color);
    }
}

// Builds no outline: each sample near a segment is tested by its distance to it. The samples of
// all segments are joined per row before blending, so a translucent pen does not darken where
// segments meet or cross.
void StrokeFigures(IPixels& px, std::vector<GraphicsPath::IFigure> const& figures, REAL width, bool antiAlias,
                   ARGB color)
{
    std::vector<ISegment> const segments = Segments(figures, false);
    if (segments.empty() || px.width == 0 || px.height == 0 || !std::isfinite(width))
        return;
    // Pens thinner than a pixel draw one pixel wide.
    double const half = std::max(1.0, static_cast<double>(std::abs(width))) / 2.0;
    double minY = segments[0].y0, maxY = segments[0].y0;
    for (auto const& s : segments)
    {
        minY = std::min({minY, s.y0, s.y1});
        maxY = std::max({maxY, s.y0, s.y1});
    }
    UINT firstRow = 0, lastRow = 0;
    if (!PixelRange(minY - half - 1.0, maxY + half + 1.0, px.height, firstRow, lastRow))
        return;
    double const* offsets = antiAlias ? kOffsets4 : kOffsets1;
    int const nOff = antiAlias ? 4 : 1;
    unsigned const samples = static_cast<unsigned>(nOff * nOff);
    // One bit per sample, at most 16. Bits rather than counts, because a sample covered by two
    // segments must count once.
    std::vector<std::uint16_t> masks(px.width, 0);
    std::vector<std::uint8_t> coverage(px.width, 0);
    for (UINT row = firstRow; row <= lastRow; ++row)
    {
        // Only parts of a segment within half the pen width of the pixel row can reach its
        // samples.
        double const bandTop = row - 0.5 - half, bandBottom = row + 0.5 + half;
        UINT lo = px.width, hi = 0;
        for (auto const& s : segments)
        {
            if (std::max(s.y0, s.y1) < bandTop || std::min(s.y0, s.y1) > bandBottom)
                continue;
            // The part of the segment inside the row's band gives the columns to test.
            double t0 = 0.0, t1 = 1.0;
            double const dy = s.y1 - s.y0;
            // A horizontal segment that got here lies wholly in the band, so it keeps the full
            // range and avoids dividing by zero.
            if (dy != 0)
            {
                // For row 10 and half = 1 the band is 8.5 to 11.5; a segment from y = 0 to y = 100
                // is cut to t = 0.085 to 0.115, so a long slanted line tests few columns per row.
                double const ta = (bandTop - s.y0) / dy, tb = (bandBottom - s.y0) / dy;
                t0 = std::max(0.0, std::min(ta, tb));
                t1 = std::min(1.0, std::max(ta, tb));
            }
            double const xa = s.x0 + t0 * (s.x1 - s.x0), xb = s.x0 + t1 * (s.x1 - s.x0);
            UINT first = 0, last = 0;
            // The range is deliberately generous; the distance test below decides which samples
            // count.
            if (!PixelRange(std::min(xa, xb) - half - 1.0, std::max(xa, xb) + half + 1.0, px.width, first, last))
                continue;
            for (UINT xi = first; xi <= last; ++xi)
            {
                int bit = 0;
                for (int sy = 0; sy < nOff; ++sy)
                    for (int sx = 0; sx < nOff; ++sx, ++bit)
                        if (DistanceToSegment(xi + offsets[sx], row + offsets[sy], s) <= half)
                            masks[xi] = static_cast<std::uint16_t>(masks[xi] | (1u << bit));
            }
            lo = std::min(lo, first);
            hi = std::max(hi, last);
        }
        if (lo > hi)
            continue;
        for (UINT xi = lo; xi <= hi; ++xi)
        {
            unsigned bits = masks[xi], count = 0;
            // Each round clears the lowest set bit, so count ends as the number of covered
            // samples. Four of 16 give coverage 63.
            for (; bits != 0; bits &= bits - 1)
                ++count;
            coverage[xi] = static_cast<std::uint8_t>(count * 255u / samples);
            masks[xi] = 0;
        }
        FlushRow(px, row, coverage, lo, hi, color);
    }
}
} // namespace detail
} // namespace Gdiplus
