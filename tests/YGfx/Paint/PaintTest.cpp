/*
 * Checks what YGDIPlusHelper paints on a VCL canvas for plain and rounded rectangles, how it turns
 * fills and strokes into GDI+ brushes and pens, and how it copies a VCL bitmap into a GDI+ one.
 * The painting tests draw on a small white bitmap and then look at single pixels or compare it
 * with a second bitmap. A draw paints the fill before the stroke, which decides what is left on
 * the canvas when one of them is refused.
 */
#include "YGfx/YFillAndStroke.h"
#include "YGfx/YGDIPlus/YGDIPlusHelper.h"
#include "YGfx/YImageGDIPlus.h"
#include "exceptions/YException.h"
#include "gdiplus/Gdiplus.h"
#include "vcl/Graphics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace Vcl::Graphics;

namespace
{
// TColor has red in its lowest byte and blue in its third, while the YColor values below take red,
// green, blue and alpha in that order.
constexpr TColor kWhite = clWhite;
constexpr TColor kRedC = 0x0000FF;
constexpr TColor kBlueC = 0xFF0000;

std::unique_ptr<TBitmap> WhiteBitmap(int w, int h, TPixelFormat format = pf24bit)
{
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(format);
    b->SetSize(w, h);
    b->GetCanvas()->GetBrush()->SetColor(kWhite);
    b->GetCanvas()->FillRect(TRect(0, 0, w, h));
    return b;
}

void SetSolid(YFill& fill, YColor c)
{
    // The brush ends with this function while the fill is used after it, so this relies on
    // SetBrush not keeping the pointer.
    YSolidBrush b;
    b.m_Color = c;
    fill.SetBrush(&b);
}

void SetSolid(YStroke& stroke, YColor c, double width)
{
    YSolidBrush b;
    b.m_Color = c;
    stroke.SetBrush(&b);
    stroke.m_Width = width;
}

YColor const kRed(255, 0, 0, 255);
YColor const kBlue(0, 0, 255, 255);

// Compares three bytes a pixel and leaves out row padding. Both bitmaps must be 24-bit, and b at
// least as large as a, since a gives the limits.
bool SamePixels(TBitmap& a, TBitmap& b)
{
    for (int y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<std::size_t>(a.GetWidth()) * 3) != 0)
            return false;
    return true;
}

// Two stops and a vector of some length keep this gradient from counting as empty; an empty one
// would be skipped instead of refused.
YLinearGradientBrush NonEmptyLinear()
{
    YLinearGradientBrush g;
    g.m_Stops.resize(2);
    g.m_Vector.m_End = YVector2<float>(1, 0);
    return g;
}

template <typename F> void ExpectThrow(F&& f, char const* message, int code, char const* function)
{
    try
    {
        f();
        ADD_FAILURE() << "no exception, expected " << message;
    }
    catch (YException const& e)
    {
        EXPECT_STREQ(e.Message(), message);
        EXPECT_EQ(e.Code(), code);
        EXPECT_STREQ(e.Function(), function);
    }
}
} // namespace

TEST(YGDIPlusDraw, RectFillIsOnePixelLargerThanItsOutline)
{
    auto bmp = WhiteBitmap(20, 20);
    YFill fill;
    SetSolid(fill, kRed);
    YStroke stroke;
    // The stroke has no brush yet, so the pixels show the fill alone: columns 2 to 12 and rows 3
    // to 13, which is 11 pixels each way for a rectangle 10 wide.
    YGDIPlusHelper::DrawRect(TRect(2, 3, 12, 13), fill, stroke, bmp->GetCanvas());
    TCanvas* c = bmp->GetCanvas();
    EXPECT_EQ(c->GetPixel(2, 3), kRedC);
    EXPECT_EQ(c->GetPixel(12, 13), kRedC) << "right and bottom included";
    EXPECT_EQ(c->GetPixel(13, 13), kWhite);
    EXPECT_EQ(c->GetPixel(12, 14), kWhite);
    EXPECT_EQ(c->GetPixel(1, 3), kWhite);

    // The outline runs on the outermost pixels of the fill, columns 2 and 12 and rows 3 and 13,
    // and covers them; red remains from (3, 4) inwards.
    SetSolid(stroke, kBlue, 1.0);
    YGDIPlusHelper::DrawRect(TRect(2, 3, 12, 13), fill, stroke, bmp->GetCanvas());
    for (auto [x, y] : {std::pair{2, 3}, {12, 3}, {2, 13}, {12, 13}, {7, 3}, {2, 8}, {12, 8}, {7, 13}})
        EXPECT_EQ(c->GetPixel(x, y), kBlueC) << x << "," << y;
    EXPECT_EQ(c->GetPixel(7, 8), kRedC);
    EXPECT_EQ(c->GetPixel(3, 4), kRedC);
    EXPECT_EQ(c->GetPixel(13, 8), kWhite);
}

TEST(YGDIPlusDraw, EmptyFillAndStrokePaintNothing)
{
    auto bmp = WhiteBitmap(12, 12);
    auto ref = WhiteBitmap(12, 12);
    YFill fill;
    SetSolid(fill, YColor(0, 0, 0, 0));
    YStroke stroke;
    YGDIPlusHelper::DrawRect(TRect(0, 0, 10, 10), fill, stroke, bmp->GetCanvas());
    YGDIPlusHelper::IRoundedRectProps props;
    // Needed because the default fill of these properties is black and would paint.
    SetSolid(props.m_Fill, YColor(0, 0, 0, 0));
    YGDIPlusHelper::DrawRoundedRect(TRect(0, 0, 10, 10), props, bmp->GetCanvas());
    EXPECT_TRUE(SamePixels(*bmp, *ref));

    // An empty gradient is skipped without an exception.
    YLinearGradientBrush empty;
    fill.SetBrush(&empty);
    EXPECT_NO_THROW(YGDIPlusHelper::DrawRect(TRect(0, 0, 10, 10), fill, stroke, bmp->GetCanvas()));
    EXPECT_TRUE(SamePixels(*bmp, *ref));
}

TEST(YGDIPlusDraw, GradientsAreRefused)
{
    auto bmp = WhiteBitmap(12, 12);
    auto ref = WhiteBitmap(12, 12);
    YLinearGradientBrush const linear = NonEmptyLinear();
    YRadialGradientBrush radial;
    radial.m_Stops.resize(1);
    radial.m_Radius = YSize<float>(2, 2);

    YGDIPlusHelper::IRoundedRectProps props;
    props.m_Fill.SetBrush(&linear);
    ExpectThrow([&] { YGDIPlusHelper::DrawRoundedRect(TRect(0, 0, 10, 10), props, bmp->GetCanvas()); },
                "Unknown fill brush", 1, "GetBrushFromFill");
    props.m_Fill.SetBrush(&radial);
    YStroke none;
    ExpectThrow([&] { YGDIPlusHelper::DrawRect(TRect(0, 0, 10, 10), props.m_Fill, none, bmp->GetCanvas()); },
                "Unknown fill brush", 2, "GetBrushFromFill");
    EXPECT_TRUE(SamePixels(*bmp, *ref)) << "nothing painted before the fill's brush";

    YFill solid;
    SetSolid(solid, kRed);
    YStroke gradientStroke;
    gradientStroke.SetBrush(&linear);
    gradientStroke.m_Width = 1;
    // The pen is made after the fill has been painted, so the exception leaves a red rectangle
    // behind.
    ExpectThrow([&] { YGDIPlusHelper::DrawRect(TRect(0, 0, 10, 10), solid, gradientStroke, bmp->GetCanvas()); },
                "Unknown stroke brush", 1, "GetPenFromStroke");
    EXPECT_EQ(bmp->GetCanvas()->GetPixel(5, 5), kRedC) << "the fill stays painted";
}

TEST(YGDIPlusDraw, BrushAndPenFromSolidBrushes)
{
    YFill fill;
    SetSolid(fill, YColor(10, 20, 30, 40));
    std::unique_ptr<Gdiplus::Brush> brush(YGDIPlusHelper::GetBrushFromFill(fill));
    auto const* solid = dynamic_cast<Gdiplus::SolidBrush const*>(brush.get());
    ASSERT_NE(solid, nullptr);
    // Alpha comes first: 40 is 0x28, 10 is 0x0A, 20 is 0x14 and 30 is 0x1E.
    EXPECT_EQ(solid->GetColorRef().GetValue(), 0x280A141Eu);

    YStroke stroke;
    SetSolid(stroke, YColor(10, 20, 30, 40), 2.5);
    std::unique_ptr<Gdiplus::Pen> pen(YGDIPlusHelper::GetPenFromStroke(stroke));
    Gdiplus::Color c;
    pen->GetColor(&c);
    EXPECT_EQ(c.GetValue(), 0x280A141Eu);
    EXPECT_EQ(pen->GetWidth(), 2.5f);

    // Without a brush these two functions assert, whereas DrawRect takes a stroke without one and
    // draws no outline. The delete frees the result should no exception come.
    fill.ClearMemory();
    ExpectThrow([&] { delete YGDIPlusHelper::GetBrushFromFill(fill); }, "Assertion FAILED - pSolidBrush", 0,
                "GetBrushFromFill");
    stroke.ClearMemory();
    ExpectThrow([&] { delete YGDIPlusHelper::GetPenFromStroke(stroke); }, "Assertion FAILED - pSolidBrush", 0,
                "GetPenFromStroke");
}

TEST(YGDIPlusDraw, RoundedRectWithRadiusZeroIsDrawRect)
{
    auto a = WhiteBitmap(16, 16);
    auto b = WhiteBitmap(16, 16);
    YGDIPlusHelper::IRoundedRectProps props;
    props.m_Radius = 0;
    // Alpha 200 lets the background through, so a fill painted twice on one side would give other
    // pixels.
    SetSolid(props.m_Fill, YColor(0, 128, 0, 200));
    SetSolid(props.m_Stroke, kBlue, 1);
    YGDIPlusHelper::DrawRoundedRect(TRect(1, 1, 11, 11), props, a->GetCanvas());
    YGDIPlusHelper::DrawRect(TRect(1, 1, 11, 11), props.m_Fill, props.m_Stroke, b->GetCanvas());
    EXPECT_TRUE(SamePixels(*a, *b));
}

TEST(YGDIPlusDraw, RoundedRectDefaultsFillBlackWithSmoothCorners)
{
    auto bmp = WhiteBitmap(30, 30);
    YGDIPlusHelper::IRoundedRectProps props;
    YGDIPlusHelper::DrawRoundedRect(TRect(2, 2, 27, 27), props, bmp->GetCanvas());
    TCanvas* c = bmp->GetCanvas();
    EXPECT_EQ(c->GetPixel(15, 15), clBlack);
    EXPECT_EQ(c->GetPixel(15, 3), clBlack) << "straight top side";
    EXPECT_EQ(c->GetPixel(2, 2), kWhite) << "corner cut off";
    EXPECT_EQ(c->GetPixel(28, 15), kWhite);
    int partial = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
        {
            // Counts the blended pixels, neither the fill's black nor the background's white;
            // smoothing has to produce some.
            TColor const p = c->GetPixel(x, y);
            if (p != clBlack && p != kWhite)
                ++partial;
        }
    EXPECT_GT(partial, 0) << "anti-aliased edges";

    auto hard = WhiteBitmap(30, 30);
    props.m_AntiAlias = false;
    YGDIPlusHelper::DrawRoundedRect(TRect(2, 2, 27, 27), props, hard->GetCanvas());
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
        {
            TColor const p = hard->GetCanvas()->GetPixel(x, y);
            EXPECT_TRUE(p == clBlack || p == kWhite) << x << "," << y;
        }
    EXPECT_EQ(hard->GetCanvas()->GetPixel(2, 2), kWhite);
}

TEST(YGDIPlusDraw, RoundedRectOutlineFollowsCornerSquares)
{
    // Radius 3 on 0,0,10,10: arcs in 6 x 6 squares at (0,0), (4,0), (4,4) and (0,4).
    auto bmp = WhiteBitmap(14, 14);
    YGDIPlusHelper::IRoundedRectProps props;
    // The squares are 2 * 3 = 6 wide, so the right and lower ones start at 10 - 6 = 4.
    props.m_Radius = 3;
    props.m_AntiAlias = false;
    SetSolid(props.m_Fill, YColor(0, 0, 0, 0));
    SetSolid(props.m_Stroke, kBlue, 1);
    YGDIPlusHelper::DrawRoundedRect(TRect(0, 0, 10, 10), props, bmp->GetCanvas());
    TCanvas* c = bmp->GetCanvas();
    // Middles of the sides and points where arcs meet them: the arc in the square at (4, 4) spans
    // 4 to 10 and touches the right side at (10, 7) and the bottom at (7, 10).
    for (auto [x, y] : {std::pair{5, 0}, {0, 5}, {10, 5}, {5, 10}, {0, 3}, {3, 0}, {10, 7}, {7, 10}})
        EXPECT_EQ(c->GetPixel(x, y), kBlueC) << x << "," << y;
    for (auto [x, y] : {std::pair{0, 0}, {10, 0}, {0, 10}, {10, 10}, {5, 5}, {11, 5}})
        EXPECT_EQ(c->GetPixel(x, y), kWhite) << x << "," << y;
}

TEST(YGDIPlusDraw, NullCanvasIsAnAssertion)
{
    YFill fill;
    YStroke stroke;
    EXPECT_THROW(YGDIPlusHelper::DrawRect(TRect(0, 0, 1, 1), fill, stroke, nullptr), YException);
}

TEST(YGDIPlusBridge, VclBitmapToGdiPlus)
{
    EXPECT_EQ(YGDIPlusHelper::ToGDIPlusBitmap(nullptr), nullptr);
    for (TPixelFormat format : {pf24bit, pf32bit})
    {
        auto bmp = std::make_unique<TBitmap>();
        bmp->SetPixelFormat(format);
        bmp->SetSize(3, 2);
        int const bpp = format == pf24bit ? 3 : 4;
        // Top row: pixel 0 = (b 1, g 2, r 3, x 4); bottom row: pixel 2 = (b 9, g 8, r 7, x 6).
        auto* top = static_cast<std::uint8_t*>(bmp->ScanLine(0));
        auto* bottom = static_cast<std::uint8_t*>(bmp->ScanLine(1));
        std::uint8_t const p0[4] = {1, 2, 3, 4}, p5[4] = {9, 8, 7, 6};
        // Copies 3 or 4 bytes, so at 24 bits the fourth value is dropped.
        std::memcpy(top, p0, static_cast<std::size_t>(bpp));
        std::memcpy(bottom + 2 * bpp, p5, static_cast<std::size_t>(bpp));

        std::unique_ptr<Gdiplus::Bitmap> gp(YGDIPlusHelper::ToGDIPlusBitmap(bmp.get()));
        ASSERT_NE(gp, nullptr);
        EXPECT_EQ(gp->GetWidth(), 3u);
        EXPECT_EQ(gp->GetHeight(), 2u);
        EXPECT_EQ(gp->GetPixelFormat(),
                  format == pf24bit ? Gdiplus::PixelFormat24bppRGB : Gdiplus::PixelFormat32bppARGB);
        Gdiplus::BitmapData data;
        Gdiplus::Rect const all(0, 0, 3, 2);
        // Reading as 32-bit ARGB gives one way to compare both formats. The bytes 1, 2, 3, 4 form
        // 0x04030201 in little-endian order; a 24-bit source has no alpha, and GDI+ supplies 0xFF.
        ASSERT_EQ(gp->LockBits(&all, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB, &data), Gdiplus::Ok);
        auto const* row0 = static_cast<std::uint32_t const*>(data.Scan0);
        auto const* row1 =
            reinterpret_cast<std::uint32_t const*>(static_cast<std::uint8_t const*>(data.Scan0) + data.Stride);
        EXPECT_EQ(row0[0], format == pf24bit ? 0xFF030201u : 0x04030201u) << bpp;
        EXPECT_EQ(row1[2], format == pf24bit ? 0xFF070809u : 0x06070809u) << bpp;
        gp->UnlockBits(&data);
    }
}

TEST(YGDIPlusBridge, LibraryStartsGdiPlusOnce)
{
    // A token other than 0 shows that GDI+ was started through this global before the test runs.
    EXPECT_NE(g_GDIPlusInit.m_Token, 0u);
}

TEST(YGDIPlusDraw, OddRadiiAndRectanglesPaintWithoutFault)
{
    auto bmp = WhiteBitmap(16, 16);
    YGDIPlusHelper::IRoundedRectProps props;
    SetSolid(props.m_Stroke, kBlue, 2);
    // In turn a negative radius, one larger than half the 10-pixel side, and two near the ends of
    // the 32-bit range, where twice the radius does not fit into 32 bits.
    for (std::int32_t radius : {-4, 40, 2147483647, -2147483647})
    {
        props.m_Radius = radius;
        EXPECT_NO_THROW(YGDIPlusHelper::DrawRoundedRect(TRect(2, 2, 12, 12), props, bmp->GetCanvas())) << radius;
    }
    props.m_Radius = 3;
    // A rectangle with its edges swapped, one whose width of 4294967294 does not fit into 32
    // signed bits, and one wholly outside the bitmap. Nothing is checked beyond the lack of an
    // exception.
    for (TRect const& r : {TRect(12, 12, 2, 2), TRect(-2147483647, -5, 2147483647, 5), TRect(-100, -100, -50, -50)})
    {
        EXPECT_NO_THROW(YGDIPlusHelper::DrawRoundedRect(r, props, bmp->GetCanvas()));
        EXPECT_NO_THROW(YGDIPlusHelper::DrawRect(r, props.m_Fill, props.m_Stroke, bmp->GetCanvas()));
    }
}
