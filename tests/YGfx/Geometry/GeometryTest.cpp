/*
 * Checks the arithmetic, ordering and conversions of the rectangle, point, size, vector and matrix
 * templates. Running the same operations on int, unsigned and float shows where the component type
 * decides the result: integers truncate, unsigned values wrap, and floats compare exactly.
 * Rectangles are given as left, top, right, bottom. In the matrix test the order of calls is
 * itself under test, and one matrix built early is exported to GDI+ at the end.
 */
#include "YGfx/YGeometry.h"
#include "YGfx/YMatrix3x3.h"
#include "YGfx/YVector2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using RI = YRect<int>;
using RU = YRect<unsigned>;
using RF = YRect<float>;

TEST(YRect, NormalizeWidthAndCentreByInstance)
{
    RI r(10, 20, 0, 5);
    r.Normalize();
    EXPECT_EQ(r, RI(0, 5, 10, 20));
    // Normalizing an ordered rectangle must change nothing.
    r.Normalize();
    EXPECT_EQ(r, RI(0, 5, 10, 20));

    // An inverted unsigned rectangle is not clamped: 0 - 10 wraps to 4294967286.
    EXPECT_EQ(RU(10, 0, 0, 0).Width(), 4294967286u);
    EXPECT_EQ(RI(10, 0, 0, 0).Width(), -10);
    // Halving truncates towards zero: -3 / 2 gives -1, not -2.
    EXPECT_EQ(RI(-3, 0, 0, 0).GetCenter().x, -1);
    EXPECT_EQ(RU(4294967295u, 0, 1, 0).GetCenter().x, 0u);
    EXPECT_FLOAT_EQ(RF(1, 0, 2, 0).GetCenter().x, 1.5f);

    RU ur(5, 0, 1, 0);
    ur.Normalize();
    EXPECT_EQ(ur, RU(1, 0, 5, 0));
}

TEST(YRect, PointInsideIntersectEmpty)
{
    RI const r(0, 0, 10, 10);
    struct Case
    {
        int x, y;
        // The flag matters only for the right and bottom edges; the corner (0, 0) is inside either
        // way.
        bool inclusive, expected;
    } const cases[] = {{10, 10, true, true}, {10, 10, false, false}, {0, 0, true, true},
                       {0, 0, false, true},  {-1, 5, true, false},   {-1, 5, false, false}};
    for (auto const& c : cases)
        EXPECT_EQ(r.PtInRect(YPoint<int>(c.x, c.y), c.inclusive), c.expected) << c.x << "," << c.y;

    EXPECT_TRUE(r.Inside(r, true));
    EXPECT_FALSE(r.Inside(r, false));
    // Touching at a corner counts as intersecting whatever the flag says; a gap of one does not.
    for (bool flag : {false, true})
    {
        EXPECT_TRUE(r.Intersect(RI(10, 10, 20, 20), flag));
        EXPECT_FALSE(r.Intersect(RI(11, 0, 20, 10), flag));
    }
    EXPECT_TRUE(RI(0, 0, 0, 5).IsEmpty());
    // Only coinciding edges make a rectangle empty, so a width of -5 does not.
    EXPECT_FALSE(RI(5, 0, 0, 5).IsEmpty());
}

TEST(YRect, ArithmeticAndOrder)
{
    // Negation also swaps opposite edges, which keeps left below right: left becomes -3 and right
    // -1.
    EXPECT_EQ(-RI(1, 2, 3, 4), RI(-3, -4, -1, -2));
    EXPECT_EQ(RI(1, 2, 3, 4) + RI(1, 1, 1, 1), RI(2, 3, 4, 5));
    EXPECT_EQ(RI(1, 2, 3, 4) * 2, RI(2, 4, 6, 8));
    EXPECT_EQ(RI(-7, 7, 8, 9) / 2, RI(-3, 3, 4, 4));
    RI a(1, 1, 1, 1);
    a += 1;
    a -= RI(0, 1, 0, 1);
    EXPECT_EQ(a, RI(2, 1, 2, 1));
    // Wrap-around rather than overflow
    EXPECT_EQ((RI(std::numeric_limits<int>::max(), 0, 0, 0) + 1).left, std::numeric_limits<int>::min());
    EXPECT_EQ(-RU(1, 0, 0, 0), RU(0, 0, 4294967295u, 0));

    // Edges compare in order, left first: the lefts tie, so top 0 < 1 decides despite the larger
    // right and bottom.
    EXPECT_TRUE(RI(0, 0, 5, 5) < RI(0, 1, 0, 0));
    EXPECT_FALSE(RI(0, 1, 0, 0) < RI(0, 0, 5, 5));
    EXPECT_FALSE(RI(1, 2, 3, 4) < RI(1, 2, 3, 4));

    RI o(0, 0, 10, 10);
    o.Offset(2, 3);
    EXPECT_EQ(o, RI(2, 3, 12, 13));
    // Inflate pushes opposite edges apart: left 2 - 1 and right 12 + 1, top 3 - 2 and bottom 13 +
    // 2.
    o.Inflate(1, 2);
    EXPECT_EQ(o, RI(1, 1, 13, 15));
    o.Inflate(1, 0, 0, 1);
    EXPECT_EQ(o, RI(0, 1, 13, 16));

    EXPECT_EQ(RI(0, 0, 3, 4).Diagonal(), 5);
    // The integer diagonal is truncated: 1.41 gives 1, and 2.83 below gives 2.
    EXPECT_EQ(RI(0, 0, 1, 1).Diagonal(), 1);
    EXPECT_EQ(RU(0, 0, 2, 2).Diagonal(), 2u);
    EXPECT_FLOAT_EQ(RF(0, 0, 1, 1).Diagonal(), std::sqrt(2.0f));
}

TEST(YRect, FloatComparesExactly)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    RF const n(nan, 0, 1, 1);
    EXPECT_FALSE(n == n);
    EXPECT_TRUE(n != n);
    // A NaN left edge makes both directions false, although the right edges 1 and 0 differ.
    EXPECT_FALSE(n < RF(0, 0, 0, 0));
    EXPECT_FALSE(RF(0, 0, 0, 0) < n);
    RF f(3, 0, 1, 0);
    f.Normalize();
    EXPECT_EQ(f, RF(1, 0, 3, 0));
}

TEST(YRect, ConversionsRoundOrTruncate)
{
    RF const f(0.4f, 0.6f, 2.5f, 3.5f);
    TRect const r = f.ToTRect(true);
    EXPECT_EQ(r.Left, 0);
    EXPECT_EQ(r.Top, 1);
    EXPECT_EQ(r.Right, 3);
    EXPECT_EQ(r.Bottom, 4);
    TRect const t = f.ToTRect(false);
    EXPECT_EQ(t.Left, 0);
    EXPECT_EQ(t.Top, 0);
    EXPECT_EQ(t.Right, 2);
    EXPECT_EQ(t.Bottom, 3);
    // The width is rounded from 2.5 - 0.4 = 2.1, giving 2; subtracting the rounded edges would
    // give 3.
    Gdiplus::Rect const g = f.ToGpRect(true);
    EXPECT_EQ(g.X, 0);
    EXPECT_EQ(g.Y, 1);
    EXPECT_EQ(g.Width, 2);
    EXPECT_EQ(g.Height, 3);
    Gdiplus::RectF const gf = f.ToGpRectF();
    EXPECT_FLOAT_EQ(gf.Width, 2.1f);

    // Halves round upwards, not away from zero: -2.5 becomes -2 and 2.5 becomes 3.
    EXPECT_EQ(YPoint<float>(-2.5f, 2.5f).ToTPoint(true).X, -2);
    EXPECT_EQ(YPoint<float>(-2.5f, 2.5f).ToTPoint(true).Y, 3);
    EXPECT_EQ(YPoint<float>(-2.7f, 0).ToGpPoint(false).X, -2);
    EXPECT_EQ(YPoint<unsigned>(4294967295u, 0).ToTPoint(false).X, -1);
    EXPECT_EQ(RU(0, 0, 4294967295u, 1).ToTRect(true).Right, -1);

    YSize<float> const s(1.5f, 2.49f);
    EXPECT_EQ(s.ToTSize(true).cx, 2);
    EXPECT_EQ(s.ToGpSize(true).Height, 2);
    EXPECT_FLOAT_EQ(s.ToGpSizeF().Width, 1.5f);
    // Doubling changes only a float's exponent, so an exact comparison is sound here.
    EXPECT_EQ((s * 2.0f), YSize<float>(3.0f, 4.98f));
    EXPECT_TRUE(YPoint<float>(-0.0f, 0.0f).IsZero());
}

TEST(YVector2, Operations)
{
    using V = YVector2<float>;
    // A zero vector has no direction and comes back unchanged instead of being divided by its zero
    // length.
    EXPECT_EQ(V(0, 0).Normalize(), V(0, 0));
    V const n = V(3, 4).Normalize();
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.y, 0.8f);
    EXPECT_FLOAT_EQ(V(3, 4).Length(), 5.0f);
    EXPECT_EQ(V(1, 0).Cross(V(0, 1)), V(-1, 1));
    EXPECT_FLOAT_EQ(V(1, 0).Dot(V(0, 1)), 0.0f);
    EXPECT_TRUE(V(1, 5) < V(2, 0));
    EXPECT_FALSE(V(2, 0) < V(2, 0));
    EXPECT_TRUE(V(2, 0) < V(2, 1));
    // Steps: (1, 2) to (2, 3), (4, 6), (3, 5), then (3, 1).
    V a(1, 2);
    a += V(1, 1);
    a *= 2.0f;
    a -= 1.0f;
    a /= V(1, 5);
    EXPECT_EQ(a, V(3, 1));
    EXPECT_EQ(-a, V(-3, -1));
    EXPECT_EQ(V(2.5f, -2.5f).ToTPoint(true).X, 3);
    EXPECT_EQ(V(2.5f, -2.5f).ToTPoint(false).Y, -2);
}

TEST(YMatrix3x3, TransformsAndOrder)
{
    using M = YMatrix3x3<float>;
    using V = YVector2<float>;
    M m;
    EXPECT_TRUE(m.IsIdentity());
    m.Translate(V(0, 0));
    EXPECT_TRUE(m.IsIdentity());

    M ts;
    ts.Translate(V(5, 7));
    ts.Scale(V(2, 3));
    // The call made last acts on the point first: scaling gives (2, 3), then the translation gives
    // (7, 10). The other order would give (12, 24).
    EXPECT_EQ(ts.Transform(V(1, 1)), V(7, 10));

    M rc;
    rc.RotateCenter(0.7f, V(10, 10));
    V const c = rc.Transform(V(10, 10));
    EXPECT_NEAR(c.x, 10.0f, 1e-4f);
    EXPECT_NEAR(c.y, 10.0f, 1e-4f);

    M r;
    // Pi / 2 is inexact as a float, so the results are compared within a tolerance.
    r.Rotate(static_cast<float>(M_PI / 2), V(1, 1));
    V const p = r.Transform(V(1, 0));
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.y, 1.0f, 1e-6f);

    M nan;
    nan.m[1][2] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(nan == nan);
    EXPECT_FALSE(nan.IsIdentity());

    // Multiply: this first, then other
    M a, b;
    a.Translate(V(1, 0));
    b.Scale(V(2, 2));
    // Here the translation comes first: (2, 1), doubled to (4, 2). Swapped, (2, 2) moves to (3,
    // 2).
    EXPECT_EQ(a.Multiply(b).Transform(V(1, 1)), V(4, 2));
    EXPECT_EQ(b.Multiply(a).Transform(V(1, 1)), V(3, 2));

    // Byte order: 1.0f (00 00 80 3F) sorts before 2.0f (00 00 00 40)? first differing byte 0x80 > 0x00
    M one, two;
    two.m[0][0] = 2.0f;
    // The larger number sorts first, so this order says nothing about magnitude, and the
    // expectation assumes a little-endian machine.
    EXPECT_TRUE(two < one);
    EXPECT_FALSE(one < two);
    EXPECT_FALSE(one < one);

    // Starting from all twos proves that the export overwrites all six elements.
    Gdiplus::Matrix g(2, 2, 2, 2, 2, 2);
    M().ToGpMatrix(g);
    EXPECT_TRUE(g.IsIdentity());
    ts.ToGpMatrix(g);
    float e[6];
    g.GetElements(e);
    // GDI+ lists the elements row by row, so 0 and 3 hold the scale and 4 and 5 the translation.
    EXPECT_FLOAT_EQ(e[0], 2.0f);
    EXPECT_FLOAT_EQ(e[3], 3.0f);
    EXPECT_FLOAT_EQ(e[4], 5.0f);
    EXPECT_FLOAT_EQ(e[5], 7.0f);
}
} // namespace
