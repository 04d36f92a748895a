/*
 * Keeps a bitmap's pixels in a bottom-up DIB section and paints on them in software. A new size or
 * a changed format discards the section and builds another, so earlier pixels are lost. The canvas
 * holds no pixels itself: each drawing call looks up its owner's current section and does nothing
 * when there is none. Text goes to vcl_text with a pixel size derived from the font.
 */
#include "vcl/Graphics.h"

#include "TextRaster.h"

#include <algorithm>
#include <cstring>

namespace Vcl::Graphics
{
namespace
{
int PixelSizeOf(TFont const& font)
{
    // A height of -16 gives 16 pixels, 16 gives 14, and 0 is raised to 1 by the clamp.
    int const h = font.GetHeight();
    // A positive height is the cell height: the character height is about 7/8 of it.
    long const px = h < 0 ? -static_cast<long>(h) : static_cast<long>(h) * 7 / 8;
    return static_cast<int>(std::clamp<long>(px, 1, vcl_text::kMaxPixelSize));
}

bool SectionOf(HBITMAP handle, BITMAP& info)
{
    // A bitmap that reports no memory bits is refused too, because the callers write to the pixels
    // directly.
    return handle != nullptr && ::GetObjectW(handle, sizeof(info), &info) == static_cast<int>(sizeof(info)) &&
           info.bmBits != nullptr;
}
} // namespace

// ---- TBitmap ----
TBitmap::TBitmap() : m_Canvas(*this) {}

TBitmap::~TBitmap()
{
    Release();
}

// The DC goes first, so the bitmap is no longer selected anywhere when it is deleted. Clearing
// both fields makes a second call harmless.
void TBitmap::Release()
{
    if (m_DC != nullptr)
    {
        ::SelectObject(m_DC, nullptr);
        ::DeleteDC(m_DC);
        m_DC = nullptr;
    }
    if (m_Handle != nullptr)
    {
        ::DeleteObject(m_Handle);
        m_Handle = nullptr;
    }
}

void TBitmap::SetSize(int width, int height)
{
    if (width < 0 || height < 0)
        throw EInvalidGraphic(L"Invalid bitmap size");
    m_Width = width;
    m_Height = height;
    Recreate();
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    // Formats other than pf24bit and pfDevice are stored as pf32bit. Comparing the stored form
    // means that asking again for an equivalent format keeps the pixels.
    TPixelFormat const kept = format == pf24bit ? pf24bit : (format == pfDevice ? pfDevice : pf32bit);
    if (kept == m_Format)
        return;
    m_Format = kept;
    Recreate();
}

void TBitmap::Recreate()
{
    Release();
    // A bitmap with a zero side keeps its dimensions but has no section, which is a valid state
    // and not an error.
    if (m_Width == 0 || m_Height == 0)
        return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = m_Width;
    // A positive height makes the section bottom-up; the row arithmetic in ScanLine depends on it.
    info.bmiHeader.biHeight = m_Height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = m_Format == pf24bit ? 24 : 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    m_Handle = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (m_Handle == nullptr)
    {
        // The size is reset before the throw so that the object does not claim pixels it lacks.
        m_Width = m_Height = 0;
        throw EInvalidGraphic(L"Out of system resources");
    }
}

HDC TBitmap::GetDC()
{
    if (m_Handle == nullptr)
        return nullptr;
    if (m_DC == nullptr)
    {
        m_DC = ::CreateCompatibleDC(nullptr);
        ::SelectObject(m_DC, m_Handle);
    }
    return m_DC;
}

void* TBitmap::ScanLine(int y)
{
    BITMAP info;
    if (y < 0 || y >= m_Height || !SectionOf(m_Handle, info))
        return nullptr;
    // Rows are stored last one first: with a height of 10, y = 0 is stored row 9.
    return static_cast<BYTE*>(info.bmBits) +
           static_cast<std::size_t>(info.bmHeight - 1 - y) * static_cast<std::size_t>(info.bmWidthBytes);
}

// ---- TCanvas ----
HDC TCanvas::GetHandle()
{
    return m_Owner.GetDC();
}

int TCanvas::TextWidth(UnicodeString const& text)
{
    return TextExtent(text).cx;
}

TSize TCanvas::TextExtent(UnicodeString const& text)
{
    return vcl_text::Measure(text.ToWString(), PixelSizeOf(m_Font), m_Font.GetStyle().Contains(fsBold));
}

void TCanvas::TextOut(int x, int y, UnicodeString const& text)
{
    BITMAP info;
    if (!SectionOf(m_Owner.GetHandle(), info))
        return;
    // The background is filled before the glyphs, since their edges blend with what is already
    // there.
    if (m_Brush.GetStyle() != bsClear)
    {
        TSize const extent = TextExtent(text);
        FillRect(TRect(x, y, static_cast<std::int32_t>(std::min<long>(static_cast<long>(x) + extent.cx, 0x7FFFFFFF)),
                       static_cast<std::int32_t>(std::min<long>(static_cast<long>(y) + extent.cy, 0x7FFFFFFF))));
    }
    vcl_text::Draw(info, x, y, text.ToWString(), PixelSizeOf(m_Font), m_Font.GetStyle().Contains(fsBold),
                   m_Font.GetColor());
}

void TCanvas::FillRect(TRect const& rect)
{
    BITMAP info;
    if (m_Brush.GetStyle() == bsClear || !SectionOf(m_Owner.GetHandle(), info))
        return;
    // Clipping to the section keeps the writes below in bounds; the right and bottom edges are
    // exclusive.
    int const x0 = std::max(0, rect.Left), x1 = std::min(info.bmWidth, rect.Right);
    int const y0 = std::max(0, rect.Top), y1 = std::min(info.bmHeight, rect.Bottom);
    auto const c = static_cast<unsigned>(m_Brush.GetColor());
    // The colour has red in its low byte while the section stores blue first, so the bytes are
    // swapped. The fourth one is written only for 32-bit pixels.
    BYTE const bgr[4] = {static_cast<BYTE>(c >> 16), static_cast<BYTE>(c >> 8), static_cast<BYTE>(c), 0};
    int const bpp = info.bmBitsPixel / 8;
    for (int y = y0; y < y1; ++y)
    {
        auto* row = static_cast<BYTE*>(m_Owner.ScanLine(y));
        for (int x = x0; x < x1; ++x)
            std::memcpy(row + static_cast<std::size_t>(x) * bpp, bgr, static_cast<std::size_t>(bpp));
    }
}

TColor TCanvas::GetPixel(int x, int y)
{
    auto const* row = static_cast<BYTE const*>(m_Owner.ScanLine(y));
    // No colour read below can be -1, as it fills only the low 24 bits.
    if (row == nullptr || x < 0 || x >= m_Owner.GetWidth())
        return -1;
    int const bpp = m_Owner.GetPixelFormat() == pf24bit ? 3 : 4;
    BYTE const* p = row + static_cast<std::size_t>(x) * bpp;
    return static_cast<TColor>(p[2] | (p[1] << 8) | (p[0] << 16));
}
} // namespace Vcl::Graphics
