// Bridge between the library's pixel buffers and GDI+ bitmaps: start-up, status names, buffer and
// bitmap conversions, PNG encoding into a buffer.
#pragma once

#include "YGfx/YFillAndStroke.h"
#include "gdiplus/Gdiplus.h"
#include "vcl/Graphics.h"

#include <string>

class YBuffer;
struct YPixelBuffer;

class YGDIPlusHelper
{
public:
    // Settings of a rounded rectangle: a default fill (opaque black), an empty stroke, radius 5, anti-aliased.
    class IRoundedRectProps
    {
    public:
        virtual ~IRoundedRectProps() = default;

        YFill m_Fill;
        YStroke m_Stroke;
        std::int32_t m_Radius = 5;
        bool m_AntiAlias = true;
    };

    // Starts GDI+ (version 1); the token, or 0 after a logged failure.
    static ULONG_PTR Initialize();
    static void Release(ULONG_PTR token);
    static std::string StatusToStr(Gdiplus::Status status);

    // A new bitmap (the caller deletes it) holding the buffer's rows, or null after a logged failure.
    // Formats other than 11, 12, 15, 18 and 19 throw "Unknown or unsupported format".
    static Gdiplus::Bitmap* FromPixels(YPixelBuffer const& buffer);
    // Sizes the buffer from the bitmap, allocates it (or lets its handler do it) and copies the rows in.
    static bool ToPixels(Gdiplus::Bitmap* pBitmap, YPixelBuffer& buffer);
    // PNG into the buffer at its position, with the compression value as the encoder parameter.
    static bool ToPNG(Gdiplus::Bitmap* pBitmap, unsigned int compression, YBuffer& out);
    static bool GetEncoderClsid(std::wstring const& mimeType, CLSID* pClsid);
    // A new bitmap (the caller deletes it) with the VCL bitmap's pixels, or null for null or an unreadable bitmap.
    static Gdiplus::Bitmap* ToGDIPlusBitmap(Vcl::Graphics::TBitmap* pBitmap);

    // Fills columns Left..Right and rows Top..Bottom and outlines along those outer columns and rows.
    // Only solid brushes are drawn: gradients throw "Unknown fill brush" / "Unknown stroke brush".
    static void DrawRect(TRect const& rect, YFill const& fill, YStroke const& stroke, Vcl::Graphics::TCanvas* pCanvas);
    static void DrawRoundedRect(TRect const& rect, IRoundedRectProps const& props, Vcl::Graphics::TCanvas* pCanvas);
    // New GDI+ objects that the caller deletes.
    static Gdiplus::Brush* GetBrushFromFill(YFill const& fill);
    static Gdiplus::Pen* GetPenFromStroke(YStroke const& stroke);
};
