// VCL graphics subset: a bitmap over a device-independent section, its canvas, font and brush.
#pragma once

#include "vcl/Exception.h"
#include "vcl/Types.h"
#include "vcl/UnicodeString.h"
#include "win32/Gdi.h"

#include <cstdint>
#include <string>

namespace Vcl::Graphics
{
class EInvalidGraphic : public Exception
{
public:
    using Exception::Exception;
};

// 0x00BBGGRR
using TColor = std::int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clBlue = 0xFF0000;

enum TPixelFormat
{
    pfDevice,
    pf1bit,
    pf4bit,
    pf8bit,
    pf15bit,
    pf16bit,
    pf24bit,
    pf32bit,
    pfCustom
};

enum TBrushStyle
{
    bsSolid,
    bsClear,
    bsHorizontal,
    bsVertical,
    bsFDiagonal,
    bsBDiagonal,
    bsCross,
    bsDiagCross
};

enum TFontStyle
{
    fsBold,
    fsItalic,
    fsUnderline,
    fsStrikeOut
};

class TFontStyles
{
public:
    TFontStyles() = default;
    TFontStyles& operator<<(TFontStyle style)
    {
        m_Bits |= 1u << style;
        return *this;
    }
    TFontStyles& operator>>(TFontStyle style)
    {
        m_Bits &= ~(1u << style);
        return *this;
    }
    bool Contains(TFontStyle style) const { return (m_Bits & (1u << style)) != 0; }
    bool operator==(TFontStyles const& o) const { return m_Bits == o.m_Bits; }
    bool operator!=(TFontStyles const& o) const { return m_Bits != o.m_Bits; }

private:
    unsigned m_Bits = 0;
};

class TFont
{
public:
    TColor GetColor() const { return m_Color; }
    void SetColor(TColor color) { m_Color = color; }
    // Negative: the character height in pixels; positive: the cell height.
    int GetHeight() const { return m_Height; }
    void SetHeight(int height) { m_Height = height; }
    TFontStyles GetStyle() const { return m_Style; }
    void SetStyle(TFontStyles style) { m_Style = style; }

private:
    TColor m_Color = clBlack;
    int m_Height = -11;
    TFontStyles m_Style;
};

class TBrush
{
public:
    TBrushStyle GetStyle() const { return m_Style; }
    void SetStyle(TBrushStyle style) { m_Style = style; }
    TColor GetColor() const { return m_Color; }
    void SetColor(TColor color) { m_Color = color; }

private:
    TBrushStyle m_Style = bsSolid;
    TColor m_Color = clWhite;
};

class TBitmap;

class TCanvas
{
public:
    explicit TCanvas(TBitmap& owner) : m_Owner(owner) {}
    TCanvas(TCanvas const&) = delete;
    TCanvas& operator=(TCanvas const&) = delete;

    // The memory context with the owner's bitmap selected.
    HDC GetHandle();
    TBrush* GetBrush() { return &m_Brush; }
    TFont* GetFont() { return &m_Font; }

    int TextWidth(UnicodeString const& text);
    TSize TextExtent(UnicodeString const& text);
    // Writes the text with its cell's top-left corner at (x, y); a solid brush fills the cell first.
    void TextOut(int x, int y, UnicodeString const& text);
    // Fills columns Left..Right-1 and rows Top..Bottom-1 with the brush colour (a clear brush paints nothing).
    void FillRect(TRect const& rect);
    TColor GetPixel(int x, int y);

private:
    TBitmap& m_Owner;
    TBrush m_Brush;
    TFont m_Font;
};

class TBitmap
{
public:
    TBitmap();
    ~TBitmap();
    TBitmap(TBitmap const&) = delete;
    TBitmap& operator=(TBitmap const&) = delete;

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    void SetWidth(int width) { SetSize(width, m_Height); }
    void SetHeight(int height) { SetSize(m_Width, height); }
    // A new cleared section of the size (none while a side is 0); throws EInvalidGraphic when refused.
    void SetSize(int width, int height);
    // pfDevice is 32 bits; only 24- and 32-bit formats are kept, others count as pf32bit.
    TPixelFormat GetPixelFormat() const { return m_Format; }
    void SetPixelFormat(TPixelFormat format);

    TCanvas* GetCanvas() { return &m_Canvas; }
    HBITMAP GetHandle() const { return m_Handle; }
    HDC GetDC();
    // Row y, counted from the top; null outside the bitmap.
    void* ScanLine(int y);

private:
    void Recreate();
    void Release();

    int m_Width = 0;
    int m_Height = 0;
    TPixelFormat m_Format = pfDevice;
    HBITMAP m_Handle = nullptr;
    HDC m_DC = nullptr;
    TCanvas m_Canvas;
};
} // namespace Vcl::Graphics
