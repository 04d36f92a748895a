// Rectangles and rounded rectangles on a VCL canvas through GDI+, and the VCL bitmap bridge.
#include "YGfx/YGDIPlus/YGDIPlusHelper.h"

#include "exceptions/YException.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
// Limits a 64-bit value to the INT range that GDI+ takes: a width of 4000000000 becomes 2147483647
// instead of wrapping to a negative number.
INT ToInt(std::int64_t v)
{
    return static_cast<INT>(
        std::clamp<std::int64_t>(v, std::numeric_limits<INT>::min(), std::numeric_limits<INT>::max()));
}

std::unique_ptr<Gdiplus::Graphics> CanvasGraphics(Vcl::Graphics::TCanvas* pCanvas)
{
    Y_ASSERT(pCanvas);
    return std::unique_ptr<Gdiplus::Graphics>(new Gdiplus::Graphics(pCanvas->GetHandle()));
}

// One corner's arc in a square of side d whose left and top are given.
void AddCorner(Gdiplus::GraphicsPath& path, std::int64_t left, std::int64_t top, std::int64_t d, float start)
{
    // Left, top, width and height of the square as floats (64-bit arithmetic: no wrap at the extremes).
    path.AddArc(static_cast<float>(left), static_cast<float>(top), static_cast<float>(d), static_cast<float>(d), start,
                90.0f);
}
} // namespace

// Only solid brushes are handled; the gradient types throw. The caller owns the returned brush.
Gdiplus::Brush* YGDIPlusHelper::GetBrushFromFill(YFill const& fill)
{
    if (fill.GetBrushType() != Y_BRUSH_SOLID)
        Y_THROW("Unknown fill brush", fill.GetBrushType());
    auto const* pSolidBrush = dynamic_cast<YSolidBrush const*>(fill.GetBrush());
    Y_ASSERT(pSolidBrush);
    return pSolidBrush->m_Color.GetGDIPlusBrush();
}

// The pen takes just the colour and width; the stroke's transform and other values are not read.
// The caller must delete the pen.
Gdiplus::Pen* YGDIPlusHelper::GetPenFromStroke(YStroke const& stroke)
{
    if (stroke.GetBrushType() != Y_BRUSH_SOLID)
        Y_THROW("Unknown stroke brush", stroke.GetBrushType());
    auto const* pSolidBrush = dynamic_cast<YSolidBrush const*>(stroke.GetBrush());
    Y_ASSERT(pSolidBrush);
    YColor const& c = pSolidBrush->m_Color;
    // Gdiplus::Color takes alpha first, unlike the red-first order of ColorKey.
    return new Gdiplus::Pen(Gdiplus::Color(c.m_Alpha, c.m_Red, c.m_Green, c.m_Blue),
                            static_cast<Gdiplus::REAL>(stroke.m_Width));
}

void YGDIPlusHelper::DrawRect(TRect const& rect, YFill const& fill, YStroke const& stroke,
                              Vcl::Graphics::TCanvas* pCanvas)
{
    std::unique_ptr<Gdiplus::Graphics> graphics = CanvasGraphics(pCanvas);
    // Widening comes before the subtraction because Left -2000000000 and Right 2000000000 are
    // 4000000000 apart, more than 32 bits can hold with a sign.
    std::int64_t const w = static_cast<std::int64_t>(rect.Right) - rect.Left;
    std::int64_t const h = static_cast<std::int64_t>(rect.Bottom) - rect.Top;
    if (!fill.IsEmpty())
    {
        std::unique_ptr<Gdiplus::Brush> brush(GetBrushFromFill(fill));
        // FillRectangle stops short of the right and bottom edges while DrawRectangle draws on
        // them, hence the + 1. Left 10 and Right 20 fill columns 10 to 20, and the outline runs
        // along 10 and 20.
        graphics->FillRectangle(brush.get(), rect.Left, rect.Top, ToInt(w + 1), ToInt(h + 1));
    }
    // The outline is drawn second, or the fill would cover it.
    if (!stroke.IsEmpty())
    {
        std::unique_ptr<Gdiplus::Pen> pen(GetPenFromStroke(stroke));
        graphics->DrawRectangle(pen.get(), rect.Left, rect.Top, ToInt(w), ToInt(h));
    }
}

void YGDIPlusHelper::DrawRoundedRect(TRect const& rect, IRoundedRectProps const& props, Vcl::Graphics::TCanvas* pCanvas)
{
    // Radius 0 would give arcs without size, so the plain rectangle takes over; m_AntiAlias has no
    // effect on this route.
    if (props.m_Radius == 0)
    {
        DrawRect(rect, props.m_Fill, props.m_Stroke, pCanvas);
        return;
    }
    std::unique_ptr<Gdiplus::Graphics> graphics = CanvasGraphics(pCanvas);
    graphics->SetSmoothingMode(props.m_AntiAlias ? Gdiplus::SmoothingModeAntiAlias : Gdiplus::SmoothingModeNone);
    std::unique_ptr<Gdiplus::GraphicsPath> path(new Gdiplus::GraphicsPath(Gdiplus::FillModeAlternate));
    path->StartFigure();
    std::int64_t const d = 2 * static_cast<std::int64_t>(props.m_Radius);
    // GDI+ angles run clockwise from the x axis, and the corners go clockwise from the top left,
    // each sweeping 90 degrees. GDI+ joins each arc to the next with a straight line, which yields
    // the top, right and bottom sides. With Left 0, Right 100 and radius 8, d is 16 and the
    // top-right square starts at 84.
    AddCorner(*path, rect.Left, rect.Top, d, 180.0f);
    AddCorner(*path, rect.Right - d, rect.Top, d, 270.0f);
    AddCorner(*path, rect.Right - d, rect.Bottom - d, d, 0.0f);
    AddCorner(*path, rect.Left, rect.Bottom - d, d, 90.0f);
    // Closing the figure adds the left side, from the last arc back to the first.
    path->CloseAllFigures();
    if (!props.m_Fill.IsEmpty())
    {
        std::unique_ptr<Gdiplus::Brush> brush(GetBrushFromFill(props.m_Fill));
        graphics->FillPath(brush.get(), path.get());
    }
    if (!props.m_Stroke.IsEmpty())
    {
        std::unique_ptr<Gdiplus::Pen> pen(GetPenFromStroke(props.m_Stroke));
        graphics->DrawPath(pen.get(), path.get());
    }
}

Gdiplus::Bitmap* YGDIPlusHelper::ToGDIPlusBitmap(Vcl::Graphics::TBitmap* pBitmap)
{
    if (pBitmap == nullptr)
        return nullptr;
    BITMAP info;
    // GetObject returns the number of bytes it stored, so another number than the full structure
    // means that info can't be used.
    if (::GetObject(pBitmap->GetHandle(), sizeof(info), &info) != static_cast<int>(sizeof(info)))
        return nullptr;
    if (info.bmBitsPixel < 32)
        return new Gdiplus::Bitmap(pBitmap->GetHandle(), nullptr);

    // 32 bits: the rows are copied bottom-up to top-down and the fourth byte becomes alpha.
    if (info.bmBits == nullptr || info.bmWidth <= 0 || info.bmHeight <= 0 ||
        info.bmWidthBytes < static_cast<std::int64_t>(info.bmWidth) * 4)
        return nullptr;
    // From here on the unique_ptr frees the bitmap on each early return; the caller owns it only
    // after release.
    std::unique_ptr<Gdiplus::Bitmap> bitmap(
        new Gdiplus::Bitmap(info.bmWidth, info.bmHeight, Gdiplus::PixelFormat32bppARGB));
    if (bitmap->GetLastStatus() != Gdiplus::Ok)
        return nullptr;
    Gdiplus::Rect const all(0, 0, info.bmWidth, info.bmHeight);
    Gdiplus::BitmapData data;
    if (bitmap->LockBits(&all, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppARGB, &data) != Gdiplus::Ok)
        return nullptr;
    auto const* bits = static_cast<std::uint8_t const*>(info.bmBits);
    std::size_t const rowBytes = static_cast<std::size_t>(info.bmWidth) * 4;
    // With 3 rows, y = 0 copies source row 2 and y = 2 copies source row 0. Each side steps by its
    // own stride, and just the width * 4 pixel bytes are copied, not the padding.
    for (LONG y = 0; y < info.bmHeight; ++y)
        std::memcpy(static_cast<std::uint8_t*>(data.Scan0) + static_cast<std::ptrdiff_t>(y) * data.Stride,
                    bits +
                        static_cast<std::size_t>(info.bmHeight - 1 - y) * static_cast<std::size_t>(info.bmWidthBytes),
                    rowBytes);
    // The lock must end before the bitmap is handed out, since GDI+ can't draw or lock it again
    // until then.
    bitmap->UnlockBits(&data);
    return bitmap.release();
}
