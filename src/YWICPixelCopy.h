// Checks and row copy shared by the bitmap sources' CopyPixels.
#pragma once

#include "wic/WinCodec.h"

#include <cstdint>

class YImage;

namespace YWICPixelCopy
{
enum class ECheck
{
    OK,
    NegativeRect,  // a side or an origin below 0
    OutsideImage,  // the far edge lies beyond the image
    InvalidStride, // stride 0, or shorter than one row of the rectangle
    BufferTooSmall // fewer than Height whole strides
};

// The whole image when prc is null, else the caller's rectangle as it stands.
WICRect Resolve(WICRect const* prc, YImage const& image);
// Sides and origin not negative, far edges inside width x height (64-bit sums).
ECheck CheckRect(WICRect const& rc, std::uint32_t width, std::uint32_t height);
// A stride of 0 is refused here; the buffer must hold Height whole strides.
ECheck CheckBufferSize(WICRect const& rc, UINT stride, UINT bufferSize);
// The stride must hold one row of the rectangle.
ECheck CheckStride(WICRect const& rc, std::uint32_t bytesPerPixel, UINT stride);
// Bytes per pixel of the two formats the sources hand out (15 and 18), else 0.
std::uint32_t BytesPerPixel(YImage const& image);
// Copies the checked rectangle row by row; destination row k starts at buffer + k x stride.
void CopyRows(YImage const& image, WICRect const& rc, std::uint32_t bytesPerPixel, UINT stride, BYTE* buffer);
} // namespace YWICPixelCopy
