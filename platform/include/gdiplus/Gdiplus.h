// GDI+ subset over our own pixel memory: start-up, bitmaps with lock and unlock, drawing with the
// interpolation modes the library asks for, PNG and GIF through libpng and giflib, BMP of our own.
#pragma once

#include "com/ObjIdl.h"
#include "com/Unknwn.h"
#include "gdiplus/GdiplusTypes.h"
#include "win32/Gdi.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Gdiplus
{
struct GdiplusStartupInput
{
    std::uint32_t GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
};

struct GdiplusStartupOutput
{
    void* NotificationHook = nullptr;
    void* NotificationUnhook = nullptr;
};

// Version 1 only; output must be null unless the background thread is suppressed.
Status GdiplusStartup(ULONG_PTR* token, GdiplusStartupInput const* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

void* GdipAlloc(std::size_t size);
void GdipFree(void* ptr);

// Objects handed out by GDI+ live in GDI+'s own allocator.
class GdiplusBase
{
public:
    static void* operator new(std::size_t size);
    static void operator delete(void* ptr);
    static void* operator new[](std::size_t size);
    static void operator delete[](void* ptr);
};

struct BitmapData
{
    UINT Width = 0;
    UINT Height = 0;
    INT Stride = 0;
    Gdiplus::PixelFormat PixelFormat = 0;
    void* Scan0 = nullptr;
    UINT_PTR Reserved = 0;
};

enum EncoderParameterValueType : ULONG
{
    EncoderParameterValueTypeByte = 1,
    EncoderParameterValueTypeASCII = 2,
    EncoderParameterValueTypeShort = 3,
    EncoderParameterValueTypeLong = 4,
};

struct EncoderParameter
{
    GUID Guid;
    ULONG NumberOfValues;
    ULONG Type;
    void* Value;
};

struct EncoderParameters
{
    UINT Count;
    EncoderParameter Parameter[1];
};

constexpr GUID EncoderCompression = {0xE09D739D, 0xCCD4, 0x44EE, {0x8E, 0xBA, 0x3F, 0xBF, 0x8B, 0xE4, 0xFC, 0x58}};

struct ImageCodecInfo
{
    CLSID Clsid;
    GUID FormatID;
    WCHAR const* CodecName;
    WCHAR const* DllName;
    WCHAR const* FormatDescription;
    WCHAR const* FilenameExtension;
    WCHAR const* MimeType;
    DWORD Flags;
    DWORD Version;
    DWORD SigCount;
    DWORD SigSize;
    BYTE const* SigPattern;
    BYTE const* SigMask;
};

Status GetImageEncodersSize(UINT* numEncoders, UINT* size);
Status GetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders);

namespace detail
{
struct IPixels;
}

class Image : public GdiplusBase
{
public:
    virtual ~Image();
    Image(Image const&) = delete;
    Image& operator=(Image const&) = delete;

    // The status of the last failed call; reading it resets it to Ok.
    Status GetLastStatus() const;
    PixelFormat GetPixelFormat();
    UINT GetWidth();
    UINT GetHeight();
    // Encodes into the stream (PNG is the one encoder).
    Status Save(IStream* stream, CLSID const* clsidEncoder, EncoderParameters const* params = nullptr);

protected:
    Image();
    Status SetStatus(Status status) const;

    std::unique_ptr<detail::IPixels> m_Pixels;
    mutable Status m_LastStatus = Ok;

    friend class Graphics;
};

class Bitmap : public Image
{
public:
    // A new bitmap with memory of its own, cleared to zero.
    Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
    // Over the caller's scan memory when scan0 is given (not copied), else memory of its own.
    Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0);
    // Decodes PNG, GIF (first frame) or BMP from the whole remaining stream.
    Bitmap(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    Bitmap(WCHAR const* filename, BOOL useEmbeddedColorManagement = FALSE);
    // A copy of a 24- or 32-bit device-independent bitmap (24bppRGB or 32bppRGB); the palette is not used.
    Bitmap(HBITMAP hbm, HPALETTE hpal);

    static Bitmap* FromStream(IStream* stream, BOOL useEmbeddedColorManagement = FALSE);
    static Bitmap* FromHBITMAP(HBITMAP hbm, HPALETTE hpal);

    Status LockBits(Rect const* rect, UINT flags, PixelFormat format, BitmapData* lockedBitmapData);
    Status UnlockBits(BitmapData* lockedBitmapData);

private:
    void DecodeBytes(std::vector<std::uint8_t> const& bytes);
};

class ImageAttributes : public GdiplusBase
{
public:
    Status SetWrapMode(WrapMode wrap, Color const& color = Color(), BOOL clamp = FALSE);
    WrapMode GetWrapMode() const { return m_Wrap; }

private:
    WrapMode m_Wrap = WrapModeClamp;
    Color m_Color;
};

class Brush : public GdiplusBase
{
public:
    virtual ~Brush() = default;
    Status GetLastStatus() const { return Ok; }
};

class SolidBrush : public Brush
{
public:
    explicit SolidBrush(Color const& color) : m_Color(color) {}
    Status GetColor(Color* color) const;
    Color const& GetColorRef() const { return m_Color; }

private:
    Color m_Color;
};

class Pen : public GdiplusBase
{
public:
    Pen(Color const& color, REAL width = 1.0f) : m_Color(color), m_Width(width) {}
    Status GetColor(Color* color) const;
    REAL GetWidth() const { return m_Width; }

private:
    Color m_Color;
    REAL m_Width;
};

// Figures of lines and elliptic arcs, flattened to polylines as they are added.
class GraphicsPath : public GdiplusBase
{
public:
    struct IFigure
    {
        std::vector<PointF> points;
        bool closed = false;
    };

    explicit GraphicsPath(FillMode fillMode = FillModeAlternate) : m_FillMode(fillMode) {}

    Status StartFigure();
    Status CloseFigure();
    Status CloseAllFigures();
    // Angles in degrees, clockwise from the positive x axis; the arc joins the figure's last point by a line.
    Status AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
    Status AddArc(RectF const& rect, REAL startAngle, REAL sweepAngle);
    Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
    FillMode GetFillMode() const { return m_FillMode; }
    INT GetPointCount() const;
    Status GetLastStatus() const { return Ok; }
    std::vector<IFigure> const& GetFigures() const { return m_Figures; }

private:
    IFigure& Current();

    FillMode m_FillMode;
    std::vector<IFigure> m_Figures;
    bool m_StartNew = true;
};

using DrawImageAbort = BOOL (*)(void*);

class Graphics : public GdiplusBase
{
public:
    explicit Graphics(Image* image);
    // Draws on the bitmap selected into the memory context.
    explicit Graphics(HDC hdc);
    ~Graphics();
    Graphics(Graphics const&) = delete;
    Graphics& operator=(Graphics const&) = delete;
    static Graphics* FromImage(Image* image);
    static Graphics* FromHDC(HDC hdc);

    Status GetLastStatus() const;
    Status SetInterpolationMode(InterpolationMode mode);
    InterpolationMode GetInterpolationMode() const { return m_Interpolation; }
    Status SetSmoothingMode(SmoothingMode mode);
    SmoothingMode GetSmoothingMode() const { return m_Smoothing; }

    // Resamples the source rectangle onto the destination rectangle with the interpolation mode; the
    // attributes' wrap mode decides the pixels beyond the source edges (TileFlipXY mirrors them).
    Status DrawImage(Image* image, Rect const& destRect, INT srcx, INT srcy, INT srcwidth, INT srcheight, Unit srcUnit,
                     ImageAttributes const* imageAttributes = nullptr, DrawImageAbort callback = nullptr,
                     void* callbackData = nullptr);
    Status FillRectangle(Brush const* brush, INT x, INT y, INT width, INT height);
    Status FillRectangle(Brush const* brush, Rect const& rect);
    Status DrawRectangle(Pen const* pen, INT x, INT y, INT width, INT height);
    Status DrawRectangle(Pen const* pen, Rect const& rect);
    // Pixel centres lie at integer coordinates; with SmoothingModeAntiAlias edges are covered by 4 x 4 samples.
    Status FillPath(Brush const* brush, GraphicsPath const* path);
    Status DrawPath(Pen const* pen, GraphicsPath const* path);

private:
    Status SetStatus(Status status) const;
    Bitmap* Target() const;

    Image* m_Image = nullptr;
    Image* m_DcTarget = nullptr; // owned: the view of a context's bitmap
    InterpolationMode m_Interpolation = InterpolationModeBilinear;
    SmoothingMode m_Smoothing = SmoothingModeNone;
    mutable Status m_LastStatus = Ok;
};
} // namespace Gdiplus

// Flat functions the library names.
Gdiplus::Status GdipGetImagePixelFormat(Gdiplus::Image* image, Gdiplus::PixelFormat* format);
