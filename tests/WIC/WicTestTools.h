// Shared helpers of the imaging decoder tests: streams over samples, decoders made in-process, pixel reads.
#pragma once

#include "ComPtr.h"
#include "Files.h"
#include "YWICHEICBitmapDecoder.h"
#include "com/MemoryStream.h"
#include "wic/WinCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wictest
{
using testsupport::ReadFileBytes;

inline ComPtr<IStream> MemStream(std::vector<unsigned char> const& bytes)
{
    ComPtr<IStream> stream;
    stream.Attach(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
    return stream;
}

inline ComPtr<IWICBitmapDecoder> NewDecoder()
{
    ComPtr<IWICBitmapDecoder> decoder;
    decoder.Attach(new YWICHEICBitmapDecoder());
    return decoder;
}

// A decoder initialised on the bytes and its frame 0; the frame is null when either step fails.
struct Opened
{
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    HRESULT initialize = E_FAIL;
};

inline Opened Open(std::vector<unsigned char> const& bytes)
{
    Opened o;
    o.decoder = NewDecoder();
    ComPtr<IStream> stream = MemStream(bytes);
    o.initialize = o.decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand);
    if (SUCCEEDED(o.initialize) && FAILED(o.decoder->GetFrame(0, o.frame.ReleaseAndGetAddressOf())))
        o.frame.Reset();
    return o;
}

// All pixels of a source, rows packed (stride = width x bytes per pixel).
inline HRESULT ReadPixels(IWICBitmapSource* source, std::vector<unsigned char>& pixels, UINT& width, UINT& height,
                          UINT& bytesPerPixel)
{
    HRESULT hr = source->GetSize(&width, &height);
    if (FAILED(hr))
        return hr;
    WICPixelFormatGUID format{};
    hr = source->GetPixelFormat(&format);
    if (FAILED(hr))
        return hr;
    bytesPerPixel = format == GUID_WICPixelFormat32bppBGRA ? 4 : 3;
    UINT const stride = width * bytesPerPixel;
    pixels.assign(static_cast<std::size_t>(stride) * height, 0);
    return source->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data());
}
} // namespace wictest
