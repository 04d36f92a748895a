// GDI+ value types, status codes, pixel formats and modes, numbered as GDI+ numbers them.
#pragma once

#include "win32/WinTypes.h"

#include <cstdint>

namespace Gdiplus
{
// Supplies the small value types that the drawing classes exchange: status results, pixel formats
// that carry their own bit depth, mode numbers, integer and float geometry, a packed colour and an
// affine matrix. The geometry types store whatever they are given, so negative or empty sizes are
// kept as they are. Colour channels are packed once on construction and unpacked by shifts on each
// read. Nothing here shares state between objects.
enum Status : std::int32_t
{
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};

using ARGB = std::uint32_t;
using REAL = float;
using PixelFormat = INT;

// Each value packs several facts: the low byte tells the formats apart, bits 8..15 hold the depth,
// and the bits above hold flags. PixelFormat32bppARGB, 0x26200A, has low byte 0x0A and depth 0x20,
// which is 32.
constexpr PixelFormat PixelFormatUndefined = 0;
constexpr PixelFormat PixelFormat1bppIndexed = 0x30101;
constexpr PixelFormat PixelFormat4bppIndexed = 0x30402;
constexpr PixelFormat PixelFormat8bppIndexed = 0x30803;
constexpr PixelFormat PixelFormat16bppGrayScale = 0x101004;
constexpr PixelFormat PixelFormat16bppRGB555 = 0x21005;
constexpr PixelFormat PixelFormat16bppRGB565 = 0x21006;
constexpr PixelFormat PixelFormat16bppARGB1555 = 0x61007;
constexpr PixelFormat PixelFormat24bppRGB = 0x21808;
constexpr PixelFormat PixelFormat32bppRGB = 0x22009;
constexpr PixelFormat PixelFormat32bppARGB = 0x26200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0xE200B;
constexpr PixelFormat PixelFormat48bppRGB = 0x10300C;
constexpr PixelFormat PixelFormat64bppARGB = 0x34400D;
constexpr PixelFormat PixelFormat64bppPARGB = 0x1A400E;

// Bits per pixel held in bits 8..15 of a pixel format.
inline UINT GetPixelFormatSize(PixelFormat format)
{
    // The mask drops the flags that the shift leaves above the depth: 0x21808 becomes 0x218, then
    // 0x18, which is 24. PixelFormatUndefined gives 0, so check before dividing by the result.
    return (static_cast<UINT>(format) >> 8) & 0xFF;
}

enum InterpolationMode : std::int32_t
{
    InterpolationModeInvalid = -1,
    InterpolationModeDefault = 0,
    InterpolationModeLowQuality = 1,
    InterpolationModeHighQuality = 2,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7,
};

enum Unit : std::int32_t
{
    UnitWorld = 0,
    UnitDisplay = 1,
    UnitPixel = 2,
};

// The values are separate bits, so they combine in one flags argument: read and write together are
// 3.
enum ImageLockMode : UINT
{
    ImageLockModeRead = 1,
    ImageLockModeWrite = 2,
    ImageLockModeUserInputBuf = 4,
};

enum WrapMode : std::int32_t
{
    WrapModeTile = 0,
    WrapModeTileFlipX = 1,
    WrapModeTileFlipY = 2,
    // Equals WrapModeTileFlipX | WrapModeTileFlipY (1 | 2), so bit 0 mirrors in x and bit 1 in y.
    WrapModeTileFlipXY = 3,
    WrapModeClamp = 4,
};

enum SmoothingMode : std::int32_t
{
    SmoothingModeInvalid = -1,
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
};

enum FillMode : std::int32_t
{
    FillModeAlternate = 0,
    FillModeWinding = 1,
};

struct Point
{
    INT X = 0;
    INT Y = 0;
    Point() = default;
    Point(INT x, INT y) : X(x), Y(y) {}
};

struct PointF
{
    REAL X = 0;
    REAL Y = 0;
    PointF() = default;
    PointF(REAL x, REAL y) : X(x), Y(y) {}
};

struct Size
{
    INT Width = 0;
    INT Height = 0;
    Size() = default;
    Size(INT w, INT h) : Width(w), Height(h) {}
};

struct SizeF
{
    REAL Width = 0;
    REAL Height = 0;
    SizeF() = default;
    SizeF(REAL w, REAL h) : Width(w), Height(h) {}
};

struct Rect
{
    INT X = 0;
    INT Y = 0;
    INT Width = 0;
    INT Height = 0;
    Rect() = default;
    Rect(INT x, INT y, INT w, INT h) : X(x), Y(y), Width(w), Height(h) {}
};

struct RectF
{
    REAL X = 0;
    REAL Y = 0;
    REAL Width = 0;
    REAL Height = 0;
    RectF() = default;
    RectF(REAL x, REAL y, REAL w, REAL h) : X(x), Y(y), Width(w), Height(h) {}
};

class Color
{
public:
    Color() = default;
    // Alpha comes first here, while the three-byte form starts with red and is opaque.
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : m_Argb(MakeARGB(a, r, g, b)) {}
    Color(BYTE r, BYTE g, BYTE b) : m_Argb(MakeARGB(255, r, g, b)) {}
    // Explicit, so a plain integer does not silently turn into a colour.
    explicit Color(ARGB argb) : m_Argb(argb) {}

    ARGB GetValue() const { return m_Argb; }
    // The narrowing cast keeps only the low eight bits after the shift: 0x80FF4020 yields A 0x80,
    // R 0xFF, G 0x40 and B 0x20.
    BYTE GetA() const { return static_cast<BYTE>(m_Argb >> 24); }
    BYTE GetR() const { return static_cast<BYTE>(m_Argb >> 16); }
    BYTE GetG() const { return static_cast<BYTE>(m_Argb >> 8); }
    BYTE GetB() const { return static_cast<BYTE>(m_Argb); }

    static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b)
    {
        // Each channel is widened before shifting, since a BYTE would promote to signed int and an
        // alpha of 128 or more would reach the sign bit.
        return (static_cast<ARGB>(a) << 24) | (static_cast<ARGB>(r) << 16) | (static_cast<ARGB>(g) << 8) | b;
    }

private:
    // Opaque black, not transparent, for a default-constructed colour.
    ARGB m_Argb = 0xFF000000u;
};

// Affine matrix of six elements (m11, m12, m21, m22, dx, dy).
class Matrix
{
public:
    Matrix() = default;
    Matrix(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) : m_E{m11, m12, m21, m22, dx, dy} {}

    Status SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy)
    {
        m_E[0] = m11;
        m_E[1] = m12;
        m_E[2] = m21;
        m_E[3] = m22;
        m_E[4] = dx;
        m_E[5] = dy;
        return Ok;
    }
    // The caller provides room for six values, filled in the order SetElements takes them.
    Status GetElements(REAL* out) const
    {
        if (out == nullptr)
            return InvalidParameter;
        for (int i = 0; i < 6; ++i)
            out[i] = m_E[i];
        return Ok;
    }
    BOOL IsIdentity() const
    {
        // Compares exactly, so a matrix that rounding has left at 0.9999999 does not count as
        // identity.
        return m_E[0] == 1 && m_E[1] == 0 && m_E[2] == 0 && m_E[3] == 1 && m_E[4] == 0 && m_E[5] == 0;
    }

private:
    REAL m_E[6] = {1, 0, 0, 1, 0, 0};
};
} // namespace Gdiplus
