// Pixel store behind a GDI+ image, format conversion rows, codecs and the resampler of the stand-in.
#pragma once

#include "gdiplus/Gdiplus.h"

#include <cstdint>
#include <vector>

namespace Gdiplus::detail
{
// The pixels of one image: rows top-down, own memory or the caller's scan memory.
struct IPixels
{
    UINT width = 0;
    UINT height = 0;
    PixelFormat format = PixelFormatUndefined;
    INT stride = 0;
    std::vector<std::uint8_t> own;
    std::uint8_t* data = nullptr;
    std::vector<ARGB> palette;

    bool locked = false;
    UINT lockFlags = 0;
    Rect lockRect;
    PixelFormat lockFormat = PixelFormatUndefined;
    bool lockDirect = false;
    std::vector<std::uint8_t> lockBuffer;

    std::uint8_t* Row(UINT y) const { return data + static_cast<std::ptrdiff_t>(y) * stride; }
};

// Formats whose pixels can be read; those that can also be written exclude the indexed ones.
bool CanRead(PixelFormat format);
bool CanWrite(PixelFormat format);
// Bytes of a row of count pixels padded to four bytes; 0 when too large.
std::uint64_t StrideOf(PixelFormat format, std::uint64_t width);
// True when the size passes the image caps.
bool SizeAllowed(std::uint64_t width, std::uint64_t height, PixelFormat format);

// count pixels of a row in the format to straight ARGB, and back.
void DecodeRow(PixelFormat format, std::uint8_t const* in, UINT count, std::vector<ARGB> const& palette, ARGB* out);
void EncodeRow(PixelFormat format, ARGB const* in, UINT count, std::uint8_t* out);

// A fresh zeroed store; false (OutOfMemory/InvalidParameter in status) when refused.
Status Allocate(IPixels& pixels, UINT width, UINT height, PixelFormat format);

// Paints the colour over count pixels of row y from x0 (source over); coverage 0..255 per pixel, null for full.
void BlendSpan(IPixels& px, UINT y, UINT x0, UINT count, ARGB color, std::uint8_t const* coverage);

// Fills the figures (each closed for filling) by the fill mode, or strokes them with a pen of the width.
void FillFigures(IPixels& px, std::vector<GraphicsPath::IFigure> const& figures, FillMode mode, bool antiAlias,
                 ARGB color);
void StrokeFigures(IPixels& px, std::vector<GraphicsPath::IFigure> const& figures, REAL width, bool antiAlias,
                   ARGB color);

// Codecs. Decoders check the image caps before allocating and answer a status.
Status DecodePng(std::uint8_t const* data, std::size_t size, IPixels& out);
Status DecodeGif(std::uint8_t const* data, std::size_t size, IPixels& out);
Status DecodeBmp(std::uint8_t const* data, std::size_t size, IPixels& out);
Status DecodeJpeg(std::uint8_t const* data, std::size_t size, IPixels& out);
Status EncodePng(IPixels const& pixels, int compression, std::vector<std::uint8_t>& out);

// Resamples the source rectangle onto the destination rectangle (both inside their images after clipping
// by the caller); edges beyond the source rectangle are mirrored.
Status Resample(IPixels const& source, Rect const& srcRect, IPixels& target, Rect const& dstRect,
                InterpolationMode mode, bool mirrorEdges);
} // namespace Gdiplus::detail
