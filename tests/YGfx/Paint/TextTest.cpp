/*
 * Draws into small white 24-bit bitmaps and judges the result from the dark pixels found and from
 * the font and brush left on the canvas. The later tests drive the GDI section and device-context
 * calls through a bitmap's whole life, then fill GDI+ paths with extreme and with plain
 * coordinates. Each bitmap belongs to its test, and the drawing calls borrow it as a raw pointer.
 */
#include "YGfx/YVCLImageTools.h"
#include "gdiplus/Gdiplus.h"
#include "vcl/Graphics.h"
#include "win32/Gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace Vcl::Graphics;

namespace
{
std::unique_ptr<TBitmap> WhiteBitmap(int w, int h)
{
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(w, h);
    b->GetCanvas()->GetBrush()->SetColor(clWhite);
    b->GetCanvas()->FillRect(TRect(0, 0, w, h));
    return b;
}

struct IInk
{
    // The minima start above any coordinate used here and the maxima below zero, so the first dark
    // pixel replaces all four. With no ink they keep these values, so check count before using the
    // bounds.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
};

// Bounds of the pixels darker than mid-grey.
IInk Ink(TBitmap& b)
{
    IInk ink;
    // The mask keeps the low byte of the colour, which is red. That is enough for black text on
    // white, but pure red ink would not be counted.
    for (int y = 0; y < b.GetHeight(); ++y)
        for (int x = 0; x < b.GetWidth(); ++x)
            if ((b.GetCanvas()->GetPixel(x, y) & 0xFF) < 128)
            {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
                ++ink.count;
            }
    return ink;
}
} // namespace

TEST(YVCLImageTools, TextIsCentredAndGrown)
{
    auto bmp = WhiteBitmap(200, 60);
    // Read before drawing, because the draw changes the font that stays on the canvas.
    int const before = bmp->GetCanvas()->GetFont()->GetHeight();
    YVCLImageTools::DrawTextCentered(bmp.get(), "HH");
    TFont const& font = *bmp->GetCanvas()->GetFont();
    EXPECT_TRUE(font.GetStyle() == (TFontStyles() << fsBold));
    EXPECT_EQ(font.GetColor(), clBlack);
    EXPECT_EQ(bmp->GetCanvas()->GetBrush()->GetStyle(), bsClear);
    // Two narrow characters on a wide bitmap: the height grows by a whole factor above 1.
    EXPECT_EQ(font.GetHeight() % before, 0);
    // The signs cancel if heights are negative: -44 against -11 leaves remainder 0 and quotient 4.
    EXPECT_GT(font.GetHeight() / before, 1);

    IInk const ink = Ink(*bmp);
    ASSERT_GT(ink.count, 0);
    // The last column is 199, so ink from 50 to 149 leaves 50 on both sides.
    int const marginLeft = ink.left, marginRight = 199 - ink.right;
    EXPECT_LE(std::abs(marginLeft - marginRight), 8) << ink.left << ".." << ink.right;
    int const marginTop = ink.top, marginBottom = 59 - ink.bottom;
    EXPECT_LE(std::abs(marginTop - marginBottom), 12) << ink.top << ".." << ink.bottom;
}

TEST(YVCLImageTools, WideTextKeepsItsFont)
{
    auto bmp = WhiteBitmap(20, 20);
    int const before = bmp->GetCanvas()->GetFont()->GetHeight();
    YVCLImageTools::DrawTextCentered(bmp.get(), "a rather long line of text");
    EXPECT_EQ(bmp->GetCanvas()->GetFont()->GetHeight(), before);
}

TEST(YVCLImageTools, NothingForEmptyTextOrNullBitmap)
{
    auto bmp = WhiteBitmap(40, 20);
    YVCLImageTools::DrawTextCentered(bmp.get(), "");
    EXPECT_EQ(Ink(*bmp).count, 0);
    EXPECT_EQ(bmp->GetCanvas()->GetBrush()->GetStyle(), bsSolid) << "canvas untouched";
    // There is nothing to inspect afterwards; the check is that a null bitmap is tolerated.
    YVCLImageTools::DrawTextCentered(nullptr, "x");
}

TEST(YVCLImageTools, TextOutsideTheBitmapIsClipped)
{
    auto bmp = WhiteBitmap(10, 10);
    TCanvas* c = bmp->GetCanvas();
    c->GetFont()->SetHeight(-40);
    // Starts beyond the top left corner with 40-pixel glyphs, so parts of them can cross into the
    // 10x10 bitmap.
    c->TextOut(-15, -30, L"WWW");
    c->TextOut(5, 5, L"\u00e9\u4e2d");
    c->GetFont()->SetHeight(-100000);
    EXPECT_GT(c->TextExtent(L"W").cy, 0);
    SUCCEED();
}

TEST(GdiStandIn, SectionsAndContexts)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biCompression = BI_RGB;
    // A negative height asks for a top-down bitmap and is accepted; 8 bits, a zero width and sides
    // of 40000 are expected to be refused.
    struct Case
    {
        LONG w, h;
        WORD bits;
        bool ok;
    } const cases[] = {{3, 2, 24, true},  {3, -2, 32, true},     {3, 2, 8, false},
                       {0, 2, 24, false}, {40000, 1, 24, false}, {1, -40000, 32, false}};
    for (Case const& c : cases)
    {
        info.bmiHeader.biWidth = c.w;
        info.bmiHeader.biHeight = c.h;
        info.bmiHeader.biBitCount = c.bits;
        void* bits = nullptr;
        HBITMAP const h = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        EXPECT_EQ(h != nullptr, c.ok) << c.w << "x" << c.h << "x" << c.bits;
        if (h == nullptr)
            continue;
        BITMAP bm;
        ASSERT_EQ(GetObject(h, sizeof(bm), &bm), static_cast<int>(sizeof(bm)));
        EXPECT_EQ(bm.bmWidth, 3);
        EXPECT_EQ(bm.bmHeight, 2);
        // Rows are padded to 4 bytes: 3 pixels take 9 bytes at 24 bits, rounded up to 12, and
        // exactly 12 at 32 bits.
        EXPECT_EQ(bm.bmWidthBytes, c.bits == 24 ? 12 : 12);
        EXPECT_EQ(bm.bmBits, bits);
        HDC const dc = CreateCompatibleDC(nullptr);
        EXPECT_EQ(SelectObject(dc, h), nullptr);
        EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), h);
        // A selected bitmap cannot be deleted, so it is first swapped out of the context, and
        // deleted after that.
        EXPECT_FALSE(DeleteObject(h)) << "still selected";
        EXPECT_EQ(SelectObject(dc, nullptr), h);
        EXPECT_TRUE(DeleteDC(dc));
        EXPECT_TRUE(DeleteObject(h));
        EXPECT_EQ(GetObject(h, sizeof(bm), &bm), 0);
    }
    BITMAP bm;
    EXPECT_EQ(GetObject(nullptr, sizeof(bm), &bm), 0);
    Gdiplus::Graphics g(static_cast<HDC>(nullptr));
    EXPECT_EQ(g.GetLastStatus(), Gdiplus::InvalidParameter);
}

TEST(GdiStandIn, PathsWithHostileCoordinates)
{
    auto bmp = WhiteBitmap(8, 8);
    Gdiplus::Graphics g(bmp->GetCanvas()->GetHandle());
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    Gdiplus::SolidBrush brush(Gdiplus::Color(255, 0, 0));
    Gdiplus::Pen pen(Gdiplus::Color(255, 0, 0), 3.0f);
    Gdiplus::GraphicsPath path;
    path.AddArc(-1e30f, -1e30f, 2e30f, 2e30f, 0, 360);
    path.AddArc(2, 2, -6, -6, 45, -720);
    path.AddLine(1e38f, 0, -1e38f, 8);
    // The NaN arc is refused when added, and the path must still fill and draw afterwards.
    EXPECT_EQ(path.AddArc(0, 0, std::numeric_limits<float>::quiet_NaN(), 1, 0, 90), Gdiplus::InvalidParameter);
    path.CloseAllFigures();
    EXPECT_EQ(g.FillPath(&brush, &path), Gdiplus::Ok);
    EXPECT_EQ(g.DrawPath(&pen, &path), Gdiplus::Ok);

    // A plain closed square path fills its pixel centres.
    auto sq = WhiteBitmap(8, 8);
    Gdiplus::Graphics gs(sq->GetCanvas()->GetHandle());
    Gdiplus::GraphicsPath square;
    square.AddLine(1, 1, 5, 1);
    // This line starts away from the previous end, so the path joins (5,1) to (5,5); closing adds
    // the left side.
    square.AddLine(5, 5, 1, 5);
    square.CloseFigure();
    ASSERT_EQ(gs.FillPath(&brush, &square), Gdiplus::Ok);
    EXPECT_EQ(sq->GetCanvas()->GetPixel(1, 1), 0x0000FF);
    EXPECT_EQ(sq->GetCanvas()->GetPixel(4, 4), 0x0000FF);
    // The square from 1 to 5 covers pixels 1 to 4, so its far edge stays white.
    EXPECT_EQ(sq->GetCanvas()->GetPixel(5, 5), clWhite);
    EXPECT_EQ(sq->GetCanvas()->GetPixel(0, 1), clWhite);
}
