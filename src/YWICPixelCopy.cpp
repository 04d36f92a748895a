/*
 * Validates a caller's rectangle, stride and buffer against a bitmap, then copies the rectangle
 * out, on several threads when it is large. The checks keep no state and only return a verdict,
 * while CopyRows checks nothing itself. A caller therefore has to pass CheckRect first, then
 * CheckBufferSize and CheckStride with a nonzero pixel size, before it copies.
 */
#include "YWICPixelCopy.h"

#include "YGfx/YImage.h"
#include "win32/SystemInfo.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace YWICPixelCopy
{
WICRect Resolve(WICRect const* prc, YImage const& image)
{
    if (prc)
        return *prc;
    return WICRect{0, 0, static_cast<INT>(image.GetWidth()), static_cast<INT>(image.GetHeight())};
}

ECheck CheckRect(WICRect const& rc, std::uint32_t width, std::uint32_t height)
{
    if (rc.Width < 0 || rc.Height < 0 || rc.X < 0 || rc.Y < 0)
        return ECheck::NegativeRect;
    // In 32 bits an X of 2147483647 plus a Width of 1 would overflow; here it is simply outside.
    // An empty rectangle on the far edge passes.
    if (static_cast<std::int64_t>(rc.X) + rc.Width > static_cast<std::int64_t>(width) ||
        static_cast<std::int64_t>(rc.Y) + rc.Height > static_cast<std::int64_t>(height))
        return ECheck::OutsideImage;
    return ECheck::OK;
}

ECheck CheckBufferSize(WICRect const& rc, UINT stride, UINT bufferSize)
{
    if (stride == 0)
        return ECheck::InvalidStride;
    // Dividing avoids a product of stride and height that could overflow. With stride 100 and
    // Height 10, 999 bytes give 9 whole strides and are refused, even if the last row would have
    // fitted.
    if (bufferSize / stride < static_cast<std::uint64_t>(rc.Height))
        return ECheck::BufferTooSmall;
    return ECheck::OK;
}

ECheck CheckStride(WICRect const& rc, std::uint32_t bytesPerPixel, UINT stride)
{
    // Zero is tested by itself because a rectangle of width 0 would otherwise accept it.
    if (stride == 0 || static_cast<std::uint64_t>(stride) < static_cast<std::uint64_t>(rc.Width) * bytesPerPixel)
        return ECheck::InvalidStride;
    return ECheck::OK;
}

std::uint32_t BytesPerPixel(YImage const& image)
{
    std::uint32_t bpp = 0;
    if (image.GetFormat() == PF_32bppBGRA)
        bpp = 4;
    else if (image.GetFormat() == PF_24bppBGR)
        bpp = 3;
    // Rows are laid out with the bitmap's own pixel size; a mismatch is refused.
    return bpp != 0 && image.GetBytesPerPixel() == bpp ? bpp : 0;
}

void CopyRows(YImage const& image, WICRect const& rc, std::uint32_t bytesPerPixel, UINT stride, BYTE* buffer)
{
    // Source rows are taken as packed, with no padding between them; only the destination has a
    // stride.
    std::uint64_t const rowBytes = static_cast<std::uint64_t>(image.GetWidth()) * bytesPerPixel;
    std::uint64_t const copyBytes = static_cast<std::uint64_t>(rc.Width) * bytesPerPixel;
    unsigned char const* pixels = image.GetData();
    auto const copy = [&](std::uint64_t begin, std::uint64_t end) {
        for (std::uint64_t k = begin; k < end; ++k)
        {
            // In a 100 pixel wide, 4 byte bitmap, X 10 and Y 2 put row 0 at 2 x 400 + 40 = 840.
            std::uint64_t source =
                (static_cast<std::uint64_t>(rc.Y) + k) * rowBytes + static_cast<std::uint64_t>(rc.X) * bytesPerPixel;
            std::memcpy(buffer + k * stride, pixels + source, copyBytes);
        }
    };
    // A large rectangle is copied in bands on a few threads: one core reaches a fraction of the memory's bandwidth,
    // and the first touch of a fresh buffer is paid in parallel.
    constexpr std::uint64_t kBandBytes = 4u << 20;
    constexpr unsigned kMaxThreads = 4;
    std::uint64_t const height = static_cast<std::uint64_t>(rc.Height);
    // One thread per whole 4 MiB, within both caps: 16000 bytes x 3000 rows gives 11, so at most 4
    // threads run. Below 8 MiB the result is 0 or 1.
    unsigned const threads = static_cast<unsigned>(
        std::min<std::uint64_t>({kMaxThreads, platform::ProcessorsToRunOn(), copyBytes * height / kBandBytes}));
    // An empty rectangle ends here as well, with nothing copied.
    if (threads <= 1)
    {
        copy(0, height);
        return;
    }
    std::vector<std::thread> helpers;
    // Rounded up so that the bands cover every row: 10 rows on 4 threads make bands of 3, 3, 3 and
    // 1. With 5 rows the bands are 2, 2 and 1, and the loop stops a thread early.
    std::uint64_t const band = (height + threads - 1) / threads;
    std::uint64_t done = band; // the calling thread copies the first band
    for (unsigned t = 1; t < threads && done < height; ++t, done += band)
    {
        std::uint64_t const begin = done, end = std::min(height, done + band);
        try
        {
            // Bands share no destination rows, so the threads need no lock.
            helpers.emplace_back(copy, begin, end);
        }
        catch (std::system_error const&)
        {
            // If a thread cannot be started, its band is copied here, so the result is the same,
            // only slower.
            copy(begin, end);
        }
    }
    copy(0, std::min(height, band));
    // The helpers use this call's locals by reference, so they must end before it returns.
    for (std::thread& helper : helpers)
        helper.join();
}
} // namespace YWICPixelCopy
