/*
 * Checks how fills and strokes hold a brush, when they and their brushes count as empty, and how
 * brushes are ordered. SetBrush stores a copy made by the brush's class, and GetBrush returns that
 * copy, not the object passed in. CompareLessThan is called through the base class and puts
 * different classes in a fixed order before any of their values matter. Two brushes are taken as
 * equal in that order when neither is less than the other, so many checks come in pairs with the
 * sides swapped.
 */
#include "YGfx/YFillAndStroke.h"
#include "exceptions/YException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// The casts keep the low 8 bits, so each component must lie in 0 to 255.
YColor Rgba(int r, int g, int b, int a)
{
    return YColor(static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b),
                  static_cast<unsigned char>(a));
}

YGradientStop Stop(YColor c, float value, float x = 0, float y = 0)
{
    YGradientStop s;
    s.m_Color = c;
    s.m_Value = value;
    s.m_Point = YPoint<float>(x, y);
    return s;
}

// All but the first point's x and the radius is fixed, so two calls with equal arguments give
// brushes of equal order, and a test can change one field afterwards.
YRadialGradientBrush Radial(float p1x, float radiusW, float radiusH)
{
    YRadialGradientBrush b;
    b.m_Stops = {Stop(Rgba(255, 0, 0, 255), 0.0f), Stop(Rgba(0, 0, 255, 255), 1.0f)};
    b.m_Point1 = YPoint<float>(p1x, 2);
    b.m_Point2 = YPoint<float>(3, 4);
    b.m_Radius = YSize<float>(radiusW, radiusH);
    b.m_Size2 = YSize<float>(7, 8);
    b.m_Value1 = 9;
    b.m_Value2 = 10;
    b.m_Transform.m[2][0] = 5.0f;
    return b;
}

// NaN is unequal to everything, itself included, and neither less nor greater than any number.
float const kNaN = std::numeric_limits<float>::quiet_NaN();
} // namespace

TEST(YFillAndStroke, NewObjectsHoldOpaqueBlack)
{
    YFill fill;
    YStroke stroke;
    for (YBrush* b : {fill.GetBrush(), stroke.GetBrush()})
    {
        auto const* solid = dynamic_cast<YSolidBrush const*>(b);
        ASSERT_NE(solid, nullptr);
        EXPECT_EQ(solid->m_Color.m_Alpha, 255);
        // The channels cannot be negative, so a sum of 0 means that all three are 0.
        EXPECT_EQ(solid->m_Color.m_Red + solid->m_Color.m_Green + solid->m_Color.m_Blue, 0);
    }
    EXPECT_EQ(fill.GetBrushType(), 0);
    EXPECT_FALSE(fill.IsEmpty());
    EXPECT_TRUE(stroke.IsEmpty()) << "width 0";
    stroke.m_Width = 1.5;
    EXPECT_FALSE(stroke.IsEmpty());
    stroke.m_Width = std::nan("");
    EXPECT_FALSE(stroke.IsEmpty()) << "a NaN width is not 0";
    stroke.ClearMemory();
    // The two classes differ here: a cleared stroke still reports brush type 0 and is empty, while
    // a cleared fill has a null brush, which IsEmpty has to cope with.
    EXPECT_TRUE(stroke.IsEmpty());
    EXPECT_EQ(stroke.GetBrushType(), 0);
    fill.ClearMemory();
    EXPECT_EQ(fill.GetBrush(), nullptr);
    EXPECT_TRUE(fill.IsEmpty());
}

TEST(YFillAndStroke, SetBrushCopiesByClass)
{
    YFill fill;
    YRadialGradientBrush const radial = Radial(1, 5, 6);
    fill.SetBrush(&radial);
    EXPECT_EQ(fill.GetBrushType(), 2);
    auto const* copy = dynamic_cast<YRadialGradientBrush const*>(fill.GetBrush());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &radial);
    // Not less in either direction means equal in order. That comparison leaves out m_Size2, so
    // the copy of that field needs its own check.
    EXPECT_FALSE(copy->CompareLessThan(&radial));
    EXPECT_FALSE(radial.CompareLessThan(copy));
    EXPECT_EQ(copy->m_Size2, YSize<float>(7, 8));
    EXPECT_EQ(copy->m_Stops.size(), 2u);
    EXPECT_EQ(copy->m_Value1, 9);
    EXPECT_EQ(copy->m_Transform, radial.m_Transform);

    YLinearGradientBrush linear;
    linear.m_Stops = {Stop(Rgba(1, 2, 3, 4), 0.5f)};
    linear.m_Vector.m_End = YVector2<float>(10, 0);
    YStroke stroke;
    stroke.SetBrush(&linear);
    EXPECT_EQ(stroke.GetBrushType(), 1);
    auto const* lcopy = dynamic_cast<YLinearGradientBrush const*>(stroke.GetBrush());
    ASSERT_NE(lcopy, nullptr);
    EXPECT_EQ(lcopy->m_Vector, linear.m_Vector);

    YSolidBrush red;
    red.m_Color = Rgba(255, 0, 0, 128);
    // Replacing a gradient with a solid brush changes the stored class, and the type follows: 0
    // for solid, 1 for linear, 2 for radial.
    stroke.SetBrush(&red);
    EXPECT_EQ(stroke.GetBrushType(), 0);
    EXPECT_EQ(dynamic_cast<YSolidBrush const*>(stroke.GetBrush())->m_Color.m_Alpha, 128);

    // Null and the plain gradient class both become opaque black.
    YGradientBrush plain;
    plain.m_Stops = {Stop(Rgba(9, 9, 9, 9), 0)};
    // The casts give both list elements one type, without which the list could not be deduced.
    for (YBrush const* given : {static_cast<YBrush const*>(nullptr), static_cast<YBrush const*>(&plain)})
    {
        fill.SetBrush(given);
        EXPECT_EQ(fill.GetBrushType(), 0);
        auto const* solid = dynamic_cast<YSolidBrush const*>(fill.GetBrush());
        ASSERT_NE(solid, nullptr);
        EXPECT_EQ(solid->m_Color.m_Alpha, 255);
        EXPECT_EQ(solid->m_Color.m_Red, 0);
        // Opaque black is something to paint, so setting null does not make a fill empty; only
        // ClearMemory does that in these tests.
        EXPECT_FALSE(fill.IsEmpty());
    }
}

TEST(YFillAndStroke, SetBrushWithOwnBrushKeepsIt)
{
    YFill fill;
    YRadialGradientBrush const radial = Radial(1, 5, 6);
    fill.SetBrush(&radial);
    // The argument is the very brush that the fill holds. SetBrush must not destroy it before the
    // copy is made, or it would read freed memory.
    fill.SetBrush(fill.GetBrush());
    EXPECT_EQ(fill.GetBrushType(), 2);
    auto const* again = dynamic_cast<YRadialGradientBrush const*>(fill.GetBrush());
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->CompareLessThan(&radial));
    EXPECT_FALSE(radial.CompareLessThan(again));

    YStroke stroke;
    YSolidBrush blue;
    blue.m_Color = Rgba(0, 0, 255, 255);
    stroke.SetBrush(&blue);
    stroke.SetBrush(stroke.GetBrush());
    EXPECT_EQ(dynamic_cast<YSolidBrush const*>(stroke.GetBrush())->m_Color.m_Blue, 255);
}

TEST(YFillAndStroke, Emptiness)
{
    struct Case
    {
        char const* what;
        bool empty;
        YBrush* brush;
    };
    YSolidBrush transparent;
    transparent.m_Color = Rgba(0, 0, 0, 0);
    YSolidBrush almost;
    // Alpha 0 alone does not make a solid brush empty: all four channels must be 0, and the single
    // red step here is enough to count.
    almost.m_Color = Rgba(1, 0, 0, 0);
    YLinearGradientBrush linearPoint;
    linearPoint.m_Stops = {Stop(Rgba(1, 1, 1, 1), 0), Stop(Rgba(2, 2, 2, 2), 1)};
    YLinearGradientBrush linearNoStops;
    linearNoStops.m_Vector.m_End = YVector2<float>(1, 1);
    YLinearGradientBrush linear = linearPoint;
    linear.m_Vector.m_End = YVector2<float>(1, 0);
    YRadialGradientBrush radialZero = Radial(0, 0, 0);
    YRadialGradientBrush radialTall = Radial(0, 0, 2);
    YGradientBrush plain;
    // A linear brush is empty when its ends coincide or when it has no stops. A radial one with
    // stops is empty when both radii are 0; a height of 2 with width 0 is enough to fill it.
    Case const cases[] = {
        {"transparent black", true, &transparent},
        {"red 1 alpha 0", false, &almost},
        {"linear start == end", true, &linearPoint},
        {"linear without stops", true, &linearNoStops},
        {"linear", false, &linear},
        {"radial radius 0,0", true, &radialZero},
        {"radial radius 0,2", false, &radialTall},
        {"plain gradient without stops", true, &plain},
    };
    for (Case const& c : cases)
    {
        EXPECT_EQ(c.brush->IsEmpty(), c.empty) << c.what;
        YFill fill;
        fill.SetBrush(c.brush);
        // Leaves out the plain gradient class. SetBrush turns it into opaque black, so the fill
        // would not be empty although the brush given to it is.
        if (dynamic_cast<YGradientBrush*>(c.brush) == nullptr || dynamic_cast<YLinearGradientBrush*>(c.brush) ||
            dynamic_cast<YRadialGradientBrush*>(c.brush))
        {
            EXPECT_EQ(fill.IsEmpty(), c.empty) << c.what;
        }
    }
    YLinearGradientVector v;
    EXPECT_TRUE(v.IsEmpty());
    v.m_Start = YVector2<float>(1, 2);
    v.m_End = YVector2<float>(4, 0);
    EXPECT_FALSE(v.IsEmpty());
    // Width and height are end minus start and keep their sign: 4 - 1 = 3 and 0 - 2 = -2.
    EXPECT_EQ(v.GetWidth(), 3.0f);
    EXPECT_EQ(v.GetHeight(), -2.0f);
}

TEST(YFillAndStroke, SolidOrderIsRedGreenBlueAlpha)
{
    YSolidBrush red, green, redOpaque;
    red.m_Color = Rgba(255, 0, 0, 0);
    green.m_Color = Rgba(0, 255, 0, 255);
    redOpaque.m_Color = Rgba(255, 0, 0, 255);
    // Red is compared first, 0 against 255, so green comes before red although its green and alpha
    // channels are larger. Alpha decides only when the three colours are the same, as in the third
    // check.
    EXPECT_TRUE(green.CompareLessThan(&red));
    EXPECT_FALSE(red.CompareLessThan(&green));
    EXPECT_TRUE(red.CompareLessThan(&redOpaque));
    EXPECT_FALSE(red.CompareLessThan(&red));
}

TEST(YFillAndStroke, GradientOrder)
{
    YLinearGradientBrush a, b;
    a.m_Vector.m_End = b.m_Vector.m_End = YVector2<float>(1, 1);
    a.m_Value2 = 4;
    b.m_Value2 = 5;
    // Here a has three stops and b none, so an order that looked at the stops first would put b
    // before a; 4 against 5 in m_Value2 must win.
    a.m_Stops = {Stop(Rgba(255, 255, 255, 255), 9), Stop(Rgba(255, 255, 255, 255), 9), Stop(Rgba(0, 0, 0, 0), 0)};
    EXPECT_TRUE(a.CompareLessThan(&b)) << "second integer value decides before the stops";
    EXPECT_FALSE(b.CompareLessThan(&a));

    b.m_Value2 = 4;
    b.m_Stops = {Stop(Rgba(0, 0, 0, 0), 0), Stop(Rgba(0, 0, 0, 0), 0)};
    EXPECT_TRUE(b.CompareLessThan(&a)) << "2 stops before 3 stops whatever they hold";

    b.m_Stops = a.m_Stops;
    // Colour and value of the second stop are still the same, so the order falls to the points:
    // (0, 0) comes before (0, 1).
    b.m_Stops[1].m_Point = YPoint<float>(0, 1);
    EXPECT_TRUE(a.CompareLessThan(&b)) << "first differing stop decides by its point";
    b.m_Stops = a.m_Stops;
    EXPECT_FALSE(a.CompareLessThan(&b));
    EXPECT_FALSE(b.CompareLessThan(&a));

    // All else is equal at this point, and the start x of -1 against 0 puts b first.
    b.m_Vector.m_Start = YVector2<float>(-1, 0);
    EXPECT_TRUE(b.CompareLessThan(&a)) << "vector before everything else";

    YGradientStop s1 = Stop(Rgba(1, 1, 1, 1), kNaN), s2 = Stop(Rgba(1, 1, 1, 1), kNaN);
    // The two stops are unequal and yet neither is less, so an absent order must not be read as
    // equality.
    EXPECT_TRUE(s1 != s2) << "NaN values differ";
    EXPECT_FALSE(s1 < s2);
    EXPECT_FALSE(s2 < s1);
}

TEST(YFillAndStroke, RadialOrder)
{
    YRadialGradientBrush a = Radial(1, 5, 6), b = Radial(1, 5, 6);
    b.m_Size2 = YSize<float>(100, 100);
    EXPECT_FALSE(a.CompareLessThan(&b)) << "second size is not compared";
    EXPECT_FALSE(b.CompareLessThan(&a));

    // Only the radius width differs now, 4 against 5, apart from the second size, which has no
    // say.
    b.m_Radius.width = 4;
    EXPECT_TRUE(b.CompareLessThan(&a));
    EXPECT_FALSE(a.CompareLessThan(&b));

    // The radii of 0 against 99 would put n first if the comparison went on past the NaN in the
    // first point. It must stop there, with neither brush less than the other.
    YRadialGradientBrush n = Radial(kNaN, 0, 0);
    YRadialGradientBrush big = Radial(1000, 99, 99);
    EXPECT_FALSE(n.CompareLessThan(&big));
    EXPECT_FALSE(big.CompareLessThan(&n));
    EXPECT_FALSE(n.CompareLessThan(&n));
}

TEST(YFillAndStroke, MixedClassesOrderByBrushType)
{
    YSolidBrush solid;
    solid.m_Color = Rgba(255, 255, 255, 255);
    YLinearGradientBrush linear;
    YRadialGradientBrush radial;
    YGradientBrush plain;
    // White is the largest solid colour, yet it must come before a gradient with no stops: the
    // class settles the order and the contents are not looked at. Both directions of each pair are
    // checked, 12 comparisons in all.
    YBrush const* order[] = {&solid, &linear, &radial, &plain};
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 4; ++j)
        {
            if (i != j)
            {
                EXPECT_EQ(order[i]->CompareLessThan(order[j]), i < j) << i << " vs " << j;
            }
        }
}

TEST(YFillAndStroke, CompareWithNullThrowsAssertion)
{
    YSolidBrush solid;
    YLinearGradientBrush linear;
    YRadialGradientBrush radial;
    YGradientBrush plain;
    // Each class has to make the null check itself when called through the base pointer, so all
    // four are tried.
    for (YBrush const* b : {static_cast<YBrush const*>(&solid), static_cast<YBrush const*>(&linear),
                            static_cast<YBrush const*>(&radial), static_cast<YBrush const*>(&plain)})
    {
        try
        {
            b->CompareLessThan(nullptr);
            // Reached only if the call returned. It records a failure without throwing, so the
            // handler below does not run for it.
            ADD_FAILURE() << "no exception";
        }
        catch (YException const& e)
        {
            // Text and function name are compared exactly, so the wording of the assertion is part
            // of what is tested.
            EXPECT_STREQ(e.Message(), "Assertion FAILED - pSource");
            EXPECT_STREQ(e.Function(), "CompareLessThan");
        }
    }
}
