// BMP reader of our own: core and info headers (12 to 124 bytes), 1/4/8-bit palettes, 16/24/32-bit
// pixels, BI_RGB and BI_BITFIELDS. Every header field is checked against the data before use.
#include "GdiplusInternal.h"

#include <climits>
#include <cstring>

namespace Gdiplus::detail
{
namespace
{
std::uint32_t U16(std::uint8_t const* p)
{
    return p[0] | (p[1] << 8);
}
std::uint32_t U32(std::uint8_t const* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// One channel mask: contiguous bits; shift and maximum.
struct IMask
{
    std::uint32_t mask = 0;
    unsigned shift = 0;
    std::uint32_t max = 0;

    bool Set(std::uint32_t m)
    {
        mask = m;
        if (m == 0)
            return true;
        shift = 0;
        while (((m >> shift) & 1u) == 0)
            ++shift;
        max = m >> shift;
        return (max & (max + 1)) == 0; // contiguous
    }
    std::uint8_t Get(std::uint32_t v) const
    {
        if (mask == 0)
            return 0;
        std::uint64_t const c = (v & mask) >> shift;
        return static_cast<std::uint8_t>((c * 255 + max / 2) / max);
    }
};

constexpr std::uint32_t kRGB = 0;
constexpr std::uint32_t kBitfields = 3;
} // namespace

Status DecodeBmp(std::uint8_t const* d, std::size_t size, IPixels& out)
{
    if (size < 26 || d[0] != 'B' || d[1] != 'M')
        return InvalidParameter;
    std::uint64_t const dataOffset = U32(d + 10);
    std::uint32_t const headerSize = U32(d + 14);
    if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
        headerSize != 124)
        return InvalidParameter;
    if (14ull + headerSize > size)
        return InvalidParameter;
    bool const core = headerSize == 12;
    std::uint8_t const* h = d + 14;

    std::int64_t width, height;
    std::uint32_t planes, bits, compression = kRGB, colorsUsed = 0;
    if (core)
    {
        width = U16(h + 4);
        height = U16(h + 6);
        planes = U16(h + 8);
        bits = U16(h + 10);
    }
    else
    {
        std::int32_t const w = static_cast<std::int32_t>(U32(h + 4));
        std::int32_t const hh = static_cast<std::int32_t>(U32(h + 8));
        if (hh == INT_MIN)
            return InvalidParameter;
        width = w;
        height = hh;
        planes = U16(h + 12);
        bits = U16(h + 14);
        compression = U32(h + 16);
        colorsUsed = U32(h + 32);
    }
    bool const topDown = height < 0;
    if (topDown)
    {
        if (core || (compression != kRGB && compression != kBitfields))
            return InvalidParameter;
        height = -height;
    }
    if (planes != 1 || width <= 0 || height <= 0)
        return InvalidParameter;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return InvalidParameter;
    if (core && (bits == 16 || bits == 32))
        return InvalidParameter;
    if (compression != kRGB && !(compression == kBitfields && (bits == 16 || bits == 32)))
        return InvalidParameter; // run-length and embedded JPEG/PNG data are not read

    // Channel masks
    IMask r, g, b, a;
    std::size_t afterHeader = 14 + headerSize;
    if (compression == kBitfields)
    {
        std::uint8_t const* m = h + 40;
        if (headerSize == 40)
        {
            if (afterHeader + 12 > size)
                return InvalidParameter;
            m = d + afterHeader;
            afterHeader += 12;
        }
        if (!r.Set(U32(m)) || !g.Set(U32(m + 4)) || !b.Set(U32(m + 8)))
            return InvalidParameter;
        if (headerSize >= 56 && !a.Set(U32(m + 12)))
            return InvalidParameter;
        if (r.mask == 0 || g.mask == 0 || b.mask == 0 || (r.mask & g.mask) || (r.mask & b.mask) || (g.mask & b.mask))
            return InvalidParameter;
        if (bits == 16 && ((r.mask | g.mask | b.mask | a.mask) > 0xFFFFu))
            return InvalidParameter;
    }
    else if (bits == 16)
    {
        r.Set(0x7C00);
        g.Set(0x03E0);
        b.Set(0x001F);
    }

    if (dataOffset < afterHeader || dataOffset > size)
        return InvalidParameter;

    // Palette
    std::vector<ARGB> palette;
    if (bits <= 8)
    {
        std::uint32_t const maxColours = 1u << bits;
        if (colorsUsed > maxColours)
            return InvalidParameter;
        std::uint32_t const count = colorsUsed != 0 ? colorsUsed : maxColours;
        std::size_t const entry = core ? 3 : 4;
        if (afterHeader + static_cast<std::uint64_t>(count) * entry > dataOffset)
            return InvalidParameter;
        palette.assign(256, 0xFF000000u);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            std::uint8_t const* p = d + afterHeader + i * entry;
            palette[i] = Color::MakeARGB(255, p[2], p[1], p[0]);
        }
    }

    // An optional palette of deeper images must still lie before the pixels.
    if (bits > 8 && (colorsUsed > 256 || afterHeader + static_cast<std::uint64_t>(colorsUsed) * 4 > dataOffset))
        return InvalidParameter;
    std::uint64_t const rowBytes = ((static_cast<std::uint64_t>(width) * bits + 31) / 32) * 4;
    if (rowBytes * static_cast<std::uint64_t>(height) > size - dataOffset)
        return InvalidParameter;

    PixelFormat format = PixelFormat24bppRGB;
    if (bits <= 8)
        format = PixelFormat8bppIndexed;
    else if (bits == 16 && compression == kRGB)
        format = PixelFormat16bppRGB555;
    else if (bits == 16 && r.mask == 0xF800 && g.mask == 0x07E0 && b.mask == 0x001F && a.mask == 0)
        format = PixelFormat16bppRGB565;
    else if (bits == 32 && compression == kRGB)
        format = PixelFormat32bppRGB;
    else if (bits == 16 || bits == 32)
        format = a.mask != 0 ? PixelFormat32bppARGB : PixelFormat32bppRGB;

    if (!SizeAllowed(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), format))
        return OutOfMemory;
    Status const s = Allocate(out, static_cast<UINT>(width), static_cast<UINT>(height), format);
    if (s != Ok)
        return s;
    out.palette = palette;

    UINT const w = out.width;
    std::size_t const outRowBytes = static_cast<std::size_t>(StrideOf(format, w));
    std::vector<ARGB> argb;
    for (UINT y = 0; y < out.height; ++y)
    {
        std::uint8_t const* in = d + dataOffset + rowBytes * (topDown ? y : out.height - 1 - y);
        std::uint8_t* o = out.Row(y);
        if (bits <= 8)
        {
            unsigned const perByte = 8 / bits;
            for (UINT x = 0; x < w; ++x)
            {
                std::uint8_t const byte = in[x / perByte];
                unsigned const shift = 8 - bits * (x % perByte + 1);
                o[x] = static_cast<std::uint8_t>((byte >> shift) & ((1u << bits) - 1));
            }
        }
        else if (format == PixelFormat24bppRGB || format == PixelFormat16bppRGB555 ||
                 format == PixelFormat16bppRGB565 || (format == PixelFormat32bppRGB && compression == kRGB))
        {
            std::memcpy(o, in, std::min<std::size_t>(outRowBytes, static_cast<std::size_t>(rowBytes)));
        }
        else
        {
            argb.resize(w);
            for (UINT x = 0; x < w; ++x)
            {
                std::uint32_t const v = bits == 16 ? U16(in + 2 * x) : U32(in + 4 * x);
                argb[x] = Color::MakeARGB(a.mask != 0 ? a.Get(v) : 255, r.Get(v), g.Get(v), b.Get(v));
            }
            EncodeRow(format, argb.data(), w, o);
        }
    }
    return Ok;
}
} // namespace Gdiplus::detail
